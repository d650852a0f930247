// The output layer: a point shapefile (.shp with its .shx index) and its
// dBASE table, whose text fields a data set describes.
//
// shapelib creates the three files and defines the table's fields; the
// records are then appended here in one sequential pass, in exactly the
// bytes that shapelib's SHPWriteObject and DBFWrite*Attribute calls would
// write (record_encoding.h; the tests compare both byte for byte), without
// the half dozen system calls and the printf that those calls cost per
// record.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "formats/layer_limits.h"
#include "formats/shapefile/record_encoding.h"
#include "schema/data_set.h"
#include "schema/row.h"
#include "text/text_encoding.h"

namespace varnolt {

class OutputFile;
class StagedOutput;

struct LayerOptions {
  TextEncoding encoding = TextEncoding::ShiftJis;
  // The table's text fields after `no`, in order: the rows' columns.
  std::span<const FieldSpec> fields = data_sets::kBlocksOriginal.fields;
  LayerLimits limits;
  // How many records are expected (0: not known): `no` is made wide
  // enough for them from the first record.
  std::int64_t expectedRecords = 0;
};

class PointLayer {
 public:
  // Stages the layer's .shp, .shx and .dbf in `output` and creates them,
  // the table with its fields. Throws IoError when a file cannot be
  // created.
  PointLayer(StagedOutput& output, LayerOptions options);
  ~PointLayer();
  PointLayer(const PointLayer&) = delete;
  PointLayer& operator=(const PointLayer&) = delete;

  // Appends the point (x, y) and record `recordIndex` (0-based, one more
  // than the last; its `no` is recordIndex + 1). Texts longer than their
  // field are cut at the last whole character. Throws LayerLimitError
  // before a file would pass its limit, IoError when writing fails.
  void writePoint(double x, double y, int recordIndex, const BlockRow& row);

  // Completes the headers and closes the files, checking that every byte
  // reached them. The table's `no` is as wide as its largest number needs
  // (6 digits at least): where the expected count made it otherwise, the
  // table is written again at that width.
  void close();

 private:
  struct Table {
    std::string name;
    int numberWidth = kNumberWidth;
    int headerLength = 0;
    int recordLength = 0;
  };
  // Stages the table and creates it empty through shapelib.
  Table createTable(int numberWidth);
  // Writes the length and bounds into a .shp or .shx header and closes it.
  void finishShapeFile(OutputFile& file, std::size_t recordBytes);
  // Ends the table after its last record and writes the record count.
  void finishTable(OutputFile& dbf) const;
  void rewriteNumberField(int width);

  StagedOutput& output_;
  LayerOptions options_;
  Table table_;
  std::unique_ptr<OutputFile> shp_;
  std::unique_ptr<OutputFile> shx_;
  std::unique_ptr<OutputFile> dbf_;
  int records_ = 0;
  Bounds bounds_;
};

}  // namespace varnolt
