// Letter-case folding for comparisons that ignore letter case.
#pragma once

#include <string>
#include <string_view>

#include "base/utf8.h"

namespace inkweave::notes {

// The UTF-8 text under Unicode full case folding (the default folding, so
// "ß" folds to "ss"). Two texts that differ only in letter case fold to the
// same bytes. Bytes that are not valid UTF-8 come back unchanged; a folded
// valid text is valid UTF-8, so the two kinds never collide.
std::string FoldCase(std::string_view utf8);

}  // namespace inkweave::notes
