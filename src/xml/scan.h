// The scan that the writer and the parser's feed make over every byte of a
// book: the first of a few bytes, sixteen bytes at a step where the
// processor has SSE2, one at a step elsewhere. Not for use outside
// src/xml/.
#pragma once

#include <bit>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace inkweave::xml::detail {

// The position of the first byte that is one of kBytes; size when there is none.
template <char... kBytes>
std::size_t FindAnyOf(const char* data, std::size_t size) {
  std::size_t at = 0;
#if defined(__SSE2__)
  for (; at + 16 <= size; at += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(kBytes)))), ...);
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return at + static_cast<std::size_t>(std::countr_zero(mask));
  }
#endif
  for (; at < size; ++at) {
    if (((data[at] == kBytes) || ...)) return at;
  }
  return size;
}

}  // namespace inkweave::xml::detail
