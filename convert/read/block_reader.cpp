/*
 * Turns a source's bytes into lines and a line into columns, as views rather than copies wherever
 * a line lies within one block. Lines come from a single block that each refill overwrites; only a
 * line that touches the block's end is kept aside in a string. Columns are in turn views into the
 * line, so a row has to be used up before the reader moves on. The end of input is sticky, whether
 * it is the physical end or a Ctrl-Z, which is never stepped over.
 */
#include "read/block_reader.h"

#include <cerrno>
#include <string>
#include <utility>

#include "errors.h"
#include "read/byte_scan.h"

namespace varnolt {

namespace {

constexpr char kCtrlZ = 0x1A;

// A plain file, read from its start by position, so that several readers
// may share one open file.
class FileSource : public ByteSource {
 public:
  FileSource(std::shared_ptr<const File> file, std::string name)
      : file_(std::move(file)), name_(std::move(name)) {}
  std::size_t read(char* data, std::size_t size) override {
    std::size_t got = 0;
    if (const int err = file_->readAt(data, size, offset_, got)) {
      throw IoError::fromSystemError(err, name_);
    }
    offset_ += got;
    return got;
  }
  void skip(std::uint64_t bytes) override { offset_ += bytes; }
  std::uint64_t size() const override {
    std::uint64_t bytes = 0;
    // A size that cannot be had is reported as 0, so progress is lost but reading goes on.
    return file_->size(bytes) == 0 ? bytes : 0;
  }
  std::optional<FileId> fileId() const override { return file_->id(); }

