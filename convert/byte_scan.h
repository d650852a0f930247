// Looking at 16 bytes at a time for a few kinds of byte. Lines and fields
// are about a hundred bytes, too short for a library search per kind of
// byte to pay off. Without SSE2 (a 32-bit build) the same masks come from
// a plain loop.
#pragma once

#include <bit>
#include <cstddef>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace varnolt {

inline constexpr std::size_t kScanWidth = 16;

// Bit i is set where byte i of the 16 at `p` is one of `Wanted`.
template <char... Wanted>
inline unsigned MatchMask(const char* p) {
#ifdef __SSE2__
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i hits = _mm_setzero_si128();
  ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(Wanted)))),
   ...);
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
#else
  unsigned mask = 0;
  for (std::size_t i = 0; i < kScanWidth; ++i) {
    if (((p[i] == Wanted) || ...)) mask |= 1u << i;
  }
  return mask;
#endif
}

// The position of the lowest bit set in a mask that is not 0.
inline std::size_t FirstMatch(unsigned mask) {
  return static_cast<std::size_t>(std::countr_zero(mask));
}

// Position of the first `Wanted` in `text` at or after `from`, or
// text.size().
template <char Wanted>
std::size_t FindByte(std::string_view text, std::size_t from) {
  const std::size_t n = text.size();
  for (; from + kScanWidth <= n; from += kScanWidth) {
    if (const unsigned mask = MatchMask<Wanted>(text.data() + from)) {
      return from + FirstMatch(mask);
    }
  }
  while (from < n && text[from] != Wanted) ++from;
  return from;
}

}  // namespace varnolt
