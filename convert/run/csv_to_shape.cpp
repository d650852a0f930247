#include "csv_to_shape.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>

#include "commit/staged_output.h"
#include "crs/distance.h"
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
#include "run/master_table.h"
#include "run/run_plan.h"
#include "schema/data_set.h"
#include "text/text_encoding.h"

namespace varnolt {

namespace {

// Held in extended precision; a value strictly below it is rejected.
constexpr long double kThreshold = 1.0E-6L;

// A message quotes at most this much of a column: a hostile file can hold a
// "coordinate" of many megabytes, which no one reads in an error box.
constexpr std::size_t kQuotedBytes = 200;

// A point further than this from its town's, in metres, is told.
constexpr double kFarMetres = 5000;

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

// What becomes of the rows whose key one join's master lacks.
struct JoinMisses {
  std::int64_t hits = 0;  // rows that found theirs
  std::int64_t count = 0;
  std::string firstInput;
  std::int64_t firstLine = 0;
};

// A planned run as it reads its inputs: the masters into their tables,
// then every row of the points through the writer, with what the summary
// counts and the progress tells on the way.
class Run {
 public:
  Run(const RunPlan& plan, StagedOutput& output, bool XYflg,
      const RunOptions& options, const RunSettings& settings,
      RunSummary& summary)
      : plan_(plan),
        output_(output),
        xy_(XYflg),
        options_(options),
        settings_(settings),
        summary_(summary),
        errorList_(output),
        system_(XYflg, options.datum,
                [this](LayerSystem& ahead) {
                  ReadSystemAhead(plan_, xy_, options_.stopRequested, ahead);
                }),
        written_(plan.tables.size(), 0) {
    for (const Join* join : plan.joins) masters_.emplace_back(*join);
    misses_.resize(masters_.size());
    for (const auto& input : plan.inputs.plans) {
      const DataSet& set = input.layout.dataSet();
      // A master no join needs is not read; points that a join needs are
      // read as a master too.
      if (std::any_of(plan.joins.begin(), plan.joins.end(),
                      [&](const Join* j) { return j->master == &set; })) {
        masterInputs_.push_back(&input);
      }
      if (set.role == Role::Points) {
        pointInputs_.push_back(&input);
        system_.addInput(set, input.name, input.table);
      }
    }
  }

  // The masters first, so that every row of the points finds its names;
  // then, before the first row of the points, the writer.
  void readInputs(const LayerFormat& format) {
    for (const InputPlan* input : masterInputs_) {
      // One municipality's masters are read with its points.
      bool later = false;
      for (std::size_t m = 0; m < masters_.size(); ++m) {
        later |= plan_.byMunicipality[m] &&
                 masters_[m].join().master == &input->layout.dataSet();
      }
      if (later) continue;
      loadMaster(*input, [](std::size_t) { return true; });
    }
    for (const auto& input : plan_.inputs.plans) {
      if (input.layout.dataSet().role == Role::Master &&
          std::find(masterInputs_.begin(), masterInputs_.end(), &input) ==
              masterInputs_.end()) {
        passOver(input);
      }
    }
    LayerSpec spec;
    spec.tables = plan_.tables;
    spec.encoding = plan_.encoding;
    if (format.ownTables != nullptr) {
      spec.ownTables = format.ownTables(plan_.baseName, *plan_.registry);
    }
    writer_ = format.create(output_, spec, system_, settings_.limits);
    for (const InputPlan* input : pointInputs_) {
      loadMunicipality(*input);
      read(*input, [this](const InputPlan& in, BlockFileReader& reader,
                          Counts& counts) { writePoints(in, reader, counts); });
    }
  }

  // Completes the layer and the error list, tells what the user should
  // know, and moves the layer into place.
  void publish(const LayerFormat& format) {
    warnOfLines();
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
    if (listed_ > 0) summary_.errorListName = errorList_.name();
  }

 private:
  // One input's reading: its line number and its data lines so far.
  struct Counts {
    std::int64_t line = 1;  // the header's
    std::int64_t dataLines = 0;
    RunProgress progress;
  };

  // Reads `input` after its header through `body`, which reads its lines;
  // then tells an input without data lines.
  template <typename Body>
  void read(const InputPlan& input, Body body) {
    try {
      const auto reader = input.openAfterHeader();
      // Shared by bytes: a member of three lines takes its few bytes'
      // share of the bar, not one input's.
      Counts counts;
      counts.progress = RunProgress{input.name, inputsRead_,      plan_.reads,
                                    0,          plan_.bytesTotal, writtenAll_};
      body(input, *reader, counts);
      report(input, *reader, counts);
      bytesBefore_ += input.bytes;
      ++inputsRead_;
      if (counts.dataLines == 0) {
        summary_.warnings.push_back(
            msg::InputHoldsNoLines(DisplayFileName(input.name)));
      }
    } catch (const std::bad_alloc&) {
      throw OutOfMemoryError(input.name);
    }
  }

