// Reading a slow source (an inflating archive member) on a thread of its
// own, a few blocks ahead of the conversion that consumes it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "byte_source.h"

namespace varnolt {

class ReadAheadSource : public ByteSource {
 public:
  static constexpr std::size_t kBlockSize = 256 << 10;

  explicit ReadAheadSource(std::unique_ptr<ByteSource> source);
  ~ReadAheadSource() override;
  ReadAheadSource(const ReadAheadSource&) = delete;
  ReadAheadSource& operator=(const ReadAheadSource&) = delete;

  std::size_t read(char* data, std::size_t size) override;
  std::uint64_t size() const override { return size_; }
  std::optional<FileId> fileId() const override { return id_; }

 private:
  struct Block {
    std::vector<char> bytes;
    std::size_t length = 0;
    bool last = false;  // the source's end follows this block
  };
  static constexpr std::size_t kBlocks = 2;

  void fillLoop();

  std::unique_ptr<ByteSource> source_;
  std::uint64_t size_;
  std::optional<FileId> id_;
  Block blocks_[kBlocks];
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t filled_ = 0;     // blocks ready, not yet consumed
  std::size_t readBlock_ = 0;  // the block the consumer takes next
  std::size_t readPos_ = 0;    // bytes of it already taken
  bool stop_ = false;
  bool done_ = false;  // the filler has stopped: at the end or on a failure
  std::exception_ptr failure_;
  std::thread filler_;  // started by the first read
};

}  // namespace varnolt
