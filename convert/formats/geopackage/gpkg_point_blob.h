// A point as a GeoPackage geometry: the "GP" header with its envelope, then
// the point as WKB.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace varnolt {

inline constexpr std::size_t kPointBlobBytes = 8 + 32 + 21;

// Writes kPointBlobBytes: the header (version 1, little-endian, envelope
// [minx, maxx, miny, maxy] of the point itself) with `srsId`, then the
// point as little-endian WKB.
inline void EncodePointBlob(char* out, int srsId, double x, double y) {
  static_assert(std::endian::native == std::endian::little);
  out[0] = 'G';
  out[1] = 'P';
  out[2] = 0;                // version 1
  out[3] = 0x01 | (1 << 1);  // little-endian, envelope [x, x, y, y]
  const auto srs = static_cast<std::int32_t>(srsId);
  std::memcpy(out + 4, &srs, 4);
  std::memcpy(out + 8, &x, 8);   // min x
  std::memcpy(out + 16, &x, 8);  // max x
  std::memcpy(out + 24, &y, 8);  // min y
  std::memcpy(out + 32, &y, 8);  // max y
  out[40] = 1;                   // WKB little-endian
  const std::uint32_t point = 1;
  std::memcpy(out + 41, &point, 4);
  std::memcpy(out + 45, &x, 8);
  std::memcpy(out + 53, &y, 8);
}

}  // namespace varnolt