  void report(const InputPlan& input, const BlockFileReader& reader,
              Counts& counts) {
    if (!options_.progress) return;
    counts.progress.bytesRead =
        bytesBefore_ + std::min<std::uint64_t>(reader.position(), input.bytes);
    counts.progress.records = writtenAll_;
    options_.progress(counts.progress);
  }

  // The next line, or nothing at the end; now and then asks whether to
  // stop and reports. A file whose header names its columns may end in a
  // blank line, or hold one (an editor's extra CR LF): no record, passed
  // over as the header is, and counted. The original layout reads every
  // line as a record.
  std::optional<std::string_view> nextLine(const InputPlan& input,
                                           BlockFileReader& reader,
                                           Counts& counts) {
    const bool skipsBlank = input.layout.dataSet().namedByHeader();
    while (!reader.atEnd()) {
      if (++counts.line % kProgressLines == 0) {
        StopIfRequested(options_.stopRequested);
        report(input, reader, counts);
      }
      const std::string_view line = reader.readLine();
      if (line.empty() && skipsBlank) {
        if (input.layout.dataSet().role == Role::Points) ++summary_.blankLines;
        continue;
      }
      ++counts.dataLines;
      return line;
    }
    return std::nullopt;
  }

  // Reads `input` into the tables of the joins `takes` (by index) chooses
  // among those whose master it is; passes it over when none is chosen.
  template <typename Takes>
  void loadMaster(const InputPlan& input, Takes takes) {
    std::vector<MasterTable*> into;
    for (std::size_t m = 0; m < masters_.size(); ++m) {
      if (masters_[m].join().master == &input.layout.dataSet() && takes(m)) {
        into.push_back(&masters_[m]);
      }
    }
    if (into.empty()) {
      passOver(input);
      return;
    }
    read(input,
         [&](const InputPlan& in, BlockFileReader& reader, Counts& counts) {
           InputLayout layout = in.layout;
           const bool points = layout.dataSet().role == Role::Points;
           while (const auto line = nextLine(in, reader, counts)) {
             layout.cut(*line, row_);
             for (MasterTable* master : into) master->add(row_, layout);
           }
           // Told when it is written.
           if (points) counts.dataLines = 1;
         });
  }

  // A master that no join of the run reads, or not now: its bytes count
  // as read for progress.
  void passOver(const InputPlan& input) {
    bytesBefore_ += input.bytes;
    ++inputsRead_;
  }

  // The masters of `points`' municipality, for the joins that hold one
  // municipality at a time: each table anew, from the masters of the same
  // municipality.
  void loadMunicipality(const InputPlan& points) {
    const std::string code = MunicipalityCodeOf(points.name);
    for (std::size_t m = 0; m < masters_.size(); ++m) {
      if (!plan_.byMunicipality[m] ||
          !points.layout.dataSet().makes(masters_[m].join())) {
        continue;
      }
      masters_[m] = MasterTable(masters_[m].join());
      for (const InputPlan* input : masterInputs_) {
        if (MunicipalityCodeOf(input->name) == code) {
          loadMaster(*input, [m](std::size_t k) { return k == m; });
        }
      }
    }
  }

