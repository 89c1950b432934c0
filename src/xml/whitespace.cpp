// Blank texts, which a load keeps or drops by the document's BlankTextRule.
#include <algorithm>

#include "xml/internal.h"

namespace inkweave::xml::detail {

bool IsBlankText(std::string_view text) { return std::all_of(text.begin(), text.end(), IsXmlWhiteSpace); }

}  // namespace inkweave::xml::detail
