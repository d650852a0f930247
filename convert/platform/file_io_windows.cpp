#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cwctype>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "file_names.h"
#include "platform/file_io.h"
#include "platform/sibling_name.h"

namespace varnolt {

namespace {

int LastError() { return static_cast<int>(::GetLastError()); }

// A name that Windows keeps for a device (CON, NUL, COM1, ...), whatever
// extension follows: "con.shp" is the console too.
bool IsReservedDeviceName(std::wstring_view name) {
  const auto slash = name.find_last_of(L"\\/:");
  std::wstring_view part =
      slash == std::wstring_view::npos ? name : name.substr(slash + 1);
  part = part.substr(0, part.find(L'.'));
  while (!part.empty() && part.back() == L' ') part.remove_suffix(1);
  std::wstring upper(part);
  for (auto& c : upper) c = static_cast<wchar_t>(::towupper(c));
  for (const wchar_t* device :
       {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (upper == device) return true;
  }
  return upper.size() == 4 &&
         (upper.starts_with(L"COM") || upper.starts_with(L"LPT")) &&
         upper[3] >= L'1' && upper[3] <= L'9';
}

}  // namespace

int SystemFileName(const std::string& name, std::wstring& wide) {
  wide.clear();
  if (name.empty()) return ERROR_INVALID_NAME;
  const int n =
      ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(),
                            static_cast<int>(name.size()), nullptr, 0);
  if (n <= 0) return ERROR_INVALID_NAME;
  std::wstring given(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()),
                        given.data(), n);
  if (given.find(L'\0') != std::wstring::npos) return ERROR_INVALID_NAME;
  // A name already in the system's own form goes as it is.
  if (given.starts_with(L"\\\\?\\") || given.starts_with(L"\\\\.\\")) {
    wide = std::move(given);
    return 0;
  }
  if (IsReservedDeviceName(given)) return kErrorReservedName;
  // The full path, with Win32's own clean-up of the name (separators,
  // ".." and trailing dots and spaces), then the \\?\ prefix that lifts
  // the 260-character limit of the plain form.
  const DWORD size = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (size == 0) return LastError();
  std::wstring full(size, L'\0');
  const DWORD got =
      ::GetFullPathNameW(given.c_str(), size, full.data(), nullptr);
  if (got == 0 || got >= size)
    return got == 0 ? LastError() : ERROR_INVALID_NAME;
  full.resize(got);
  if (full.starts_with(L"\\\\")) {
    wide = L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share\...
  } else {
    wide = L"\\\\?\\" + full;
  }
  return 0;
}

namespace {

// Positional transfers are limited to what one DWORD counts.
constexpr std::size_t kMaxTransfer = 1U << 30;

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
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  switch (access) {
    case Access::Read:
      break;
    case Access::ReadWrite:
      desired |= GENERIC_WRITE;
      // The link itself, to be refused below, not what it points to.
      attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
      break;
    case Access::Create:
      desired |= GENERIC_WRITE;
      // Fails on anything at the name, a reparse point among them.
      disposition = CREATE_NEW;
      break;
    case Access::Scratch:
      desired |= GENERIC_WRITE | DELETE;
      disposition = CREATE_NEW;
      // Kept in memory while memory lasts, and removed by the system.
      attributes = FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE;
      break;
  }
  if (access == Access::Scratch) {
    share = FILE_SHARE_DELETE;
  } else if (access != Access::Read) {
    share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  }
  std::wstring wide;
  err = SystemFileName(name, wide);
  if (err != 0) return {};
  File file(::CreateFileW(wide.c_str(), desired, share, nullptr, disposition,
                          attributes, nullptr));
  if (!file.isOpen()) {
    err = LastError();
    return file;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(file.handle_, &info) == 0) {
    err = LastError();
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    err = kErrorIsDirectory;
  } else if (access == Access::ReadWrite &&
             (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    err = ERROR_CANT_ACCESS_FILE;
  } else if (access == Access::Read &&
             ::GetFileType(file.handle_) != FILE_TYPE_DISK) {
    err = kErrorNotRegularFile;
  }
  if (err != 0) return {};
  return file;
}

int File::read(char* data, std::size_t size, std::size_t& got) const {
  got = 0;
  while (got < size) {
    DWORD n = 0;
    const auto want = static_cast<DWORD>(std::min(size - got, kMaxTransfer));
    if (::ReadFile(handle_, data + got, want, &n, nullptr) == 0) {
      const int err = LastError();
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
  return FileId{info.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) |
                    info.nFileIndexLow};
}

int File::sync() const {
  return ::FlushFileBuffers(handle_) != 0 ? 0 : LastError();
}

int File::close() {
  // The handle is gone whatever CloseHandle says: it is never closed twice.
  Handle handle = std::exchange(handle_, kClosed);
  if (handle == kClosed) return 0;
  return ::CloseHandle(handle) != 0 ? 0 : LastError();
}

FileKind KindOfFile(const std::string& name, int& err) {
  std::wstring wide;
  // A device's name (CON, NUL, ...) is Other with its error, which opening
  // it reports as such.
  err = SystemFileName(name, wide);
  if (err != 0) return FileKind::Other;
  // A pipe's name (\\.\pipe\...) is no file on a disk.
  if (wide.starts_with(L"\\\\.\\")) return FileKind::Other;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    err = LastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
      err = 0;
      return FileKind::Missing;
    }
    return FileKind::Other;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::Folder;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FileKind::Other;
  return FileKind::Regular;
}

std::optional<FileId> FileIdOf(const std::string& name) {
  std::wstring wide;
  if (SystemFileName(name, wide) != 0) return std::nullopt;
  // Opened for no access at all: a file held open by anyone still answers.
  HANDLE h = ::CreateFileW(
      wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
  ::CloseHandle(h);
  if (!ok) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) |
                    info.nFileIndexLow};
}

