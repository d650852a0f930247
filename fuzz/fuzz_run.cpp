// Fuzz target: a whole conversion run of an input held in a file, in both
// coordinate modes (the first byte chooses). Every failure must be one of
// the run's own errors; the layer it writes is removed afterwards.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "csv_to_shape.h"
#include "errors.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  static const std::string folder = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "varnolt-fuzz-XXXXXX")
            .string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  varnolt::fuzz::MemoryFile file(data + 1, size - 1);
  varnolt::RunOptions options;
  options.datum = static_cast<varnolt::Datum>(data[0] / 2 % 3);
  options.limits.shapeFileBytes = 1 << 20;  // keep the disk out of it
  options.limits.tableFileBytes = 1 << 20;
  try {
    varnolt::CsvToShape(file.name(), folder + "/out", (data[0] & 1) != 0,
                        options);
  } catch (const varnolt::ConvertError&) {
  }
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::filesystem::remove(entry.path(), ec);
  }
  return 0;
}
