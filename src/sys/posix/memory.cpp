#include "sys/memory.h"

#include <cstdlib>  // any header of the C library defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace inkweave::sys {

void ReturnFreeMemory() noexcept {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void KeepFreedMemoryForReuse() noexcept {
#if defined(__GLIBC__)
  if (std::getenv("GLIBC_TUNABLES") != nullptr) return;
  // Blocks up to 32 MiB (glibc's largest bound) come from the heap; a heap
  // keeps up to 64 MiB free at its top.
  constexpr int kMappedFrom = 32 << 20;
  constexpr int kTrimmedPast = 64 << 20;
  mallopt(M_MMAP_THRESHOLD, kMappedFrom);
  mallopt(M_TRIM_THRESHOLD, kTrimmedPast);
#endif
}

}  // namespace inkweave::sys
