#include "csv_to_shape.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string_view>

#include "block_reader.h"
#include "data_set.h"
#include "error_list.h"
#include "errors.h"
#include "file_io.h"
#include "file_names.h"
#include "geopackage_layer.h"
#include "input_files.h"
#include "input_layout.h"
#include "layer_writer.h"
#include "messages.h"
#include "number_parse.h"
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
    InputLayout layout = plan.layout;
    reader.readLine();  // the header
    const std::size_t zone = layout.slotOf(layout.dataSet().zone);
    std::int64_t lines = 0;
    const bool skipsBlank = layout.dataSet().namedByHeader();
    while (!reader.atEnd() && !zones.mixed()) {
      if (++lines % kProgressLines == 0) StopIfRequested(stopRequested);
      const std::string_view line = reader.readLine();
      if (line.empty() && skipsBlank) continue;
      layout.cut(line, row);
      zones.add(row.columns[zone], plan.name, lines + 1);  // after the header
    }
  }
  return zones;
}

// In XY mode, whether the records named more than one plane zone, and the
// line that did, as the summary tells it.
void NoteOddZone(const ZoneTracker& zones, bool XYflg, TextEncoding encoding,
                 RunSummary& summary) {
  summary.zonesMixed = XYflg && zones.mixed();
  if (!summary.zonesMixed) return;
  OddZoneLine odd = *zones.odd();
  odd.input =
      FileNameForDisplay(LastPathPart(odd.input, PlatformNameEncoding()));
  odd.text = DecodeForDisplay(odd.text, encoding);
  summary.oddZone = std::move(odd);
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

[[noreturn]] void ThrowHeaderMismatch(const std::string& file,
                                      const HeaderNearMiss& miss) {
  const std::string_view dataSet = miss.dataSet->name;
  std::string differences;
  auto add = [&](const std::string& part) {
    if (!differences.empty()) differences += msg::kListSeparator;
    differences += part;
  };
  for (const auto& [written, meant] : miss.misspelt) {
    add(msg::HeaderColumnMisspelt(written, meant));
  }
  for (const auto& column : miss.missing) {
    add(msg::HeaderColumnMissing(column));
  }
  for (const auto& column : miss.extra) {
    add(msg::HeaderColumnExtra(column, dataSet));
  }
  throw HeaderMismatchError(file, std::string(dataSet), differences);
}

// The folder an output goes into must be there: a run does not make it,
// and a missing one is named as the folder it is, not as a missing file.
void CheckOutputFolder(const std::string& outputName) {
  const std::string folder = FolderOfName(outputName);
  if (folder.empty()) return;
  int err = 0;
  if (KindOfFile(folder, err) == FileKind::Missing) {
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

std::vector<std::string> RunWarnings(const RunSummary& summary,
                                     OutputFormat format, Datum datum) {
  std::vector<std::string> warnings = summary.warnings;
  if (summary.zonesMixed && datum != Datum::None) {
    const std::string undeclared =
        msg::ZoneLeftUndeclared(format == OutputFormat::GeoPackage);
    const OddZoneLine odd = summary.oddZone.value_or(OddZoneLine{});
    const std::string where = msg::InputLine(odd.input, odd.line);
    warnings.push_back(
        odd.zone != 0 ? msg::ZonesMixed(odd.before, odd.zone, where, undeclared)
                      : msg::ZoneInvalid(where, odd.text, undeclared));
  }
  return warnings;
}

RunSummary CsvToShape(const std::string& inputName,
                      const std::string& outputName, bool XYflg,
                      const RunOptions& options) {
  RunOptions shapefile = options;
  shapefile.format = OutputFormat::Shapefile;
  return ConvertFiles({inputName}, outputName, XYflg, shapefile);
}

namespace {

// What a run writes, decided from the inputs' headers before anything is
// written: the inputs in order, each with its data set and its table.
struct RunPlan {
  OpenedInputs inputs;
  std::vector<TablePlan> tables;
  TextEncoding encoding = TextEncoding::ShiftJis;  // of the first input
  std::uint64_t bytesTotal = 0;
  // The output's base name (UTF-8), after which the tables are named.
  std::string baseName;
};

// An input as a GeoPackage's contents name it: the file the user gave,
// and for an archive's member the member after it in brackets.
std::string SourceName(const InputPlan& plan) {
  if (!plan.archive) return FileNameForDisplay(plan.listName);
  const std::string archive =
      plan.name.substr(0, plan.name.size() - plan.member.path.size() - 1);
  return FileNameForDisplay(FileNamePart(archive)) + " (" +
         FileNameForDisplay(plan.listName) + ")";
}

RunPlan PlanRun(const std::vector<std::string>& inputNames,
                const std::string& outputName, bool XYflg, bool shapefile) {
  RunPlan run;
  run.inputs = OpenInputs(inputNames);
  std::vector<InputPlan>& plans = run.inputs.plans;
  std::vector<const InputPlan*> firstOfTable;
  for (auto& plan : plans) {
    plan.layout = InputLayout::FromHeader(plan.open()->readLine());
    if (const auto& miss = plan.layout.nearMiss()) {
      ThrowHeaderMismatch(plan.name, *miss);
    }
    run.bytesTotal += plan.bytes;
    const DataSet& set = plan.layout.dataSet();
    if (XYflg && !set.hasPlaneCoordinates()) {
      throw NoPlaneCoordinatesError(plan.name, std::string(set.name));
    }
    // One table per level; its fields are those of every data set in it.
    std::size_t table = 0;
    while (table < run.tables.size() && run.tables[table].level != set.level) {
      ++table;
    }
    if (table == run.tables.size()) {
      run.tables.push_back(TablePlan{set.level, {}, {}, {}});
      firstOfTable.push_back(&plan);
    }
    plan.table = table;
    // Where the table's rows come from, for a GeoPackage's contents.
    std::string& from = run.tables[table].sources;
    if (!from.empty()) from += msg::kListSeparator;
    from += SourceName(plan);
    auto& fields = run.tables[table].fields;
    for (const FieldSpec& field : set.fields) {
      if (std::none_of(fields.begin(), fields.end(), [&](const FieldSpec& f) {
            return f.name == field.name;
          })) {
        fields.push_back(field);
      }
    }
  }
  for (auto& plan : plans) {
    plan.layout.placeFields(run.tables[plan.table].fields);
  }

  if (!plans.empty()) run.encoding = plans.front().layout.encoding();
  if (shapefile) {
    if (run.tables.size() > 1) {
      throw MixedLevelsError(
          firstOfTable[0]->name, std::string(run.tables[0].level->name),
          firstOfTable[1]->name, std::string(run.tables[1].level->name));
    }
    for (const auto& plan : plans) {
      if (plan.layout.encoding() != run.encoding) {
        throw MixedEncodingError(plans.front().name, plan.name);
      }
    }
  }

  // A table is named as the output is; with several, each after its level.
  run.baseName = FileNameForDisplay(
      LastPathPart(SiblingFileName(outputName, ""), PlatformNameEncoding()));
  const std::string& base = run.baseName;
  for (auto& table : run.tables) {
    table.name = GeoPackageTableName(
        run.tables.size() == 1
            ? base
            : base + "_" + std::string(table.level->tableSuffix));
  }
  if (run.tables.empty()) {
    run.tables.push_back(TablePlan{&data_sets::kBlockLevel,
                                   GeoPackageTableName(base),
                                   {data_sets::kBlocksOriginal.fields.begin(),
                                    data_sets::kBlocksOriginal.fields.end()},
                                   {}});
  }
  return run;
}

}  // namespace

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

  // Plan: every input is opened, and every header read, before anything
  // is written: the tables, their fields, the encoding and the checks
  // against the output's names come first.
  RunPlan run = PlanRun(inputNames, outputName, XYflg, shapefile);
  const std::vector<InputPlan>& plans = run.inputs.plans;

  StagedOutput output(outputName, std::move(run.inputs.files), guard);
  ErrorList errorList(output);
  RunSummary summary;
  summary.warnings = std::move(nameWarnings);
  summary.warnings.insert(summary.warnings.end(), run.inputs.warnings.begin(),
                          run.inputs.warnings.end());
  ZoneTracker zones;

  std::unique_ptr<LayerWriter> writer;
  if (shapefile) {
    writer = CreateShapefileWriter(output, run.encoding, run.tables.front(),
                                   options.limits);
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
    NoteOddZone(zones, XYflg, run.encoding, summary);
    if (run.tables.size() == 1) {
      if (run.tables.front().name != run.baseName) {
        summary.tableName = run.tables.front().name;
      }
    }
    writer = CreateGeoPackageWriter(output, srs, run.tables, run.baseName);
  }

  // Lines with fewer columns than their header names, told once.
  std::int64_t shortRows = 0;
  std::pair<std::string, std::int64_t> firstShortRow;

  // Write: one loop over the rows of every input.
  std::vector<std::int64_t> written(run.tables.size(), 0);
  std::int64_t writtenAll = 0;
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
      const DataSet& set = layout.dataSet();
      const std::size_t xField = XYflg ? set.easting : set.longitude;
      const std::size_t yField = XYflg ? set.northing : set.latitude;
      const std::size_t zoneSlot =
          set.hasPlaneCoordinates() ? layout.slotOf(set.zone) : 0;
      const bool trackZones = XYflg && shapefile;
      std::int64_t& tableWritten = written[plan.table];
      reader.readLine();  // the header, read above
      std::int64_t lineNumber = 1;
      // Shared by bytes: a member of three lines takes its few bytes'
      // share of the bar, not one input's.
      RunProgress progress{plan.name,      i,         plans.size(), 0,
                           run.bytesTotal, writtenAll};
      auto report = [&] {
        if (!options.progress) return;
        progress.bytesRead = bytesBefore + std::min<std::uint64_t>(
                                               reader.position(), plan.bytes);
        progress.records = writtenAll;
        options.progress(progress);
      };
      auto number = [&](std::size_t field) {
        const std::string_view text = row.columns[layout.slotOf(field)];
        const auto value = ParseNumber(text);
        if (!value) {
          // A file of another kind read as the original layout fails on
          // its first line: say what the tool reads. A file whose header
          // names its columns gets the column's name; the original
          // layout's message stays as it always was.
          std::string hint;
          if (lineNumber == 2 && !layout.headerFits()) {
            hint = data_sets::KnownHeadersText();
          } else if (set.namedByHeader()) {
            hint = msg::NotANumberColumn(set.fields[field].header);
          }
          throw NumberFormatError(std::string(text),
                                  QuoteForDisplay(text, inputEncoding),
                                  plan.name, lineNumber, hint);
        }
        return *value;
      };
      // A file whose header names its columns may end in a blank line, or
      // hold one (an editor's extra CR LF): no record, passed over as the
      // header is. The original layout reads every line as a record.
      const bool skipsBlank = set.namedByHeader();
      std::int64_t dataLines = 0;
      while (!reader.atEnd()) {
        ++lineNumber;
        if (lineNumber % kProgressLines == 0) {
          StopIfRequested(options.stopRequested);
          report();
        }
        const std::string_view line = reader.readLine();
        if (line.empty() && skipsBlank) {
          ++summary.blankLines;
          continue;
        }
        ++dataLines;
        if (!layout.cut(line, row) && shortRows++ == 0) {
          firstShortRow = {plan.name, lineNumber};
        }
        row.mayHoldNul = reader.lineHasNul();
        const long double x = number(xField);
        const long double y = number(yField);
        if (!XYflg && (x < kThreshold || y < kThreshold)) {
          errorList.add(lineNumber, set.rejectedEntry, prefix);
          ++summary.rejected;
          continue;
        }
        writer->writePoint(plan.table, static_cast<double>(x),
                           static_cast<double>(y), ++tableWritten, row,
                           RowOrigin{inputEncoding, plan.name, lineNumber});
        if (trackZones) zones.add(row.columns[zoneSlot], plan.name, lineNumber);
        ++writtenAll;
      }
      report();
      bytesBefore += plan.bytes;
      if (dataLines == 0) {
        summary.warnings.push_back(msg::InputHoldsNoLines(
            FileNameForDisplay(FileNamePart(plan.name))));
      }
    } catch (const std::bad_alloc&) {
      throw OutOfMemoryError(plan.name);
    }
  }

  if (shortRows > 0) {
    summary.warnings.push_back(msg::ShortRows(
        msg::InputLine(FileNameForDisplay(FileNamePart(firstShortRow.first)),
                       firstShortRow.second),
        shortRows));
  }

  // Publish. The last moment to stop: after it the layer is moved into
  // place.
  StopIfRequested(options.stopRequested);
  int epsg = 0;
  if (shapefile) {
    NoteOddZone(zones, XYflg, run.encoding, summary);
    epsg = XYflg ? ZoneEpsg(options.datum, zones.zone())
                 : GeographicEpsg(options.datum);
  }
  const int declared = writer->close(epsg, options.stopRequested);
  for (auto& warning : writer->warnings()) {
    summary.warnings.push_back(std::move(warning));
  }
  if (shapefile) summary.prjEpsg = declared;
  errorList.close();
  output.commit(options.stopRequested);

  summary.records = writtenAll;
  for (std::size_t t = 0; t < run.tables.size(); ++t) {
    summary.tables.push_back(
        TableSummary{run.tables[t].name, std::string(run.tables[t].level->name),
                     written[t]});
  }
  if (summary.rejected > 0) summary.errorListName = errorList.name();
  return summary;
}

}  // namespace varnolt
