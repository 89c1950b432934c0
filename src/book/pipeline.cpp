#include "book/pipeline.h"

#include "platform/exceptions.h"

namespace inkweave {

// Placeholder until the pipeline is built.
void ProcessBook(RunState& run, BookWork&, const std::string& FullPath) {
  run.console.WriteLine(FullPath + " error Exception: the book pipeline is not built yet");
  run.ExitStatus = kStatusBookFailed;
}

}  // namespace inkweave
