/*
 * Reads a file in blocks of 1 MiB and hands it out line by line; CutRow() then cuts a line at its
 * commas. fill() overwrites the whole buffer, so readLine() and peek() call it only once pos_ has
 * reached len_. A Ctrl-Z is not consumed: from there on peek() fails and readLine() returns empty
 * lines, which only atEnd() tells from blank ones.
 */
#include "block_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "errors.h"

namespace varnolt {

namespace {

constexpr std::size_t kReadBlock = 1 << 20;
constexpr char kCtrlZ = 0x1A;

}  // namespace

void CutField(std::string_view& line, std::string& column) {
  const auto comma = line.find(',');
  if (comma == std::string_view::npos) {
    column.assign(line);
    line = {};
  } else {
    column.assign(line.substr(0, comma));
    line.remove_prefix(comma + 1);
  }
}

void CutRow(std::string_view line, BlockRow& row) {
  // With fewer fields than columns, the remaining columns become empty; what follows the last
  // column's comma is dropped.
  for (auto& column : row.columns) CutField(line, column);
}

BlockFileReader::BlockFileReader(const std::string& name)
    : name_(name), buffer_(kReadBlock) {
  // An empty name is no file: open("") fails with ENOENT.
  fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw IoError::fromErrno(errno, name_);
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
    // The error is picked before close(), which may change errno. The descriptor is closed here
    // because no destructor runs when a constructor throws.
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd_);
    fd_ = -1;
    throw IoError::fromErrno(err, name_);
  }
}

BlockFileReader::~BlockFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool BlockFileReader::fill() {
  if (eof_) return false;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      throw IoError::fromErrno(errno, name_);
    }
    pos_ = 0;
    len_ = static_cast<std::size_t>(got);
    if (got == 0) eof_ = true;
    return got > 0;
  }
}

bool BlockFileReader::peek(unsigned char& b) {
  if (pos_ == len_ && !fill()) return false;
  b = static_cast<unsigned char>(buffer_[pos_]);
  return b != kCtrlZ;
}

bool BlockFileReader::atEnd() {
  unsigned char b = 0;
  return !peek(b);
}

std::string_view BlockFileReader::readLine() {
  line_.clear();
  for (;;) {
    if (pos_ == len_ && !fill()) return line_;
    const char* begin = buffer_.data() + pos_;
    const char* end = buffer_.data() + len_;
    const char* stop = std::find_if(begin, end, [](char c) {
      return c == '\r' || c == '\n' || c == kCtrlZ;
    });
    line_.append(begin, stop);
    pos_ = static_cast<std::size_t>(stop - buffer_.data());
    if (stop == end) continue;  // the line goes on in the next block
    if (*stop == kCtrlZ) return line_;  // the input ends here
    ++pos_;
    // A CR followed by an LF is one line end.
    unsigned char next = 0;
    // The CR is tested before peek(), which may refill the buffer that `stop` points into when the
    // CR was the block's last byte.
    if (*stop == '\r' && peek(next) && next == '\n') ++pos_;
    return line_;
  }
}

}  // namespace varnolt
