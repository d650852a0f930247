// Packs an R-tree bottom-up in one pass over its entries, in the order
// they come (along the Hilbert curve, for the spatial index, so that
// consecutive entries are neighbours and each node's box stays small).
// It only decides the nodes: each one is handed to a callback as soon as
// it is complete, as FlatGeobuf's packed tree hands out its nodes, and the
// caller writes it wherever its format keeps nodes. Memory: one node a
// level.
//
// Nodes are numbered as they are completed, from 2; the root, completed
// last, is node 1, as SQLite's R-tree module numbers it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace varnolt {

struct RtreeCell {
  std::int64_t id;  // the entry's id, or the child node's number
  float minX, maxX, minY, maxY;
};

struct RtreeNode {
  std::int64_t number;
  std::size_t level;  // 0 for a leaf; the root's is the tree's depth
  bool root;
  std::span<const RtreeCell> cells;
};

class RtreePacker {
 public:
  // Called with each completed node; an answer other than 0 stops the
  // packing and is returned by add() and finish() from then on.
  using Emit = std::function<int(const RtreeNode&)>;

  RtreePacker(std::size_t cellsPerNode, Emit emit);

  // Adds the next entry, a leaf's cell.
  int add(const RtreeCell& cell);

  // Completes the nodes left open, the root last. An empty tree is one
  // empty leaf, its root.
  int finish();

 private:
  struct Level {
    std::vector<RtreeCell> cells;  // of the node being filled
    std::int64_t completed = 0;
  };

  int push(std::size_t level, const RtreeCell& cell);
  // Completes the node being filled at `level` and adds its box above.
  int complete(std::size_t level);

  std::size_t cellsPerNode_;
  Emit emit_;
  std::vector<Level> levels_;
  std::int64_t nextNode_ = 2;  // 1 is the root's
  int error_ = 0;
};

}  // namespace varnolt
