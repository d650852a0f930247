/*
 * Builds each level of the tree in a buffer of its own. An entry goes into level 0, and a full
 * buffer is emitted as a node whose bounding box is pushed one level up, which may fill that level
 * in turn. finish() then closes the partly filled buffers from the leaves upwards. The first error
 * from the callback is kept in error_ and stops all later work.
 */
#include "formats/index/rtree_packer.h"

#include <algorithm>
#include <utility>

namespace varnolt {

RtreePacker::RtreePacker(std::size_t cellsPerNode, Emit emit)
    : cellsPerNode_(cellsPerNode), emit_(std::move(emit)) {}

int RtreePacker::add(const RtreeCell& cell) { return push(0, cell); }

int RtreePacker::push(std::size_t level, const RtreeCell& cell) {
  if (error_ != 0) return error_;
  if (levels_.size() <= level) levels_.resize(level + 1);
  levels_[level].cells.push_back(cell);
  if (levels_[level].cells.size() == cellsPerNode_) return complete(level);
  return 0;
}

int RtreePacker::complete(std::size_t level) {
  const std::int64_t number = nextNode_++;
  auto& cells = levels_[level].cells;
  if (const int rc = emit_(RtreeNode{number, level, false, cells})) {
    return error_ = rc;
  }
  RtreeCell box{number, cells[0].minX, cells[0].maxX, cells[0].minY,
                cells[0].maxY};
  for (const RtreeCell& c : cells) {
    box.minX = std::min(box.minX, c.minX);
    box.maxX = std::max(box.maxX, c.maxX);
    box.minY = std::min(box.minY, c.minY);
    box.maxY = std::max(box.maxY, c.maxY);
  }
  // Emptied before push(), whose resize may move levels_ and leave this reference dangling.
  cells.clear();
  ++levels_[level].completed;
  return push(level + 1, box);
}

int RtreePacker::finish() {
  if (error_ != 0) return error_;
  // Five entries at four a node: leaf 2 went out full, leaf 3 takes the fifth here, and level 1,
  // holding two boxes, becomes the root.
  for (std::size_t level = 0;; ++level) {
    if (levels_.size() <= level) levels_.resize(level + 1);
    // The highest level that never filled a node holds the root's cells.
    const bool top =
        levels_.size() == level + 1 && levels_[level].completed == 0;
    if (top) {
      if (const int rc =
              emit_(RtreeNode{1, level, true, levels_[level].cells})) {
        return error_ = rc;
      }
      return 0;
    }
    if (!levels_[level].cells.empty()) {
      if (const int rc = complete(level)) return rc;
    }
  }
}

}  // namespace varnolt
