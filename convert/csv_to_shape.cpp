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
#include "input_files.h"
#include "input_layout.h"
#include "layer_system.h"
#include "layer_writer.h"
#include "master_table.h"
#include "messages.h"
#include "number_parse.h"
#include "run_plan.h"
#include "sibling_name.h"
#include "staged_output.h"
#include "text_encoding.h"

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
void CheckLayerNamesAreFiles(const std::string& outputName,
                             const LayerFormat& format) {
  for (const std::string_view ext : format.files) {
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

std::vector<ReadableKind> ReadableKinds() {
  std::vector<ReadableKind> kinds;
  const DataSetRegistry& registry = data_sets::Builtin();
  for (const DataSet* set : registry.named) {
    if (set->level == nullptr ||
        std::any_of(kinds.begin(), kinds.end(), [&](const ReadableKind& k) {
          return k.name == set->level->name;
        })) {
      continue;
    }
    kinds.push_back({std::string(set->level->name), std::string(set->download),
                     std::string(set->level->tableSuffix)});
  }
  return kinds;
}

RunSummary CsvToShape(const std::string& inputName,
                      const std::string& outputName, bool XYflg,
                      const RunOptions& options) {
  RunOptions shapefile = options;
  shapefile.format = OutputFormat::Shapefile;
  return ConvertFiles({inputName}, outputName, XYflg, shapefile);
}

RunSummary ConvertFiles(const std::vector<std::string>& inputNames,
                        const std::string& outputName, bool XYflg,
                        const RunOptions& options) {
  return ConvertFiles(inputNames, outputName, XYflg, options, RunSettings{});
}

namespace {

// An input as a GeoPackage's contents name it: the file the user gave,
// and for an archive's member the member after it in brackets.
std::string SourceName(const InputPlan& plan) {
  if (!plan.archive) return FileNameForDisplay(plan.listName);
  const std::string archive =
      plan.name.substr(0, plan.name.size() - plan.member.path.size() - 1);
  return DisplayFileName(archive) + " (" + FileNameForDisplay(plan.listName) +
         ")";
}

// Every input is opened, and its header read, before anything is written:
// the data sets, the tables and their fields, the masters, the encoding and
// what the format cannot hold come first.
RunPlan PlanRun(const std::vector<std::string>& inputNames,
                const std::string& outputName, bool XYflg,
                const LayerFormat& format, const DataSetRegistry& registry) {
  RunPlan run;
  run.registry = &registry;
  run.inputs = OpenInputs(inputNames);
  std::vector<InputPlan>& plans = run.inputs.plans;
  const InputPlan* firstPoints = nullptr;
  for (auto& plan : plans) {
    plan.readHeader([&](std::string_view header) {
      plan.layout = InputLayout::FromHeader(header, registry);
    });
    if (const auto& miss = plan.layout.nearMiss()) {
      ThrowHeaderMismatch(plan.name, *miss);
    }
    if (!plan.layout.recognised()) {
      throw UnknownHeaderError(plan.name,
                               data_sets::KnownHeadersText(registry));
    }
    run.bytesTotal += plan.bytes;
    const DataSet& set = plan.layout.dataSet();
    if (set.role == Role::Master) continue;  // loaded, never written
    if (firstPoints == nullptr) firstPoints = &plan;
    if (XYflg && !set.hasPlaneCoordinates()) {
      throw NoPlaneCoordinatesError(plan.name, std::string(set.name));
    }
    for (const Join& join : set.joins) {
      if (std::find(run.joins.begin(), run.joins.end(), &join) ==
          run.joins.end()) {
        run.joins.push_back(&join);
      }
    }
    // One table per level; its fields are those of every data set in it.
    std::size_t table = 0;
    while (table < run.tables.size() && run.tables[table].level != set.level) {
      ++table;
    }
    if (table == run.tables.size()) {
      run.tables.push_back(TablePlan{set.level, {}, {}, {}});
      run.firstOfTable.push_back(&plan);
    }
    plan.table = table;
    // Where the table's rows come from, for a GeoPackage's contents.
    std::string& from = run.tables[table].sources;
    if (!from.empty()) from += msg::kListSeparator;
    from += SourceName(plan);
    auto& fields = run.tables[table].fields;
    for (std::size_t f = 0; f < set.fieldCount(); ++f) {
      const FieldSpec& field = set.field(f);
      if (std::none_of(fields.begin(), fields.end(), [&](const FieldSpec& t) {
            return t.name == field.name;
          })) {
        fields.push_back(field);
      }
    }
  }

  // Each join's master must be among the inputs, in the encoding of the
  // rows its texts go into.
  for (const Join* join : run.joins) {
    const InputPlan* points = nullptr;
    bool found = false;
    for (const auto& plan : plans) {
      const DataSet& set = plan.layout.dataSet();
      if (&set == join->master) found = true;
      const auto& joins = set.joins;
      if (points == nullptr &&
          std::any_of(joins.begin(), joins.end(),
                      [&](const Join& j) { return &j == join; })) {
        points = &plan;
      }
    }
    if (!found) {
      throw MasterMissingError(
          points->name, std::string(points->layout.dataSet().name),
          std::string(join->master->name), std::string(join->master->download));
    }
    for (const auto& plan : plans) {
      if (&plan.layout.dataSet() == join->master &&
          plan.layout.encoding() != points->layout.encoding()) {
        throw MixedEncodingError(points->name, plan.name);
      }
    }
  }

  for (auto& plan : plans) {
    if (plan.layout.dataSet().role == Role::Points) {
      plan.layout.placeFields(run.tables[plan.table].fields);
    }
  }
  if (firstPoints != nullptr) {
    run.encoding = firstPoints->layout.encoding();
  } else if (!plans.empty()) {
    run.encoding = plans.front().layout.encoding();
  }
  format.check(run);

  // A table is named as the output is; with several, each after its level.
  run.baseName = DisplayFileName(SiblingFileName(outputName, ""));
  const std::string& base = run.baseName;
  for (auto& table : run.tables) {
    table.name = format.tableName(
        run.tables.size() == 1
            ? base
            : base + "_" + std::string(table.level->tableSuffix));
  }
  if (run.tables.empty()) {
    // No rows at all: the layer of the fallback, or of the first data set.
    const DataSet& set = registry.fallback != nullptr ? *registry.fallback
                                                      : *registry.named.front();
    TablePlan table{set.level, format.tableName(base), {}, {}};
    for (std::size_t f = 0; f < set.fieldCount(); ++f) {
      table.fields.push_back(set.field(f));
    }
    run.tables.push_back(std::move(table));
  }
  return run;
}

// Reads the rows of every input of points ahead of the writing, for a
// writer that must know their coordinate system before the first.
void ReadSystemAhead(const RunPlan& run, bool XYflg,
                     const std::function<bool()>& stopRequested,
                     LayerSystem& system) {
  BlockRow row;
  for (const auto& plan : run.inputs.plans) {
    const DataSet& set = plan.layout.dataSet();
    if (set.role != Role::Points) continue;
    const auto input = plan.openAfterHeader();
    BlockFileReader& reader = *input;
    InputLayout layout = plan.layout;
    const PointColumns point = XYflg ? set.plane : set.geographic;
    const bool skipsBlank = set.namedByHeader();
    std::int64_t line = 1;
    while (!reader.atEnd() && !system.decided()) {
      if (++line % kProgressLines == 0) StopIfRequested(stopRequested);
      const std::string_view text = reader.readLine();
      if (text.empty() && skipsBlank) continue;
      layout.cut(text, row);
      // A line that is dropped declares nothing.
      const std::string_view x = row.columns[layout.slotOf(point.x)];
      const std::string_view y = row.columns[layout.slotOf(point.y)];
      if (set.reject.empty && (x.empty() || y.empty())) continue;
      if (!XYflg && set.reject.nearZero) {
        const auto xv = ParseNumber(x);
        const auto yv = ParseNumber(y);
        if (xv && yv && (*xv < kThreshold || *yv < kThreshold)) continue;
      }
      system.addRow(layout, row, plan.name, line);
    }
  }
}

// What becomes of the rows whose key one join's master lacks.
struct JoinMisses {
  std::int64_t count = 0;
  std::string firstInput;
  std::int64_t firstLine = 0;
};

}  // namespace

RunSummary ConvertFiles(const std::vector<std::string>& inputNames,
                        const std::string& givenOutputName, bool XYflg,
                        const RunOptions& options,
                        const RunSettings& settings) {
  if (const auto problem = OutputNameProblem(givenOutputName)) {
    throw ConvertError(*problem, givenOutputName);
  }
  for (const auto& name : inputNames) {
    if (name.empty()) throw ConvertError(msg::InputNameEmpty());
  }
  const std::string outputName = TrimmedOutputName(givenOutputName);
  const LayerFormat& format = LayerFormatFor(options.format);
  const std::string layerFile = SiblingFileName(outputName, format.extension);
  RunSummary summary;
  summary.warnings = OutputNameWarnings(givenOutputName, layerFile);
  CheckOutputFolder(outputName);
  CheckLayerNamesAreFiles(outputName, format);
  // Before anything else: no other run writes this output while this one
  // does, and what a dead run into it left is settled, whatever becomes of
  // this run.
  const OutputGuard guard(outputName, layerFile, SettleEarlierLayerFile);

  RunPlan run =
      PlanRun(inputNames, outputName, XYflg, format, *settings.registry);
  const std::vector<InputPlan>& plans = run.inputs.plans;

  StagedOutput output(outputName, std::move(run.inputs.files), guard);
  ErrorList errorList(output);
  summary.warnings.insert(summary.warnings.end(), run.inputs.warnings.begin(),
                          run.inputs.warnings.end());

  LayerSystem system(XYflg, options.datum, [&](LayerSystem& ahead) {
    ReadSystemAhead(run, XYflg, options.stopRequested, ahead);
  });
  for (const auto& plan : plans) {
    if (plan.layout.dataSet().role == Role::Points) {
      system.addInput(plan.layout.dataSet(), plan.name);
    }
  }

  // Lines with fewer columns than their header names, told once.
  std::int64_t shortRows = 0;
  std::pair<std::string, std::int64_t> firstShortRow;
  std::vector<MasterTable> masters;
  for (const Join* join : run.joins) masters.emplace_back(*join);
  std::vector<JoinMisses> misses(masters.size());
  std::int64_t listed = 0;  // error-list entries

  std::vector<std::int64_t> written(run.tables.size(), 0);
  std::int64_t writtenAll = 0;
  std::uint64_t bytesBefore = 0;  // of the inputs read to their end
  std::unique_ptr<LayerWriter> writer;
  BlockRow row;
  // The masters first, so that every row of the points finds its names.
  // Then, before the first row of the points, the writer.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    if (plans[i].layout.dataSet().role == Role::Master) order.push_back(i);
  }
  const std::size_t masterInputs = order.size();
  for (std::size_t i = 0; i < plans.size(); ++i) {
    if (plans[i].layout.dataSet().role == Role::Points) order.push_back(i);
  }
  for (std::size_t n = 0; n <= order.size(); ++n) {
    if (n == masterInputs) {
      writer = format.create(output, run, system, settings.limits);
    }
    if (n == order.size()) break;
    const std::size_t i = order[n];
    const InputPlan& plan = plans[i];
    try {
      // Only the points' lines are listed: the masters do not count.
      const std::string prefix = order.size() - masterInputs > 1
                                     ? ErrorListPrefix(plan.listName)
                                     : std::string();
      const TextEncoding inputEncoding = plan.layout.encoding();
      const auto input = plan.openAfterHeader();
      BlockFileReader& reader = *input;
      InputLayout layout = plan.layout;
      const DataSet& set = layout.dataSet();
      std::int64_t lineNumber = 1;
      // Shared by bytes: a member of three lines takes its few bytes'
      // share of the bar, not one input's.
      RunProgress progress{plan.name,      n,         plans.size(), 0,
                           run.bytesTotal, writtenAll};
      auto report = [&] {
        if (!options.progress) return;
        progress.bytesRead = bytesBefore + std::min<std::uint64_t>(
                                               reader.position(), plan.bytes);
        progress.records = writtenAll;
        options.progress(progress);
      };
      // A file whose header names its columns may end in a blank line, or
      // hold one (an editor's extra CR LF): no record, passed over as the
      // header is. The original layout reads every line as a record.
      const bool skipsBlank = set.namedByHeader();
      std::int64_t dataLines = 0;

      if (set.role == Role::Master) {
        std::vector<MasterTable*> into;
        for (auto& master : masters) {
          if (master.join().master == &set) into.push_back(&master);
        }
        while (!reader.atEnd()) {
          if (++lineNumber % kProgressLines == 0) {
            StopIfRequested(options.stopRequested);
            report();
          }
          const std::string_view line = reader.readLine();
          if (line.empty() && skipsBlank) continue;
          ++dataLines;
          layout.cut(line, row);
          for (MasterTable* master : into) master->add(row, layout);
        }
      } else {
        const PointColumns point = XYflg ? set.plane : set.geographic;
        std::vector<std::pair<MasterTable*, JoinMisses*>> joins;
        bool joinedMayHoldNul = false;
        for (const Join& join : set.joins) {
          for (std::size_t m = 0; m < masters.size(); ++m) {
            if (&masters[m].join() == &join) {
              joins.emplace_back(&masters[m], &misses[m]);
              joinedMayHoldNul |= masters[m].mayHoldNul();
            }
          }
        }
        std::int64_t& tableWritten = written[plan.table];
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
              hint = data_sets::KnownHeadersText(*settings.registry);
            } else if (set.namedByHeader()) {
              hint = msg::NotANumberColumn(set.field(field).header);
            }
            throw NumberFormatError(std::string(text),
                                    QuoteForDisplay(text, inputEncoding),
                                    plan.name, lineNumber, hint);
          }
          return *value;
        };
        auto reject = [&](std::string_view entry) {
          errorList.add(lineNumber, entry, prefix);
          ++listed;
          ++summary.rejected;
        };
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
          row.mayHoldNul = reader.lineHasNul() || joinedMayHoldNul;
          if (set.reject.empty &&
              (row.columns[layout.slotOf(point.x)].empty() ||
               row.columns[layout.slotOf(point.y)].empty())) {
            reject(set.reject.entry);
            continue;
          }
          const long double x = number(point.x);
          const long double y = number(point.y);
          if (!XYflg && set.reject.nearZero &&
              (x < kThreshold || y < kThreshold)) {
            reject(set.reject.entry);
            continue;
          }
          const Join* refusedBy = nullptr;
          for (const auto& [master, missed] : joins) {
            if (master->fill(row, layout)) continue;
            if (missed->count++ == 0) {
              missed->firstInput = plan.name;
              missed->firstLine = lineNumber;
            }
            const Join& join = master->join();
            if (join.missing == MissingKey::Refuse) {
              if (refusedBy == nullptr) refusedBy = &join;
            } else if (join.missing == MissingKey::KeepListed) {
              errorList.add(lineNumber, join.missingEntry, prefix);
              ++listed;
            }
          }
          if (refusedBy != nullptr) {
            reject(refusedBy->missingEntry);
            continue;
          }
          writer->writePoint(plan.table, static_cast<double>(x),
                             static_cast<double>(y), ++tableWritten, row,
                             RowOrigin{inputEncoding, plan.name, lineNumber});
          if (system.counting()) {
            system.addRow(layout, row, plan.name, lineNumber);
          }
          ++writtenAll;
        }
      }
      report();
      bytesBefore += plan.bytes;
      if (dataLines == 0) {
        summary.warnings.push_back(
            msg::InputHoldsNoLines(DisplayFileName(plan.name)));
      }
    } catch (const std::bad_alloc&) {
      throw OutOfMemoryError(plan.name);
    }
  }

  if (shortRows > 0) {
    summary.warnings.push_back(
        msg::ShortRows(msg::InputLine(DisplayFileName(firstShortRow.first),
                                      firstShortRow.second),
                       shortRows));
  }
  for (std::size_t m = 0; m < masters.size(); ++m) {
    const JoinMisses& missed = misses[m];
    if (missed.count == 0) continue;
    const Join& join = masters[m].join();
    summary.warnings.push_back(msg::KeysMissing(
        join.master->name,
        msg::InputLine(DisplayFileName(missed.firstInput), missed.firstLine),
        missed.count, join.missing == MissingKey::Refuse));
    if (join.missing != MissingKey::Refuse) summary.unjoined += missed.count;
  }

  // Publish. The last moment to stop: after it the layer is moved into
  // place.
  StopIfRequested(options.stopRequested);
  summary.prjEpsg = writer->close(options.stopRequested);
  for (auto& warning : writer->warnings()) {
    summary.warnings.push_back(std::move(warning));
  }
  if (auto warning = system.warning(format.undeclared, run.encoding)) {
    summary.warnings.push_back(std::move(*warning));
  }
  errorList.close();
  output.commit(options.stopRequested);

  summary.records = writtenAll;
  for (std::size_t t = 0; t < run.tables.size(); ++t) {
    summary.tables.push_back(
        TableSummary{run.tables[t].name, std::string(run.tables[t].level->name),
                     written[t]});
  }
  if (run.tables.size() == 1 && run.tables.front().name != run.baseName) {
    summary.tableName = run.tables.front().name;
  }
  if (listed > 0) summary.errorListName = errorList.name();
  return summary;
}

}  // namespace varnolt
