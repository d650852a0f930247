#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/file_io.h"
#include "platform/sibling_name.h"

static_assert(ENOENT == varnolt::kErrorNotFound &&
              EISDIR == varnolt::kErrorIsDirectory &&
              EEXIST == varnolt::kErrorExists && EIO == varnolt::kErrorIo &&
              EWOULDBLOCK == varnolt::kErrorLocked);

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
      // A FIFO opens at once instead of waiting for a writer; a regular
      // file reads the same.
      flags |= O_RDONLY | O_NONBLOCK;
      break;
    case Access::ReadWrite:
      flags |= O_RDWR | O_NOFOLLOW;
      break;
    case Access::Create:
    case Access::Scratch:
      flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
      break;
  }
  err = 0;
  // As every tool makes a file: readable by whom the umask allows. A
  // scratch file is the run's own.
  File file(
      ::open(name.c_str(), flags, access == Access::Scratch ? 0600 : 0666));
  if (!file.isOpen()) {
    err = errno;
    return file;
  }
  if (access == Access::Scratch && ::unlink(name.c_str()) != 0) {
    err = errno;
    return {};
  }
  // A directory opens for reading here, but is no file to read.
  struct stat st {};
  if (::fstat(file.handle_, &st) != 0) {
    err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    err = kErrorIsDirectory;
  } else if (access == Access::Read && !S_ISREG(st.st_mode)) {
    err = kErrorNotRegularFile;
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

int File::sync() const { return ::fsync(handle_) == 0 ? 0 : errno; }

int File::close() {
  // The descriptor is gone whatever close says: it is never closed twice.
  const int fd = std::exchange(handle_, -1);
  if (fd < 0) return 0;
  return ::close(fd) == 0 ? 0 : errno;
}

FileKind KindOfFile(const std::string& name, int& err) {
  err = 0;
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) {
    if (errno == ENOENT) return FileKind::Missing;
    err = errno;
    return FileKind::Other;
  }
  if (S_ISREG(st.st_mode)) return FileKind::Regular;
  if (S_ISDIR(st.st_mode)) return FileKind::Folder;
  return FileKind::Other;
}

std::optional<FileId> FileIdOf(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(st.st_dev),
                static_cast<std::uint64_t>(st.st_ino)};
}

int FileSizeOf(const std::string& name, std::uint64_t& bytes) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return errno;
  bytes = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

int RemoveFile(const std::string& name) {
  if (::unlink(name.c_str()) == 0 || errno == ENOENT) return 0;
  return errno;
}

int RenameOver(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int TakeModeOf(const std::string& earlier, const std::string& name) {
  struct stat st {};
  if (::stat(earlier.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  return ::chmod(name.c_str(), st.st_mode & 07777) == 0 ? 0 : errno;
}

int CheckReplaceable(const std::string& name) {
  if (::access(name.c_str(), W_OK) == 0 || errno == ENOENT) return 0;
  return errno;
}

int SyncFile(const std::string& name) {
  int err = 0;
  File file = File::Open(name, File::Access::ReadWrite, err);
  if (err != 0) return err;
  err = file.sync();
  const int closed = file.close();
  return err != 0 ? err : closed;
}

int FlushDataAhead(const std::string& name) {
  if constexpr (kFlushesAhead) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int err = ::fdatasync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return err;
  }
  return 0;
}

namespace {

// The folder part of `name`, with its separator; empty for the current one.
std::string FolderPart(const std::string& name) {
  return name.substr(
      0, name.size() - LastPathPart(name, NameEncoding::Utf8).size());
}

}  // namespace

void RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
      limit.rlim_cur >= limit.rlim_max) {
    return;
  }
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

int SyncFolderOf(const std::string& name) {
  const std::string folder = FolderPart(name);
  const int fd = ::open(folder.empty() ? "." : folder.c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = ::fsync(fd) == 0 ? 0 : errno;
  // Some file systems cannot flush a folder; their moves are as safe as
  // they make them.
  if (err == EINVAL || err == ENOTSUP) err = 0;
  ::close(fd);
  return err;
}

int FilesStartingWith(const std::string& prefix,
                      std::vector<std::string>& names) {
  const std::string folder = FolderPart(prefix);
  const std::string_view start = LastPathPart(prefix, NameEncoding::Utf8);
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return errno;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.substr(0, start.size()) == start && name.size() > start.size()) {
      names.push_back(folder + std::string(name));
    }
  }
  const int err = errno;
  ::closedir(dir);
  return err;
}

