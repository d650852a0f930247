#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "file_io.h"

static_assert(ENOENT == varnolt::kErrorNotFound &&
              EISDIR == varnolt::kErrorIsDirectory && EIO == varnolt::kErrorIo);

namespace varnolt {

File::~File() {
  if (handle_ >= 0) ::close(handle_);
}

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(handle_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

File File::Open(const std::string& name, Access access, int& err) {
  int flags = O_CLOEXEC;
  switch (access) {
    case Access::Read:
      flags |= O_RDONLY;
      break;
    case Access::ReadWrite:
      flags |= O_RDWR;
      break;
    case Access::Create:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
  }
  err = 0;
  File file(::open(name.c_str(), flags, 0666));
  if (!file.isOpen()) {
    err = errno;
    return file;
  }
  // A directory opens for reading here, but is no file to read.
  struct stat st {};
  if (::fstat(file.handle_, &st) != 0) {
    err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    err = kErrorIsDirectory;
  }
  if (err != 0) return {};
  return file;
}

int File::read(char* data, std::size_t size, std::size_t& got) const {
  got = 0;
  while (got < size) {
    const ssize_t n = ::read(handle_, data + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

int File::readAt(char* data, std::size_t size, std::uint64_t at,
                 std::size_t& got) const {
  got = 0;
  while (got < size) {
    const ssize_t n =
        ::pread(handle_, data + got, size - got, static_cast<off_t>(at + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

int File::writeAt(const char* data, std::size_t size, std::uint64_t at) const {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(handle_, data + done, size - done,
                               static_cast<off_t>(at + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int File::size(std::uint64_t& bytes) const {
  struct stat st {};
  if (::fstat(handle_, &st) != 0) return errno;
  bytes = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

int File::truncate(std::uint64_t bytes) const {
  return ::ftruncate(handle_, static_cast<off_t>(bytes)) == 0 ? 0 : errno;
}

std::optional<FileId> File::id() const {
  struct stat st {};
  if (::fstat(handle_, &st) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(st.st_dev),
                static_cast<std::uint64_t>(st.st_ino)};
}

int File::close() {
  // The descriptor is gone whatever close says: it is never closed twice.
  const int fd = std::exchange(handle_, -1);
  if (fd < 0) return 0;
  return ::close(fd) == 0 ? 0 : errno;
}

std::optional<FileId> FileIdOf(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(st.st_dev),
                static_cast<std::uint64_t>(st.st_ino)};
}

int RemoveFile(const std::string& name) {
  if (::unlink(name.c_str()) == 0 || errno == ENOENT) return 0;
  return errno;
}

int RenameOver(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int CheckReplaceable(const std::string& name) {
  if (::access(name.c_str(), W_OK) == 0 || errno == ENOENT) return 0;
  return errno;
}

int DatabaseFileName(const std::string& name, std::string& utf8) {
  utf8 = name;
  return 0;
}

}  // namespace varnolt
