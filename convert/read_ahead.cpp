#include "read_ahead.h"

#include <unistd.h>

#include <cerrno>

namespace varnolt {

ReadAhead::ReadAhead(int fd, std::size_t blockSize) : fd_(fd) {
  buffers_[0].resize(blockSize);
  if (blockSize >= kThreadedBlock) {
    buffers_[1].resize(blockSize);
    requested_ = true;  // the first block is read at once
    thread_ = std::thread([this] { run(); });
  }
}

ReadAhead::~ReadAhead() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

long ReadAhead::readInto(int index, int& err) {
  auto& buffer = buffers_[static_cast<std::size_t>(index)];
  for (;;) {
    const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) {
      err = errno;
      return -1;
    }
  }
}

void ReadAhead::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || requested_; });
    if (stop_) return;
    const int index = filling_;
    lock.unlock();
    int err = 0;
    const long got = readInto(index, err);
    lock.lock();
    result_ = got;
    error_ = err;
    requested_ = false;
    done_ = true;
    wake_.notify_all();
  }
}

std::string_view ReadAhead::next(int& err) {
  err = 0;
  if (!thread_.joinable()) {
    const long got = readInto(0, err);
    if (got <= 0) return {};
    return {buffers_[0].data(), static_cast<std::size_t>(got)};
  }
  std::unique_lock lock(mutex_);
  wake_.wait(lock, [this] { return done_ || !requested_; });
  if (!done_) return {};  // the end was reached before: nothing is read
  done_ = false;
  const long got = result_;
  const int ready = filling_;
  if (got <= 0) {
    err = got < 0 ? error_ : 0;
    return {};
  }
  // Read the following block into the other buffer while this one is used.
  filling_ = 1 - ready;
  requested_ = true;
  lock.unlock();
  wake_.notify_all();
  return {buffers_[static_cast<std::size_t>(ready)].data(),
          static_cast<std::size_t>(got)};
}

}  // namespace varnolt
