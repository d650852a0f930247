// Where a reader's bytes come from: a file, or a member of a ZIP archive
// read in place.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/file_io.h"

namespace varnolt {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // Reads up to `size` bytes; fewer only at the end. Throws ConvertError
  // (IoError, ArchiveError) naming the source when reading fails.
  virtual std::size_t read(char* data, std::size_t size) = 0;
  // Passes over the next `bytes` bytes (fewer only at the end), as reading
  // them would; a source that can go straight there does.
  virtual void skip(std::uint64_t bytes) {
    char scrap[4096];
    while (bytes > 0) {
      const std::size_t got =
          read(scrap, static_cast<std::size_t>(
                          std::min<std::uint64_t>(bytes, sizeof scrap)));
      if (got == 0) return;
      bytes -= got;
    }
  }
  // The number of bytes there are, for progress; 0 when not known.
  virtual std::uint64_t size() const = 0;
  // The file these bytes are read from, for checks against the output.
  virtual std::optional<FileId> fileId() const = 0;
};

}  // namespace varnolt
