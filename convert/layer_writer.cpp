#include "layer_writer.h"

#include "file_names.h"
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
                   const std::vector<TablePlan>& tables,
                   const std::string& baseName)
      : output_(output),
        srsId_(srsId),
        ownTables_(OwnTableNames(baseName)),
        package_(output, srsId) {
    for (const TablePlan& table : tables) {
      package_.addTable(table.name, table.fields,
                        std::string(table.level->title),
                        msg::TableSources(table.sources));
    }
    // Told now rather than after the whole run: the earlier file is open
    // in another program, or holds a table of the user's. Nothing of it
    // changes before the commit.
    CheckEarlierGeoPackage(output_.finalName(".gpkg"), ownTables_);
  }

  void writePoint(std::size_t table, double x, double y, std::int64_t number,
                  const BlockRow& row, const RowOrigin& origin) override {
    package_.writePoint(table, x, y, number, row, origin.encoding, origin.file,
                        origin.line);
  }

  int close(int /*epsg*/, const std::function<bool()>& stopRequested) override {
    package_.close(stopRequested);
    // Asked again: the file may have been opened, or given a table, since.
    CheckEarlierGeoPackage(output_.finalName(".gpkg"), ownTables_);
    // What SQLite keeps beside the earlier file goes aside with it, and
    // comes back with it when the commit is undone: the new file never
    // meets the old one's journal or WAL, and a run that fails leaves
    // every byte of the earlier file.
    for (const std::string_view companion :
         {".gpkg-journal", ".gpkg-wal", ".gpkg-shm"}) {
      output_.discard(companion);
    }
    return srsId_ > 0 ? srsId_ : 0;
  }

  std::vector<std::string> warnings() const override {
    if (package_.replacedTexts() == 0) return {};
    const GeoPackageLayer::ReplacedText& first = package_.firstReplaced();
    return {msg::TextsReplaced(
        msg::InputLine(FileNameForDisplay(FileNamePart(first.file)),
                       first.line),
        first.field, first.text, package_.replacedTexts())};
  }

 private:
  StagedOutput& output_;
  int srsId_;
  std::vector<std::string> ownTables_;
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
    StagedOutput& output, int srsId, const std::vector<TablePlan>& tables,
    const std::string& baseName) {
  return std::make_unique<GeoPackageWriter>(output, srsId, tables, baseName);
}

}  // namespace varnolt
