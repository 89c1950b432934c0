// Blank texts, which a load keeps or drops by the document's BlankTextRule.
#include "xml/internal.h"

namespace inkweave::xml::detail {

bool IsBlank(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

}  // namespace inkweave::xml::detail
