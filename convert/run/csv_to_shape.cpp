#include "csv_to_shape.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "commit/staged_output.h"
#include "crs/layer_system.h"
#include "crs/zone_tracker.h"
#include "errors.h"
#include "file_names.h"
#include "formats/error_list.h"
#include "formats/layer_writer.h"
#include "messages.h"
#include "platform/file_io.h"
#include "platform/sibling_name.h"
#include "read/block_reader.h"
#include "read/input_files.h"
#include "read/input_layout.h"
#include "read/number_parse.h"
#include "run/input_pass.h"
#include "run/masters.h"
#include "run/row_rules.h"
#include "run/run_plan.h"
#include "schema/data_set.h"
#include "text/text_encoding.h"

namespace varnolt {

namespace {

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
  // Any other name is a shapefile's: its base name, or its .shp.
  return FormatNamedBy(outputName) == NamedFormat::GeoPackage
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
                     std::string(set->level->tableSuffix),
                     set->passesOverOtherColumns});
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

// Reads the rows of every input of points ahead of the writing, for a
// writer that must know their coordinate system before the first.
void ReadSystemAhead(const RunPlan& run, bool XYflg,
                     const std::function<bool()>& stopRequested,
                     LayerSystem& system) {
  BlockRow row;
  for (const auto& plan : run.inputs.plans) {
    const DataSet& set = plan.layout.dataSet();
    if (set.role != Role::Points) continue;
    // Rows that name no system of their own tell nothing.
    if (!XYflg && set.system.rule != SystemRule::Column &&
        set.system.rule != SystemRule::Majority) {
      continue;
    }
    const auto input = plan.openAfterHeader();
    BlockFileReader& reader = *input;
    InputLayout layout = plan.layout;
    const PointColumns point = XYflg ? set.plane : set.geographic;
    const bool skipsBlank = set.namedByHeader();
    std::int64_t line = 1;
    while (!reader.atEnd() && !system.decided(plan.table)) {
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
      system.addRow(layout, row, plan.name, line, plan.table);
    }
  }
}

// How many rows the points' inputs hold, as their bytes and the lines of
// the first of them tell (0 where they cannot): a shapefile's table sizes
// its record numbers by it. Near a million or ten million, where the
// width of the numbers changes, the lines of plain files are counted. An
// estimate that comes out wrong costs a second write of the table, never
// its bytes.
std::int64_t ExpectedRows(const std::vector<const InputPlan*>& inputs) {
  std::uint64_t bytes = 0;
  for (const InputPlan* input : inputs) {
    if (input->bytes > input->headerBytes) {
      bytes += input->bytes - input->headerBytes;
    }
  }
  if (bytes == 0) return 0;
  auto linesOf = [](const InputPlan& input, std::int64_t most) {
    const auto reader = input.openAfterHeader();
    std::int64_t lines = 0;
    while (lines < most && !reader->atEnd()) {
      reader->readLine();
      ++lines;
    }
    return std::pair(lines, reader->position());
  };
  // The first lines of the first input that has any: their mean length.
  constexpr std::int64_t kSampleLines = 1024;
  std::int64_t estimate = 0;
  for (const InputPlan* input : inputs) {
    if (input->bytes <= input->headerBytes) continue;
    const auto [lines, end] = linesOf(*input, kSampleLines);
    const std::uint64_t sampled = end - input->headerBytes;
    if (lines == 0 || sampled == 0) return 0;
    estimate = static_cast<std::int64_t>(static_cast<double>(bytes) *
                                         static_cast<double>(lines) /
                                         static_cast<double>(sampled));
    break;
  }
  const auto e = static_cast<double>(estimate);
  constexpr std::array<double, 3> kWidths = {1e6, 1e7, 1e8};
  const bool nearAWidth = std::ranges::any_of(kWidths, [e](double width) {
    return e > 0.8 * width && e < 1.25 * width;
  });
  const bool plainFiles =
      std::all_of(inputs.begin(), inputs.end(),
                  [](const InputPlan* input) { return !input->archive; });
  if (nearAWidth && plainFiles) {
    std::int64_t lines = 0;
    for (const InputPlan* input : inputs) {
      lines += linesOf(*input, std::numeric_limits<std::int64_t>::max()).first;
    }
    return lines;
  }
  return estimate;
}

