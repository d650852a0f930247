// Where a run's rows go. The shapefile and the GeoPackage are written
// through one interface; the run decides its tables before the first row
// and never asks which format it writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "block_reader.h"
#include "csv_to_shape.h"
#include "data_set.h"
#include "text_encoding.h"

namespace varnolt {

class StagedOutput;

// One table of the output: the rows of one level.
struct TablePlan {
  const Level* level = nullptr;
  std::string name;  // a GeoPackage's table (UTF-8)
  // The fields of every data set written into it, in the order they were
  // first met.
  std::vector<FieldSpec> fields;
  // The inputs its rows come from, for a GeoPackage's contents (UTF-8).
  std::string sources;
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

  // Completes every file of the layer for the commit. `epsg` is the
  // coordinate system the rows turned out to have (0 for none), for a
  // format that declares it only now. Returns the EPSG code the layer
  // declares, 0 for none.
  virtual int close(int epsg, const std::function<bool()>& stopRequested) = 0;

  // What the user should know of how the rows were written (UTF-8), once
  // they all are.
  virtual std::vector<std::string> warnings() const { return {}; }
};

// A shapefile of one table in `encoding`.
std::unique_ptr<LayerWriter> CreateShapefileWriter(StagedOutput& output,
                                                   TextEncoding encoding,
                                                   const TablePlan& table,
                                                   const LayerLimits& limits);

// A GeoPackage of `tables` whose points are in the coordinate system
// `srsId` (as GeoPackageLayer takes it). An earlier file at the output's
// name is checked at once and again at the close; it must hold no table
// but those of an output whose base name (UTF-8) is `baseName`.
std::unique_ptr<LayerWriter> CreateGeoPackageWriter(
    StagedOutput& output, int srsId, const std::vector<TablePlan>& tables,
    const std::string& baseName);

}  // namespace varnolt
