#include "sys/memory.h"

#include <cstdlib>  // any header of the C library defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace inkweave::platform {

void ReturnFreeMemory() noexcept {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace inkweave::platform
