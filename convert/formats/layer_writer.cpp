/*
 * Implements two layer writers, one for shapefiles and one for GeoPackages, and describes each in
 * a constant LayerFormat whose function pointers lead to its plan check and its factory. Callers
 * reach a format by the chosen option or by the ending of the output's name, and then use only the
 * LayerWriter interface. The writers differ in when they need the coordinate system: the shapefile
 * asks for it in close(), the GeoPackage in its constructor, since its tables are added with their
 * system's id. Both write through a StagedOutput, and earlier files are readied here before a
 * commit replaces them.
 */
#include "formats/layer_writer.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>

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
#include "run/run_plan.h"

namespace varnolt {

namespace {

// --- The shapefile ----------------------------------------------------------

class ShapefileWriter : public LayerWriter {
 public:
  // Takes the first table alone, as CheckShapefilePlan refuses a plan with more.
  ShapefileWriter(StagedOutput& output, const LayerSpec& spec,
                  LayerSystem& system, const LayerLimits& limits)
      : output_(output),
        encoding_(spec.encoding),
        system_(system),
        fields_(spec.tables.front().fields),
        points_(output, LayerOptions{encoding_, fields_, limits,
                                     spec.expectedRecords}) {}

  // Record numbers count from 1 and are passed on from 0: number 1 goes to the point layer as 0.
  void writePoint(std::size_t /*table*/, double x, double y,
                  std::int64_t number, const BlockRow& row,
                  const RowOrigin& /*origin*/) override {
    // The table's size limit stops a shapefile long before its record
    // numbers pass what an int holds.
    points_.writePoint(x, y, static_cast<int>(number - 1), row);
  }

  void writeRow(std::size_t table, const std::optional<Point2>& point,
                std::int64_t number, std::span<const std::string_view> texts,
                const RowOrigin& origin) override {
    // kShapefile declares both limits (rowsWithoutPoint, mostFields), so such a row is a caller's
    // mistake and not bad input. The test must stay ahead of the copy into row.columns, which
    // checks no bounds.
    if (!point || texts.size() > kMaxFields) {
      throw std::logic_error("a shapefile's row without a point, or too wide");
    }
    BlockRow row;
    std::copy(texts.begin(), texts.end(), row.columns.begin());
    writePoint(table, point->x, point->y, number, row, origin);
  }

  // The system is known once every row is written: the .prj comes last.
  int close(const std::function<bool()>& /*stopRequested*/) override {
    points_.close();
    output_.writeSmallFile(
        ".cpg", encoding_ == TextEncoding::ShiftJis ? "932" : "UTF-8");
    const int epsg = system_.epsg();
    // A code that has no .prj text counts as undeclared: the layer then holds nothing that states
    // its system, so 0 is returned rather than the code.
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
  // Two tables are enough to refuse the plan, so the message names the first input of each of the
  // first two, whatever the number of tables.
  if (plan.tables.size() > 1) {
    throw MixedLevelsError(
        plan.firstOfTable[0]->name, std::string(plan.tables[0].level->name),
        plan.firstOfTable[1]->name, std::string(plan.tables[1].level->name));
  }
  // The layer's single .cpg speaks for every row, so all inputs must share the plan's encoding.
  // The first that differs is named together with the first input.
  const std::vector<InputPlan>& inputs = plan.inputs.plans;
  for (const auto& input : inputs) {
    if (input.layout.encoding() != plan.encoding) {
      throw MixedEncodingError(inputs.front().name, input.name);
    }
  }
}

// With a single table there is no level to tell apart, so the name stays as given.
std::string ShapefileTableName(const std::string& name) { return name; }

std::unique_ptr<LayerWriter> CreateShapefileWriter(StagedOutput& output,
                                                   const LayerSpec& spec,
                                                   LayerSystem& system,
                                                   const LayerLimits& limits) {
  return std::make_unique<ShapefileWriter>(output, spec, system, limits);
}

// --- The GeoPackage ---------------------------------------------------------

// The system the geometries of each table hold: known before the first
// row.
std::vector<int> SrsIdsBeforeRows(LayerSystem& system, std::size_t tables) {
  // Must come before the first epsg(), whose answer is stored with the tables and has to hold for
  // every row that follows.
  system.settleBeforeRows();
  std::vector<int> ids;
  // One id a table, in table order: codes 6677 and 0 in a Cartesian system give 6677 and -1.
  for (std::size_t t = 0; t < tables; ++t) {
    const int epsg = system.epsg(t);
    // Else undefined Cartesian or geographic.
    ids.push_back(epsg > 0 ? epsg : (system.cartesian() ? -1 : 0));
  }
  return ids;
}

class GeoPackageWriter : public LayerWriter {
 public:
  GeoPackageWriter(StagedOutput& output, const LayerSpec& spec,
                   LayerSystem& system)
      : output_(output),
        srsIds_(SrsIdsBeforeRows(system, spec.tables.size())),
        epsg_(system.epsg()),
        ownTables_(spec.ownTables),
        package_(output, srsIds_) {
    // Tables are added in the order of the spec, because writePoint() and writeRow() later name a
    // table by its index there, and srsIds_ is indexed the same way.
    for (std::size_t t = 0; t < spec.tables.size(); ++t) {
      const TablePlan& table = spec.tables[t];
      // A level's rows are named by it; any other table by its name.
      package_.addTable(
          table.name, table.fields,
          table.level != nullptr ? std::string(table.level->title) : table.name,
          msg::TableSources(table.sources), srsIds_[t]);
    }
    // Told now rather than after the whole run: the earlier file is open
    // in another program, or holds a table of the user's. Nothing of it
    // changes before the commit.
    CheckEarlierGeoPackage(output_.finalName(".gpkg"), ownTables_);
  }