// A planned run as it reads its inputs: the masters into their tables,
// then every row of the points through its rules and the writer, with
// what the summary counts on the way.
class Run {
 public:
  Run(const RunPlan& plan, StagedOutput& output, bool XYflg,
      const RunOptions& options, const RunSettings& settings,
      RunSummary& summary)
      : plan_(plan),
        output_(output),
        xy_(XYflg),
        options_(options),
        summary_(summary),
        errorList_(output),
        system_(XYflg, options.datum,
                [this](LayerSystem& ahead) {
                  ReadSystemAhead(plan_, xy_, options_.stopRequested, ahead);
                }),
        passes_(plan, options, summary, writtenAll_),
        masters_(plan),
        rules_(XYflg, settings, errorList_, summary),
        limits_(settings.limits),
        written_(plan.tables.size(), 0) {
    for (const auto& input : plan.inputs.plans) {
      const DataSet& set = input.layout.dataSet();
      if (set.role == Role::Points) {
        pointInputs_.push_back(&input);
        system_.addInput(set, input.name, input.table);
      }
    }
  }

  // The masters first, so that every row of the points finds its names;
  // then, before the first row of the points, the writer.
  void readInputs(const LayerFormat& format) {
    masters_.loadForRun(passes_);
    LayerSpec spec;
    spec.tables = plan_.tables;
    spec.encoding = plan_.encoding;
    if (format.ownTables != nullptr) {
      spec.ownTables = format.ownTables(plan_.baseName, *plan_.registry);
    }
    spec.expectedRecords = ExpectedRows(pointInputs_);
    writer_ = format.create(output_, spec, system_, limits_);
    for (const InputPlan* input : pointInputs_) {
      masters_.loadMunicipality(*input, passes_);
      passes_.read(*input,
                   [this](InputPasses::Pass& pass) { writePoints(pass); });
    }
  }

  // Completes the layer and the error list, tells what the user should
  // know, and moves the layer into place.
  void publish(const LayerFormat& format) {
    masters_.refuseOfAnotherPlace(pointInputs_);
    rules_.warnOfShortRows(summary_);
    masters_.warn(summary_);
    rules_.warnOfFarPoints(summary_);
    // The last moment to stop: after it the layer is moved into place.
    StopIfRequested(options_.stopRequested);
    summary_.prjEpsg = writer_->close(options_.stopRequested);
    for (auto& warning : writer_->warnings()) {
      summary_.warnings.push_back(std::move(warning));
    }
    if (auto warning = system_.warning(format.undeclared, plan_.encoding,
                                       format.systemByTable)) {
      summary_.warnings.push_back(std::move(*warning));
    }
    for (const auto& [table, votes] : system_.splitTables()) {
      summary_.warnings.push_back(msg::SystemsOfRows(
          format.systemByTable ? plan_.tables[table].name : std::string(),
          votes.jgd2000, votes.jgd2011, votes.epsg()));
    }
    errorList_.close();
    output_.commit(options_.stopRequested);

    summary_.records = writtenAll_;
    for (std::size_t t = 0; t < plan_.tables.size(); ++t) {
      summary_.tables.push_back(
          TableSummary{plan_.tables[t].name,
                       std::string(plan_.tables[t].level->name), written_[t]});
    }
    if (plan_.tables.size() == 1 &&
        plan_.tables.front().name != plan_.baseName) {
      summary_.tableName = plan_.tables.front().name;
    }
    if (rules_.listed() > 0) summary_.errorListName = errorList_.name();
  }

