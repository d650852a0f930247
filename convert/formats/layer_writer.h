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
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "csv_to_shape.h"
#include "formats/layer_limits.h"
#include "run/run_plan.h"
#include "schema/row.h"
#include "text/text_encoding.h"

namespace varnolt {

class LayerSystem;
class StagedOutput;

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
  // The writer of `plan` into `output`, in the coordinate system `system`
  // gives.
  std::unique_ptr<LayerWriter> (*create)(StagedOutput& output,
                                         const RunPlan& plan,
                                         LayerSystem& system,
                                         const LayerLimits& limits);
  // Whether each table is declared in its own system.
  bool systemByTable = false;
};

const LayerFormat& LayerFormatFor(OutputFormat format);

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
