// A layer file written front to back through one large buffer; headers are
// patched in place at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_io.h"

namespace varnolt {

class OutputFile {
 public:
  // Opens the existing file `name` for writing at offset `at`. Failures
  // throw IoError naming `displayName`.
  OutputFile(const std::string& name, std::string displayName,
             std::uint64_t at);

  // Room for `n` bytes after what is written so far; they count as written.
  char* append(std::size_t n) {
    if (used_ + n > buffer_.size()) makeRoom(n);
    char* p = buffer_.data() + used_;
    used_ += n;
    return p;
  }

  // Writes everything appended so far, then `n` bytes at `at`.
  void patch(std::uint64_t at, const char* p, std::size_t n);

  // Writes what is left and closes the file.
  void close();

  const std::string& displayName() const noexcept { return display_; }

 private:
  // Large enough that the cost of a write call is lost in the copy, small
  // enough that the records just formatted are still in the cache when the
  // kernel copies them (measured: 4 MB was 20 % slower on a million lines).
  static constexpr std::size_t kBuffer = 256 << 10;

  void makeRoom(std::size_t n);
  void flush();
  [[noreturn]] void fail(int err) const;

  std::string display_;
  File file_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  std::uint64_t offset_;  // where the buffer goes
};

}  // namespace varnolt
