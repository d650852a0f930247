// The file layer: the one owner of every file the library opens, and the
// few operations on names (remove, replace, identity) that a run needs.
// Names are bytes in the platform's file-name encoding (the ANSI code page
// on Windows). Results are the system's error codes, 0 for success (errno,
// or GetLastError() on Windows), so each caller decides which file a person
// is told about. file_io_posix.cpp and file_io_windows.cpp implement it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnolt {

// Error codes the library itself tests for or reports.
#ifdef _WIN32
inline constexpr int kErrorNotFound = 2;     // ERROR_FILE_NOT_FOUND
inline constexpr int kErrorIsDirectory = 5;  // ERROR_ACCESS_DENIED
inline constexpr int kErrorIo = 1117;        // ERROR_IO_DEVICE
// A name Windows keeps for a device (CON, NUL, COM1, ...). Bit 29 marks
// an error code of the application's own.
inline constexpr int kErrorReservedName = 0x20000001;
inline constexpr int kErrorLocked = 32;  // ERROR_SHARING_VIOLATION
inline constexpr int kErrorExists = 80;  // ERROR_FILE_EXISTS
// A pipe, a device or anything else that is no file on a disk.
inline constexpr int kErrorNotRegularFile = 0x20000002;
#else
inline constexpr int kErrorNotFound = 2;         // ENOENT
inline constexpr int kErrorIsDirectory = 21;     // EISDIR
inline constexpr int kErrorIo = 5;               // EIO
inline constexpr int kErrorReservedName = -1;    // no such names here
inline constexpr int kErrorLocked = 11;          // EWOULDBLOCK
inline constexpr int kErrorExists = 17;          // EEXIST
inline constexpr int kErrorNotRegularFile = -2;  // a pipe, a device, ...
#endif

// Which file is which, whatever name it was reached by: device and inode,
// or volume serial number and file index on Windows.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

class File {
 public:
  enum class Access {
    Read,  // an existing file, read only
    // An existing file, never through a link (POSIX) or another reparse
    // point (Windows): the run's own files, opened again.
    ReadWrite,
    // Created new, read and write: anything at the name, a link or a file
    // another user planted there among them, fails it with kErrorExists,
    // so that nothing is ever written through a name the run did not make.
    Create,
    // Created for the process's own use and gone with it: removed from
    // its folder at once (POSIX), or when the last handle closes, also
    // when the process dies (Windows). Read and write.
    Scratch,
  };

  File() = default;
  // Closes a file still open. Its result is lost: close() explicitly on
  // the path where it matters.
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens `name`; on failure the result is closed and `err` holds the
  // error. A directory fails with kErrorIsDirectory; for reading, a pipe
  // or a device fails with kErrorNotRegularFile, without waiting for a
  // writer (it could be read only once, or never end). A file opened for
  // reading may be read, but not written, by others while it is open;
  // files are always opened in binary mode.
  static File Open(const std::string& name, Access access, int& err);

  bool isOpen() const noexcept { return handle_ != kClosed; }

  // Reads up to `size` bytes at the current position; `got` tells how
  // many came before the end of the file.
  int read(char* data, std::size_t size, std::size_t& got) const;
  // The same at `at`, leaving the current position alone.
  int readAt(char* data, std::size_t size, std::uint64_t at,
             std::size_t& got) const;
  // Writes all of `size` bytes at `at`.
  int writeAt(const char* data, std::size_t size, std::uint64_t at) const;
  int size(std::uint64_t& bytes) const;
  int truncate(std::uint64_t bytes) const;
  std::optional<FileId> id() const;
  // Writes the file's contents through to the disk.
  int sync() const;

  // Closes the file and reports whether every byte reached it.
  int close();

 private:
#ifdef _WIN32
  using Handle = void*;                                               // HANDLE
  static inline const Handle kClosed = reinterpret_cast<Handle>(-1);  // NOLINT
#else
  using Handle = int;
  static constexpr Handle kClosed = -1;
#endif
  explicit File(Handle handle) : handle_(handle) {}
  friend class FileLock;
  Handle handle_ = kClosed;
};

enum class FileKind {
  Missing,  // nothing by that name
  Regular,  // a file
  Folder,
  Other,  // a pipe, a device, ...
};

// What `name` is, links followed. `err` is the system's error when that
// cannot be told (0 for a name that does not exist: that is Missing).
FileKind KindOfFile(const std::string& name, int& err);

// The identity of the file `name`, if it exists.
std::optional<FileId> FileIdOf(const std::string& name);

// The size of the file `name`.
int FileSizeOf(const std::string& name, std::uint64_t& bytes);

// Removes `name`; a name that does not exist is no failure.
int RemoveFile(const std::string& name);

