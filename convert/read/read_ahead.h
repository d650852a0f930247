// Reading a slow source (an inflating archive member) on a thread of its
// own, a few blocks ahead of the conversion that consumes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "formats/geopackage/hand_off.h"
#include "read/byte_source.h"

namespace varnolt {

class ReadAheadSource : public ByteSource {
 public:
  static constexpr std::size_t kBlockSize = 256 << 10;

  explicit ReadAheadSource(std::unique_ptr<ByteSource> source);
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
  Block* current_ = nullptr;  // the block being read, from blocks_
  std::size_t readPos_ = 0;   // bytes of it already taken
  bool ended_ = false;
  bool direct_ = false;  // no thread could be had: read on the caller's
  // Last: its thread, which reads source_, is joined first.
  HandOff<Block> blocks_{kBlocks};  // filled by a thread started by read()
};

}  // namespace varnolt
