// Fuzz target: a whole conversion run of a ZIP archive held in a file. Its
// corpus of small archives (stored, deflated, ZIP64, names in UTF-8 and in
// code page 932, refused and damaged ones) leads the fuzzer into the archive
// reader; inputs that no longer start as an archive are left to the CSV
// target.
#include <cstdint>
#include <cstring>

#include "run_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static constexpr std::uint8_t kLocalHeader[] = {'P', 'K', 3, 4};
  if (size < 1 + sizeof kLocalHeader ||
      std::memcmp(data + 1, kLocalHeader, sizeof kLocalHeader) != 0) {
    return 0;
  }
  varnolt::fuzz::RunOnce(data, size);
  return 0;
}
