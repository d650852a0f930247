#include "output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "errors.h"
#include "file_io.h"

namespace varnolt {

OutputFile::OutputFile(const std::string& name, std::string displayName,
                       std::uint64_t at)
    : display_(std::move(displayName)), offset_(at) {
  fd_ = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd_ < 0) fail(errno);
  for (auto& b : buffers_) b.resize(kBuffer);
  writer_ = std::thread([this] { run(); });
}

OutputFile::~OutputFile() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  writer_.join();
  if (fd_ >= 0) ::close(fd_);
}

void OutputFile::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || job_ != nullptr; });
    if (job_ == nullptr) return;  // stopped and idle
    const char* data = job_;
    const std::size_t size = jobSize_;
    const std::uint64_t at = jobOffset_;
    lock.unlock();
    const int err = WriteAllAt(fd_, data, size, at);
    lock.lock();
    if (jobError_ == 0) jobError_ = err;
    job_ = nullptr;
    wake_.notify_all();
  }
}

void OutputFile::waitIdle() {
  std::unique_lock lock(mutex_);
  wake_.wait(lock, [this] { return job_ == nullptr; });
  if (jobError_ != 0) fail(jobError_);
}

void OutputFile::submit() {
  waitIdle();
  if (used_ > 0) {
    {
      std::lock_guard lock(mutex_);
      job_ = buffers_[current_].data();
      jobSize_ = used_;
      jobOffset_ = offset_;
    }
    wake_.notify_all();
  }
  offset_ += used_;
  used_ = 0;
  current_ = 1 - current_;
}

void OutputFile::makeRoom(std::size_t n) {
  submit();
  if (n > buffers_[current_].size()) buffers_[current_].resize(n);
}

void OutputFile::patch(std::uint64_t at, const char* p, std::size_t n) {
  submit();
  waitIdle();
  if (const int err = WriteAllAt(fd_, p, n, at)) fail(err);
}

void OutputFile::close() {
  submit();
  waitIdle();
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) fail(errno);
}

void OutputFile::fail(int err) const {
  throw IoError::fromErrno(err, display_);
}

}  // namespace varnolt