  void writePoints(const InputPlan& input, BlockFileReader& reader,
                   Counts& counts) {
    InputLayout layout = input.layout;
    const DataSet& set = layout.dataSet();
    const TextEncoding encoding = layout.encoding();
    // Only the points' lines are listed: the masters do not count.
    const std::string prefix = pointInputs_.size() > 1
                                   ? ErrorListPrefix(input.listName)
                                   : std::string();
    const PointColumns point = xy_ ? set.plane : set.geographic;
    std::vector<std::pair<MasterTable*, JoinMisses*>> joins;
    bool joinedMayHoldNul = false;
    for (const Join& join : set.joins) {
      for (std::size_t m = 0; m < masters_.size(); ++m) {
        if (&masters_[m].join() == &join) {
          joins.emplace_back(&masters_[m], &misses_[m]);
          joinedMayHoldNul |= masters_[m].mayHoldNul();
        }
      }
    }
    std::int64_t& tableWritten = written_[input.table];
    auto number = [&](std::size_t field) {
      const std::string_view text = row_.columns[layout.slotOf(field)];
      const auto value = ParseNumber(text);
      if (!value) throwNotANumber(input, layout, field, text, counts.line);
      return *value;
    };
    auto list = [&](std::string_view entry) {
      if (set.reject.listedKey.empty()) {
        errorList_.add(counts.line, entry, prefix);
      } else {
        // The line's key after the entry, for a reader who looks for it.
        entry_.assign(entry);
        for (const std::size_t field : set.reject.listedKey) {
          entry_ += ' ';
          entry_ += set.field(field).name;
          entry_ += '=';
          entry_ += EncodeCp932Lossy(row_.columns[layout.slotOf(field)]);
        }
        errorList_.add(counts.line, entry_, prefix);
      }
      ++listed_;
    };
    auto reject = [&](std::string_view entry) {
      list(entry);
      ++summary_.rejected;
    };
    const bool majoritySystem = set.system.rule == SystemRule::Majority;
    while (const auto line = nextLine(input, reader, counts)) {
      if (!layout.cut(*line, row_) && shortRows_++ == 0) {
        firstShortRow_ = {input.name, counts.line};
      }
      row_.mayHoldNul = reader.lineHasNul() || joinedMayHoldNul;
      if (set.reject.empty && (row_.columns[layout.slotOf(point.x)].empty() ||
                               row_.columns[layout.slotOf(point.y)].empty())) {
        reject(set.reject.entry);
        continue;
      }
      const long double x = number(point.x);
      const long double y = number(point.y);
      if (!xy_ && set.reject.nearZero && (x < kThreshold || y < kThreshold)) {
        reject(set.reject.entry);
        continue;
      }
      // Each row names its own system, one of the two a table may hold.
      if (majoritySystem) {
        const std::string_view named =
            row_.columns[layout.slotOf(set.system.column)];
        const int epsg = ParseEpsg(named);
        if (epsg == 0) {
          reject(EncodeCp932Lossy(msg::SystemUnreadableEntry(DecodeForDisplay(
              FitToWidth(named, kQuotedBytes, encoding), encoding))));
          continue;
        }
        if (!IsJgdGeographicEpsg(epsg)) {
          throw ConvertError(
              msg::SystemNotJgd(
                  msg::InputLine(DisplayFileName(input.name), counts.line),
                  set.field(set.system.column).name,
                  QuoteForDisplay(named, encoding)),
              input.name, counts.line);
        }
      }
      const Join* refusedBy = nullptr;
      for (const auto& [master, missed] : joins) {
        if (master->fill(row_, layout)) {
          ++missed->hits;
          continue;
        }
        if (missed->count++ == 0) {
          missed->firstInput = input.name;
          missed->firstLine = counts.line;
        }
        const Join& join = master->join();
        if (join.missing == MissingKey::Refuse) {
          if (refusedBy == nullptr) refusedBy = &join;
        } else if (join.missing == MissingKey::KeepListed) {
          list(join.missingEntry);
        }
      }
      if (refusedBy != nullptr) {
        reject(refusedBy->missingEntry);
        continue;
      }
      if (set.distance.field != kNoField) measure(layout, x, y, input, counts);
      if (set.compose != nullptr) {
        RowFields fields(row_, layout.slots(), made_);
        set.compose(fields);
      }
      writer_->writePoint(input.table, static_cast<double>(x),
                          static_cast<double>(y), ++tableWritten, row_,
                          RowOrigin{encoding, input.name, counts.line});
      if (system_.counting()) {
        system_.addRow(layout, row_, input.name, counts.line, input.table);
      }
      ++writtenAll_;
    }
  }

  // The distance of the row's point (`x`, `y`) from the one a join put
  // into its scratch fields, into its field; counted when far.
  void measure(const InputLayout& layout, long double x, long double y,
               const InputPlan& input, const Counts& counts) {
    const DataSet& set = layout.dataSet();
    const DistanceRule& rule = set.distance;
    const std::size_t slot = layout.slotOf(rule.field);
    row_.columns[slot] = {};
    const auto toX = ParseNumber(row_.columns[layout.slotOf(rule.to.x)]);
    const auto toY = ParseNumber(row_.columns[layout.slotOf(rule.to.y)]);
    if (!toX || !toY) return;
    // JGD2000's and JGD2011's values of one place differ by a few metres
    // at most, and only where the 2011 earthquake moved the ground: the
    // distance between points of the two is measured as they stand.
    const int epsg = ParseEpsg(row_.columns[layout.slotOf(set.system.column)]);
    const int toEpsg = ParseEpsg(row_.columns[layout.slotOf(rule.toSystem)]);
    if (epsg == 0 || (epsg != toEpsg && !(IsJgdGeographicEpsg(epsg) &&
                                          IsJgdGeographicEpsg(toEpsg)))) {
      return;
    }
    std::optional<double> metres;
    if (IsGeographicEpsg(epsg)) {
      metres = EllipsoidalMetres(static_cast<double>(y), static_cast<double>(x),
                                 static_cast<double>(*toY),
                                 static_cast<double>(*toX));
    } else {
      metres = static_cast<double>(std::hypot(x - *toX, y - *toY));
    }
    if (!metres) return;
    if (*metres > kFarMetres && far_.count++ == 0) {
      far_.firstInput = input.name;
      far_.firstLine = counts.line;
    }
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(),
                                   *metres, std::chars_format::fixed, 1);
    distance_.assign(text.data(), end.ptr);
    row_.columns[slot] = distance_;
  }