int FileSizeOf(const std::string& name, std::uint64_t& bytes) {
  std::wstring wide;
  if (const int err = SystemFileName(name, wide)) return err;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data) == 0) {
    return LastError();
  }
  bytes = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
          data.nFileSizeLow;
  return 0;
}

int MakePrivateFolder(std::string& name) {
  std::array<char, MAX_PATH + 1> temp{};
  const DWORD length =
      ::GetTempPathA(static_cast<DWORD>(temp.size()), temp.data());
  if (length == 0 || length > temp.size()) return LastError();
  const std::string base(temp.data(), length);
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::array<char, 32> part{};
    std::snprintf(part.data(), part.size(), "varnolt-%08x%08x", random(),
                  random());
    const std::string folder = base + part.data();
    std::wstring wide;
    if (const int err = SystemFileName(folder, wide)) return err;
    // Fails where the name is taken: the folder is this run's. The
    // user's temporary folder is the user's alone, and so is what is
    // made in it.
    if (::CreateDirectoryW(wide.c_str(), nullptr) != 0) {
      name = folder + '\\';
      return 0;
    }
    if (const int err = LastError(); err != ERROR_ALREADY_EXISTS) return err;
  }
  return ERROR_ALREADY_EXISTS;
}

int RemovePrivateFolder(const std::string& name) {
  std::vector<std::string> files;
  int err = FilesStartingWith(name, files);
  for (const auto& file : files) {
    if (const int e = RemoveFile(file); e != 0 && err == 0) err = e;
  }
  std::wstring wide;
  if (const int e = SystemFileName(name.substr(0, name.size() - 1), wide)) {
    return err != 0 ? err : e;
  }
  if (::RemoveDirectoryW(wide.c_str()) == 0 && err == 0) err = LastError();
  return err;
}

int RemoveFile(const std::string& name) {
  std::wstring wide;
  if (const int err = SystemFileName(name, wide)) return err;
  if (::DeleteFileW(wide.c_str()) != 0) return 0;
  const int err = LastError();
  return err == ERROR_FILE_NOT_FOUND ? 0 : err;
}

int RenameOver(const std::string& from, const std::string& to) {
  std::wstring wideFrom;
  std::wstring wideTo;
  if (const int err = SystemFileName(from, wideFrom)) return err;
  if (const int err = SystemFileName(to, wideTo)) return err;
  // rename() does not replace an existing file on Windows.
  if (::MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
    return 0;
  }
  return LastError();
}

int SyncFile(const std::string& name) {
  int err = 0;
  File file = File::Open(name, File::Access::ReadWrite, err);
  if (err != 0) return err;
  err = file.sync();
  const int closed = file.close();
  return err != 0 ? err : closed;
}

// A handle of its own with the rights FlushFileBuffers needs could stand in
// the way of SQLite's and the C library's own: the commit's sync does it.
int FlushDataAhead(const std::string& /*name*/) { return 0; }

