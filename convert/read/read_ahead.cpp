#include "read/read_ahead.h"

#include <algorithm>
#include <cstring>

namespace varnolt {

ReadAheadSource::ReadAheadSource(std::unique_ptr<ByteSource> source)
    : source_(std::move(source)),
      size_(source_->size()),
      id_(source_->fileId()) {
  for (auto& block : blocks_.slots()) block.bytes.resize(kBlockSize);
}

void ReadAheadSource::fillLoop() {
  for (;;) {
    // The block is the filler's alone until it is counted as filled.
    Block& block = blocks_.toFill();
    block.length = source_->read(block.bytes.data(), block.bytes.size());
    const bool last = block.length < block.bytes.size();
    block.last = last;
    blocks_.filled();
    if (last) {
      blocks_.finish();
      return;
    }
  }
}

std::size_t ReadAheadSource::read(char* data, std::size_t size) {
  if (direct_) return source_->read(data, size);
  if (!blocks_.started() && !blocks_.start([this] { fillLoop(); })) {
    // No thread to read ahead: the source is read as it is asked.
    direct_ = true;
    return source_->read(data, size);
  }
  std::size_t got = 0;
  while (got < size && !ended_) {
    if (current_ == nullptr) {
      current_ = blocks_.toEmpty();  // a failure of the source comes here
      if (current_ == nullptr) {
        ended_ = true;
        break;
      }
    }
    const std::size_t n = std::min(size - got, current_->length - readPos_);
    std::memcpy(data + got, current_->bytes.data() + readPos_, n);
    got += n;
    readPos_ += n;
    if (readPos_ == current_->length) {
      ended_ = current_->last;
      readPos_ = 0;
      current_ = nullptr;
      blocks_.emptied();
    }
  }
  return got;
}

}  // namespace varnolt
