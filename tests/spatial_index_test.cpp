// The GeoPackage's spatial index, packed along the Hilbert curve: whatever
// order the points come in, however many there are, the index finds for a
// box exactly the points a full scan finds, and SQLite's own check of the
// R-tree passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "commit/staged_output.h"
#include "database.h"
#include "formats/geopackage/geopackage_layer.h"
#include "formats/index/spatial_sort.h"
#include "schema/data_set.h"
#include "test_support.h"

namespace varnolt {
namespace {

using test::TempDir;

struct Point {
  double x, y;
};

struct Box {
  double minX, maxX, minY, maxY;
  bool holds(const Point& p) const {
    return p.x >= minX && p.x <= maxX && p.y >= minY && p.y <= maxY;
  }
};

// Points in random order over Japan's extent, clustered as towns are: a
// few hundred centres with points scattered around each.
std::vector<Point> RandomPoints(std::size_t count, std::mt19937& rng) {
  std::uniform_real_distribution<double> lon(128.0, 146.0);
  std::uniform_real_distribution<double> lat(26.0, 45.0);
  std::normal_distribution<double> spread(0.0, 0.02);
  std::vector<Point> centres(300);
  for (auto& c : centres) c = {lon(rng), lat(rng)};
  std::uniform_int_distribution<std::size_t> pick(0, centres.size() - 1);
  std::vector<Point> points(count);
  for (auto& p : points) {
    const Point& c = centres[pick(rng)];
    p = {c.x + spread(rng), c.y + spread(rng)};
  }
  return points;
}

// Writes one GeoPackage with a table of `points` for each list, sorting
// each index in runs of `runPoints`, and returns its name.
std::string WriteGeoPackage(const TempDir& dir,
                            const std::vector<std::vector<Point>>& tables,
                            std::size_t runPoints) {
  const std::string out = dir.file("index.gpkg");
  const OutputGuard guard(out, out, nullptr);
  StagedOutput output(out, {}, guard);
  GeoPackageLayer layer(output, 6668, runPoints);
  const DataSet& set = data_sets::kTowns;
  BlockRow row;
  row.mayHoldNul = false;
  for (std::size_t i = 0; i < set.fields.size(); ++i) row.columns[i] = "x";
  std::vector<std::size_t> ids;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    const std::string name = std::string(1, 't').append(std::to_string(t));
    ids.push_back(layer.addTable(name, set.fields, name, ""));
  }
  for (std::size_t t = 0; t < tables.size(); ++t) {
    std::int64_t number = 0;
    for (const Point& p : tables[t]) {
      ++number;
      layer.writePoint(ids[t], p.x, p.y, number, row, TextEncoding::Utf8,
                       "in.csv", number + 1);
    }
  }
  layer.close();
  output.commit();
  return out;
}

// The feature ids (from 1, in the order written) of the points in `box`.
std::vector<std::int64_t> Scan(const std::vector<Point>& points,
                               const Box& box) {
  std::vector<std::int64_t> ids;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (box.holds(points[i])) ids.push_back(static_cast<std::int64_t>(i) + 1);
  }
  return ids;
}

// The ids the index finds for `box`, each point then tested as a reader
// tests it (the index holds boxes rounded outwards to 32-bit floats).
std::vector<std::int64_t> Query(test::Database& db, const std::string& table,
                                const std::vector<Point>& points,
                                const Box& box) {
  const std::string sql = "SELECT id FROM \"rtree_" + table +
                          "_geom\" WHERE minx <= ? AND maxx >= ? AND "
                          "miny <= ? AND maxy >= ? ORDER BY id";
  sqlite3_stmt* raw = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &raw, nullptr),
            SQLITE_OK);
  std::vector<std::int64_t> ids;
  sqlite3_bind_double(raw, 1, box.maxX);
  sqlite3_bind_double(raw, 2, box.minX);
  sqlite3_bind_double(raw, 3, box.maxY);
  sqlite3_bind_double(raw, 4, box.minY);
  while (sqlite3_step(raw) == SQLITE_ROW) {
    const std::int64_t id = sqlite3_column_int64(raw, 0);
    if (box.holds(points.at(static_cast<std::size_t>(id) - 1))) {
      ids.push_back(id);
    }
  }
  sqlite3_finalize(raw);
  return ids;
}

// Random boxes around points of the table, from a single point's to a
// tenth of the extent, and one box around everything.
std::vector<Box> RandomBoxes(const std::vector<Point>& points,
                             std::mt19937& rng) {
  std::vector<Box> boxes = {{-180, 180, -90, 90}};
  if (points.empty()) return boxes;
  std::uniform_int_distribution<std::size_t> pick(0, points.size() - 1);
  std::uniform_real_distribution<double> size(0.0, 1.0);
  for (int i = 0; i < 40; ++i) {
    const Point& c = points[pick(rng)];
    const double half = 2.0 * size(rng) * size(rng) * size(rng);
    boxes.push_back({c.x - half, c.x + half, c.y - half, c.y + half});
  }
  const Point& one = points[pick(rng)];
  boxes.push_back({one.x, one.x, one.y, one.y});
  return boxes;
}

void ExpectIndexMatchesScan(const std::string& file, const std::string& table,
                            const std::vector<Point>& points, std::mt19937& rng,
                            const std::string& what) {
  test::Database db(file);
  ASSERT_TRUE(db.ok());
  EXPECT_EQ(db.run("SELECT rtreecheck('rtree_" + table + "_geom')"), "ok")
      << what;
  EXPECT_EQ(db.run("PRAGMA integrity_check"), "ok") << what;
  EXPECT_EQ(db.run("SELECT count(*) FROM \"rtree_" + table + "_geom\""),
            std::to_string(points.size()))
      << what;
  for (const Box& box : RandomBoxes(points, rng)) {
    EXPECT_EQ(Query(db, table, points, box), Scan(points, box))
        << what << ", box " << box.minX << " " << box.maxX << " " << box.minY
        << " " << box.maxY;
  }
}

