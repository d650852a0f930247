/*
 * Fills an R-tree's own _node, _parent and _rowid tables directly instead of inserting through the
 * virtual table, which must already exist. Points go through add() to packer_, which hands
 * finished nodes to write(); that stores each node and notes in leaves_ which leaf holds which
 * feature. finish() ends the packing and then writes _rowid from those notes. The first failed
 * prepare or a failed step stays in error_, and add() and finish() return it from then on.
 */
#include "formats/index/geopackage_rtree.h"

#include <sqlite3.h>

#include <array>
#include <bit>

#include "errors.h"

namespace varnolt {

namespace {

// A cell is an 8-byte id and four 4-byte floats, 24 bytes. After the 4-byte node header, a node of
// 1228 bytes holds (1228 - 4) / 24 = 51 cells.
constexpr std::size_t kCellBytes = 8 + 4 * 4;
// Rows of _rowid a statement.
constexpr std::size_t kLinksAtOnce = 100;

// Writes the low `bytes` bytes of v, highest first, as the R-tree format wants: 300 in two bytes
// is 01 2C.
void PutBig(char* p, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    p[i] = static_cast<char>(v & 0xFF);
    v >>= 8;
  }
}

}  // namespace

// The packer's callback holds `this`, so a loader must stay where it was built. nodeBytes_ has to
// be initialized before packer_, whose capacity comes from it.
SpatialIndexLoader::SpatialIndexLoader(sqlite3* db, const std::string& name,
                                       int nodeBytes, DenseKeyMap& leaves)
    : db_(db),
      nodeBytes_(static_cast<std::size_t>(nodeBytes)),
      leaves_(leaves),
      packer_((nodeBytes_ - 4) / kCellBytes,
              [this](const RtreeNode& node) { return write(node); }) {
  prepare(node_, "INSERT INTO " + Quoted(name + "_node") +
                     " (nodeno, data) VALUES (?, ?)");
  prepare(root_, "UPDATE " + Quoted(name + "_node") +
                     " SET data = ? WHERE nodeno = 1");
  prepare(parent_, "INSERT INTO " + Quoted(name + "_parent") +
                       " (nodeno, parentnode) VALUES (?, ?)");
  std::string rows =
      "INSERT INTO " + Quoted(name + "_rowid") + " (nodeno) VALUES (?)";
  // Prepared while `rows` holds one row; the loop then extends it to kLinksAtOnce rows.
  prepare(rowidOne_, rows);
  for (std::size_t i = 1; i < kLinksAtOnce; ++i) rows += ", (?)";
  prepare(rowids_, rows);
  prepare(rowidAt_, "INSERT INTO " + Quoted(name + "_rowid") +
                        " (rowid, nodeno) VALUES (?, ?)");
}

void SpatialIndexLoader::prepare(SqliteStatement& statement,
                                 const std::string& sql) {
  const int rc = PrepareStatement(db_, sql, statement);
  if (rc != SQLITE_OK && error_ == SQLITE_OK) error_ = rc;
}

int SpatialIndexLoader::add(const RtreeCell& point) {
  if (error_ != SQLITE_OK) return error_;
  return packer_.add(point);
}

int SpatialIndexLoader::finish(const std::function<bool()>& stopRequested) {
  if (error_ != SQLITE_OK) return error_;
  if (const int rc = packer_.finish()) return rc;
  return writeLinks(stopRequested);
}

