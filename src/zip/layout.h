// Where the members of an archive lie in its file, read from its central
// directory without libzip: enough to refuse an archive whose directory
// points several members at the same bytes, the shape of a zip bomb that
// unpacks one large member many times over.
#pragma once

#include <string>

namespace inkweave::zip {

// True when the data of two members of the archive at path share bytes of
// the file. Reads the end record, the central directory and each member's
// local header; an archive whose layout cannot be read (cut short, damaged,
// not an archive) gives false, and libzip then reports what is wrong with it.
bool MembersOverlap(const std::string& path);

}  // namespace inkweave::zip
