#include "sys/memory.h"

namespace inkweave::sys {

// The C runtime's heap on Windows gives memory back by itself, and has no
// bounds to set.
void ReturnFreeMemory() noexcept {}

void KeepFreedMemoryForReuse() noexcept {}

}  // namespace inkweave::sys
