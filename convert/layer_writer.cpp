#include "layer_writer.h"

#include "geopackage_layer.h"
#include "messages.h"
#include "point_layer.h"
#include "projection.h"
#include "staged_output.h"

namespace varnolt {

namespace {

class ShapefileWriter : public LayerWriter {
 public:
  ShapefileWriter(StagedOutput& output, TextEncoding encoding,
                  const TablePlan& table, const LayerLimits& limits)
      : output_(output),
        encoding_(encoding),
        fields_(table.fields),
        points_(output, LayerOptions{encoding, fields_, limits}) {}

  void writePoint(std::size_t /*table*/, double x, double y,
                  std::int64_t number, const BlockRow& row,
                  const RowOrigin& /*origin*/) override {
    // The table's size limit stops a shapefile long before its record
    // numbers pass what an int holds.
    points_.writePoint(x, y, static_cast<int>(number - 1), row);
  }

  int close(int epsg, const std::function<bool()>& /*stopRequested*/) override {
    points_.close();
    output_.writeSmallFile(
        ".cpg", encoding_ == TextEncoding::ShiftJis ? "932" : "UTF-8");
    if (const auto wkt = PrjText(epsg)) {
      output_.writeSmallFile(".prj", *wkt);
      return epsg;
    }
    output_.discard(".prj");  // an earlier layer's system is not this one's
    return 0;
  }

 private:
  StagedOutput& output_;
  TextEncoding encoding_;
  std::vector<FieldSpec> fields_;  // before points_, which refers to them
  PointLayer points_;
};

class GeoPackageWriter : public LayerWriter {
 public:
  GeoPackageWriter(StagedOutput& output, int srsId,
                   const std::vector<TablePlan>& tables)
      : output_(output), srsId_(srsId), package_(output, srsId) {
    for (const TablePlan& table : tables) {
      package_.addTable(table.name, table.fields,
                        std::string(table.level->title),
                        msg::TableSources(table.sources));
    }
    // Told now rather than after the whole run: the earlier file is open
    // in another program. Nothing of it changes before the commit.
    CheckEarlierGeoPackage(output_.finalName(".gpkg"));
  }

  void writePoint(std::size_t table, double x, double y, std::int64_t number,
                  const BlockRow& row, const RowOrigin& origin) override {
    package_.writePoint(table, x, y, number, row, origin.encoding, origin.file,
                        origin.line);
  }

  int close(int /*epsg*/, const std::function<bool()>& stopRequested) override {
    package_.close(stopRequested);
    SettleEarlierGeoPackage(output_.finalName(".gpkg"));
    return srsId_ > 0 ? srsId_ : 0;
  }

 private:
  StagedOutput& output_;
  int srsId_;
  GeoPackageLayer package_;
};

}  // namespace

std::unique_ptr<LayerWriter> CreateShapefileWriter(StagedOutput& output,
                                                   TextEncoding encoding,
                                                   const TablePlan& table,
                                                   const LayerLimits& limits) {
  return std::make_unique<ShapefileWriter>(output, encoding, table, limits);
}

std::unique_ptr<LayerWriter> CreateGeoPackageWriter(
    StagedOutput& output, int srsId, const std::vector<TablePlan>& tables) {
  return std::make_unique<GeoPackageWriter>(output, srsId, tables);
}

}  // namespace varnolt
