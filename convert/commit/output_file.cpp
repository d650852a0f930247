/*
 * Collects appended bytes in buffer_ and writes them at offset_, which moves on only in flush();
 * patch() leaves it alone. Bytes still in the buffer reach the file only through a flush, so a
 * writer must finish with close().
 */
#include "commit/output_file.h"

#include <utility>

#include "errors.h"

namespace varnolt {

OutputFile::OutputFile(const std::string& name, std::string displayName,
                       std::uint64_t at)
    : display_(std::move(displayName)), buffer_(kBuffer), offset_(at) {
  int err = 0;
  file_ = File::Open(name, File::Access::ReadWrite, err);
  if (err != 0) fail(err);
}

void OutputFile::flush() {
  if (used_ == 0) return;
  if (const int err = file_.writeAt(buffer_.data(), used_, offset_)) {
    fail(err);
  }
  offset_ += used_;
  used_ = 0;
}

void OutputFile::makeRoom(std::size_t n) {
  // Flushing first leaves nothing to keep when the buffer grows for a large append.
  flush();
  if (n > buffer_.size()) buffer_.resize(n);
}

void OutputFile::patch(std::uint64_t at, const char* p, std::size_t n) {
  flush();
  if (const int err = file_.writeAt(p, n, at)) fail(err);
}

void OutputFile::close() {
  flush();
  if (const int err = file_.close()) fail(err);
}

void OutputFile::fail(int err) const {
  throw IoError::fromSystemError(err, display_);
}

}  // namespace varnolt
