#include "csv_to_shape.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>

#include "block_reader.h"
#include "error_list.h"
#include "errors.h"
#include "file_io.h"
#include "file_names.h"
#include "geopackage_layer.h"
#include "input_files.h"
#include "input_layout.h"
#include "number_parse.h"
#include "point_layer.h"
#include "sibling_name.h"
#include "staged_output.h"
#include "text_encoding.h"
#include "zone_tracker.h"

namespace varnolt {

namespace {

// Held in extended precision; a value strictly below it is rejected.
constexpr long double kThreshold = 1.0E-6L;

// A message quotes at most this much of a column: a hostile file can hold a
// "coordinate" of many megabytes, which no one reads in an error box.
constexpr std::size_t kQuotedBytes = 200;

// Lines between two progress reports.
constexpr std::int64_t kProgressLines = 1 << 16;

std::string QuoteForDisplay(std::string_view text, TextEncoding encoding) {
  if (text.size() <= kQuotedBytes) return DecodeForDisplay(text, encoding);
  return DecodeForDisplay(FitToWidth(text, kQuotedBytes, encoding), encoding) +
         "…";
}

// Ends the run with RunStoppedError when its caller asks it to stop.
void StopIfRequested(const std::function<bool()>& stopRequested) {
  if (stopRequested && stopRequested()) throw RunStoppedError();
}

// The plane zone that every data line of the inputs names, read in a pass
// of its own: a GeoPackage stores the coordinate system in every geometry,
// so it must be known before the first one is written.
ZoneTracker ZonesOf(const std::vector<InputPlan>& plans,
                    const std::function<bool()>& stopRequested) {
  ZoneTracker zones;
  BlockRow row;
  for (const auto& plan : plans) {
    const auto input = plan.open();
    BlockFileReader& reader = *input;
    InputLayout layout = InputLayout::FromHeader(reader.readLine());
    std::int64_t lines = 0;
    while (!reader.atEnd() && !zones.mixed()) {
      if (++lines % kProgressLines == 0) StopIfRequested(stopRequested);
      layout.cut(reader.readLine(), row);
      zones.add(row.column(5));
    }
  }
  return zones;
}

// The error list's prefix for an input: its name and a colon, in the
// list's encoding (Shift_JIS), with "?" for what that cannot hold.
std::string ErrorListPrefix(const std::string& listName) {
  std::string prefix = PlatformNameEncoding() == NameEncoding::ShiftJis
                           ? listName
                           : EncodeCp932Lossy(ComposeForDisplay(listName));
  prefix += ':';
  return prefix;
}

// The folder an output goes into must be there: a run does not make it,
// and a missing one is named as the folder it is, not as a missing file.
void CheckOutputFolder(const std::string& outputName) {
  const std::string_view own = LastPathPart(outputName, PlatformNameEncoding());
  std::string folder = outputName.substr(0, outputName.size() - own.size());
  if (folder.empty()) return;
  int err = 0;
  if (KindOfFile(folder, err) == FileKind::Missing) {
    // Named without its last separator, as a folder is usually written.
    if (folder.size() > 1 && !LastPathPart(folder.substr(0, folder.size() - 1),
                                           PlatformNameEncoding())
                                  .empty()) {
      folder.pop_back();
    }
    throw OutputFolderMissingError(folder, outputName);
  }
}

// Only files of the layer are ever moved or removed: a folder, or anything
// but a file, at one of the names the run writes is refused before
// anything changes.
void CheckLayerNamesAreFiles(const std::string& outputName, bool shapefile) {
  static constexpr std::array<std::string_view, 6> kShapefile = {
      ".shp", ".shx", ".dbf", ".cpg", ".prj", ".err"};
  static constexpr std::array<std::string_view, 2> kGeoPackage = {".gpkg",
                                                                  ".err"};
  for (const std::string_view ext :
       shapefile ? std::span<const std::string_view>(kShapefile)
                 : std::span<const std::string_view>(kGeoPackage)) {
    const std::string name = SiblingFileName(outputName, ext);
    int err = 0;
    const FileKind kind = KindOfFile(name, err);
    if (kind == FileKind::Folder) throw OutputNotAFileError(name, true);
    if (kind == FileKind::Other && err == 0) {
      throw OutputNotAFileError(name, false);
    }
  }
}

}  // namespace

OutputFormat OutputFormatOf(std::string_view outputName) {
  return EndsWithAsciiCaseless(TrimmedOutputName(outputName), ".gpkg")
             ? OutputFormat::GeoPackage
             : OutputFormat::Shapefile;
}

RunSummary CsvToShape(const std::string& inputName,
                      const std::string& outputName, bool XYflg,
                      const RunOptions& options) {
  RunOptions shapefile = options;
  shapefile.format = OutputFormat::Shapefile;
  return ConvertFiles({inputName}, outputName, XYflg, shapefile);
}

RunSummary ConvertFiles(const std::vector<std::string>& inputNames,
                        const std::string& givenOutputName, bool XYflg,
                        const RunOptions& options) {
  if (const auto problem = OutputNameProblem(givenOutputName)) {
    throw ConvertError(*problem, givenOutputName);
  }
  for (const auto& name : inputNames) {
    if (name.empty()) throw ConvertError(EmptyInputNameMessage());
  }
  const std::string outputName = TrimmedOutputName(givenOutputName);
  const bool shapefile = options.format == OutputFormat::Shapefile;
  std::vector<std::string> nameWarnings = OutputNameWarnings(
      givenOutputName,
      SiblingFileName(outputName, shapefile ? ".shp" : ".gpkg"));
  CheckOutputFolder(outputName);
  CheckLayerNamesAreFiles(outputName, shapefile);
  // Before anything else: no other run writes this output while this one
  // does, and what a dead run into it left is settled, whatever becomes of
  // this run.
  const OutputGuard guard(
      outputName, SiblingFileName(outputName, shapefile ? ".shp" : ".gpkg"),
      [](const std::string& earlier) {
        if (SiblingFileName(earlier, ".gpkg") == earlier) {
          SettleEarlierGeoPackage(earlier);
        }
      });
  // Every input is opened, and every header read, before anything is
  // written: the layer's fields, its encoding and the checks against the
  // output's names come first.
  OpenedInputs inputs = OpenInputs(inputNames);
  std::vector<InputPlan>& plans = inputs.plans;
  bool withKoaza = false;
  std::uint64_t bytesTotal = 0;
  for (auto& plan : plans) {
    plan.layout = InputLayout::FromHeader(plan.open()->readLine());
    withKoaza = withKoaza || plan.layout.hasKoaza();
    bytesTotal += plan.bytes;
  }
  const TextEncoding encoding =
      plans.empty() ? TextEncoding::ShiftJis : plans.front().layout.encoding();
  if (shapefile) {
    for (const auto& plan : plans) {
      if (plan.layout.encoding() != encoding) {
        throw MixedEncodingError(plans.front().name, plan.name);
      }
    }
  }

  StagedOutput output(outputName, std::move(inputs.files), guard);
  ErrorList errorList(output);
  RunSummary summary;
  summary.warnings = std::move(nameWarnings);
  summary.warnings.insert(summary.warnings.end(), inputs.warnings.begin(),
                          inputs.warnings.end());
  ZoneTracker zones;

  std::optional<PointLayer> points;
  std::optional<GeoPackageLayer> package;
  if (shapefile) {
    points.emplace(output, LayerOptions{encoding, withKoaza, options.limits});
  } else {
    int srs = 0;
    if (XYflg) {
      zones = ZonesOf(plans, options.stopRequested);
      srs = ZoneEpsg(options.datum, zones.zone());
      if (srs == 0) srs = -1;  // undefined Cartesian
    } else {
      srs = GeographicEpsg(options.datum);  // 0: undefined geographic
    }
    summary.prjEpsg = srs > 0 ? srs : 0;
    summary.zonesMixed = XYflg && zones.mixed();
    const std::string base = FileNameForDisplay(
        LastPathPart(SiblingFileName(outputName, ""), PlatformNameEncoding()));
    const std::string table = GeoPackageTableName(base);
    if (table != base) summary.tableName = table;
    package.emplace(output, table, withKoaza, srs);
    // Told now rather than after the whole run: the earlier file is open
    // in another program. Nothing of it changes before the commit.
    CheckEarlierGeoPackage(output.finalName(".gpkg"));
  }

  std::int64_t written = 0;
  std::uint64_t bytesBefore = 0;  // of the inputs read to their end
  BlockRow row;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    const InputPlan& plan = plans[i];
    try {
      const std::string prefix =
          plans.size() > 1 ? ErrorListPrefix(plan.listName) : std::string();
      const TextEncoding inputEncoding = plan.layout.encoding();
      const auto input = plan.open();
      BlockFileReader& reader = *input;
      InputLayout layout = plan.layout;
      reader.readLine();  // the header, read above
      std::int64_t lineNumber = 1;
      // Shared by bytes: a member of three lines takes its few bytes'
      // share of the bar, not one input's.
      RunProgress progress{plan.name, i, plans.size(), 0, bytesTotal, written};
      auto report = [&] {
        if (!options.progress) return;
        progress.bytesRead = bytesBefore + std::min<std::uint64_t>(
                                               reader.position(), plan.bytes);
        progress.records = written;
        options.progress(progress);
      };
      auto number = [&](std::size_t column) {
        const std::string_view text = row.column(column);
        const auto value = ParseNumber(text);
        if (!value) {
          throw NumberFormatError(std::string(text),
                                  QuoteForDisplay(text, inputEncoding),
                                  plan.name, lineNumber);
        }
        return *value;
      };
      while (!reader.atEnd()) {
        ++lineNumber;
        if (lineNumber % kProgressLines == 0) {
          StopIfRequested(options.stopRequested);
          report();
        }
        layout.cut(reader.readLine(), row);
        row.mayHoldNul = reader.lineHasNul();
        long double x = 0;
        long double y = 0;
        if (XYflg) {
          x = number(7);  // the column stored as `y` is the easting
          y = number(6);
        } else {
          x = number(9);
          y = number(8);
          if (x < kThreshold || y < kThreshold) {
            errorList.add(lineNumber, prefix);
            ++summary.rejected;
            continue;
          }
        }
        if (points) {
          // The table's size limit stops a shapefile long before its record
          // numbers pass what an int holds.
          points->writePoint(static_cast<double>(x), static_cast<double>(y),
                             static_cast<int>(written), row);
          if (XYflg) zones.add(row.column(5));
        } else {
          package->writePoint(static_cast<double>(x), static_cast<double>(y),
                              written + 1, row, inputEncoding, plan.name,
                              lineNumber);
        }
        ++written;
      }
      report();
      bytesBefore += plan.bytes;
    } catch (const std::bad_alloc&) {
      throw OutOfMemoryError(plan.name);
    }
  }

  // The last moment to stop: after it the layer is moved into place.
  StopIfRequested(options.stopRequested);
  if (points) {
    points->close();
    output.writeSmallFile(".cpg",
                          encoding == TextEncoding::ShiftJis ? "932" : "UTF-8");
    if (XYflg) {
      summary.zonesMixed = zones.mixed();
      summary.prjEpsg = ZoneEpsg(options.datum, zones.zone());
    } else {
      summary.prjEpsg = GeographicEpsg(options.datum);
    }
    if (const auto wkt = PrjText(summary.prjEpsg)) {
      output.writeSmallFile(".prj", *wkt);
    } else {
      summary.prjEpsg = 0;
      output.discard(".prj");  // an earlier layer's system is not this one's
    }
  } else {
    package->close(options.stopRequested);
    SettleEarlierGeoPackage(output.finalName(".gpkg"));
  }
  errorList.close();
  output.commit(options.stopRequested);

  summary.records = written;
  if (summary.rejected > 0) summary.errorListName = errorList.name();
  return summary;
}

}  // namespace varnolt
