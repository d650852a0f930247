// Reading a location file: its lines, and the columns of a line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_io.h"
#include "read/byte_source.h"
#include "schema/data_set.h"
#include "schema/row.h"

namespace varnolt {

// The bytes of a file already open, read from its start: each reader of
// the same file (the header pass, the conversion) reads it anew without
// opening it by name again.
std::unique_ptr<ByteSource> FileBytes(std::shared_ptr<const File> file,
                                      std::string name);

// Takes the first column off the front of `line`: up to the first comma
// (which is dropped) or, with no comma left, the whole rest. The search is
// by byte: 0x2C never occurs inside a Shift_JIS double-byte character.
void CutField(std::string_view& line, std::string_view& column);

// slots.size() cuts give as many columns; column k goes into
// row.columns[slots[k]], and what is left after them is dropped. The same
// as calls of CutField, but finding the commas of the whole line at once.
void CutRow(std::string_view line, std::span<const std::uint8_t> slots,
            BlockRow& row);

// Reads a file line by line, sequentially, holding only the current line.
// A line ends at CR, LF or CR LF; the input ends at the end of the file or
// at the first Ctrl-Z (0x1A), after which nothing is read. A line longer
// than LineTooLongError::kMaxLineBytes ends the reading with that error,
// so memory stays bounded whatever the input holds.
class BlockFileReader {
 public:
  static constexpr std::size_t kDefaultBlockSize = 256 << 10;

  // Opens `name` read-only. Throws IoError on failure (a directory, a pipe
  // or a device counts as a failure: it cannot be read as a file).
  explicit BlockFileReader(const std::string& name,
                           std::size_t blockSize = kDefaultBlockSize);
  // Reads `source` (a file already open, or a member of an archive),
  // called `name` in messages.
  BlockFileReader(std::unique_ptr<ByteSource> source, std::string name,
                  std::size_t blockSize = kDefaultBlockSize);
  BlockFileReader(const BlockFileReader&) = delete;
  BlockFileReader& operator=(const BlockFileReader&) = delete;

  // Before anything is read: passes over the first line, `bytes` long with
  // its line end (position() after reading it), read by another reader.
  void skipFirstLine(std::uint64_t bytes);

  // True when no byte is left before the end of the input.
  bool atEnd();

  // The next line without its line end. The view stays valid until the
  // next call. Throws IoError when reading fails.
  std::string_view readLine();

  // Whether the line last read holds a NUL byte.
  bool lineHasNul() const noexcept { return lineHasNul_; }

  // Which file is being read, for checks against the output's names.
  std::optional<FileId> fileId() const { return source_->fileId(); }

  // How far the reading has come, in bytes, and the file's size (0 when
  // it cannot be told), for progress.
  std::uint64_t position() const noexcept { return consumed_ - (len_ - pos_); }
  std::uint64_t size() const { return source_->size(); }

 private:
  bool fill();  // false at the physical end of the file
  // The byte at the read position; false at the end of the input.
  bool peek(unsigned char& b);
  // Position in the buffer of the first CR, LF or Ctrl-Z at or after
  // `from`, or len_; sets `nul` when a NUL byte comes before it.
  std::size_t scanLine(std::size_t from, bool& nul) const;

  std::unique_ptr<ByteSource> source_;
  std::string name_;
  std::int64_t lines_ = 0;  // read so far, the current one included
  std::vector<char> block_;
  std::string_view buffer_;  // the part of block_ read last
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool eof_ = false;
  std::uint64_t consumed_ = 0;  // bytes read from the file so far
  bool lineHasNul_ = false;
  std::string line_;  // a line that spans two reads of the file
};

}  // namespace varnolt