int MakePrivateFolder(std::string& name) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = base != nullptr && *base != '\0' ? base : "/tmp";
  if (pattern.back() != '/') pattern += '/';
  pattern += "varnolt-XXXXXX";
  // mkdtemp makes it 0700, failing where the name is taken.
  if (::mkdtemp(pattern.data()) == nullptr) return errno;
  name = pattern + '/';
  return 0;
}

int RemovePrivateFolder(const std::string& name) {
  std::vector<std::string> files;
  int err = FilesStartingWith(name, files);
  for (const auto& file : files) {
    if (const int e = RemoveFile(file); e != 0 && err == 0) err = e;
  }
  if (::rmdir(name.c_str()) != 0 && err == 0) err = errno;
  return err;
}

FileLock FileLock::Acquire(const std::string& name, int& err) {
  // A holder removes the file as it lets go, so the file this process
  // locked may be gone by then: it must still be the one under the name.
  for (int attempt = 0; attempt < 100; ++attempt) {
    File file(
        ::open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.isOpen()) {
      err = errno;
      // A link at the lock's name is never a run's lock: someone planted
      // it, to have the run open or create the file it points to. The
      // link itself goes; what it points to is not touched.
      struct stat at {};
      if (err == ELOOP && ::lstat(name.c_str(), &at) == 0 &&
          S_ISLNK(at.st_mode) && ::unlink(name.c_str()) == 0) {
        continue;
      }
      return {};
    }
    // Anything but a file of its own (a FIFO planted there) is no lock.
    struct stat opened {};
    if (::fstat(file.handle_, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      err = kErrorNotRegularFile;
      return {};
    }
    if (::flock(file.handle_, LOCK_EX | LOCK_NB) != 0) {
      err = errno == EWOULDBLOCK ? kErrorLocked : errno;
      return {};
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(file.handle_, &held) == 0 &&
        ::stat(name.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      err = 0;
      FileLock lock;
      lock.file_ = std::move(file);
      lock.name_ = name;
      return lock;
    }
  }
  err = kErrorLocked;
  return {};
}

bool FileLock::stillHeld() const noexcept {
  if (!file_.isOpen()) return false;
  struct stat held {};
  struct stat named {};
  return ::fstat(file_.handle_, &held) == 0 &&
         ::stat(name_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

void FileLock::release() noexcept {
  if (!file_.isOpen()) return;
  // While still held: no one takes a doomed file. Another run's lock at
  // the same name stays. A failed unlink is tried again, as the commit's
  // steps are: a lock left behind is only taken again by the next run,
  // but tells the user a run still holds the output.
  for (int attempt = 0; attempt < 5 && stillHeld(); ++attempt) {
    if (::unlink(name_.c_str()) == 0 || errno == ENOENT) break;
    ::usleep(20000U << attempt);
  }
  file_.close();
}

int DatabaseFileName(const std::string& name, std::string& utf8) {
  utf8 = name;
  return 0;
}

std::string SystemErrorText(int systemError) {
  std::string text;
  // The user's language for messages where it is UTF-8 (what is shown),
  // the system's English otherwise.
  static const locale_t messages = [] {
    locale_t l = ::newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "", nullptr);
    if (l != nullptr &&
        std::strcmp(::nl_langinfo_l(CODESET, l), "UTF-8") != 0) {
      ::freelocale(l);
      l = nullptr;
    }
    return l != nullptr ? l : ::newlocale(LC_ALL_MASK, "C", nullptr);
  }();
  if (messages != nullptr) text = ::strerror_l(systemError, messages);
  // FormatMessage ends its text with a full stop and a line break.
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

}  // namespace varnolt