 private:
  void writePoints(InputPasses::Pass& pass) {
    const InputPlan& input = pass.input;
    rules_.begin(input, masters_.of(input.layout.dataSet()),
                 pointInputs_.size() > 1);
    const TextEncoding encoding = input.layout.encoding();
    std::int64_t& tableWritten = written_[input.table];
    while (const auto line = passes_.next(pass)) {
      long double x = 0;
      long double y = 0;
      if (!rules_.apply(*line, pass.reader.lineHasNul(), pass.line, row_, x,
                        y)) {
        continue;
      }
      writer_->writePoint(input.table, static_cast<double>(x),
                          static_cast<double>(y), ++tableWritten, row_,
                          RowOrigin{encoding, input.name, pass.line});
      if (system_.counting()) {
        system_.addRow(rules_.layout(), row_, input.name, pass.line,
                       input.table);
      }
      ++writtenAll_;
    }
  }

  const RunPlan& plan_;
  StagedOutput& output_;
  bool xy_;
  const RunOptions& options_;
  RunSummary& summary_;
  ErrorList errorList_;
  LayerSystem system_;
  std::int64_t writtenAll_ = 0;
  InputPasses passes_;
  Masters masters_;
  RowRules rules_;
  LayerLimits limits_;
  std::vector<const InputPlan*> pointInputs_;
  std::unique_ptr<LayerWriter> writer_;
  BlockRow row_;
  std::vector<std::int64_t> written_;  // by table
};

}  // namespace

RunSummary ConvertFiles(const std::vector<std::string>& inputNames,
                        const std::string& outputName, bool XYflg,
                        const RunOptions& options,
                        const RunSettings& settings) {
  return ConvertFiles(inputNames, outputName, XYflg, options, settings,
                      LayerFormatFor(options.format));
}

RunSummary ConvertFiles(const std::vector<std::string>& inputNames,
                        const std::string& givenOutputName, bool XYflg,
                        const RunOptions& options, const RunSettings& settings,
                        const LayerFormat& format) {
  if (const auto problem = OutputNameProblem(givenOutputName)) {
    throw ConvertError(*problem, givenOutputName);
  }
  for (const auto& name : inputNames) {
    if (name.empty()) throw ConvertError(msg::InputNameEmpty());
  }
  const std::string outputName = TrimmedOutputName(givenOutputName);
  RaiseOpenFileLimit();
  const std::string layerFile = SiblingFileName(outputName, format.extension);
  RunSummary summary;
  summary.warnings = OutputNameWarnings(givenOutputName, layerFile);
  CheckOutputFolder(outputName);
  CheckLayerNamesAreFiles(outputName, format);
  // Before anything else: no other run writes this output while this one
  // does, and what a dead run into it left is settled, whatever becomes of
  // this run.
  const OutputGuard guard(outputName, layerFile, SettleEarlierLayerFile);

  // Archives inside archives are read from files of the run's own beside
  // the output, where the run may write, gone when it ends.
  NestedArchives nested;
  nested.stopRequested = options.stopRequested;
  nested.openScratch = [&] {
    ScratchFile scratch;
    scratch.name = ScratchNameBeside(outputName, ".zip");
    int err = 0;
    scratch.file = File::Open(scratch.name, File::Access::Scratch, err);
    if (err != 0) throw IoError::fromSystemError(err, scratch.name);
    return scratch;
  };
  RunPlan plan = PlanRun(inputNames, outputName, XYflg, format,
                         *settings.registry, nested);
  StagedOutput output(outputName, std::move(plan.inputs.files), guard);
  summary.warnings.insert(summary.warnings.end(), plan.inputs.warnings.begin(),
                          plan.inputs.warnings.end());
  Run run(plan, output, XYflg, options, settings, summary);
  run.readInputs(format);
  run.publish(format);
  return summary;
}

}  // namespace varnolt
