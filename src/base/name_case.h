// Letter case in file names: names that differ only in case are one name on
// Windows' and on FAT and exFAT disks, so the run treats them as one name on
// every system.
#pragma once

#include <string>
#include <string_view>

namespace inkweave {

// The name under Unicode simple case folding, one character for one (so
// "ß" stays, unlike the full folding of texts): two names that a
// case-insensitive file system takes for one fold to the same bytes. Bytes
// that are not well-formed UTF-8 stay as they are, one by one.
std::string FoldNameCase(std::string_view name);

}  // namespace inkweave
