/*
 * Implements the file layer with Win32 calls on one handle per File, kClosed meaning none. Open
 * derives access, sharing and disposition from the requested mode and rejects directories; the
 * transfer loops then split large requests into several calls. Results are GetLastError values, 0
 * for success, where the POSIX side returns errno. The error has to be read straight after the
 * failing call, before another call replaces it.
 */
#include <windows.h>

#include <algorithm>
#include <utility>

#include "file_io.h"

namespace varnolt {

namespace {

int LastError() { return static_cast<int>(::GetLastError()); }

// Positional transfers are limited to what one DWORD counts.
constexpr std::size_t kMaxTransfer = 1U << 30;

// The offset is split into two 32-bit halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
  o.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return o;
}

}  // namespace

File::~File() {
  if (isOpen()) ::CloseHandle(handle_);
}

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, kClosed)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (isOpen()) ::CloseHandle(handle_);
    handle_ = std::exchange(other.handle_, kClosed);
  }
  return *this;
}

File File::Open(const std::string& name, Access access, int& err) {
  DWORD desired = GENERIC_READ;
  // The input may be read by others but not changed while it is read.
  DWORD share = FILE_SHARE_READ;
  DWORD disposition = OPEN_EXISTING;
  switch (access) {
    case Access::Read:
      break;
    case Access::ReadWrite:
      desired |= GENERIC_WRITE;
      break;
    case Access::Create:
      desired |= GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
  }
  // A file opened for writing admits other readers and writers, whereas a Read open fails with a
  // sharing violation when someone already has the file open for writing.
  if (access != Access::Read) share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  err = 0;
  File file(::CreateFileA(name.c_str(), desired, share, nullptr, disposition,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.isOpen()) {
    err = LastError();
    return file;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(file.handle_, &info) == 0) {
    err = LastError();
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    err = kErrorIsDirectory;
  }
  // The destructor of `file` closes the handle; err already holds the reason.
  if (err != 0) return {};
  return file;
}

int File::read(char* data, std::size_t size, std::size_t& got) const {
  got = 0;
  while (got < size) {
    DWORD n = 0;
    // At most 1 GiB goes into one call, so the cast to DWORD loses nothing; 2.5 GiB takes at least
    // three calls.
    const auto want = static_cast<DWORD>(std::min(size - got, kMaxTransfer));
    if (::ReadFile(handle_, data + got, want, &n, nullptr) == 0) {
      const int err = LastError();
      // A pipe whose writer has gone is an end of input, not a failure; the bytes read so far stay
      // counted in got.
      return err == ERROR_HANDLE_EOF || err == ERROR_BROKEN_PIPE ? 0 : err;
    }
    if (n == 0) break;
    got += n;
  }
  return 0;
}

int File::readAt(char* data, std::size_t size, std::uint64_t at,
                 std::size_t& got) const {
  got = 0;
  while (got < size) {
    DWORD n = 0;
    OVERLAPPED where = At(at + got);
    const auto want = static_cast<DWORD>(std::min(size - got, kMaxTransfer));
    if (::ReadFile(handle_, data + got, want, &n, &where) == 0) {
      const int err = LastError();
      // With an offset given, a read at the end of the file reports an error where a plain read
      // returns 0 bytes, so it is turned into a normal short result.
      return err == ERROR_HANDLE_EOF ? 0 : err;
    }
    if (n == 0) break;
    got += n;
  }
  return 0;
}

int File::writeAt(const char* data, std::size_t size, std::uint64_t at) const {
  std::size_t done = 0;
  while (done < size) {
    DWORD n = 0;
    OVERLAPPED where = At(at + done);
    const auto want = static_cast<DWORD>(std::min(size - done, kMaxTransfer));
    if (::WriteFile(handle_, data + done, want, &n, &where) == 0) {
      return LastError();
    }
    done += n;
  }
  return 0;
}

int File::size(std::uint64_t& bytes) const {
  LARGE_INTEGER value{};
  if (::GetFileSizeEx(handle_, &value) == 0) return LastError();
  bytes = static_cast<std::uint64_t>(value.QuadPart);
  return 0;
}

int File::truncate(std::uint64_t bytes) const {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(bytes);
  if (::SetFileInformationByHandle(handle_, FileEndOfFileInfo, &end,
                                   sizeof end) == 0) {
    return LastError();
  }
  return 0;
}

std::optional<FileId> File::id() const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(handle_, &info) == 0) return std::nullopt;
  // The two halves make one 64-bit number: high 2 and low 7 give 0x200000007. FileIdOf builds it
  // the same way, so the results can be compared.
  return FileId{info.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) |
                    info.nFileIndexLow};
}

int File::close() {
  // The handle is gone whatever CloseHandle says: it is never closed twice.
  Handle handle = std::exchange(handle_, kClosed);
  if (handle == kClosed) return 0;
  return ::CloseHandle(handle) != 0 ? 0 : LastError();
}

// The backup flag lets a folder be opened as well as a file.
std::optional<FileId> FileIdOf(const std::string& name) {
  // Opened for no access at all: a file held open by anyone still answers.
  HANDLE h = ::CreateFileA(
      name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  // The answer is kept so that the handle is closed on both outcomes.
  const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
  ::CloseHandle(h);
  if (!ok) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) |
                    info.nFileIndexLow};
}

int RemoveFile(const std::string& name) {
  if (::DeleteFileA(name.c_str()) != 0) return 0;
  const int err = LastError();
  return err == ERROR_FILE_NOT_FOUND ? 0 : err;
}

int RenameOver(const std::string& from, const std::string& to) {
  // rename() does not replace an existing file on Windows.
  if (::MoveFileExA(from.c_str(), to.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
    return 0;
  }
  return LastError();
}

}  // namespace varnolt
