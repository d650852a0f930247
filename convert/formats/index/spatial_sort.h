// Points in the order of a Hilbert curve, for packing a spatial index whose
// nodes hold neighbours whatever order the points came in; and a sort of
// more records than memory should hold, in sorted runs on a scratch file
// merged as they are read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "errors.h"
#include "platform/file_io.h"

namespace varnolt {

// The distance along the Hilbert curve through the cells of a grid of
// 2^32 by 2^32, from the cell (0, 0), of the cell (x, y).
std::uint64_t HilbertDistance(std::uint32_t x, std::uint32_t y);

// The cells of a grid of 2^32 by 2^32 laid over a rectangle of
// coordinates: the whole earth in degrees, or 20,000 km square around the
// origin of a plane system (about 5 mm a cell). A coordinate outside is
// taken to the nearest edge: the index stays right, only less compact.
class HilbertGrid {
 public:
  explicit HilbertGrid(bool geographic);
  std::uint64_t distance(double x, double y) const {
    return HilbertDistance(Cell(x, minX_, scaleX_), Cell(y, minY_, scaleY_));
  }

 private:
  static std::uint32_t Cell(double v, double min, double scale);
  double minX_, scaleX_, minY_, scaleY_;
};

// Sorts records of a trivially copyable type by `Less`, which must order
// them totally. Up to `runRecords` are held in memory; each time that many
// have come they are sorted and written as a run to a scratch file, opened
// by `openScratch` when the first run is written. finish() sorts the last
// run, and next() then merges the runs, reading each through a small
// buffer. Memory: one run, and a buffer a run while they are read. A file
// that fails throws IoError naming `shownName`.
template <class Record, class Less>
class ExternalSort {
  static_assert(std::is_trivially_copyable_v<Record>);

 public:
  ExternalSort(std::size_t runRecords, std::function<File()> openScratch,
               std::string shownName)
      : runRecords_(std::max<std::size_t>(runRecords, 1)),
        openScratch_(std::move(openScratch)),
        shownName_(std::move(shownName)) {}

  void add(const Record& record) {
    if (memory_.size() == runRecords_) spill();
    memory_.push_back(record);
  }

  // Ends the adding: the records are then read in order by next().
  void finish() {
    std::sort(memory_.begin(), memory_.end(), Less{});
    sources_.clear();
    for (const Run& run : runs_) {
      Source& source = sources_.emplace_back();
      source.next = run.first;
      source.end = run.first + run.count;
      refill(source);
    }
    Source& last = sources_.emplace_back();
    last.buffer = std::move(memory_);
    memory_ = {};
    heap_.clear();
    for (std::size_t i = 0; i < sources_.size(); ++i) {
      if (!sources_[i].buffer.empty()) heap_.push_back(i);
    }
    std::make_heap(heap_.begin(), heap_.end(), after());
  }

  // The next record in order; false after the last.
  bool next(Record& record) {
    if (heap_.empty()) return false;
    std::pop_heap(heap_.begin(), heap_.end(), after());
    Source& source = sources_[heap_.back()];
    record = source.buffer[source.at];
    if (++source.at == source.buffer.size()) refill(source);
    if (source.at < source.buffer.size()) {
      std::push_heap(heap_.begin(), heap_.end(), after());
    } else {
      heap_.pop_back();
    }
    return true;
  }

 private:
  static constexpr std::size_t kReadRecords =
      std::max<std::size_t>(1, (64 * 1024) / sizeof(Record));

  struct Run {
    std::uint64_t first = 0;  // in records from the file's start
    std::uint64_t count = 0;
  };
  struct Source {
    std::vector<Record> buffer;
    std::size_t at = 0;
    std::uint64_t next = 0, end = 0;  // what is left of its run
  };

  // A comparison for a heap whose top is the source with the least record;
  // equal records come from the earlier run first.
  auto after() const {
    return [this](std::size_t a, std::size_t b) {
      const Record& ra = sources_[a].buffer[sources_[a].at];
      const Record& rb = sources_[b].buffer[sources_[b].at];
      if (Less{}(rb, ra)) return true;
      if (Less{}(ra, rb)) return false;
      return a > b;
    };
  }

  void spill() {
    std::sort(memory_.begin(), memory_.end(), Less{});
    if (!scratch_.isOpen()) scratch_ = openScratch_();
    const Run run{written_, memory_.size()};
    check(scratch_.writeAt(reinterpret_cast<const char*>(memory_.data()),
                           memory_.size() * sizeof(Record),
                           written_ * sizeof(Record)));
    written_ += run.count;
    runs_.push_back(run);
    memory_.clear();
  }

  void refill(Source& source) {
    source.at = 0;
    const std::uint64_t want =
        std::min<std::uint64_t>(kReadRecords, source.end - source.next);
    source.buffer.resize(static_cast<std::size_t>(want));
    if (want == 0) return;
    std::size_t got = 0;
    check(scratch_.readAt(reinterpret_cast<char*>(source.buffer.data()),
                          source.buffer.size() * sizeof(Record),
                          source.next * sizeof(Record), got));
    if (got != source.buffer.size() * sizeof(Record)) check(kErrorIo);
    source.next += want;
  }

  void check(int err) const {
    if (err != 0) throw IoError::fromSystemError(err, shownName_);
  }

  std::size_t runRecords_;
  std::function<File()> openScratch_;
  std::string shownName_;
  std::vector<Record> memory_;
  File scratch_;
  std::vector<Run> runs_;
  std::uint64_t written_ = 0;
  std::vector<Source> sources_;
  std::vector<std::size_t> heap_;
};

// A number for each of the keys 1 to `count`, given in any order and read
// back in the order of the keys. The keys are taken in windows of
// `windowKeys`. With one window the numbers are placed in memory as they
// come; with more, each goes with its key through a small buffer to its
// window's part of a scratch file (opened by `openScratch`), and the
// windows are read back and placed one at a time. Memory: one window, and
// a small buffer a window. A file that fails throws IoError naming
// `shownName`.
class DenseKeyMap {
 public:
  DenseKeyMap(std::uint64_t count, std::size_t windowKeys,
              std::function<File()> openScratch, std::string shownName);

  // `value` must not be 0; a key outside 1 to `count` is ignored.
  void put(std::uint64_t key, std::uint32_t value);
  // Ends the putting.
  void finish();
  // The number of the next key, 0 for a key given none; false after the
  // last.
  bool next(std::uint32_t& value);
  // Whether every key read so far was given a number.
  bool whole() const { return whole_; }

 private:
  struct Pair {
    std::uint32_t offset;  // of the key in its window
    std::uint32_t value;
  };
  static constexpr std::size_t kBufferPairs = 512;

  std::uint64_t keysIn(std::size_t window) const;
  void flush(std::size_t window);
  // Places the numbers of `window` in memory.
  void load(std::size_t window);
  void check(int err) const;

  std::uint64_t count_;
  std::size_t windowKeys_;
  std::size_t windows_;
  std::function<File()> openScratch_;
  std::string shownName_;
  std::vector<std::uint32_t> values_;  // of the window in memory
  std::vector<std::vector<Pair>> buffers_;
  std::vector<std::uint64_t> written_;  // pairs a window has in the file
  File scratch_;
  std::size_t window_ = 0;  // in memory
  std::size_t at_ = 0;      // the next key's offset in it
  bool whole_ = true;
};

}  // namespace varnolt