// A node holds up to 51 cells (at any page size SQLite's R-tree caps it
// there): one point, a node less one, full, one over, a full second
// level and one over it. Small runs make the sort go through its scratch
// file and merge many runs.
TEST(SpatialIndexTest, FindsWhatAScanFindsForPointsInRandomOrder) {
  std::mt19937 rng(26);
  for (const std::size_t count : {1, 50, 51, 52, 2601, 2602, 20000}) {
    for (const std::size_t runPoints : {std::size_t{7}, std::size_t{1} << 17}) {
      TempDir dir;
      const auto points = RandomPoints(count, rng);
      const std::string what = std::to_string(count) + " points, runs of " +
                               std::to_string(runPoints);
      const std::string file = WriteGeoPackage(dir, {points}, runPoints);
      ExpectIndexMatchesScan(file, "t0", points, rng, what);
    }
  }
}

// Points in the order of a sweep across the country (as the published
// files come, municipality by municipality) and points all in one place.
TEST(SpatialIndexTest, FindsWhatAScanFindsForSortedAndCoincidentPoints) {
  std::mt19937 rng(27);
  auto sorted = RandomPoints(5000, rng);
  std::sort(sorted.begin(), sorted.end(),
            [](const Point& a, const Point& b) { return a.x < b.x; });
  const std::vector<Point> same(300, Point{139.7, 35.68});
  for (const auto& [name, points] :
       {std::pair{"sorted", sorted}, std::pair{"one place", same}}) {
    TempDir dir;
    const std::string file = WriteGeoPackage(dir, {points}, 64);
    ExpectIndexMatchesScan(file, "t0", points, rng, name);
  }
}

// Two tables in one file, as the block and the town level go: each index
// holds its own table's points, numbered from 1.
TEST(SpatialIndexTest, EachOfTwoTablesHasItsOwnIndex) {
  std::mt19937 rng(28);
  const auto blocks = RandomPoints(6000, rng);
  const auto towns = RandomPoints(700, rng);
  TempDir dir;
  const std::string file = WriteGeoPackage(dir, {blocks, towns}, 100);
  ExpectIndexMatchesScan(file, "t0", blocks, rng, "first table");
  ExpectIndexMatchesScan(file, "t1", towns, rng, "second table");
}

// The curve: the first 4^k distances fill the 2^k by 2^k square at the
// origin, each cell next to the one before, as a Hilbert curve does.
TEST(HilbertDistanceTest, WalksTheCornerSquareCellByCell) {
  constexpr std::uint32_t kSide = 64;
  std::vector<std::pair<std::uint64_t, std::pair<int, int>>> cells;
  for (std::uint32_t x = 0; x < kSide; ++x) {
    for (std::uint32_t y = 0; y < kSide; ++y) {
      cells.push_back({HilbertDistance(x, y), {x, y}});
    }
  }
  std::sort(cells.begin(), cells.end());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    ASSERT_EQ(cells[i].first, i);
    if (i == 0) continue;
    const auto [x0, y0] = cells[i - 1].second;
    const auto [x1, y1] = cells[i].second;
    EXPECT_EQ(std::abs(x1 - x0) + std::abs(y1 - y0), 1) << "step " << i;
  }
  // The far corners of the whole grid end the curve's first and last
  // quarters.
  EXPECT_EQ(HilbertDistance(0xFFFFFFFFU, 0), ~std::uint64_t{0});
}

// Numbers kept by key and read back in key order, in one window or in
// several through the scratch file; a key given none is told.
TEST(DenseKeyMapTest, ReadsBackInKeyOrderAndTellsAKeyWithoutANumber) {
  TempDir dir;
  int opened = 0;
  auto openScratch = [&] {
    int err = 0;
    File f = File::Open(dir.file("scratch" + std::to_string(++opened)),
                        File::Access::Scratch, err);
    EXPECT_EQ(err, 0);
    return f;
  };
  auto readAll = [](DenseKeyMap& map) {
    map.finish();
    std::vector<std::uint32_t> read;
    for (std::uint32_t v = 0; map.next(v);) read.push_back(v);
    return read;
  };
  for (const std::size_t window : {std::size_t{1000}, std::size_t{3}}) {
    opened = 0;
    DenseKeyMap map(10, window, openScratch, "out.gpkg");
    for (const std::uint64_t key : {7, 2, 10, 1, 5, 3, 9, 4, 8, 6}) {
      map.put(key, static_cast<std::uint32_t>(key * 100));
    }
    EXPECT_EQ(readAll(map),
              (std::vector<std::uint32_t>{100, 200, 300, 400, 500, 600, 700,
                                          800, 900, 1000}))
        << "windows of " << window;
    EXPECT_TRUE(map.whole());
    EXPECT_EQ(opened, window < 10 ? 1 : 0);

    // Key 3 given none, key 4 twice.
    DenseKeyMap gap(4, window, openScratch, "out.gpkg");
    for (const std::uint64_t key : {1, 2, 4, 4}) {
      gap.put(key, static_cast<std::uint32_t>(key));
    }
    EXPECT_EQ(readAll(gap), (std::vector<std::uint32_t>{1, 2, 0, 4}));
    EXPECT_FALSE(gap.whole()) << "windows of " << window;
  }
  // The scratch files are gone with their descriptors.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace varnolt