// A file's rights on Windows are its folder's (inherited), and the
// read-only mark refuses the replacement before this is asked.
int TakeModeOf(const std::string& /*earlier*/, const std::string& /*name*/) {
  return 0;
}

int SyncFolderOf(const std::string&) { return 0; }

void RaiseOpenFileLimit() {}

int FilesStartingWith(const std::string& prefix,
                      std::vector<std::string>& names) {
  const std::string_view start = LastPathPart(prefix, NameEncoding::ShiftJis);
  const std::string folder = prefix.substr(0, prefix.size() - start.size());
  std::wstring pattern;
  if (const int err = SystemFileName(prefix, pattern)) return err;
  pattern += L'*';
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    const int err = LastError();
    return err == ERROR_FILE_NOT_FOUND ? 0 : err;
  }
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    // Only names the ANSI code page holds are ours.
    const int n =
        ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, found.cFileName, -1,
                              nullptr, 0, nullptr, nullptr);
    if (n <= 1) continue;
    std::string name(static_cast<std::size_t>(n), '\0');
    BOOL lossy = FALSE;
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, found.cFileName, -1,
                          name.data(), n, nullptr, &lossy);
    name.resize(static_cast<std::size_t>(n - 1));
    if (lossy == FALSE) names.push_back(folder + name);
  } while (::FindNextFileW(search, &found) != 0);
  const int err = LastError();
  ::FindClose(search);
  return err == ERROR_NO_MORE_FILES ? 0 : err;
}

FileLock FileLock::Acquire(const std::string& name, int& err) {
  std::wstring wide;
  if ((err = SystemFileName(name, wide)) != 0) return {};
  // No sharing at all: while this handle is open, every other open fails
  // with a sharing violation. The system closes it when the process ends,
  // and the file goes with its last handle.
  for (int attempt = 0; attempt < 200; ++attempt) {
    File file(::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                            0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE |
                                FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (file.isOpen() &&
        ::GetFileInformationByHandle(file.handle_, &info) != 0 &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      // A link at the lock's name is never a run's lock: someone planted
      // it. Opened for deletion on close, the link itself goes now.
      file.close();
      continue;
    }
    if (file.isOpen()) {
      err = 0;
      FileLock lock;
      lock.file_ = std::move(file);
      lock.name_ = name;
      return lock;
    }
    err = LastError();
    if (err == ERROR_SHARING_VIOLATION) {
      err = kErrorLocked;
      return {};
    }
    // A lock file whose holder has just let go is denied until it is gone.
    if (err != ERROR_ACCESS_DENIED) return {};
    ::Sleep(5);
  }
  return {};
}

// Opened with no sharing, the file cannot be removed or renamed while it
// is held, and goes with the handle.
bool FileLock::stillHeld() const noexcept { return file_.isOpen(); }

void FileLock::release() noexcept { file_.close(); }

int DatabaseFileName(const std::string& name, std::string& utf8) {
  std::wstring wide;
  if (const int err = SystemFileName(name, wide)) return err;
  utf8 = Utf8FromWide(wide);
  return 0;
}

int CheckReplaceable(const std::string& name) {
  std::wstring wide;
  if (const int err = SystemFileName(name, wide)) return err;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const int err = LastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? 0 : err;
  }
  // MoveFileEx replaces a read-only file without a word; the user marked
  // it so that nothing would.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return ERROR_ACCESS_DENIED;
  // Opened as a move opens it: a program that holds the file without
  // letting it be moved (QGIS reading a layer) answers with a sharing
  // violation.
  HANDLE h =
      ::CreateFileW(wide.c_str(), DELETE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const int err = LastError();
    return err == ERROR_SHARING_VIOLATION ? kErrorLocked : 0;
  }
  ::CloseHandle(h);
  return 0;
}

std::string SystemErrorText(int systemError) {
  std::string text;
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(systemError), 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (n > 0 && buffer != nullptr) {
    const int bytes = ::WideCharToMultiByte(
        CP_UTF8, 0, buffer, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(bytes));
    ::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), text.data(),
                          bytes, nullptr, nullptr);
  }
  if (buffer != nullptr) ::LocalFree(buffer);
  // FormatMessage ends its text with a full stop and a line break.
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

}  // namespace varnolt