// Gives `from` the name `to`, replacing a file of that name; on Windows
// the move is written through before it returns.
int RenameOver(const std::string& from, const std::string& to);

// Gives the file `name` the permissions of the file `earlier`, which it is
// to replace, so that those who could read the layer still can. Nothing
// to do when `earlier` does not exist, or on Windows.
int TakeModeOf(const std::string& earlier, const std::string& name);

// Whether an existing file `name` may be replaced by a new one: the user
// must be allowed to write to it (on Windows: it is not marked read-only,
// and no program holds it open in a way that bars moving it, which fails
// with kErrorLocked). A name that does not exist is no failure.
int CheckReplaceable(const std::string& name);

// Writes the contents of the file `name` through to the disk (fsync,
// FlushFileBuffers), so that it is whole before its name is published.
int SyncFile(const std::string& name);

// Whether FlushDataAhead does anything here.
#ifdef __linux__
inline constexpr bool kFlushesAhead = true;
#else
inline constexpr bool kFlushesAhead = false;
#endif

// Writes the data of the file `name` through to the disk (fdatasync) by a
// descriptor of its own, while another one may still be writing it, so
// that the SyncFile that publishes it later finds little left to do. Only
// where that holds up no writer of the file (Linux); elsewhere it does
// nothing and returns 0. Returns the system's error: the caller must carry
// it, since the system reports a failed write-back only once, and the
// later SyncFile by another descriptor would not see it.
int FlushDataAhead(const std::string& name);

// Writes the folder that holds `name` through to the disk, so that the
// names created, moved and removed in it last survive a power cut. Windows
// writes the moves through as they are made; there it does nothing.
int SyncFolderOf(const std::string& name);

// Lets the process hold open as many files as the system allows it (the
// soft limit of open files raised to the hard one, where there is one): a
// run holds each of its inputs open, and a national package has a file of
// its own for each of its thousand municipalities' archives. Does nothing
// where no such limit is set (Windows).
void RaiseOpenFileLimit();

// The files in the folder of `prefix` whose names start with its last
// part, each as that folder's part of `prefix` followed by the file's name.
int FilesStartingWith(const std::string& prefix,
                      std::vector<std::string>& names);

// A new folder of this process's own in the system's folder for temporary
// files (TMPDIR, /tmp; on Windows the user's), created exclusively and
// readable by this user alone; `name` ends in the folder separator.
int MakePrivateFolder(std::string& name);
// Removes the folder `name` (ending in its separator) made by
// MakePrivateFolder, with the files in it.
int RemovePrivateFolder(const std::string& name);

// An operating-system lock: a file held exclusively (flock; on Windows, a
// file opened with no sharing) until release() or the end of the process,
// whichever comes first. The file is removed as the lock is let go, so a
// lock leaves nothing behind, and a dead process holds none.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock() { release(); }
  FileLock(FileLock&& other) noexcept = default;
  FileLock& operator=(FileLock&& other) noexcept {
    if (this != &other) {
      release();
      file_ = std::move(other.file_);
      name_ = std::move(other.name_);
    }
    return *this;
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Takes the lock file `name`, created when it does not exist, without
  // waiting: `err` is kErrorLocked while another process holds it.
  static FileLock Acquire(const std::string& name, int& err);

  bool held() const noexcept { return file_.isOpen(); }
  // Held, and still the file at its name: one that was removed or replaced
  // meanwhile lets another run take a lock of its own there.
  bool stillHeld() const noexcept;
  // Lets go; removes the file at the lock's name only when it is this
  // lock's own.
  void release() noexcept;

 private:
  File file_;
  std::string name_;
};

// `name` as SQLite's open takes it (UTF-8; on Windows the full \\?\ form
// that the wide functions take, so that long and Japanese paths work),
// to be opened with kDatabaseVfs.
int DatabaseFileName(const std::string& name, std::string& utf8);
#ifdef _WIN32
// SQLite's Windows files for paths of up to 32,767 characters.
inline constexpr const char* kDatabaseVfs = "win32-longpath";
#else
inline constexpr const char* kDatabaseVfs = nullptr;
#endif

#ifdef _WIN32
// `name` (bytes in the ANSI code page) as the system's wide functions take
// it: made absolute and given the \\?\ prefix, which lifts the limit of
// 260 characters. Refuses an empty name, one that does not decode, and a
// device name (kErrorReservedName), which the prefix would otherwise turn
// into an ordinary file.
int SystemFileName(const std::string& name, std::wstring& wide);
#endif

// The system's own description of its error, for after our sentence:
// strerror or FormatMessageW, in the user's language where the system has
// it. Empty when the system has none.
std::string SystemErrorText(int systemError);

}  // namespace varnolt
