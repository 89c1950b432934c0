// The process's memory as the system sees it.
#pragma once

namespace inkweave::sys {

// Hands the memory that malloc holds free back to the system, where the C
// library can (glibc); elsewhere it does nothing.
void ReturnFreeMemory() noexcept;

// Called once, before any thread starts. glibc's malloc by default gives
// every block of more than 128 KiB its own mapping, raises that bound as it
// sees larger blocks freed, and hands back the free top of a thread's heap
// past twice that bound. Books come and go at a few megabytes each, so on
// every book the workers' heaps shrank and grew again: the pages were
// faulted in anew and each release flushed the other cores' address
// translations, costing each worker about a fifth more processor time with
// two workers than one alone. Fixed bounds keep a worker's freed memory for
// its next book; after a large document ReturnFreeMemory still hands it
// back. A GLIBC_TUNABLES setting in the environment is left to rule.
void KeepFreedMemoryForReuse() noexcept;

}  // namespace inkweave::sys