  void writePoint(std::size_t table, double x, double y, std::int64_t number,
                  const BlockRow& row, const RowOrigin& origin) override {
    // The encoding goes along with each row, since the inputs of one package may differ in theirs.
    package_.writePoint(table, x, y, number, row, origin.encoding, origin.file,
                        origin.line);
  }

  void writeRow(std::size_t table, const std::optional<Point2>& point,
                std::int64_t number, std::span<const std::string_view> texts,
                const RowOrigin& origin) override {
    // Stays empty for a row without a point, which this format accepts as a feature without a
    // geometry.
    std::optional<RowPoint> at;
    if (point) at = RowPoint{point->x, point->y};
    package_.writeRow(table, at, number, texts, true, origin.encoding,
                      origin.file, origin.line);
  }

  int close(const std::function<bool()>& stopRequested) override {
    // The new package is completed first, so that if this throws, the files beside the earlier one
    // have not been touched.
    package_.close(stopRequested);
    ReleaseEarlierGeoPackage(output_, ownTables_);
    return epsg_;
  }

  std::vector<std::string> warnings() const override {
    // Tested first, as there is a first replaced text to quote only when the count is above 0. One
    // warning covers them all: the first case in full, and the total.
    if (package_.replacedTexts() == 0) return {};
    const GeoPackageLayer::ReplacedText& first = package_.firstReplaced();
    return {msg::TextsReplaced(
        msg::InputLine(DisplayFileName(first.file), first.line), first.field,
        first.text, package_.replacedTexts())};
  }