// Writes a node (the root in place of the module's empty one), with what
// finds it: its points' leaf, sorted for later, or its children's parent.
int SpatialIndexLoader::write(const RtreeNode& node) {
  // Zeros fill the unused cells, and each blob has the full node size.
  data_.assign(nodeBytes_, 0);
  if (node.root) PutBig(data_.data(), node.level, 2);  // the tree's depth
  PutBig(data_.data() + 2, node.cells.size(), 2);
  char* p = data_.data() + 4;
  for (const RtreeCell& c : node.cells) {
    PutBig(p, static_cast<std::uint64_t>(c.id), 8);
    // The order matches the virtual table's columns. p moves 4 bytes per float and 8 more after
    // the loop, together one cell of 24.
    for (const float f : {c.minX, c.maxX, c.minY, c.maxY}) {
      PutBig(p + 8, std::bit_cast<std::uint32_t>(f), 4);
      p += 4;
    }
    p += 8;
  }
  // The root's UPDATE takes only the blob, as parameter 1; the INSERT takes the node number first.
  sqlite3_stmt* statement = node.root ? root_.get() : node_.get();
  int at = 1;
  if (!node.root) sqlite3_bind_int64(statement, at++, node.number);
  sqlite3_bind_blob(statement, at, data_.data(), static_cast<int>(data_.size()),
                    SQLITE_STATIC);
  if (const int rc = step(statement)) return rc;
  if (node.level == 0) {
    // leaves_ keeps leaf numbers in 32 bits, so a larger one is refused before the cast could cut
    // it.
    if (node.number > UINT32_MAX) return SQLITE_FULL;
    for (const RtreeCell& c : node.cells) {
      leaves_.put(static_cast<std::uint64_t>(c.id),
                  static_cast<std::uint32_t>(node.number));
    }
    features_ += static_cast<std::int64_t>(node.cells.size());
    return SQLITE_OK;
  }
  // Above the leaves, a cell's id is the number of a child node.
  for (const RtreeCell& c : node.cells) {
    sqlite3_bind_int64(parent_.get(), 1, c.id);
    sqlite3_bind_int64(parent_.get(), 2, node.number);
    if (const int rc = step(parent_.get())) return rc;
  }
  return SQLITE_OK;
}

// _rowid in the order of the feature ids, many rows a statement: the
// rowid each row takes is its feature's id.
int SpatialIndexLoader::writeLinks(const std::function<bool()>& stopRequested) {
  leaves_.finish();
  std::array<std::uint32_t, kLinksAtOnce> batch{};
  std::size_t count = 0;
  std::uint64_t done = 0;
  auto put = [&](sqlite3_stmt* statement, std::size_t from, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      sqlite3_bind_int64(statement, static_cast<int>(i) + 1, batch[from + i]);
    }
    return step(statement);
  };
  std::uint32_t leaf = 0;
  std::int64_t id = 0;
  std::int64_t linked = 0;
  // Once a feature had no point, each link names its feature's id.
  bool sparse = false;
  // Writes the rows of an unfilled batch one at a time.
  auto flush = [&]() -> int {
    for (std::size_t i = 0; i < count; ++i) {
      if (const int rc = put(rowidOne_.get(), i, 1)) return rc;
    }
    count = 0;
    return SQLITE_OK;
  };
  while (leaves_.next(leaf)) {
    ++id;
    // A leaf of 0 marks a feature without a point. With leaves 2, 2, 0, 3, the flush gives rows 1
    // and 2 their automatic rowids; feature 4 must then name its id, because the next automatic
    // rowid would be 3.
    if (leaf == 0 || sparse) {
      if (!sparse) {
        if (const int rc = flush()) return rc;
        sparse = true;
      }
      if (leaf == 0) continue;
      sqlite3_bind_int64(rowidAt_.get(), 1, id);
      sqlite3_bind_int64(rowidAt_.get(), 2, leaf);
      if (const int rc = step(rowidAt_.get())) return rc;
      ++linked;
      continue;
    }
    ++linked;
    batch[count++] = leaf;
    if (count < kLinksAtOnce) continue;
    if (const int rc = put(rowids_.get(), 0, count)) return rc;
    count = 0;
    // Asks every 100 * 4096 = 409,600 batched links.
    if ((done += kLinksAtOnce) % (kLinksAtOnce << 12) == 0 && stopRequested &&
        stopRequested()) {
      throw RunStoppedError();
    }
  }
  if (const int rc = flush()) return rc;
  // Every point in the leaves has its link, and no link is another's.
  if (linked != features_ || (!sparse && features_ > 0 &&
                              sqlite3_last_insert_rowid(db_) != features_)) {
    // Without gaps, 250 features must end at rowid 250; rows already in _rowid would push it
    // higher.
    return SQLITE_CORRUPT;
  }
  return SQLITE_OK;
}

int SpatialIndexLoader::step(sqlite3_stmt* statement) {
  const int rc = sqlite3_step(statement);
  // The reset readies the statement for its next use, also after a failure; rc already holds the
  // result.
  sqlite3_reset(statement);
  if (rc != SQLITE_DONE) {
    error_ = rc;
    return rc;
  }
  return SQLITE_OK;
}

}  // namespace varnolt
