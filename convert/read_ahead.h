// Reads a file block by block. Large blocks are read by a thread of their
// own while the block before is parsed, so the copy out of the kernel
// overlaps the work on the lines.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace varnolt {

class ReadAhead {
 public:
  // Reads from `fd` (owned by the caller, open for the object's life).
  ReadAhead(int fd, std::size_t blockSize);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next block of the file, valid until the next call; empty at the
  // end of the file. On failure it is empty and `err` holds the errno.
  std::string_view next(int& err);

 private:
  // Blocks smaller than this are read on the caller's thread: handing them
  // over would cost more than reading them.
  static constexpr std::size_t kThreadedBlock = 64 * 1024;

  // read(2) into buffers_[index]: the count, or -1 with `err` set.
  long readInto(int index, int& err);
  void run();

  int fd_;
  std::array<std::vector<char>, 2> buffers_;
  int filling_ = 0;  // the buffer being (or last) read into

  // Shared with the reading thread.
  std::mutex mutex_;
  std::condition_variable wake_;
  bool requested_ = false;
  bool done_ = false;
  bool stop_ = false;
  long result_ = 0;
  int error_ = 0;
  std::thread thread_;
};

}  // namespace varnolt
