// Looking at 16 bytes at a time for a few kinds of byte. Lines and fields
// are about a hundred bytes, too short for a library search per kind of
// byte to pay off. Without SSE2 (a 32-bit build) the same masks come from
// a plain loop.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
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

// A bit per byte of a line of at most 64 * Words bytes: bit i of word
// 1 + i / 64 stands for byte i. Word 0 and the words after the line are 0,
// so that a shift across words needs no test.
template <std::size_t Words>
using LineBits = std::array<std::uint64_t, Words + 2>;

// Where `Wanted` occurs in a line of kScanWidth to 64 * Words bytes. A
// whole line at once: a search per field pays a mispredicted branch each
// time its loop ends, and fields are short.
template <std::size_t Words, char Wanted>
LineBits<Words> BitsOf(std::string_view line) {
  // 16 bits at a time, none depending on the one before; the last 16
  // bytes are read again rather than byte by byte.
  const char* p = line.data();
  const std::size_t n = line.size();
  std::array<std::uint16_t, Words * 4> parts{};
  const std::size_t whole = n / kScanWidth;
  for (std::size_t k = 0; k < whole; ++k) {
    parts[k] =
        static_cast<std::uint16_t>(MatchMask<Wanted>(p + k * kScanWidth));
  }
  if (const std::size_t rest = n % kScanWidth) {
    parts[whole] = static_cast<std::uint16_t>(
        MatchMask<Wanted>(p + n - kScanWidth) >> (kScanWidth - rest));
  }
  LineBits<Words> bits{};
  for (std::size_t w = 0; w < (n + 63) / 64; ++w) {
    bits[w + 1] = std::uint64_t{parts[4 * w]} |
                  std::uint64_t{parts[4 * w + 1]} << 16 |
                  std::uint64_t{parts[4 * w + 2]} << 32 |
                  std::uint64_t{parts[4 * w + 3]} << 48;
  }
  return bits;
}

// The byte that the lowest bit set in `bits`, word `word` of a LineBits,
// stands for.
inline std::size_t BytePosition(std::size_t word, std::uint64_t bits) {
  return (word - 1) * 64 + static_cast<std::size_t>(std::countr_zero(bits));
}

}  // namespace varnolt
