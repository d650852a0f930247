// The file layer: the one owner of every file the library opens, and the
// few operations on names (remove, replace, identity) that a run needs.
// Results are errno values (0 for success), so each caller decides which
// file a person is told about.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace varnolt {

// Which file is which, whatever name it was reached by.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

class File {
 public:
  enum class Access {
    Read,       // an existing file, read only
    ReadWrite,  // an existing file
    Create,     // created, or emptied when it exists; read and write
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
  // errno. A directory opened for reading fails with EISDIR.
  static File Open(const std::string& name, Access access, int& err);

  bool isOpen() const noexcept { return fd_ >= 0; }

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

  // Closes the file and reports whether every byte reached it.
  int close();

 private:
  explicit File(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The identity of the file `name`, if it exists.
std::optional<FileId> FileIdOf(const std::string& name);

// Removes `name`; a name that does not exist is no failure.
int RemoveFile(const std::string& name);

// Gives `from` the name `to`, replacing a file of that name.
int ReplaceFile(const std::string& from, const std::string& to);

}  // namespace varnolt
