// The largest files a layer may have.
#pragma once

#include <cstdint>

namespace varnolt {

// A .shp or .shx counts its length in 16-bit words in a signed 32-bit
// field; many programs read no .dbf past 2 GB. Tests make them small.
struct LayerLimits {
  std::uint64_t shapeFileBytes = 2ULL * 0x7FFFFFFFULL;
  std::uint64_t tableFileBytes = 0x7FFFFFFFULL;
};

}  // namespace varnolt
