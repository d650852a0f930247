// The body of the run targets: a whole conversion of an input held in a
// file. The first byte chooses the run (bit 0: plane coordinates; bit 7: a
// GeoPackage, which decodes code page 932 strictly; the rest: the datum);
// the rest is the input. Every failure must be one of the run's own errors;
// what the run writes is removed afterwards.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "csv_to_shape.h"
#include "errors.h"
#include "fuzz_input.h"
#include "run/run_plan.h"

namespace varnolt::fuzz {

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

inline void RunOnce(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  static const ScratchFolder scratch;
  const std::string& folder = scratch.path();
  const MemoryFile file(data + 1, size - 1);
  const std::uint8_t choice = data[0];
  RunOptions options;
  options.datum = static_cast<Datum>((choice & 0x7F) / 2 % 3);
  options.format =
      (choice & 0x80) != 0 ? OutputFormat::GeoPackage : OutputFormat::Shapefile;
  RunSettings settings;
  settings.limits.shapeFileBytes = 1 << 20;  // keep the disk out of it
  settings.limits.tableFileBytes = 1 << 20;
  try {
    ConvertFiles({file.name()}, folder + "/out", (choice & 1) != 0, options,
                 settings);
  } catch (const ConvertError&) {
  }
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::filesystem::remove(entry.path(), ec);
  }
}

}  // namespace varnolt::fuzz
