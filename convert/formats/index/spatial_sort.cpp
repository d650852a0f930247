#include "formats/index/spatial_sort.h"

#include <array>
#include <cmath>

namespace varnolt {

namespace {

// The curve is followed a level at a time from the top: at each level the
// cell's quadrant gives two bits of the distance, and the curve inside that
// quadrant is the whole curve turned, which is kept as a state: the
// coordinates swapped, and both inverted. Four levels are taken at once
// from a table made of those steps: for each state and four bits of x and
// of y, the eight bits of the distance and the state after them.
struct HilbertStep {
  std::uint8_t distance;
  std::uint8_t state;  // bit 0: swapped, bit 1: inverted
};
constexpr int kLevelsAtOnce = 4;
using HilbertTable = std::array<HilbertStep, std::size_t{4} * 16 * 16>;

constexpr HilbertTable MakeHilbertTable() {
  HilbertTable table{};
  for (unsigned start = 0; start < 4; ++start) {
    for (unsigned x = 0; x < 16; ++x) {
      for (unsigned y = 0; y < 16; ++y) {
        unsigned state = start;
        unsigned distance = 0;
        for (int level = kLevelsAtOnce - 1; level >= 0; --level) {
          const unsigned swapped = state & 1;
          const unsigned inverted = (state >> 1) & 1;
          const unsigned rx =
              (((swapped != 0 ? y : x) >> level) & 1) ^ inverted;
          const unsigned ry =
              (((swapped != 0 ? x : y) >> level) & 1) ^ inverted;
          distance = (distance << 2) | ((3 * rx) ^ ry);
          if (ry == 0) {
            if (rx == 1) state ^= 2;
            state ^= 1;
          }
        }
        table[(start << 8) | (x << 4) | y] = {
            static_cast<std::uint8_t>(distance),
            static_cast<std::uint8_t>(state)};
      }
    }
  }
  return table;
}

constexpr HilbertTable kHilbertTable = MakeHilbertTable();

}  // namespace

std::uint64_t HilbertDistance(std::uint32_t x, std::uint32_t y) {
  std::uint64_t d = 0;
  unsigned state = 0;
  for (int shift = 32 - kLevelsAtOnce; shift >= 0; shift -= kLevelsAtOnce) {
    const HilbertStep step =
        kHilbertTable[(state << 8) | (((x >> shift) & 15) << 4) |
                      ((y >> shift) & 15)];
    d = (d << 8) | step.distance;
    state = step.state;
  }
  return d;
}

HilbertGrid::HilbertGrid(bool geographic) {
  constexpr double kCells = 4294967296.0;  // 2^32
  const double width = geographic ? 360 : 2e7;
  const double height = geographic ? 180 : 2e7;
  minX_ = -width / 2;
  minY_ = -height / 2;
  scaleX_ = kCells / width;
  scaleY_ = kCells / height;
}

std::uint32_t HilbertGrid::Cell(double v, double min, double scale) {
  const double cell = std::floor((v - min) * scale);
  if (!(cell > 0)) return 0;  // also NaN
  if (cell >= 4294967295.0) return 0xFFFFFFFFU;
  return static_cast<std::uint32_t>(cell);
}

DenseKeyMap::DenseKeyMap(std::uint64_t count, std::size_t windowKeys,
                         std::function<File()> openScratch,
                         std::string shownName)
    : count_(count),
      windowKeys_(std::max<std::size_t>(windowKeys, 1)),
      windows_(
          static_cast<std::size_t>((count + windowKeys_ - 1) / windowKeys_)),
      openScratch_(std::move(openScratch)),
      shownName_(std::move(shownName)) {
  if (windows_ <= 1) {
    values_.assign(static_cast<std::size_t>(count_), 0);
  } else {
    buffers_.resize(windows_);
    written_.assign(windows_, 0);
  }
}

std::uint64_t DenseKeyMap::keysIn(std::size_t window) const {
  const std::uint64_t first = std::uint64_t{window} * windowKeys_;
  return std::min<std::uint64_t>(windowKeys_, count_ - first);
}

void DenseKeyMap::put(std::uint64_t key, std::uint32_t value) {
  if (key == 0 || key > count_) return;
  const std::uint64_t index = key - 1;
  if (windows_ <= 1) {
    values_[static_cast<std::size_t>(index)] = value;
    return;
  }
  const auto window = static_cast<std::size_t>(index / windowKeys_);
  auto& buffer = buffers_[window];
  buffer.push_back(
      Pair{static_cast<std::uint32_t>(index % windowKeys_), value});
  if (buffer.size() == kBufferPairs) flush(window);
}

void DenseKeyMap::flush(std::size_t window) {
  auto& buffer = buffers_[window];
  if (buffer.empty()) return;
  // A window never holds more pairs than keys: a key given twice is
  // dropped here, and shows as a key without a number.
  const std::uint64_t room = keysIn(window) - written_[window];
  const std::size_t pairs =
      static_cast<std::size_t>(std::min<std::uint64_t>(room, buffer.size()));
  if (pairs > 0) {
    if (!scratch_.isOpen()) scratch_ = openScratch_();
    const std::uint64_t at =
        (std::uint64_t{window} * windowKeys_ + written_[window]) * sizeof(Pair);
    check(scratch_.writeAt(reinterpret_cast<const char*>(buffer.data()),
                           pairs * sizeof(Pair), at));
    written_[window] += pairs;
  }
  buffer.clear();
}

void DenseKeyMap::finish() {
  window_ = 0;
  at_ = 0;
  if (windows_ <= 1) return;
  for (std::size_t w = 0; w < windows_; ++w) flush(w);
  buffers_ = {};
  load(0);
}

void DenseKeyMap::load(std::size_t window) {
  const auto keys = static_cast<std::size_t>(keysIn(window));
  values_.assign(keys, 0);
  std::vector<Pair> chunk(std::min<std::size_t>(keys, 8192));
  std::uint64_t at = std::uint64_t{window} * windowKeys_ * sizeof(Pair);
  for (std::uint64_t left = written_[window]; left > 0;) {
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
    std::size_t got = 0;
    check(scratch_.readAt(reinterpret_cast<char*>(chunk.data()),
                          n * sizeof(Pair), at, got));
    if (got != n * sizeof(Pair)) check(kErrorIo);
    for (std::size_t i = 0; i < n; ++i) {
      if (chunk[i].offset < keys) values_[chunk[i].offset] = chunk[i].value;
    }
    left -= n;
    at += n * sizeof(Pair);
  }
}

bool DenseKeyMap::next(std::uint32_t& value) {
  if (at_ == values_.size()) {
    if (windows_ <= 1 || window_ + 1 >= windows_) return false;
    load(++window_);
    at_ = 0;
  }
  value = values_[at_++];
  if (value == 0) whole_ = false;
  return true;
}

void DenseKeyMap::check(int err) const {
  if (err != 0) throw IoError::fromSystemError(err, shownName_);
}

}  // namespace varnolt
