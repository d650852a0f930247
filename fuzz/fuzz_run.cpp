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

namespace {

// The folder the runs write into, removed when the program exits.
class ScratchFolder {
 public:
  ScratchFolder() {
    path_ = (std::filesystem::temp_directory_path() / "varnolt-fuzz-XXXXXX")
                .string();
    if (::mkdtemp(path_.data()) == nullptr) std::abort();
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  static const ScratchFolder scratch;
  const std::string& folder = scratch.path();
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
