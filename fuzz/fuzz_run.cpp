// Fuzz target: a whole conversion run of a CSV input held in a file.
#include <cstdint>

#include "run_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  varnolt::fuzz::RunOnce(data, size);
  return 0;
}
