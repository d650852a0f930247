// A layer file written front to back. Full buffers are written by a thread
// of the file's own while the next buffer fills, so the copy into the
// kernel overlaps the formatting of the records; headers are patched in
// place at the end.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varnolt {

class OutputFile {
 public:
  // Opens the existing file `name` for writing at offset `at`. Failures
  // throw IoError naming `displayName`.
  OutputFile(const std::string& name, std::string displayName,
             std::uint64_t at);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Room for `n` bytes after what is written so far; they count as written.
  char* append(std::size_t n) {
    if (used_ + n > buffers_[current_].size()) makeRoom(n);
    char* p = buffers_[current_].data() + used_;
    used_ += n;
    return p;
  }

  // Writes everything appended so far, then `n` bytes at `at`.
  void patch(std::uint64_t at, const char* p, std::size_t n);

  // Writes what is left and closes the file.
  void close();

  const std::string& displayName() const noexcept { return display_; }

 private:
  static constexpr std::size_t kBuffer = 1 << 20;

  void makeRoom(std::size_t n);
  // Hands the current buffer to the writer thread and fills the other.
  void submit();
  // Waits until the writer thread is idle; throws what it met.
  void waitIdle();
  void run();
  [[noreturn]] void fail(int err) const;

  std::string display_;
  int fd_ = -1;
  std::array<std::vector<char>, 2> buffers_;
  int current_ = 0;
  std::size_t used_ = 0;
  std::uint64_t offset_;  // where the current buffer goes

  // Shared with the writer thread.
  std::mutex mutex_;
  std::condition_variable wake_;
  const char* job_ = nullptr;
  std::size_t jobSize_ = 0;
  std::uint64_t jobOffset_ = 0;
  int jobError_ = 0;
  bool stop_ = false;
  std::thread writer_;
};

}  // namespace varnolt
