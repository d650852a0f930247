// The output layer as a GeoPackage: one SQLite file with the GeoPackage
// tables and one or more feature tables of points, each with the same
// fields as a shapefile's table (texts whole, in UTF-8) and an R-tree
// spatial index built once the rows are in. This writes the rows, on a
// thread of their own; the file's tables (geopackage_schema.h), the point
// blob (gpkg_point_blob.h) and the index (geopackage_rtree.h) are each
// written by their own part.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/geopackage/gpkg_point_blob.h"
#include "formats/geopackage/hand_off.h"
#include "formats/geopackage/sqlite_support.h"
#include "formats/index/spatial_sort.h"
#include "formats/shapefile/record_encoding.h"
#include "schema/data_set.h"
#include "schema/row.h"
#include "text/text_encoding.h"

namespace varnolt {

class StagedOutput;

// A row's point, in its table's system.
struct RowPoint {
  double x;
  double y;
};

// A point as the spatial index holds it: its place on the Hilbert curve
// (the order of the index), its feature id and its box.
struct RtreeEntry {
  std::uint64_t curve;
  std::int64_t id;
  float minX, maxX, minY, maxY;
};
struct ByCurve {
  bool operator()(const RtreeEntry& a, const RtreeEntry& b) const {
    return a.curve != b.curve ? a.curve < b.curve : a.id < b.id;
  }
};

class GeoPackageLayer {
 public:
  // Points a table's spatial index sorts in memory; more go through a
  // scratch file beside the output, in runs of this many.
  static constexpr std::size_t kIndexRunPoints = std::size_t{1} << 17;

  // Stages the output's .gpkg in `output` and creates it with the
  // GeoPackage's own tables. `srsId` is the EPSG code of the points'
  // coordinate system, or -1 (undefined Cartesian) or 0 (undefined
  // geographic). Throws IoError when the file cannot be created.
  // `indexRunPoints` is how many points each spatial index sorts in memory
  // at a time.
  GeoPackageLayer(StagedOutput& output, int srsId,
                  std::size_t indexRunPoints = kIndexRunPoints);
  // The same with the systems of the tables to come, each of which names
  // its own (addTable).
  GeoPackageLayer(StagedOutput& output, std::span<const int> srsIds,
                  std::size_t indexRunPoints = kIndexRunPoints);
  ~GeoPackageLayer();
  GeoPackageLayer(const GeoPackageLayer&) = delete;
  GeoPackageLayer& operator=(const GeoPackageLayer&) = delete;

  // Adds a feature table named `tableName` (UTF-8) with the fields `fid`,
  // `geom`, `no` and `fields`, each described in gpkg_data_columns by its
  // Japanese name; `identifier` and `description` say in the contents what
  // the table is and where it came from. Returns its number, from 0.
  // Its points are in `srsId`, by default the layer's (its first) system.
  std::size_t addTable(std::string tableName, std::span<const FieldSpec> fields,
                       const std::string& identifier,
                       const std::string& description,
                       std::optional<int> srsId = std::nullopt);

  // Appends to table `table` the point (x, y) with record number `number`
  // and the texts of `row` (in the table's field order), decoded from
  // `encoding`. A byte that is no character of it becomes U+FFFD, and the
  // text is counted, with the first one's `file`, `line` and field
  // (replacedTexts()). A text ends at its first NUL byte, as in a
  // shapefile's table.
  void writePoint(std::size_t table, double x, double y, std::int64_t number,
                  const BlockRow& row, TextEncoding encoding,
                  const std::string& file, std::int64_t line);
  // The same for a row of any width (`texts`, one for each of the table's
  // fields), and with no point: a feature without a geometry, which the
  // spatial index and the extent leave out.
  void writeRow(std::size_t table, const std::optional<RowPoint>& point,
                std::int64_t number, std::span<const std::string_view> texts,
                bool mayHoldNul, TextEncoding encoding, const std::string& file,
                std::int64_t line);

  // Writes each table's extent, builds its spatial index and closes the
  // file, checking that it was written whole. Throws RunStoppedError when
  // `stopRequested` answers true while an index is built.
  void close(const std::function<bool()>& stopRequested = {});