 private:
  StagedOutput& output_;
  // Members are initialised in the order declared here, and that order matters: filling srsIds_
  // settles the system before epsg_ asks for its code, and package_ is built from srsIds_.
  std::vector<int> srsIds_;  // by table
  int epsg_;                 // of every table; 0 when they differ
  std::vector<std::string> ownTables_;
  GeoPackageLayer package_;
};

constexpr std::array<std::string_view, 2> kGeoPackageFiles = {".gpkg", ".err"};

// Any number of tables: each input's texts are decoded into UTF-8.
void CheckGeoPackagePlan(const RunPlan& /*plan*/) {}

// The limits are left unused: they concern only the sizes of .shp, .shx and .dbf files.
std::unique_ptr<LayerWriter> CreateGeoPackageWriter(
    StagedOutput& output, const LayerSpec& spec, LayerSystem& system,
    const LayerLimits& /*limits*/) {
  return std::make_unique<GeoPackageWriter>(output, spec, system);
}

// Members not named here keep their defaults: no reserved names, and a null ownTables that a
// caller must test before calling.
constexpr LayerFormat kShapefile{
    .extension = ".shp",
    .files = kShapefileFiles,
    .undeclared = msg::kPrjLeftOut,
    .tableName = ShapefileTableName,
    .check = CheckShapefilePlan,
    .settleEarlier = nullptr,
    .create = CreateShapefileWriter,
    .systemByTable = false,
    .rowsWithoutPoint = false,
    .utf8Texts = false,
    .mostFields = kMaxFields,
    .nameBytes = 10,  // dBASE's
};

// Names a field may not take. The record number's column is not among them, though mostFields
// leaves room for it too: 2000 - 3 = 1997 fields.
constexpr std::array<std::string_view, 2> kGeoPackageOwnColumns = {"fid",
                                                                   "geom"};

// SQLite's limit of columns in a table, less the feature's id, its
// geometry and its record number.
constexpr LayerFormat kGeoPackage{
    .extension = ".gpkg",
    .files = kGeoPackageFiles,
    .undeclared = msg::kSrsLeftUndefined,
    .tableName = GeoPackageTableName,
    .check = CheckGeoPackagePlan,
    .settleEarlier = SettleEarlierGeoPackage,
    .create = CreateGeoPackageWriter,
    .systemByTable = true,
    .rowsWithoutPoint = true,
    .utf8Texts = true,
    .mostFields = 2000 - 3,
    .nameBytes = 1000,
    .reservedNames = kGeoPackageOwnColumns,
    .ownTables = OwnTableNames,
};

}  // namespace

// Any value other than GeoPackage gives the shapefile. The reference is to a constant, so it stays
// valid for the whole run.
const LayerFormat& LayerFormatFor(OutputFormat format) {
  return format == OutputFormat::GeoPackage ? kGeoPackage : kShapefile;
}

// Only the ending counts, in either case: "a.GPKG" is a GeoPackage, and "a.gpkg.csv" a CSV file.
NamedFormat FormatNamedBy(std::string_view outputName) {
  const std::string name = TrimmedOutputName(outputName);
  if (EndsWithAsciiCaseless(name, ".gpkg")) return NamedFormat::GeoPackage;
  if (EndsWithAsciiCaseless(name, ".shp")) return NamedFormat::Shapefile;
  if (EndsWithAsciiCaseless(name, ".csv")) return NamedFormat::Csv;
  if (EndsWithAsciiCaseless(name, ".xlsx")) return NamedFormat::Workbook;
  return NamedFormat::None;
}

const LayerFormat* LayerFormatNamedBy(std::string_view outputName) {
  // Every value is listed and there is no default, so that a compiler warning about unhandled
  // values can point here when a format is added. A CSV file and a workbook have no LayerFormat
  // and end in nullptr.
  switch (FormatNamedBy(outputName)) {
    case NamedFormat::GeoPackage:
      return &kGeoPackage;
    case NamedFormat::Shapefile:
      return &kShapefile;
    case NamedFormat::Csv:
    case NamedFormat::Workbook:
    case NamedFormat::None:
      break;
  }
  return nullptr;
}

void ReleaseEarlierGeoPackage(StagedOutput& output,
                              std::span<const std::string> ownTables) {
  // Comes before the discards because it throws: when the earlier file is refused, its journal and
  // WAL must still be beside it, as SQLite may need them to read it.
  CheckEarlierGeoPackage(output.finalName(".gpkg"), ownTables);
  for (const std::string_view companion :
       {".gpkg-journal", ".gpkg-wal", ".gpkg-shm"}) {
    output.discard(companion);
  }
}

void SettleEarlierLayerFile(const std::string& name) {
  // A format applies when the sibling name built with its extension is the name itself. The null
  // test comes first, so a shapefile needs no settling and is passed over, and a name that fits
  // neither format is left alone without an error.
  for (const LayerFormat* format : {&kShapefile, &kGeoPackage}) {
    if (format->settleEarlier != nullptr &&
        SiblingFileName(name, format->extension) == name) {
      format->settleEarlier(name);
    }
  }
}

}  // namespace varnolt
