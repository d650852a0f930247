// The R-tree packer alone: which nodes it hands out, and that the tree they
// make finds exactly the points a full scan finds.
#include "formats/index/rtree_packer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace varnolt {
namespace {

struct PackedNode {
  std::size_t level;
  bool root;
  std::vector<RtreeCell> cells;
};

// Packs `points` with `perNode` cells a node; the nodes by number.
std::map<std::int64_t, PackedNode> Pack(
    const std::vector<RtreeCell>& points, std::size_t perNode,
    std::vector<std::int64_t>* order = nullptr) {
  std::map<std::int64_t, PackedNode> nodes;
  RtreePacker packer(perNode, [&](const RtreeNode& node) {
    EXPECT_FALSE(nodes.contains(node.number)) << node.number;
    nodes[node.number] = {
        node.level, node.root, {node.cells.begin(), node.cells.end()}};
    if (order != nullptr) order->push_back(node.number);
    return 0;
  });
  for (const RtreeCell& p : points) EXPECT_EQ(packer.add(p), 0);
  EXPECT_EQ(packer.finish(), 0);
  return nodes;
}

RtreeCell Point(std::int64_t id, float x, float y) { return {id, x, x, y, y}; }

std::vector<std::int64_t> Ids(const std::vector<RtreeCell>& cells) {
  std::vector<std::int64_t> ids;
  for (const RtreeCell& c : cells) ids.push_back(c.id);
  return ids;
}

TEST(RtreePackerTest, EmitsTheNodesOfSmallTrees) {
  constexpr std::size_t kPerNode = 4;
  std::vector<RtreeCell> points;
  for (int i = 1; i <= 5; ++i) {
    const auto v = static_cast<float>(i);
    points.push_back(Point(i, v, -v));
  }

  // None: the root is an empty leaf.
  auto nodes = Pack({}, kPerNode);
  ASSERT_EQ(nodes.size(), 1U);
  EXPECT_TRUE(nodes[1].root);
  EXPECT_EQ(nodes[1].level, 0U);
  EXPECT_TRUE(nodes[1].cells.empty());

  // One: the root is the leaf that holds it.
  nodes = Pack({points[0]}, kPerNode);
  ASSERT_EQ(nodes.size(), 1U);
  EXPECT_TRUE(nodes[1].root);
  EXPECT_EQ(Ids(nodes[1].cells), std::vector<std::int64_t>{1});

  // A full node: the leaf is completed as node 2, and the root above it
  // holds its box alone.
  std::vector<std::int64_t> order;
  nodes = Pack({points.begin(), points.begin() + kPerNode}, kPerNode, &order);
  EXPECT_EQ(order, (std::vector<std::int64_t>{2, 1}));
  EXPECT_EQ(Ids(nodes[2].cells), (std::vector<std::int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(nodes[1].level, 1U);
  ASSERT_EQ(nodes[1].cells.size(), 1U);
  const RtreeCell box = nodes[1].cells[0];
  EXPECT_EQ(box.id, 2);
  EXPECT_EQ(box.minX, 1.0F);
  EXPECT_EQ(box.maxX, 4.0F);
  EXPECT_EQ(box.minY, -4.0F);
  EXPECT_EQ(box.maxY, -1.0F);

  // One more: a second leaf, node 3, and the root over both, last.
  order.clear();
  nodes = Pack(points, kPerNode, &order);
  EXPECT_EQ(order, (std::vector<std::int64_t>{2, 3, 1}));
  EXPECT_EQ(Ids(nodes[3].cells), std::vector<std::int64_t>{5});
  EXPECT_TRUE(nodes[1].root);
  EXPECT_EQ(nodes[1].level, 1U);
  EXPECT_EQ(Ids(nodes[1].cells), (std::vector<std::int64_t>{2, 3}));
}

TEST(RtreePackerTest, AnErrorFromTheCallbackStopsThePacking) {
  int calls = 0;
  RtreePacker packer(2,
                     [&](const RtreeNode&) { return ++calls == 1 ? 13 : 0; });
  EXPECT_EQ(packer.add(Point(1, 0, 0)), 0);
  EXPECT_EQ(packer.add(Point(2, 0, 0)), 13);
  EXPECT_EQ(packer.add(Point(3, 0, 0)), 13);
  EXPECT_EQ(packer.finish(), 13);
  EXPECT_EQ(calls, 1);
}

// The ids under `number` whose boxes meet the query box.
void Search(const std::map<std::int64_t, PackedNode>& nodes,
            std::int64_t number, const RtreeCell& query,
            std::set<std::int64_t>& found) {
  const PackedNode& node = nodes.at(number);
  for (const RtreeCell& c : node.cells) {
    if (c.maxX < query.minX || c.minX > query.maxX || c.maxY < query.minY ||
        c.minY > query.maxY) {
      continue;
    }
    if (node.level == 0) {
      found.insert(c.id);
    } else {
      Search(nodes, c.id, query, found);
    }
  }
}

TEST(RtreePackerTest, ARandomTreeFindsWhatAFullScanFinds) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coordinate(0.0F, 1000.0F);
  std::vector<RtreeCell> points;
  for (int i = 1; i <= 20000; ++i) {
    points.push_back(Point(i, coordinate(rng), coordinate(rng)));
  }
  // Roughly along a curve, as the index gives them: by rows of 10 units.
  std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) {
    const int ra = static_cast<int>(a.minY / 10);
    const int rb = static_cast<int>(b.minY / 10);
    return ra != rb ? ra < rb
                    : (ra % 2 == 0 ? a.minX < b.minX : a.minX > b.minX);
  });
  const auto nodes = Pack(points, 51);

  // Every point is in exactly one leaf, and every box holds what is under it.
  std::multiset<std::int64_t> leaves;
  for (const auto& [number, node] : nodes) {
    for (const RtreeCell& c : node.cells) {
      if (node.level == 0) {
        leaves.insert(c.id);
        continue;
      }
      const PackedNode& child = nodes.at(c.id);
      EXPECT_EQ(child.level + 1, node.level);
      for (const RtreeCell& g : child.cells) {
        EXPECT_TRUE(g.minX >= c.minX && g.maxX <= c.maxX && g.minY >= c.minY &&
                    g.maxY <= c.maxY);
      }
    }
  }
  EXPECT_EQ(leaves.size(), points.size());
  EXPECT_EQ(std::set<std::int64_t>(leaves.begin(), leaves.end()).size(),
            points.size());

  for (int q = 0; q < 200; ++q) {
    const float x = coordinate(rng);
    const float y = coordinate(rng);
    const float size = coordinate(rng) / 10;
    const RtreeCell query{0, x, x + size, y, y + size};
    std::set<std::int64_t> expected;
    for (const RtreeCell& p : points) {
      if (p.minX >= query.minX && p.minX <= query.maxX &&
          p.minY >= query.minY && p.minY <= query.maxY) {
        expected.insert(p.id);
      }
    }
    std::set<std::int64_t> found;
    Search(nodes, 1, query, found);
    EXPECT_EQ(found, expected) << "query " << q;
  }
}

}  // namespace
}  // namespace varnolt