  // A file of another kind read as the original layout fails on its first
  // line: say what the tool reads. A file whose header names its columns
  // gets the column's name; the original layout's message stays as it
  // always was.
  [[noreturn]] void throwNotANumber(const InputPlan& input,
                                    const InputLayout& layout,
                                    std::size_t field, std::string_view text,
                                    std::int64_t line) const {
    const DataSet& set = layout.dataSet();
    std::string hint;
    if (line == 2 && !layout.headerFits()) {
      hint = data_sets::KnownHeadersText(*settings_.registry);
    } else if (set.namedByHeader()) {
      hint = msg::NotANumberColumn(set.field(field).header);
    }
    throw NumberFormatError(std::string(text),
                            QuoteForDisplay(text, layout.encoding()),
                            input.name, line, hint);
  }

  // A master that no row of the points found its key in is another
  // place's (a prefecture's houses with another's master): refused, naming
  // the one to download, rather than a layer of points without names.
  void refuseMastersOfAnotherPlace() const {
    for (std::size_t m = 0; m < masters_.size(); ++m) {
      const JoinMisses& missed = misses_[m];
      const Join& join = masters_[m].join();
      if (join.optional || missed.hits > 0 || missed.count == 0) continue;
      const InputPlan* points = nullptr;
      for (const InputPlan* input : pointInputs_) {
        if (input->name == missed.firstInput) points = input;
      }
      const InputPlan* master = nullptr;
      for (const InputPlan* input : masterInputs_) {
        if (&input->layout.dataSet() == join.master && master == nullptr) {
          master = input;
        }
      }
      if (points == nullptr || master == nullptr) continue;
      throw ConvertError(
          msg::MasterOfAnotherPlace(
              DisplayFileName(master->name), join.master->name,
              DisplayFileName(points->name), points->layout.dataSet().name,
              DownloadNameFor(join.master->download, points->name)),
          master->name);
    }
  }

  // Rows shorter than their header, and keys the masters lacked.
  void warnOfLines() {
    refuseMastersOfAnotherPlace();
    if (shortRows_ > 0) {
      summary_.warnings.push_back(
          msg::ShortRows(msg::InputLine(DisplayFileName(firstShortRow_.first),
                                        firstShortRow_.second),
                         shortRows_));
    }
    for (std::size_t m = 0; m < masters_.size(); ++m) {
      const JoinMisses& missed = misses_[m];
      const Join& join = masters_[m].join();
      // An optional master's gaps only leave what it would add empty.
      if (missed.count == 0 || join.optional) continue;
      summary_.warnings.push_back(msg::KeysMissing(
          join.master->name,
          msg::InputLine(DisplayFileName(missed.firstInput), missed.firstLine),
          missed.count, join.missing == MissingKey::Refuse));
      if (join.missing != MissingKey::Refuse) summary_.unjoined += missed.count;
    }
    if (far_.count > 0) {
      summary_.farPoints = far_.count;
      summary_.warnings.push_back(msg::FarFromTown(
          far_.count,
          msg::InputLine(DisplayFileName(far_.firstInput), far_.firstLine),
          kFarMetres / 1000));
    }
  }

  const RunPlan& plan_;
  StagedOutput& output_;
  bool xy_;
  const RunOptions& options_;
  const RunSettings& settings_;
  RunSummary& summary_;
  ErrorList errorList_;
  LayerSystem system_;
  std::vector<const InputPlan*> masterInputs_;
  std::vector<const InputPlan*> pointInputs_;
  std::vector<MasterTable> masters_;
  std::vector<JoinMisses> misses_;
  JoinMisses far_;                   // points far from their town's
  std::string entry_;                // an error-list entry with its key
  std::string distance_;             // the row's distance, as written
  std::array<std::string, 2> made_;  // the texts a data set composes
  std::unique_ptr<LayerWriter> writer_;
  BlockRow row_;
  std::vector<std::int64_t> written_;  // by table
  std::int64_t writtenAll_ = 0;
  std::int64_t listed_ = 0;  // error-list entries
  std::size_t inputsRead_ = 0;
  std::uint64_t bytesBefore_ = 0;  // of the inputs read to their end
  // Lines with fewer columns than their header names, told once.
  std::int64_t shortRows_ = 0;
  std::pair<std::string, std::int64_t> firstShortRow_;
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
  RaiseOpenFileLimit();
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
