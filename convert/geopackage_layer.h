// The output layer as a GeoPackage: one SQLite file with the GeoPackage
// tables and one or more feature tables of points, each with the same
// fields as a shapefile's table (texts whole, in UTF-8) and an R-tree
// spatial index built once the rows are in.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "block_reader.h"
#include "data_set.h"
#include "hand_off.h"
#include "record_encoding.h"
#include "spatial_sort.h"
#include "text_encoding.h"

struct sqlite3;
struct sqlite3_stmt;

namespace varnolt {

class StagedOutput;

// GeoPackage binary of a point: the header with its envelope, then WKB.
inline constexpr std::size_t kPointBlobBytes = 8 + 32 + 21;

// An SQLite connection, closed when it goes out of scope.
struct CloseSqliteConnection {
  void operator()(sqlite3* db) const;
};
using SqliteConnection = std::unique_ptr<sqlite3, CloseSqliteConnection>;

// The feature table's name for an output's base name (UTF-8): the name
// itself, unless SQLite or the GeoPackage standard keeps names of its kind
// for itself ("sqlite_", "gpkg_" and "rtree_" in any case); then "layer_"
// goes before it.
std::string GeoPackageTableName(const std::string& baseName);

// Readies an earlier GeoPackage `name` (a final name of the output) to be
// replaced, so that the new file never meets the old one's journal or WAL,
// which SQLite would otherwise apply to it. SQLite's own locks tell a
// program that has the file open, which stops the run with nothing
// changed, from one that died: what that left (a journal, a WAL and its
// index) is rolled back or written into the old file, as any opener of it
// would, and is gone afterwards. Leftovers without their file are removed.
// Throws FileInUseError or IoError.
void SettleEarlierGeoPackage(const std::string& name);

// Tells early whether an earlier GeoPackage `name` is open in another
// program (FileInUseError), changing no byte of it or of what lies beside
// it, so that a run that fails later leaves it exactly as it was. What a
// dead writer left waits for SettleEarlierGeoPackage at the commit; where
// that is a journal, this cannot look without rolling it back, and leaves
// the question to the commit too.
//
// It also refuses a file that holds a table, or a view, that no run into
// this output writes (ForeignTableError): the user's own layer, kept there
// by QGIS or ogr2ogr, would go with the file. `ownTables` are the names of
// the tables a run into this output writes (OwnTableNames); SQLite's, the
// GeoPackage's and the spatial indexes are the file's own.
void CheckEarlierGeoPackage(const std::string& name,
                            std::span<const std::string> ownTables);

// The feature tables a run into the output whose base name (UTF-8) is
// `baseName` may write: for one level, and for each of several.
std::vector<std::string> OwnTableNames(const std::string& baseName);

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
  ~GeoPackageLayer();
  GeoPackageLayer(const GeoPackageLayer&) = delete;
  GeoPackageLayer& operator=(const GeoPackageLayer&) = delete;

  // Adds a feature table named `tableName` (UTF-8) with the fields `fid`,
  // `geom`, `no` and `fields`, each described in gpkg_data_columns by its
  // Japanese name; `identifier` and `description` say in the contents what
  // the table is and where it came from. Returns its number, from 0.
  std::size_t addTable(std::string tableName, std::span<const FieldSpec> fields,
                       const std::string& identifier,
                       const std::string& description);

  // Appends to table `table` the point (x, y) with record number `number`
  // and the texts of `row` (in the table's field order), decoded from
  // `encoding`. A byte that is no character of it becomes U+FFFD, and the
  // text is counted, with the first one's `file`, `line` and field
  // (replacedTexts()). A text ends at its first NUL byte, as in a
  // shapefile's table.
  void writePoint(std::size_t table, double x, double y, std::int64_t number,
                  const BlockRow& row, TextEncoding encoding,
                  const std::string& file, std::int64_t line);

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

  struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const;
  };
  using OwnedStatement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

  struct Table {
    std::string name;  // UTF-8
    std::vector<FieldSpec> fields;
    OwnedStatement insert;     // kBatch rows
    OwnedStatement insertOne;  // one row
    int columns = 0;           // parameters of a row
    bool any = false;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    std::int64_t rows = 0;  // the last feature id
    // The points of the spatial index, by the curve.
    std::unique_ptr<ExternalSort<RtreeEntry, ByCurve>> index;
  };

  struct Row {
    std::array<char, kPointBlobBytes> blob;
    std::int64_t number = 0;
    std::array<std::string, kMaxFields> texts;  // decoded
  };
  // Rows of one table, decoded, for the writer thread.
  struct Batch {
    std::vector<Row> rows;  // kHandOff of them
    std::size_t count = 0;
    std::size_t table = 0;
  };

  void exec(const std::string& sql);
  // Runs one statement with its parameters bound by `bind`.
  void execBound(const std::string& sql,
                 const std::function<void(sqlite3_stmt*)>& bind);
  // Gives the rows decoded so far to the writer thread and goes on with
  // the next batch, once the writer is done with it.
  void handOff();
  void writerLoop();
  // Inserts `count` rows into `table`; returns SQLite's result
  // (SQLITE_DONE when all went in).
  static int insertRows(Table& table, const std::vector<Row>& rows,
                        std::size_t count);
  // The extent, the spatial index and its triggers of a table.
  void finishTable(Table& table, const std::function<bool()>& stopRequested);
  // A scratch file for a sort of the spatial index.
  File openScratch();
  [[noreturn]] void fail(int rc);
  void bindText(std::string_view text, bool mayHoldNul, std::size_t slot,
                TextEncoding encoding, std::string_view field,
                const std::string& file, std::int64_t line);

  StagedOutput& output_;
  std::string name_;  // the file, under its temporary name
  int srsId_;
  HilbertGrid grid_;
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
  bool inline_ = false;
  // Texts with bytes that were no characters, written with U+FFFD.
  std::int64_t replacedTexts_ = 0;
  ReplacedText
      firstReplaced_;  // no thread could be had: rows go in on the caller's
  Batch* filling_ = nullptr;  // the batch being decoded into
};

}  // namespace varnolt
