#include "book/packed_save.h"

#include "platform/exceptions.h"

namespace inkweave {

// Placeholder until packed saving is built.
void SavePacked(RunState&, xml::Document&, const std::string&, const std::string&) {
  throw Exception("packed saving is not built yet");
}

}  // namespace inkweave