  // A text that held bytes that are no characters of its input's encoding,
  // written with U+FFFD in their place: where it was, and as read.
  struct ReplacedText {
    std::string file;
    std::int64_t line = 0;
    std::string field;
    std::string text;  // for display
  };
  // How many texts were written so; the first of them.
  std::int64_t replacedTexts() const noexcept { return replacedTexts_; }
  const ReplacedText& firstReplaced() const noexcept { return firstReplaced_; }

 private:
  static constexpr std::size_t kBatch = 64;
  // Rows handed to the writer thread at a time.
  static constexpr std::size_t kHandOff = 16 * kBatch;

  struct Table {
    std::string name;  // UTF-8
    std::vector<FieldSpec> fields;
    SqliteStatement insert;     // `batch` rows
    SqliteStatement insertOne;  // one row
    // Rows a statement inserts: kBatch, or fewer where a row has so many
    // fields that kBatch would pass SQLite's limit of parameters.
    std::size_t batch = kBatch;
    int columns = 0;  // parameters of a row
    bool any = false;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    std::int64_t rows = 0;  // the last feature id
    int srsId = 0;
    HilbertGrid grid{true};
    // The points of the spatial index, by the curve.
    std::unique_ptr<ExternalSort<RtreeEntry, ByCurve>> index;
  };

  struct Row {
    std::array<char, kPointBlobBytes> blob;
    bool placed = true;  // else a feature without a geometry
    std::int64_t number = 0;
  };
  // Rows of one table, decoded, for the writer thread: their texts one
  // after another in one buffer, so that a row is one run of bytes and a
  // batch moves between the threads as a few blocks, not a string a field.
  struct Batch {
    std::vector<Row> rows;  // kHandOff of them
    // The rows' texts, each row's fields in turn, in the first `used`
    // bytes of a buffer that only grows (it is written in place).
    std::string texts;
    std::size_t used = 0;
    std::vector<std::size_t> ends;  // where each text ends in `texts`
    std::size_t count = 0;
    std::size_t table = 0;
    void clear() {
      count = 0;
      used = 0;
      ends.clear();
    }
    // Room for `bytes` more after the used ones.
    char* room(std::size_t bytes) {
      if (texts.size() - used < bytes) {
        texts.resize(std::max(2 * texts.size(), used + bytes));
      }
      return texts.data() + used;
    }
  };

  // Statements on the file, each failure thrown by fail().
  SqlSession sql() { return SqlSession(db_.get(), &FailOn, this); }
  static void FailOn(void* layer, int rc);
  // Gives the rows decoded so far to the writer thread and goes on with
  // the next batch, once the writer is done with it.
  void handOff();
  void writerLoop();
  // Inserts `count` rows into `table`; returns SQLite's result
  // (SQLITE_DONE when all went in).
  static int insertRows(Table& table, const Batch& batch);
  // The extent, the spatial index and its triggers of a table.
  void finishTable(Table& table, const std::function<bool()>& stopRequested);
  // A scratch file for a sort of the spatial index.
  File openScratch();
  [[noreturn]] void fail(int rc);
  // Appends the next field's text, decoded, to the batch being filled.
  void bindText(std::string_view text, bool mayHoldNul, TextEncoding encoding,
                std::string_view field, const std::string& file,
                std::int64_t line);

  StagedOutput& output_;
  std::string name_;  // the file, under its temporary name
  int srsId_;         // the first table's, unless a table names its own
  std::size_t indexRunPoints_;
  // Closed on every path, also when the constructor fails; the statements
  // go first.
  SqliteConnection db_;
  std::vector<Table> tables_;
  // Rows are decoded on the caller's thread into one batch while a thread
  // of their own inserts the other: SQLite's work and the reading overlap.
  // Only one thread at a time uses the connection; the writer thread
  // starts with the first full batch. Last: the thread is joined before
  // the connection closes.
  HandOff<Batch> batches_{2};
  // No thread could be had: rows go in on the caller's.
  bool inline_ = false;
  // Texts with bytes that were no characters, written with U+FFFD.
  std::int64_t replacedTexts_ = 0;
  ReplacedText firstReplaced_;
  Batch* filling_ = nullptr;  // the batch being decoded into
};

}  // namespace varnolt
