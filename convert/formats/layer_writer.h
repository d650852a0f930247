// Where a run's rows go. Each output format is described by a LayerFormat:
// the files it writes, how it names its tables, what it cannot hold, how
// it readies an earlier file, and its writer, which decides when it needs
// the coordinate system. The run writes through these alone and never asks
// which format it writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/layer_limits.h"
#include "run_options.h"
#include "schema/row.h"
#include "schema/table_plan.h"
#include "text/text_encoding.h"

namespace varnolt {

class LayerSystem;
class StagedOutput;
struct RunPlan;

// What a format is told of a layer before its first row: its tables and
// their fields, whichever program writes it.
struct LayerSpec {
  std::span<const TablePlan> tables;
  // The encoding of the rows' texts (a shapefile's table keeps it).
  TextEncoding encoding = TextEncoding::ShiftJis;
  // The tables an earlier file at the output's name may hold that the
  // program itself writes there (an earlier GeoPackage's own).
  std::vector<std::string> ownTables;
  // How many records the run expects to write, where it can tell (0: it
  // cannot): a shapefile's table sizes its `no` by it, and is written
  // again only where the count comes out otherwise.
  std::int64_t expectedRecords = 0;
};

// A row's point, where it has one.
struct Point2 {
  double x;
  double y;
};

// Where a row came from, for the messages of a row that cannot be written.
struct RowOrigin {
  TextEncoding encoding;
  const std::string& file;
  std::int64_t line;
};

class LayerWriter {
 public:
  virtual ~LayerWriter() = default;

  // Appends to table `table` the point (x, y) with record number `number`
  // (from 1 in each table) and the texts of `row`, in the table's fields.
  virtual void writePoint(std::size_t table, double x, double y,
                          std::int64_t number, const BlockRow& row,
                          const RowOrigin& origin) = 0;
  // The same for a row of any width, `texts` one for each of the table's
  // fields, and, where the format holds one (rowsWithoutPoint), a row
  // without a point.
  virtual void writeRow(std::size_t table, const std::optional<Point2>& point,
                        std::int64_t number,
                        std::span<const std::string_view> texts,
                        const RowOrigin& origin) = 0;

  // Completes every file of the layer for the commit. Returns the EPSG code
  // the layer declares, 0 for none.
  virtual int close(const std::function<bool()>& stopRequested) = 0;

  // What the user should know of how the rows were written (UTF-8), once
  // they all are.
  virtual std::vector<std::string> warnings() const { return {}; }
};

struct LayerFormat {
  // The file that stands for the layer, and which a dead run's leftovers
  // are settled beside.
  std::string_view extension;
  // Every file of the layer a run may write, the error list included.
  std::span<const std::string_view> files;
  // What a layer whose rows name more than one coordinate system is left
  // with, for the warning (UTF-8).
  std::string_view undeclared;
  // The name of a table for `name`: the output's base name, or with
  // several tables that and the level (UTF-8).
  std::string (*tableName)(const std::string& name);
  // Refuses, before anything is written, a plan that the format cannot
  // hold.
  void (*check)(const RunPlan& plan);
  // Readies an earlier layer file at the output's name for the commit;
  // may be none.
  void (*settleEarlier)(const std::string& layerFile);
  // The writer of the layer `spec` into `output`, in the coordinate system
  // `system` gives.
  std::unique_ptr<LayerWriter> (*create)(StagedOutput& output,
                                         const LayerSpec& spec,
                                         LayerSystem& system,
                                         const LayerLimits& limits);
  // Whether each table is declared in its own system.
  bool systemByTable = false;
  // Whether a row may have no point (a feature without a geometry).
  bool rowsWithoutPoint = false;
  // Whether its texts are UTF-8 whatever the input's encoding (a
  // GeoPackage's), rather than kept in it (a shapefile's table).
  bool utf8Texts = false;
  // How many fields a table may have besides the record number.
  std::size_t mostFields = 0;
  // How long a field's name may be, in bytes of the table's encoding, and
  // the names a table keeps for itself (besides the record number's).
  std::size_t nameBytes = 0;
  std::span<const std::string_view> reservedNames = {};
  // The tables that a conversion into the output whose base name is
  // `baseName` may have written into an earlier file there (its own,
  // which a run may replace); may be none.
  std::vector<std::string> (*ownTables)(
      const std::string& baseName, const DataSetRegistry& registry) = nullptr;
};

const LayerFormat& LayerFormatFor(OutputFormat format);

// The one place where an output's name picks its format, for every
// program: ".gpkg" a GeoPackage, ".shp" a shapefile, ".csv" a CSV file (a
// list of addresses placed), A-Z as a-z; None for any other ending, which
// each program reads as its own rules say (the converter: a shapefile's
// base name).
enum class NamedFormat { Shapefile, GeoPackage, Csv, Workbook, None };
NamedFormat FormatNamedBy(std::string_view outputName);
// The layer format the name picks; nullptr for a CSV file or no format.
const LayerFormat* LayerFormatNamedBy(std::string_view outputName);

// Readies the earlier file `name` of a layer, of whichever format its name
// says, before a commit (this run's, or a dead run's that is finished)
// replaces it.
void SettleEarlierLayerFile(const std::string& name);

class StagedOutput;

// Readies the output's earlier GeoPackage, when it has one, to be replaced
// by a new file at the commit: asked once more whether another program has
// it open or it holds a table that none of `ownTables` is (the file may
// have been opened, or given a table, since the run began), and what SQLite
// keeps beside it (journal, WAL and its index) goes aside with it and
// comes back with it when the commit is undone, so that the new file never
// meets the old one's journal or WAL and a run that fails leaves every
// byte of the earlier file. Throws as CheckEarlierGeoPackage does.
void ReleaseEarlierGeoPackage(StagedOutput& output,
                              std::span<const std::string> ownTables);

}  // namespace varnolt