 private:
  std::shared_ptr<const File> file_;
  std::string name_;
  std::uint64_t offset_ = 0;
};

std::shared_ptr<const File> OpenForReading(const std::string& name) {
  int err = 0;
  auto file = std::make_shared<File>(File::Open(name, File::Access::Read, err));
  if (err != 0) throw IoError::fromSystemError(err, name);
  return file;
}

}  // namespace

void CutField(std::string_view& line, std::string_view& column) {
  // A plain loop: columns are short, shorter than a library call's set-up.
  std::size_t comma = 0;
  while (comma < line.size() && line[comma] != ',') ++comma;
  column = line.substr(0, comma);
  // With no comma left the line becomes empty, so further cuts give empty columns: "a,b" cut three
  // times gives "a", "b" and "".
  line.remove_prefix(comma < line.size() ? comma + 1 : line.size());
}

void CutRow(std::string_view line, std::span<const std::uint8_t> slots,
            BlockRow& row) {
  constexpr std::size_t kWords = 4;  // lines of up to 256 bytes
  const std::size_t n = line.size();
  const std::size_t count = slots.size();
  // BitsOf rereads the last 16 bytes and has room for 256, so shorter and longer lines are cut one
  // by one.
  if (n < kScanWidth || n > kWords * 64) {
    for (const std::uint8_t slot : slots) CutField(line, row.columns[slot]);
    return;
  }
  const auto commas = BitsOf<kWords, ','>(line);
  const char* p = line.data();
  std::size_t column = 0;
  std::size_t start = 0;  // where the current column begins
  // Word 0 is always empty, so the line starts at word 1: 70 bytes fill words 1 and 2, and bit 5
  // of word 2 is byte 69.
  for (std::size_t w = 1; w <= (n + 63) / 64; ++w) {
    for (std::uint64_t bits = commas[w]; bits != 0; bits &= bits - 1) {
      const std::size_t at = BytePosition(w, bits);
      row.columns[slots[column++]] = std::string_view(p + start, at - start);
      if (column == count) return;
      start = at + 1;
    }
  }
  // Reached only with fewer commas than slots: the rest of the line is the last column, and the
  // slots after it are emptied so that a reused row keeps no views of an earlier line.
  row.columns[slots[column++]] = std::string_view(p + start, n - start);
  while (column < count) row.columns[slots[column++]] = {};
}

std::unique_ptr<ByteSource> FileBytes(std::shared_ptr<const File> file,
                                      std::string name) {
  return std::make_unique<FileSource>(std::move(file), std::move(name));
}

BlockFileReader::BlockFileReader(const std::string& name, std::size_t blockSize)
    : BlockFileReader(FileBytes(OpenForReading(name), name), name, blockSize) {}

BlockFileReader::BlockFileReader(std::unique_ptr<ByteSource> source,
                                 std::string name, std::size_t blockSize)
    : source_(std::move(source)), name_(std::move(name)), block_(blockSize) {}

void BlockFileReader::skipFirstLine(std::uint64_t bytes) {
  source_->skip(bytes);
  // Counted as read, so that position() is measured from the start of the file and the next line
  // is numbered 2 in errors.
  consumed_ = bytes;
  lines_ = 1;
}

bool BlockFileReader::fill() {
  if (eof_) return false;
  const std::size_t got = source_->read(block_.data(), block_.size());
  buffer_ = std::string_view(block_.data(), got);
  consumed_ += got;
  pos_ = 0;
  len_ = got;
  if (len_ == 0) eof_ = true;
  return len_ > 0;
}

// Does not advance, but may refill the block and so overwrite the line last returned; atEnd()
// shares this.
bool BlockFileReader::peek(unsigned char& b) {
  if (pos_ == len_ && !fill()) return false;
  b = static_cast<unsigned char>(buffer_[pos_]);
  return b != kCtrlZ;
}

bool BlockFileReader::atEnd() {
  unsigned char b = 0;
  return !peek(b);
}

std::size_t BlockFileReader::scanLine(std::size_t from, bool& nul) const {
  const char* p = buffer_.data();
  const std::size_t n = len_;
  for (; from + kScanWidth <= n; from += kScanWidth) {
    const unsigned ends = MatchMask<'\r', '\n', kCtrlZ>(p + from);
    const unsigned nuls = MatchMask<'\0'>(p + from);
    if (ends != 0) {
      const std::size_t first = FirstMatch(ends);
      // Only NULs before the line end count: with the end at byte 3 the mask is 0b111, bytes 0 to
      // 2.
      if ((nuls & ((1u << first) - 1)) != 0) nul = true;
      return from + first;
    }
    if (nuls != 0) nul = true;
  }
  for (; from < n; ++from) {
    const char c = p[from];
    if (c == '\r' || c == '\n' || c == kCtrlZ) return from;
    if (c == '\0') nul = true;
  }
  return n;
}

// At the end of input this returns an empty view, just as for an empty line; atEnd() tells the two
// apart.
std::string_view BlockFileReader::readLine() {
  bool spanning = false;  // the line began in an earlier read
  lineHasNul_ = false;
  ++lines_;
  for (;;) {
    if (pos_ == len_ && !fill()) {
      return spanning ? std::string_view(line_) : std::string_view();
    }
    const std::size_t begin = pos_;
    const std::size_t stop = scanLine(begin, lineHasNul_);
    std::string_view line(buffer_.data() + begin, stop - begin);
    pos_ = stop;
    const std::size_t length = line.size() + (spanning ? line_.size() : 0);
    // Checked before the part is appended, so the kept line never grows past the limit.
    if (length > LineTooLongError::kMaxLineBytes) {
      throw LineTooLongError(name_, lines_);
    }
    if (stop == len_) {  // the line goes on in the next read
      if (!spanning) line_.clear();
      line_.append(line);
      spanning = true;
      continue;
    }
    const char end = buffer_[stop];
    // Looking past a CR at the end of the buffer reads on and replaces the
    // buffer, so the line is kept aside first.
    if (spanning || (end == '\r' && stop + 1 == len_)) {
      if (!spanning) line_.clear();
      line_.append(line);
      line = line_;
    }
    // Ctrl-Z stays unread, so that every later call stops at it again.
    if (end != kCtrlZ) {
      ++pos_;
      // A CR followed by an LF is one line end.
      unsigned char after = 0;
      if (end == '\r' && peek(after) && after == '\n') ++pos_;
    }
    return line;
  }
}

}  // namespace varnolt
