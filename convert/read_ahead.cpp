/*
 * Runs a source on a filler thread and hands its bytes to read() through a ring of blocks. The
 * filler waits while every block is full and read() while none is; filled_, guarded by mutex_,
 * decides which side may touch a block. The end of the source or an exception sets done_, which
 * read() acts on only after draining the filled blocks.
 */
#include "read_ahead.h"

#include <algorithm>
#include <cstring>

namespace varnolt {

ReadAheadSource::ReadAheadSource(std::unique_ptr<ByteSource> source)
    : source_(std::move(source)),
      size_(source_->size()),
      id_(source_->fileId()) {
  for (auto& block : blocks_) block.bytes.resize(kBlockSize);
}

ReadAheadSource::~ReadAheadSource() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock: otherwise the filler could miss the wake-up between its check and its
    // wait, and the join would hang.
    stop_ = true;
  }
  changed_.notify_all();
  if (filler_.joinable()) filler_.join();
}

void ReadAheadSource::fillLoop() {
  std::size_t next = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || filled_ < kBlocks; });
      if (stop_) return;
    }
    // The block is the filler's alone until it is counted as filled.
    Block& block = blocks_[next];
    try {
      block.length = source_->read(block.bytes.data(), block.bytes.size());
      // A short read marks the end, so a source of exactly 524288 bytes gives two full blocks,
      // then an empty last one.
      block.last = block.length < block.bytes.size();
    } catch (...) {
      const std::lock_guard<std::mutex> lock(mutex_);
      failure_ = std::current_exception();
      done_ = true;
      changed_.notify_all();
      return;
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++filled_;
      if (block.last) done_ = true;
    }
    changed_.notify_all();
    if (block.last) return;
    next = (next + 1) % kBlocks;
  }
}

std::size_t ReadAheadSource::read(char* data, std::size_t size) {
  // A finished thread stays joinable until joined, so reading past the end starts no second
  // filler.
  if (!filler_.joinable()) filler_ = std::thread([this] { fillLoop(); });
  std::size_t got = 0;
  while (got < size) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return filled_ > 0 || done_; });
    if (filled_ == 0) {
      if (failure_) std::rethrow_exception(failure_);
      break;  // the end
    }
    Block& block = blocks_[readBlock_];
    // The copy needs no lock: the block stays counted in filled_ until it is used up, so the
    // filler cannot overwrite it.
    lock.unlock();
    const std::size_t n = std::min(size - got, block.length - readPos_);
    std::memcpy(data + got, block.bytes.data() + readPos_, n);
    got += n;
    readPos_ += n;
    if (readPos_ == block.length) {
      const bool last = block.last;
      readPos_ = 0;
      readBlock_ = (readBlock_ + 1) % kBlocks;
      lock.lock();
      --filled_;
      lock.unlock();
      changed_.notify_all();
      if (last) break;
    }
  }
  return got;
}

}  // namespace varnolt
