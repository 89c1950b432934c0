// Base64 in the RFC 2045 alphabet, as the stored references use it: "="
// fills the last group, and the text is one line without breaks.
#pragma once

#include <string>
#include <string_view>

namespace inkweave::notes {

std::string Base64Encode(std::string_view bytes);

// Decodes what can be decoded and never fails: characters outside the
// alphabet (line breaks, blanks, anything else) are skipped, the first "="
// ends the data, and a last group of a single character, which cannot hold a
// whole byte, is dropped.
std::string Base64Decode(std::string_view text);

}  // namespace inkweave::notes
