// Member names of zip archives. A name that DOS and Windows tools stored
// without the UTF-8 flag is in the OEM code page CP866; everything else in
// the program is UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace inkweave::zip {

// CP866 bytes as UTF-8. Bytes below 0x80 are ASCII.
std::string Cp866ToUtf8(std::string_view cp866);

}  // namespace inkweave::zip
