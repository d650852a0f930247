#include "formats/shapefile/record_encoding.h"

#include <shapefil.h>

#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace varnolt {

static_assert(std::endian::native == std::endian::little,
              "the layer files are written with little-endian stores");

namespace {

void PutBigEndian32(char* p, std::uint32_t v) {
  p[0] = static_cast<char>(v >> 24);
  p[1] = static_cast<char>(v >> 16);
  p[2] = static_cast<char>(v >> 8);
  p[3] = static_cast<char>(v);
}

void PutLittleEndian32(char* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// The first and the last sizeof(Word) bytes of n, where n is at least
// that and at most twice that: together they are all n.
template <typename Word>
void CopyHeadAndTail(char* to, const char* from, std::size_t n) {
  Word head = 0;
  Word tail = 0;
  std::memcpy(&head, from, sizeof(Word));
  std::memcpy(&tail, from + n - sizeof(Word), sizeof(Word));
  std::memcpy(to + n - sizeof(Word), &tail, sizeof(Word));
  std::memcpy(to, &head, sizeof(Word));
}

// Copies n bytes with a few overlapping loads and stores instead of a
// library call: fields are short and a call per field costs more than
// the copy. Reads and writes only [from, from + n) and [to, to + n).
inline void CopyShort(char* to, const char* from, std::size_t n) {
  if (n >= 16) {
    // Whole blocks of 16, then the last 16 bytes again.
    std::size_t i = 0;
    for (; i + 16 < n; i += 16) std::memcpy(to + i, from + i, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    CopyHeadAndTail<std::uint64_t>(to, from, n);
  } else if (n >= 4) {
    CopyHeadAndTail<std::uint32_t>(to, from, n);
  } else if (n > 0) {
    const char first = from[0];
    const char middle = from[n / 2];
    const char last = from[n - 1];
    to[0] = first;
    to[n / 2] = middle;
    to[n - 1] = last;
  }
}

// A text field as shapelib stores it: the bytes up to the first NUL (it
// measures with strlen), cut to the width at a whole character. `out` is
// already filled with spaces.
inline void PutText(char* out, std::string_view text, std::size_t width,
                    TextEncoding encoding, bool mayHoldNul) {
  if (mayHoldNul) text = text.substr(0, text.find('\0'));
  if (text.size() > width) text = FitToWidth(text, width, encoding);
  CopyShort(out, text.data(), text.size());
}

}  // namespace

int NumberFieldWidth(std::int64_t records) {
  int digits = 1;
  for (std::int64_t v = records; v >= 10; v /= 10) ++digits;
  return digits > kNumberWidth ? digits : kNumberWidth;
}

void EncodePointRecord(char* out, std::int64_t recordIndex, double x,
                       double y) {
  // Number and content length in 16-bit words (big-endian), then type, x
  // and y (little-endian).
  PutBigEndian32(out, static_cast<std::uint32_t>(recordIndex + 1));
  PutBigEndian32(out + 4, (kPointRecordBytes - 8) / 2);
  PutLittleEndian32(out + 8, SHPT_POINT);
  std::memcpy(out + 12, &x, 8);
  std::memcpy(out + 20, &y, 8);
}

void EncodeIndexRecord(char* out, std::int64_t recordIndex) {
  const std::uint64_t offsetBytes =
      kShapeHeaderBytes +
      kPointRecordBytes * static_cast<std::uint64_t>(recordIndex);
  PutBigEndian32(out, static_cast<std::uint32_t>(offsetBytes / 2));
  PutBigEndian32(out + 4, (kPointRecordBytes - 8) / 2);
}

void EncodeShapeFileLength(char* out, std::uint64_t fileBytes) {
  PutBigEndian32(out, static_cast<std::uint32_t>(fileBytes / 2));
}

void Bounds::add(double x, double y) {
  if (empty_) {
    b_ = {x, y, x, y};
    empty_ = false;
    return;
  }
  b_[0] = b_[0] < x ? b_[0] : x;
  b_[1] = b_[1] < y ? b_[1] : y;
  b_[2] = b_[2] > x ? b_[2] : x;
  b_[3] = b_[3] > y ? b_[3] : y;
}

void Bounds::encode(char* out) const { std::memcpy(out, b_.data(), 32); }

void EncodeRecordCount(char* out, std::uint32_t records) {
  PutLittleEndian32(out, records);
}

// "00", "01", ... "99": two digits per division.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

void EncodeNumber(char* out, std::int64_t number, int width) {
  auto i = static_cast<std::size_t>(width);
  while (number >= 100 && i >= 2) {
    const auto pair = static_cast<std::size_t>(number % 100) * 2;
    number /= 100;
    i -= 2;
    out[i] = kDigitPairs[pair];
    out[i + 1] = kDigitPairs[pair + 1];
  }
  if (i == 0) return;
  do {
    out[--i] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0 && i > 0);
  while (i > 0) out[--i] = ' ';
}

namespace {

// n spaces in stores of 16 bytes (or fewer), the last one overlapping: a
// library call for the sizes here costs more than the stores.
inline void FillSpaces(char* out, std::size_t n) {
  constexpr std::array<char, 16> kSpaces = {' ', ' ', ' ', ' ', ' ', ' ',
                                            ' ', ' ', ' ', ' ', ' ', ' ',
                                            ' ', ' ', ' ', ' '};
  if (n >= 16) {
    for (std::size_t i = 0; i + 16 < n; i += 16) {
      std::memcpy(out + i, kSpaces.data(), 16);
    }
    std::memcpy(out + n - 16, kSpaces.data(), 16);
  } else {
    CopyShort(out, kSpaces.data(), n);
  }
}

}  // namespace

void EncodeTableRecord(char* out, std::int64_t number, int numberWidth,
                       const BlockRow& row, TextEncoding encoding,
                       std::span<const FieldSpec> fields) {
  out[0] = ' ';  // not deleted
  EncodeNumber(out + 1, number, numberWidth);
  char* p = out + 1 + numberWidth;
  std::size_t slot = 0;
  for (const FieldSpec& field : fields) {
    const auto width = static_cast<std::size_t>(field.width);
    FillSpaces(p, width);
    PutText(p, row.columns[slot++], width, encoding, row.mayHoldNul);
    p += width;
  }
}

}  // namespace varnolt
