// The process's memory as the system sees it.
#pragma once

namespace inkweave::platform {

// Hands the memory that malloc holds free back to the system, where the C
// library can (glibc); elsewhere it does nothing.
void ReturnFreeMemory() noexcept;

}  // namespace inkweave::platform
