#include "formats/layer_writer.h"

#include <array>

#include "commit/staged_output.h"
#include "crs/layer_system.h"
#include "errors.h"
#include "file_names.h"
#include "formats/geopackage/geopackage_earlier.h"
#include "formats/geopackage/geopackage_layer.h"
#include "formats/geopackage/geopackage_schema.h"
#include "formats/shapefile/point_layer.h"
#include "messages.h"
#include "platform/sibling_name.h"
#include "projection.h"

namespace varnolt {

namespace {

// --- The shapefile ----------------------------------------------------------

class ShapefileWriter : public LayerWriter {
 public:
  ShapefileWriter(StagedOutput& output, const RunPlan& plan,
                  LayerSystem& system, const LayerLimits& limits)
      : output_(output),
        encoding_(plan.encoding),
        system_(system),
        fields_(plan.tables.front().fields),
        points_(output, LayerOptions{encoding_, fields_, limits}) {}

  void writePoint(std::size_t /*table*/, double x, double y,
                  std::int64_t number, const BlockRow& row,
                  const RowOrigin& /*origin*/) override {
    // The table's size limit stops a shapefile long before its record
    // numbers pass what an int holds.
    points_.writePoint(x, y, static_cast<int>(number - 1), row);
  }

  // The system is known once every row is written: the .prj comes last.
  int close(const std::function<bool()>& /*stopRequested*/) override {
    points_.close();
    output_.writeSmallFile(
        ".cpg", encoding_ == TextEncoding::ShiftJis ? "932" : "UTF-8");
    const int epsg = system_.epsg();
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
  LayerSystem& system_;
  std::vector<FieldSpec> fields_;  // before points_, which refers to them
  PointLayer points_;
};

constexpr std::array<std::string_view, 6> kShapefileFiles = {
    ".shp", ".shx", ".dbf", ".cpg", ".prj", ".err"};

// One table, in one encoding.
void CheckShapefilePlan(const RunPlan& plan) {
  if (plan.tables.size() > 1) {
    throw MixedLevelsError(
        plan.firstOfTable[0]->name, std::string(plan.tables[0].level->name),
        plan.firstOfTable[1]->name, std::string(plan.tables[1].level->name));
  }
  const std::vector<InputPlan>& inputs = plan.inputs.plans;
  for (const auto& input : inputs) {
    if (input.layout.encoding() != plan.encoding) {
      throw MixedEncodingError(inputs.front().name, input.name);
    }
  }
}

std::string ShapefileTableName(const std::string& name) { return name; }

std::unique_ptr<LayerWriter> CreateShapefileWriter(StagedOutput& output,
                                                   const RunPlan& plan,
                                                   LayerSystem& system,
                                                   const LayerLimits& limits) {
  return std::make_unique<ShapefileWriter>(output, plan, system, limits);
}

// --- The GeoPackage ---------------------------------------------------------

// The system the geometries of each table hold: known before the first
// row.
std::vector<int> SrsIdsBeforeRows(LayerSystem& system, std::size_t tables) {
  system.settleBeforeRows();
  std::vector<int> ids;
  for (std::size_t t = 0; t < tables; ++t) {
    const int epsg = system.epsg(t);
    // Else undefined Cartesian or geographic.
    ids.push_back(epsg > 0 ? epsg : (system.cartesian() ? -1 : 0));
  }
  return ids;
}

class GeoPackageWriter : public LayerWriter {
 public:
  GeoPackageWriter(StagedOutput& output, const RunPlan& plan,
                   LayerSystem& system)
      : output_(output),
        srsIds_(SrsIdsBeforeRows(system, plan.tables.size())),
        epsg_(system.epsg()),
        ownTables_(OwnTableNames(plan.baseName, *plan.registry)),
        package_(output, srsIds_) {
    for (std::size_t t = 0; t < plan.tables.size(); ++t) {
      const TablePlan& table = plan.tables[t];
      package_.addTable(table.name, table.fields,
                        std::string(table.level->title),
                        msg::TableSources(table.sources), srsIds_[t]);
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

  int close(const std::function<bool()>& stopRequested) override {
    package_.close(stopRequested);
    ReleaseEarlierGeoPackage(output_, ownTables_);
    return epsg_;
  }

  std::vector<std::string> warnings() const override {
    if (package_.replacedTexts() == 0) return {};
    const GeoPackageLayer::ReplacedText& first = package_.firstReplaced();
    return {msg::TextsReplaced(
        msg::InputLine(DisplayFileName(first.file), first.line), first.field,
        first.text, package_.replacedTexts())};
  }

 private:
  StagedOutput& output_;
  std::vector<int> srsIds_;  // by table
  int epsg_;                 // of every table; 0 when they differ
  std::vector<std::string> ownTables_;
  GeoPackageLayer package_;
};

constexpr std::array<std::string_view, 2> kGeoPackageFiles = {".gpkg", ".err"};

// Any number of tables: each input's texts are decoded into UTF-8.
void CheckGeoPackagePlan(const RunPlan& /*plan*/) {}

std::unique_ptr<LayerWriter> CreateGeoPackageWriter(
    StagedOutput& output, const RunPlan& plan, LayerSystem& system,
    const LayerLimits& /*limits*/) {
  return std::make_unique<GeoPackageWriter>(output, plan, system);
}

constexpr LayerFormat kShapefile{
    ".shp",
    kShapefileFiles,
    msg::kPrjLeftOut,
    ShapefileTableName,
    CheckShapefilePlan,
    nullptr,
    CreateShapefileWriter,
};

constexpr LayerFormat kGeoPackage{
    ".gpkg",
    kGeoPackageFiles,
    msg::kSrsLeftUndefined,
    GeoPackageTableName,
    CheckGeoPackagePlan,
    SettleEarlierGeoPackage,
    CreateGeoPackageWriter,
    true,
};

}  // namespace

const LayerFormat& LayerFormatFor(OutputFormat format) {
  return format == OutputFormat::GeoPackage ? kGeoPackage : kShapefile;
}

void ReleaseEarlierGeoPackage(StagedOutput& output,
                              std::span<const std::string> ownTables) {
  CheckEarlierGeoPackage(output.finalName(".gpkg"), ownTables);
  for (const std::string_view companion :
       {".gpkg-journal", ".gpkg-wal", ".gpkg-shm"}) {
    output.discard(companion);
  }
}

void SettleEarlierLayerFile(const std::string& name) {
  for (const LayerFormat* format : {&kShapefile, &kGeoPackage}) {
    if (format->settleEarlier != nullptr &&
        SiblingFileName(name, format->extension) == name) {
      format->settleEarlier(name);
    }
  }
}

}  // namespace varnolt
