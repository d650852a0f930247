// Writes a packed R-tree (rtree_packer.h) into the tables of SQLite's
// R-tree module (_node, _parent, _rowid) directly: inserting point by
// point through the module costs about 12 microseconds a point, which a
// country of 20 million points cannot afford. Nodes are numbered as they
// are packed, so _node and _parent grow at their end; the leaf of each
// feature is kept by its id (`leaves`, the ids being 1 to the number of
// features) and written to _rowid in the order of the ids, so that it
// grows at its end too, each row taking the next rowid.
#pragma once

#include <functional>
#include <string>

#include "formats/geopackage/sqlite_support.h"
#include "formats/index/rtree_packer.h"
#include "formats/index/spatial_sort.h"

namespace varnolt {

class SpatialIndexLoader {
 public:
  // `name` is the R-tree's name; `nodeBytes` the size of its node blobs.
  SpatialIndexLoader(sqlite3* db, const std::string& name, int nodeBytes,
                     DenseKeyMap& leaves);

  // The first SQLite result that was not SQLITE_OK, if any.
  int error() const noexcept { return error_; }

  // Adds the next point along the curve. Returns an SQLite result code,
  // SQLITE_OK when all went well.
  int add(const RtreeCell& point);

  // Writes what is left, the root last as node 1, then each feature's
  // leaf. `stopRequested` is asked now and then.
  int finish(const std::function<bool()>& stopRequested);

 private:
  int write(const RtreeNode& node);
  int writeLinks(const std::function<bool()>& stopRequested);
  int step(sqlite3_stmt* statement);
  void prepare(SqliteStatement& statement, const std::string& sql);

  sqlite3* db_;
  std::size_t nodeBytes_;
  DenseKeyMap& leaves_;
  std::int64_t features_ = 0;  // in the leaves written
  SqliteStatement node_;
  SqliteStatement root_;
  SqliteStatement parent_;
  SqliteStatement rowidOne_;
  SqliteStatement rowids_;
  // One link by its feature's id, for the features after one without a
  // point (a row a GeoPackage keeps without a geometry).
  SqliteStatement rowidAt_;
  std::vector<char> data_;
  int error_ = 0;
  RtreePacker packer_;
};

}  // namespace varnolt
