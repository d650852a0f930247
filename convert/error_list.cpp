#include "error_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>

#include "errors.h"
#include "file_io.h"

namespace varnolt {

namespace {

// "行で経緯度が０です。" in Shift_JIS.
constexpr std::string_view kEntryText =
    "\x8D\x73\x82\xC5\x8C\x6F\x88\xDC\x93\x78\x82\xAA\x82\x4F\x82\xC5\x82\xB7"
    "\x81\x42";

constexpr off_t kCtrlZWindow = 128;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace

void AppendErrorEntry(const std::string& fileName, std::int64_t lineNumber) {
  auto fail = [&](int err) { throw IoError::fromErrno(err, fileName); };

  // Only a missing file is created anew: any other reason not to open an
  // existing list (no access, a directory) must not empty it.
  int raw = ::open(fileName.c_str(), O_RDWR | O_CLOEXEC);
  if (raw < 0) {
    if (errno != ENOENT) fail(errno);
    raw =
        ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (raw < 0) fail(errno);
  }
  Fd fd(raw);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) fail(errno);
  if (S_ISDIR(st.st_mode)) fail(EISDIR);

  off_t end = st.st_size;
  if (end > 0) {
    const off_t from = std::max<off_t>(0, end - kCtrlZWindow);
    std::array<char, kCtrlZWindow> tail{};
    std::size_t got = 0;
    if (const int err =
            ReadAt(fd.get(), tail.data(), static_cast<std::size_t>(end - from),
                   static_cast<std::uint64_t>(from), got)) {
      fail(err);
    }
    const char* stop = std::find(tail.data(), tail.data() + got, '\x1A');
    if (stop != tail.data() + got) {
      end = from + (stop - tail.data());
      if (::ftruncate(fd.get(), end) != 0) fail(errno);
    }
  }

  std::string entry = std::to_string(lineNumber);
  entry += kEntryText;
  entry += "\r\n";
  if (const int err = WriteAllAt(fd.get(), entry.data(), entry.size(),
                                 static_cast<std::uint64_t>(end))) {
    fail(err);
  }
  if (::close(fd.release()) != 0) fail(errno);
}

}  // namespace varnolt
