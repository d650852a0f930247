#include "match_run.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <tuple>

#include "address_csv.h"
#include "commit/output_file.h"
#include "commit/staged_output.h"
#include "crs/layer_system.h"
#include "errors.h"
#include "file_names.h"
#include "formats/error_list.h"
#include "formats/layer_writer.h"
#include "gazetteer.h"
#include "messages.h"
#include "plane_zones.h"
#include "platform/file_io.h"
#include "platform/sibling_name.h"
#include "point_layer_input.h"
#include "projection.h"
#include "read/number_parse.h"
#include "reference_layers.h"
#include "reverse_search.h"
#include "schema/data_set.h"
#include "schema/row.h"
#include "text/text_encoding.h"
#include "workbook.h"

namespace varnolt::match {

namespace {

// The columns added after the input's, under names that scripts and QGIS
// joins rely on.
struct AddedColumn {
  std::string_view name;
  int width;  // in a shapefile's table
  std::string_view title;
  std::string_view meaning;
};

// The columns a search from points adds: the place found, as the forward
// match writes it, its whole address, the distance to its point, and
// where nothing is within the limit the nearest town anywhere.
constexpr std::array<AddedColumn, 10> kReverseColumns = {{
    {"pref", 40, "都道府県名", "見つかった場所の都道府県 (参照の表記)"},
    {"city", 50, "市区町村名", "見つかった場所の市区町村 (郡・区を含む)"},
    {"town", 50, "大字・町丁目名", "見つかった場所の大字・町丁目"},
    {"block", 30, "街区符号・地番", "見つかった場所の街区符号・地番"},
    {"house", 12, "住居番号", "見つかった住居番号か地番の枝番"},
    {"code", 13, "大字町丁目コード", "見つかった大字・町丁目のコード"},
    {"level", 1, "一致レベル",
     "0 上限の距離内になし, 3 大字・町丁目, 4 街区・地番, 5 "
     "住居番号・地番の枝番"},
    {"address", 120, "住所", "見つかった場所の住所"},
    {"dist_m", 10, "距離 (m)", "見つかった場所の点までの距離 (m、楕円体上)"},
    {"near_town", 100, "最寄りの町",
     "上限の距離内に何もないとき、最も近い町 (海の上や国外の点を見分ける)"},
}};

// house only when the references hold houses: a list matched against the
// two levels keeps the columns it always had, then the two that show what
// was read.
constexpr AddedColumn kHouseColumn = {
    "house", 12, "住居番号",
    "一致した住居番号 (2-3 は住居番号 2、住居番号2 の 3) か地番の枝番"};
constexpr std::array<AddedColumn, 3> kReadColumns = {{
    {"address", 120, "住所 (参照の表記)",
     "一致した場所の住所 (参照の表記: 東京都千代田区霞が関二丁目1番2号)"},
    {"rest", 120, "読まなかった部分",
     "住所のうち一致のあとに残った部分 (建物名、部屋番号、メモ)"},
    {"old_city", 50, "旧市区町村名",
     "住所に書かれていた合併・改称・区の再編の前の名前 (読んだとき)"},
}};
constexpr std::array<AddedColumn, 13> kAddedColumns = {{
    {"lat", 11, "緯度", "見つかった位置の緯度 (参照レイヤーの測地系)"},
    {"lon", 11, "経度", "見つかった位置の経度 (参照レイヤーの測地系)"},
    {"level", 1, "一致レベル",
     "0 一致なし, 1 都道府県, 2 市区町村, 3 大字・町丁目, 4 街区・地番, 5 "
     "住居番号・地番の枝番"},
    {"pref", 40, "都道府県名", "一致した都道府県 (参照レイヤーの表記)"},
    {"city", 50, "市区町村名", "一致した市区町村 (郡・区を含む)"},
    {"town", 50, "大字・町丁目名", "一致した大字・町丁目"},
    {"block", 30, "街区符号・地番", "一致した街区符号・地番"},
    {"code", 12, "大字町丁目コード", "一致した大字・町丁目のコード"},
    {"cands", 4, "候補数",
     "同じ程度に一致した候補の数 (一致がそこで止まったとき)"},
    kHouseColumn,
    kReadColumns[0],
    kReadColumns[1],
    kReadColumns[2],
}};
constexpr std::array<AddedColumn, 12> kAddedColumnsWithoutHouse = {{
    kAddedColumns[0],
    kAddedColumns[1],
    kAddedColumns[2],
    kAddedColumns[3],
    kAddedColumns[4],
    kAddedColumns[5],
    kAddedColumns[6],
    kAddedColumns[7],
    kAddedColumns[8],
    kReadColumns[0],
    kReadColumns[1],
    kReadColumns[2],
}};

// The columns a run adds: with house or without it.
using Added = std::span<const AddedColumn>;
Added AddedColumns(bool houses) {
  return houses ? Added(kAddedColumns) : Added(kAddedColumnsWithoutHouse);
}

// The part of `address` a match did not read, without the spaces around.
std::string RestOf(std::string_view address, const MatchResult& r) {
  std::string_view rest = address.substr(std::min(r.restAt, address.size()));
  auto space = [](std::string_view s, bool front) {
    const std::string_view ideographic = "\u3000";
    if (s.empty()) return std::size_t{0};
    if (front ? s.front() == ' ' : s.back() == ' ') return std::size_t{1};
    if (front ? s.starts_with(ideographic) : s.ends_with(ideographic)) {
      return ideographic.size();
    }
    return std::size_t{0};
  };
  for (std::size_t n; (n = space(rest, true)) != 0;) rest.remove_prefix(n);
  for (std::size_t n; (n = space(rest, false)) != 0;) rest.remove_suffix(n);
  return std::string(rest);
}

// The added values of one result, into `values` (their strings reused).
void AddedValues(const MatchResult& r, std::string_view rest, Added kAdded,
                 std::vector<std::string>& values) {
  values.resize(kAdded.size());
  auto v = values.begin();
  auto degrees = [](const std::optional<double>& value, std::string& to) {
    to.clear();
    if (!value) return;
    std::array<char, 32> text{};
    const int n = std::snprintf(text.data(), text.size(), "%.6f", *value);
    to.append(text.data(), static_cast<std::size_t>(n));
  };
  degrees(r.lat, *v++);
  degrees(r.lon, *v++);
  (v++)->assign(1, static_cast<char>('0' + static_cast<int>(r.level)));
  (v++)->assign(r.pref);
  (v++)->assign(r.city);
  (v++)->assign(r.town);
  (v++)->assign(r.block);
  (v++)->assign(r.townCode);
  if (r.candidates > 0) {
    *v++ = std::to_string(r.candidates);
  } else {
    (v++)->clear();
  }
  if (kAdded.size() == kAddedColumns.size()) (v++)->assign(r.house);
  if (r.level >= Level::Prefecture) {
    *v++ = AddressOf(r);
  } else {
    (v++)->clear();
  }
  (v++)->assign(rest);
  (v++)->assign(r.oldCity);
}

std::string InEncoding(const std::string& utf8, TextEncoding encoding) {
  return encoding == TextEncoding::Utf8 ? utf8 : EncodeCp932Lossy(utf8);
}

std::string AsUtf8(std::string_view bytes, TextEncoding encoding) {
  std::string utf8;
  AppendAsUtf8Replacing(bytes, encoding, utf8);
  return utf8;
}

std::string_view EncodingName(const CsvFile& csv) {
  return csv.encoding == TextEncoding::Utf8 ? "UTF-8" : "Shift_JIS";
}

std::string ColumnList(const CsvFile& csv) {
  std::string list;
  for (const auto& field : csv.header.fields) {
    if (!list.empty()) list += "、";
    list += AsUtf8(field, csv.encoding);
  }
  return list;
}

std::size_t ColumnNamed(const CsvFile& csv, const std::string& given) {
  const auto& names = csv.header.fields;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string name = AsUtf8(names[i], csv.encoding);
    if (given.empty() ? (name.find("住所") != std::string::npos ||
                         name.find("所在地") != std::string::npos)
                      : name == given) {
      return i;
    }
  }
  return names.size();
}

// The columns whose texts, joined in this order, are a row's address.
std::vector<std::size_t> AddressColumnsOf(const CsvFile& csv,
                                          const std::vector<std::string>& given,
                                          const std::string& inputName) {
  std::vector<std::size_t> columns;
  for (const std::string& name :
       given.empty() ? std::vector<std::string>{""} : given) {
    const std::size_t column = ColumnNamed(csv, name);
    if (column < csv.header.fields.size()) {
      columns.push_back(column);
      continue;
    }
    // A header that did not decode names no column anyone can find.
    if (csv.firstBadLine == csv.header.line && csv.badLines > 0) {
      throw ConvertError(msg::HeaderUndecodable(inputName, EncodingName(csv)),
                         inputName, csv.header.line);
    }
    if (name.empty()) {
      throw ConvertError(msg::AddressColumnMissing(inputName, ColumnList(csv)),
                         inputName);
    }
    throw ConvertError(
        msg::AddressColumnNotFound(inputName, name, ColumnList(csv)),
        inputName);
  }
  return columns;
}

// A row's address: its address columns' texts, apart by a space where
// there are several (a house number after a town that ends in a number
// stays a number of its own).
std::string AddressOf(const CsvRecord& record,
                      const std::vector<std::size_t>& columns,
                      TextEncoding encoding) {
  std::string address;
  for (const std::size_t column : columns) {
    if (column >= record.fields.size() || record.fields[column].empty()) {
      continue;
    }
    if (!address.empty()) address += ' ';
    AppendAsUtf8Replacing(record.fields[column], encoding, address);
  }
  return address;
}

// The latitude's and the longitude's columns: those named, or the first
// pair of the names lists use for them.
std::pair<std::size_t, std::size_t> PointColumnsOf(
    const CsvFile& csv, const std::string& lat, const std::string& lon,
    const std::string& inputName) {
  auto named = [&](const std::string& wanted) {
    const std::string lower = AsciiLowercase(wanted);
    for (std::size_t i = 0; i < csv.header.fields.size(); ++i) {
      if (AsciiLowercase(AsUtf8(csv.header.fields[i], csv.encoding)) == lower) {
        return i;
      }
    }
    return csv.header.fields.size();
  };
  const std::size_t none = csv.header.fields.size();
  if (!lat.empty() || !lon.empty()) {
    const std::size_t la = named(lat);
    const std::size_t lo = named(lon);
    if (la == none || lo == none) {
      throw ConvertError(
          msg::PointColumnsNotFound(inputName, la == none ? lat : lon,
                                    ColumnList(csv)),
          inputName);
    }
    return {la, lo};
  }
  for (const auto& [la, lo] : PointColumnNames()) {
    const std::size_t a = named(std::string(la));
    const std::size_t b = named(std::string(lo));
    if (a != none && b != none) return {a, b};
  }
  throw ConvertError(msg::PointColumnsMissing(inputName, ColumnList(csv)),
                     inputName);
}

// What is wrong with a row's point, for the warnings: counted, with the
// first line of each.
struct PointProblems {
  std::array<std::int64_t, 4> count{};
  std::array<std::int64_t, 4> first{};
  enum Kind { Empty, NotNumber, Swapped, OutsideJapan };
  void add(Kind kind, std::int64_t line) {
    if (count[kind]++ == 0) first[kind] = line;
  }
};

// A point of latitude `y` and longitude `x` where it is one in Japan and
// its seas, with a margin: the rest of the globe (and (0, 0)) has no
// place of the references; else nothing, the problem counted.
std::optional<Point2> PointInJapan(double y, double x, std::int64_t line,
                                   PointProblems& problems) {
  if (!(y >= 20 && y <= 46.5 && x >= 122 && x <= 154.5)) {
    problems.add(PointProblems::OutsideJapan, line);
    return std::nullopt;
  }
  return Point2{x, y};
}

// In a plane rectangular zone (`zone`, 0 for latitude and longitude) the
// first text is the point's X (north), the second its Y (east).
std::optional<Point2> PointOfRow(std::string_view latText,
                                 std::string_view lonText, std::int64_t line,
                                 int zone, PointProblems& problems) {
  auto trim = [](std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '"')) {
      t.remove_prefix(1);
    }
    while (!t.empty() && (t.back() == ' ' || t.back() == '"')) {
      t.remove_suffix(1);
    }
    return t;
  };
  latText = trim(latText);
  lonText = trim(lonText);
  if (latText.empty() || lonText.empty()) {
    problems.add(PointProblems::Empty, line);
    return std::nullopt;
  }
  const auto lat = ParseNumber(latText);
  const auto lon = ParseNumber(lonText);
  if (!lat || !lon) {
    problems.add(PointProblems::NotNumber, line);
    return std::nullopt;
  }
  auto y = static_cast<double>(*lat);
  auto x = static_cast<double>(*lon);
  if (zone != 0) {
    // A zone reaches a few hundred kilometres from its origin.
    constexpr double kFarthest = 2'000'000;
    if (!(std::abs(y) < kFarthest && std::abs(x) < kFarthest)) {
      problems.add(PointProblems::OutsideJapan, line);
      return std::nullopt;
    }
    const LatLon p = PlaneToLatLon(zone, y, x);
    y = p.lat;
    x = p.lon;
  } else if (std::abs(y) > 90 && std::abs(x) <= 90) {
    problems.add(PointProblems::Swapped, line);
    return std::nullopt;
  }
  return PointInJapan(y, x, line, problems);
}

std::string Metres(const std::optional<double>& metres) {
  if (!metres) return {};
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.1f", *metres);
  return text.data();
}

// A new staged file, empty, written through one large buffer.
class StagedFile {
 public:
  StagedFile(StagedOutput& output, std::string_view ext)
      : name_(output.stage(ext)), shown_(output.displayName(name_)) {
    int err = 0;
    File created = File::Open(name_, File::Access::Create, err);
    if (err == 0) err = created.close();
    if (err != 0) throw IoError::fromSystemError(err, shown_);
  }
  const std::string& name() const { return name_; }
  const std::string& shown() const { return shown_; }

 private:
  std::string name_;
  std::string shown_;
};

// The input's column names as the output's header gives them: one named
// like an added column ("lat") takes "_1", or the next number that makes
// it unique, in every format, so that the added column keeps the name
// that scripts and joins read. The others stay as they are.
std::vector<std::string> InputColumnNames(const CsvFile& csv, Added kAdded,
                                          std::string& renamed) {
  std::vector<std::string> taken;
  for (const auto& column : kAdded) taken.emplace_back(column.name);
  for (const auto& field : csv.header.fields) {
    taken.push_back(AsciiLowercase(field));
  }
  std::vector<std::string> names;
  for (const auto& field : csv.header.fields) {
    const std::string lower = AsciiLowercase(field);
    const bool clashes =
        std::any_of(kAdded.begin(), kAdded.end(),
                    [&](const AddedColumn& c) { return c.name == lower; });
    if (!clashes) {
      names.push_back(field);
      continue;
    }
    std::string candidate;
    for (int n = 1;; ++n) {
      candidate = field + "_" + std::to_string(n);
      if (std::find(taken.begin(), taken.end(), AsciiLowercase(candidate)) ==
          taken.end()) {
        break;
      }
    }
    taken.push_back(AsciiLowercase(candidate));
    if (!renamed.empty()) renamed += "、";
    renamed += AsUtf8(field, csv.encoding) + " (→ " +
               AsUtf8(candidate, csv.encoding) + ")";
    names.push_back(std::move(candidate));
  }
  return names;
}

// What a first reading tells of the list's rows: how many, those with
// fewer or more fields than the header, and the widest text of each of
// the header's columns (a shapefile's table is fixed-width).
struct ListTally {
  explicit ListTally(std::size_t columns)
      : width(columns), widths(columns, 1) {}
  void add(const CsvRecord& record) {
    ++rows;
    const std::size_t fields = record.fields.size();
    // An empty line is a record of one empty field: short, like any other.
    if (fields < width && shorter++ == 0) firstShorter = record.line;
    if (fields > width && longer++ == 0) firstLonger = record.line;
    for (std::size_t i = 0; i < width && i < fields; ++i) {
      widths[i] = std::max(widths[i], static_cast<int>(std::min<std::size_t>(
                                          record.fields[i].size(), 254)));
    }
  }
  std::size_t width;
  std::int64_t rows = 0;
  std::int64_t shorter = 0;
  std::int64_t firstShorter = 0;
  std::int64_t longer = 0;
  std::int64_t firstLonger = 0;
  std::vector<int> widths;
};

// Where each row of the list goes, in the list's order: its record, its
// number in the list (from 0), the added values (UTF-8) and the point that
// stands for it in a layer.
class RowWriter {
 public:
  virtual ~RowWriter() = default;
  virtual void add(const CsvRecord& record, std::int64_t row,
                   const std::vector<std::string>& values,
                   const std::optional<Point2>& point) = 0;
  virtual void close() = 0;
};

// Each record as the header is wide: what it lacks as empty fields, and
// what it has beyond after the added columns.
class CsvRows final : public RowWriter {
 public:
  CsvRows(StagedOutput& output, const CsvFile& csv, Added added,
          const std::vector<std::string>& columns)
      : csv_(csv),
        staged_(output, ".csv"),
        file_(staged_.name(), staged_.shown(), 0),
        width_(csv.header.fields.size()) {
    if (csv.bom) write("\xEF\xBB\xBF");
    if (!csv.workbook &&
        std::equal(columns.begin(), columns.end(), csv.header.fields.begin(),
                   csv.header.fields.end())) {
      line_.assign(csv.header.raw);
    } else {
      for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) line_ += ',';
        line_ += CsvField(columns[i]);
      }
    }
    for (const auto& column : added) {
      line_ += ',';
      line_ += column.name;
    }
    line_ += csv.lineBreak;
    write(line_);
  }

  void add(const CsvRecord& record, std::int64_t /*row*/,
           const std::vector<std::string>& values,
           const std::optional<Point2>& /*point*/) override {
    const std::vector<std::string>& fields = record.fields;
    if (!csv_.workbook && fields.size() <= width_) {
      line_.assign(record.raw);
      line_.append(width_ - fields.size(), ',');
    } else {
      line_.clear();
      for (std::size_t i = 0; i < width_; ++i) {
        if (i > 0) line_ += ',';
        if (i < fields.size()) AppendCsvField(fields[i], line_);
      }
    }
    for (const auto& value : values) {
      line_ += ',';
      if (csv_.encoding == TextEncoding::Utf8) {
        AppendCsvField(value, line_);
      } else {
        AppendCsvField(EncodeCp932Lossy(value), line_);
      }
    }
    for (std::size_t i = width_; i < fields.size(); ++i) {
      line_ += ',';
      AppendCsvField(fields[i], line_);
    }
    line_ += csv_.lineBreak;
    write(line_);
  }

  void close() override { file_.close(); }

 private:
  void write(std::string_view bytes) {
    std::memcpy(file_.append(bytes.size()), bytes.data(), bytes.size());
  }
  const CsvFile& csv_;
  StagedFile staged_;
  OutputFile file_;
  std::size_t width_;
  std::string line_;
};

// The input's number formats, then "@" (a text, kept as typed).
std::vector<NumberFormat> WithTextFormat(std::vector<NumberFormat> formats) {
  formats.push_back(NumberFormat{49, {}});
  return formats;
}

// A workbook of one sheet: the input's cells as they were (a CSV file's
// as texts), then the added columns, the codes as texts and the degrees,
// the level and the number of candidates as numbers; the header frozen.
// The sheet is written whole at the end (a sheet holds at most Excel's
// 1,048,576 rows).
class WorkbookRows final : public RowWriter {
 public:
  WorkbookRows(StagedOutput& output, const CsvFile& csv, Added added,
               const std::vector<std::string>& columns, std::string sheetName)
      : output_(output),
        csv_(csv),
        added_(added),
        sheetName_(std::move(sheetName)),
        textFormat_(static_cast<std::uint16_t>(csv.numberFormats.size())),
        sheet_(WithTextFormat(csv.numberFormats)),
        width_(csv.header.fields.size()) {
    for (const auto& name : columns) {
      values_.push_back(AsUtf8(name, csv.encoding));
    }
    for (const auto& column : added) values_.emplace_back(column.name);
    cells_.assign(values_.size(), Cell{});
    addRow();
  }

  void add(const CsvRecord& record, std::int64_t /*row*/,
           const std::vector<std::string>& extra,
           const std::optional<Point2>& /*point*/) override {
    values_.clear();
    cells_.clear();
    auto input = [&](std::size_t i) {
      values_.push_back(i < record.fields.size()
                            ? AsUtf8(record.fields[i], csv_.encoding)
                            : std::string());
      cells_.push_back(i < record.cells.size() ? record.cells[i] : Cell{});
    };
    for (std::size_t i = 0; i < width_; ++i) input(i);
    for (std::size_t i = 0; i < extra.size(); ++i) {
      const std::string_view name = added_[i].name;
      Cell cell;
      if (name == "lat" || name == "lon" || name == "level" ||
          name == "cands" || name == "dist_m") {
        cell.kind = CellKind::Number;
      } else if (name == "code" || name == "block" || name == "house") {
        cell.format = textFormat_;
      }
      values_.push_back(extra[i]);
      cells_.push_back(std::move(cell));
    }
    for (std::size_t i = width_; i < record.fields.size(); ++i) input(i);
    addRow();
  }

  void close() override {
    const std::string bytes = sheet_.finish(sheetName_);
    const StagedFile staged(output_, ".xlsx");
    OutputFile file(staged.name(), staged.shown(), 0);
    std::memcpy(file.append(bytes.size()), bytes.data(), bytes.size());
    file.close();
  }

 private:
  void addRow() {
    texts_.assign(values_.begin(), values_.end());
    sheet_.addRow(cells_, texts_);
  }
  StagedOutput& output_;
  const CsvFile& csv_;
  Added added_;
  std::string sheetName_;
  std::uint16_t textFormat_;
  SheetWriter sheet_;
  std::size_t width_;
  std::vector<Cell> cells_;
  std::vector<std::string> values_;
  std::vector<std::string_view> texts_;
};

// Field names that are the input's, unique without regard to case (as
// SQLite and dBASE compare them) and none of `taken`.
std::vector<std::string> UniqueNames(std::vector<std::string> names,
                                     std::vector<std::string> taken,
                                     std::size_t maxBytes,
                                     TextEncoding encoding) {
  for (auto& t : taken) t = AsciiLowercase(t);
  for (auto& name : names) {
    if (name.empty()) name = "field";
    std::string base(FitToWidth(name, maxBytes, encoding));
    std::string candidate = base;
    for (int n = 1; std::find(taken.begin(), taken.end(),
                              AsciiLowercase(candidate)) != taken.end();
         ++n) {
      std::string suffix(1, '_');
      suffix.append(std::to_string(n));
      candidate.assign(FitToWidth(base, maxBytes - suffix.size(), encoding));
      candidate.append(suffix);
    }
    taken.push_back(AsciiLowercase(candidate));
    name = candidate;
  }
  return names;
}

// A point layer of the list, through the format `format` the output's
// name picked: the input's columns, then the added ones. A format that
// holds rows without a point (a GeoPackage) keeps every row, numbered as
// the list is; one that does not (a shapefile) holds the placed rows, and
// lists the others in its error list. A shapefile's table keeps the
// input's encoding; a GeoPackage's texts are UTF-8.
class LayerRows final : public RowWriter {
 public:
  LayerRows(StagedOutput& output, const LayerFormat& format, const CsvFile& csv,
            const ListTally& tally, Added added, int epsg,
            const std::string& table, std::string source, MatchSummary& summary)
      : output_(output),
        format_(format),
        csv_(csv),
        encoding_(format.utf8Texts ? TextEncoding::Utf8 : csv.encoding),
        source_(std::move(source)),
        summary_(summary),
        system_(LayerSystem::Fixed(epsg)),
        errors_(output, false),  // the layer is replaced whole
        entry_(EncodeCp932Lossy(msg::kUnplacedEntry)) {
    const bool utf8 = format.utf8Texts;
    std::vector<std::string> inputNames;
    std::vector<std::string> titles;
    for (const auto& field : csv.header.fields) {
      titles.push_back(AsUtf8(field, csv.encoding));
      inputNames.push_back(utf8 ? titles.back() : field);
    }
    std::vector<std::string> taken(format.reservedNames.begin(),
                                   format.reservedNames.end());
    taken.emplace_back(kRecordNumber.name);
    for (const auto& column : added) taken.emplace_back(column.name);
    const std::vector<std::string> names =
        UniqueNames(inputNames, taken, format.nameBytes, encoding_);
    // Each field's name for a reader (a GeoPackage's schema, unique in a
    // table): the input's own, or where that is empty or another's, the
    // field's.
    // (The fields view these texts: the vector never grows past its first
    // allocation.)
    shown_.reserve(1 + added.size() + names.size());
    shown_.emplace_back(kRecordNumber.header);
    for (const auto& column : added) shown_.emplace_back(column.title);
    auto isTaken = [this](const std::string& title) {
      return std::find(shown_.begin(), shown_.end(), title) != shown_.end();
    };
    plan_.name = table;
    plan_.sources = source_;
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::string title = titles[i];
      const std::string named = AsUtf8(names[i], encoding_);
      if (title.empty() || isTaken(title)) title = named;
      for (int n = 1; isTaken(title); ++n) {
        title = named + " (" + std::to_string(n) + ")";
      }
      shown_.push_back(title);
      plan_.fields.push_back(
          FieldSpec{names[i], tally.widths[i], shown_.back()});
    }
    for (const auto& column : added) {
      plan_.fields.push_back(FieldSpec{column.name,
                                       csv.encoding == TextEncoding::Utf8
                                           ? column.width * 3 / 2
                                           : column.width,
                                       column.title,
                                       {},
                                       column.meaning});
    }
    spec_.tables = std::span(&plan_, 1);
    spec_.encoding = encoding_;
    spec_.ownTables = {table};
    // A shapefile holds the placed rows: at most the list's.
    spec_.expectedRecords = tally.rows;
    // (The writer keeps the layer's description and its system: they live
    // as long as it does.)
    writer_ = format.create(output, spec_, system_, LayerLimits{});
  }

  void add(const CsvRecord& record, std::int64_t row,
           const std::vector<std::string>& extra,
           const std::optional<Point2>& point) override {
    if (!point && !format_.rowsWithoutPoint) {
      errors_.add(record.line, entry_);
      ++summary_.unplaced;
      return;
    }
    values_.clear();
    const bool utf8 = format_.utf8Texts;
    const auto& fields = record.fields;
    for (std::size_t i = 0; i < csv_.header.fields.size(); ++i) {
      if (i >= fields.size()) {
        values_.emplace_back();
      } else {
        values_.push_back(utf8 ? AsUtf8(fields[i], csv_.encoding) : fields[i]);
      }
    }
    for (const auto& value : extra) {
      values_.push_back(InEncoding(value, encoding_));
    }
    texts_.assign(values_.begin(), values_.end());
    // A row of the list keeps its number where every row is kept.
    const std::int64_t number = format_.rowsWithoutPoint ? row + 1 : ++written_;
    writer_->writeRow(0, point, number, texts_,
                      RowOrigin{encoding_, source_, record.line});
  }

  void close() override {
    writer_->close({});
    errors_.close();
    if (summary_.unplaced > 0) summary_.errorList = errors_.name();
    // An earlier list names rows of an earlier layer.
    if (!errors_.added()) output_.discard(".err");
  }

 private:
  StagedOutput& output_;
  const LayerFormat& format_;
  const CsvFile& csv_;
  TextEncoding encoding_;
  std::string source_;
  MatchSummary& summary_;
  std::vector<std::string> shown_;
  TablePlan plan_;
  LayerSpec spec_;
  LayerSystem system_;
  std::unique_ptr<LayerWriter> writer_;
  ErrorList errors_;
  std::string entry_;
  std::vector<std::string> values_;
  std::vector<std::string_view> texts_;
  std::int64_t written_ = 0;
};

// Records with fewer or more fields than the header, told once each.
void WarnOfRowWidths(const ListTally& tally, bool keepsExtra,
                     MatchSummary& summary) {
  if (tally.shorter > 0) {
    summary.warnings.push_back(
        msg::RowsShort(tally.shorter, tally.firstShorter));
  }
  if (tally.longer > 0) {
    summary.warnings.push_back(
        msg::RowsLong(tally.longer, tally.firstLonger, keepsExtra));
  }
}

// The list's records a batch at a time, in order: a CSV file's read a
// stretch at a time (the header passed over, blank lines at the end left
// out), or those of a list read whole (a workbook's sheet, a point
// layer's table).
class RecordBatches {
 public:
  static constexpr std::size_t kBatch = 4096;
  RecordBatches(const CsvFile& csv, std::int64_t rows, const std::string* file)
      : csv_(csv), left_(rows) {
    if (file != nullptr) reader_.emplace(*file);
  }

  std::span<const CsvRecord> next() {
    if (!reader_) {
      const std::size_t n = std::min(kBatch, csv_.records.size() - at_);
      const std::span<const CsvRecord> batch(csv_.records.data() + at_, n);
      at_ += n;
      return batch;
    }
    while (left_ > 0) {
      std::span<const CsvRecord> batch = reader_->next();
      if (batch.empty()) break;
      if (!headerPassed_) {
        headerPassed_ = true;
        batch = batch.subspan(1);
      }
      if (static_cast<std::int64_t>(batch.size()) > left_) {
        batch = batch.first(static_cast<std::size_t>(left_));
      }
      left_ -= static_cast<std::int64_t>(batch.size());
      if (!batch.empty()) return batch;
    }
    return {};
  }

 private:
  const CsvFile& csv_;
  std::int64_t left_;
  std::size_t at_ = 0;
  std::optional<CsvReader> reader_;
  bool headerPassed_ = false;
};

// The processors this process may run on.
std::size_t UsableProcessors() {
#ifdef _WIN32
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0) {
    return static_cast<std::size_t>(std::popcount(process));
  }
#else
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<std::size_t>(CPU_COUNT(&set));
  }
#endif
  return std::max(1U, std::thread::hardware_concurrency());
}

// Runs `work(i, thread)` for every i below n, in chunks, on `helpers`
// threads of their own while this one does `alongside`, then on this one
// too (as thread 0); returns when every i is done. An exception of any
// thread is thrown here once all have ended, the caller's first.
void WorkAlongside(std::size_t n, std::size_t helpers,
                   const std::function<void(std::size_t, std::size_t)>& work,
                   const std::function<void()>& alongside) {
  constexpr std::size_t kChunk = 64;
  std::atomic<std::size_t> next{0};
  std::vector<std::exception_ptr> failed(helpers + 1);
  auto take = [&](std::size_t thread) {
    try {
      for (;;) {
        const std::size_t begin = next.fetch_add(kChunk);
        if (begin >= n) return;
        for (std::size_t i = begin; i < std::min(n, begin + kChunk); ++i) {
          work(i, thread);
        }
      }
    } catch (...) {
      failed[thread] = std::current_exception();
      next = n;  // the others stop at their next chunk
    }
  };
  std::vector<std::thread> threads;
  // Below a few chunks a thread costs more than it saves.
  if (n >= 4 * kChunk) {
    for (std::size_t t = 1; t <= helpers; ++t) {
      try {
        threads.emplace_back(take, t);
      } catch (const std::system_error&) {
        break;  // no thread to be had: the others do its share
      }
    }
  }
  std::exception_ptr own;
  try {
    alongside();
  } catch (...) {
    own = std::current_exception();
    next = n;
  }
  take(0);
  for (auto& thread : threads) thread.join();
  if (own) std::rethrow_exception(own);
  for (const auto& e : failed) {
    if (e) std::rethrow_exception(e);
  }
}

}  // namespace

bool IsPointInputEpsg(int epsg) {
  return epsg == 0 || epsg == 4612 || epsg == 6668 || epsg == 4326 ||
         PlaneZoneOfEpsg(epsg).has_value();
}

std::span<const std::pair<std::string_view, std::string_view>>
PointColumnNames() {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7>
      kPairs = {{{"lat", "lon"},
                 {"緯度", "経度"},
                 {"latitude", "longitude"},
                 {"lat", "lng"},
                 {"y", "x"},
                 {"fy", "fx"},
                 {"ido", "keido"}}};
  return kPairs;
}

MatchSummary MatchAddresses(const std::string& inputName,
                            const std::string& givenOutputName,
                            const MatchOptions& options) {
  if (const auto problem = OutputNameProblem(givenOutputName)) {
    throw ConvertError(*problem, givenOutputName);
  }
  if (inputName.empty()) throw ConvertError(varnolt::msg::InputNameEmpty());
  const std::string outputName = TrimmedOutputName(givenOutputName);
  // The one rule of every program: the name's ending picks the format.
  const NamedFormat named = FormatNamedBy(outputName);
  if (named == NamedFormat::None) {
    throw ConvertError(msg::OutputKindUnknown(outputName), outputName);
  }
  const LayerFormat* format = LayerFormatNamedBy(outputName);
  const std::string extension =
      format != nullptr                ? std::string(format->extension)
      : named == NamedFormat::Workbook ? std::string(".xlsx")
                                       : std::string(".csv");
  if (options.references.empty()) throw ConvertError(msg::NoReference());
  const std::string layerFile = SiblingFileName(outputName, extension);
  // Before anything else, as a conversion does: no other run writes this
  // output while this one does, and what a dead run into it left is
  // settled, also when this run fails before it writes.
  const OutputGuard guard(outputName, layerFile, SettleEarlierLayerFile);

  // The input first: a list that cannot be read is told before the
  // references, which take longer, are loaded. A CSV file is read once
  // here for what its rows are, and again a stretch at a time as they
  // are matched and written, so that a list of any length takes the
  // same memory; a workbook's sheet and a point layer's table are held.
  std::string bytes;      // a point layer's table, which its records view
  std::string headerRaw;  // a CSV file's header line, which csv's views
  CsvFile csv;
  std::optional<ListTally> tally;
  bool streamed = false;
  // A search from points may read a GeoPackage's layer of points: its
  // fields as a list's, its points in place of two columns.
  std::optional<PointLayerList> layerPoints;
  // Enough of the file to tell its kind, and a CSV file's first bytes.
  const std::string start = ReadHead(inputName, 4096);
  if (options.reverse &&
      (IsDatabaseHead(start) || IsShapefileName(inputName))) {
    layerPoints = IsShapefileName(inputName)
                      ? ReadShapefilePoints(inputName)
                      : ReadPointLayer(inputName, options.sheet);
    bytes = std::move(layerPoints->csv);
    csv = ParseCsv(bytes);
    if (csv.header.fields.empty()) {
      throw ConvertError(msg::InputEmpty(inputName), inputName);
    }
  } else if (ListKindOf(start) != ListKind::Csv) {
    csv = ReadWorkbook(inputName, options.sheet);
    if (csv.header.fields.empty()) {
      throw ConvertError(msg::InputEmpty(inputName), inputName);
    }
    // A CSV file written from it is read by Excel by its BOM.
    csv.bom = true;
  } else {
    if (start.empty()) {
      throw ConvertError(msg::InputEmpty(inputName), inputName);
    }
    if (start.find('\0') != std::string::npos) {
      throw ConvertError(msg::InputNotCsv(inputName), inputName);
    }
    csv = ScanCsv(inputName, headerRaw,
                  [&tally](const CsvRecord& header, const CsvRecord& record) {
                    if (!tally) tally.emplace(header.fields.size());
                    tally->add(record);
                  });
    if (csv.unclosedQuoteLine != 0) {
      throw ConvertError(msg::QuoteNotClosed(inputName, csv.unclosedQuoteLine),
                         inputName, csv.unclosedQuoteLine);
    }
    streamed = true;
  }
  if (!tally) {
    tally.emplace(csv.header.fields.size());
    for (const CsvRecord& record : csv.records) tally->add(record);
  }
  // Excel's sheet holds 1,048,576 rows, the header one of them.
  constexpr std::int64_t kSheetRows = 1'048'576;
  if (named == NamedFormat::Workbook && tally->rows >= kSheetRows) {
    throw ConvertError(msg::TooManyRows(".xlsx", tally->rows, kSheetRows - 1),
                       inputName);
  }
  MatchSummary summary;
  summary.sheet = csv.sheet;
  if (csv.badLines > 0) {
    summary.warnings.push_back(msg::EncodingBroken(
        inputName, EncodingName(csv), csv.firstBadLine, csv.badLines));
  }
  std::vector<std::size_t> addressColumns;
  std::pair<std::size_t, std::size_t> pointColumns;
  if (layerPoints) {
    summary.addressColumn = layerPoints->geometryColumn;
  } else if (options.reverse) {
    pointColumns =
        PointColumnsOf(csv, options.latColumn, options.lonColumn, inputName);
    summary.addressColumn =
        AsUtf8(csv.header.fields[pointColumns.first], csv.encoding) + "+" +
        AsUtf8(csv.header.fields[pointColumns.second], csv.encoding);
  } else {
    addressColumns = AddressColumnsOf(csv, options.addressColumns, inputName);
  }
  for (const std::size_t column : addressColumns) {
    if (!summary.addressColumn.empty()) summary.addressColumn += '+';
    summary.addressColumn += AsUtf8(csv.header.fields[column], csv.encoding);
  }

  Gazetteer gazetteer;
  int epsg = 0;
  std::vector<FileId> inputs;
  if (const auto id = FileIdOf(inputName)) inputs.push_back(*id);
  std::vector<std::string> downloads;
  auto take = [&](const ReferenceLoad& load, const std::string& reference) {
    if (load.geographicEpsg != 0) {
      if (epsg != 0 && epsg != load.geographicEpsg) {
        throw ConvertError(msg::ReferencesDisagree(reference), reference);
      }
      epsg = load.geographicEpsg;
    }
    summary.towns += load.towns;
    summary.blocks += load.blocks;
    summary.houses += load.houses;
  };
  for (const auto& reference : options.references) {
    if (const auto id = FileIdOf(reference)) inputs.push_back(*id);
    if (!IsReferenceLayer(reference)) {
      downloads.push_back(reference);
      continue;
    }
    take(LoadReference(reference, gazetteer, options.stopRequested), reference);
    if (named == NamedFormat::Shapefile) {
      if (const auto id = FileIdOf(SiblingFileName(reference, ".dbf"))) {
        inputs.push_back(*id);
      }
    }
  }
  // The downloads in one reading, so that the registry's points meet their
  // masters wherever each was given.
  if (!downloads.empty()) {
    take(LoadDownloads(downloads, gazetteer, options.stopRequested,
                       summary.warnings),
         downloads.front());
  }
  if (epsg == 0) epsg = GeographicEpsg(Datum::Jgd2000);
  gazetteer.finish();
  if (options.noteRows) {
    gazetteer.forEachTownPoint([&summary](double lat, double lon) {
      summary.townPoints.push_back(
          MapPoint{static_cast<float>(lat), static_cast<float>(lon), 3});
    });
  }

  const Added added = options.reverse
                          ? Added(kReverseColumns)
                          : AddedColumns(gazetteer.houseCount() > 0);
  if (format != nullptr &&
      csv.header.fields.size() + added.size() > format->mostFields) {
    throw ConvertError(
        msg::TooManyColumns(format->extension, csv.header.fields.size(),
                            added.size(), format->mostFields),
        inputName);
  }
  WarnOfRowWidths(*tally, format == nullptr, summary);
  std::string renamed;
  const std::vector<std::string> columns =
      InputColumnNames(csv, added, renamed);
  if (!renamed.empty())
    summary.warnings.push_back(msg::ColumnsRenamed(renamed));
  StagedOutput output(outputName, inputs, guard);
  std::unique_ptr<RowWriter> writer;
  if (named == NamedFormat::Workbook) {
    writer = std::make_unique<WorkbookRows>(
        output, csv, added, columns,
        csv.workbook
            ? csv.sheet
            : DisplayFileName(FileNamePart(SiblingFileName(inputName, ""))));
  } else if (format == nullptr) {
    writer = std::make_unique<CsvRows>(output, csv, added, columns);
  } else {
    writer = std::make_unique<LayerRows>(
        output, *format, csv, *tally, added, epsg,
        format->tableName(DisplayFileName(SiblingFileName(outputName, ""))),
        FileNameForDisplay(FileNamePart(inputName)), summary);
  }

  // Each row's result, computed on every core a batch at a time; then
  // counted and written in the list's order on this thread.
  struct RowResult {
    std::string address;  // as read (UTF-8)
    MatchResult match;
    ReverseResult found;
    std::optional<Point2> point;  // the row's in a layer
    std::vector<std::string> values;
  };
  std::optional<ReverseIndex> index;
  if (options.reverse) index.emplace(gazetteer);
  const int zone = PlaneZoneOfEpsg(options.inputEpsg).value_or(0);
  auto field = [&csv](const CsvRecord& record, std::size_t i) {
    return i < record.fields.size() ? AsUtf8(record.fields[i], csv.encoding)
                                    : std::string();
  };
  auto matchRow = [&](const CsvRecord& record, RowResult& out) {
    out.address = AddressOf(record, addressColumns, csv.encoding);
    out.match = MatchResult{};
    std::string rest;
    if (!out.address.empty()) {
      out.match = gazetteer.match(out.address);
      rest = RestOf(out.address, out.match);
    }
    AddedValues(out.match, rest, added, out.values);
    out.point.reset();
    if (out.match.lat && out.match.lon) {
      out.point = Point2{*out.match.lon, *out.match.lat};
    }
  };
  auto reverseRow = [&](const CsvRecord& record, std::size_t row,
                        RowResult& out, PointProblems& problems) {
    out.point.reset();
    if (layerPoints) {
      const auto& p = row < layerPoints->points.size()
                          ? layerPoints->points[row]
                          : std::optional<PointLayerList::Degrees>();
      if (p) {
        out.point = PointInJapan(p->lat, p->lon, record.line, problems);
      } else {
        problems.add(PointProblems::Empty, record.line);
      }
    } else {
      out.point = PointOfRow(field(record, pointColumns.first),
                             field(record, pointColumns.second), record.line,
                             zone, problems);
    }
    out.found = out.point
                    ? index->find(out.point->y, out.point->x, options.maxMetres)
                    : ReverseResult{};
    const MatchResult& p = out.found.place;
    out.values.resize(kReverseColumns.size());
    auto v = out.values.begin();
    (v++)->assign(p.pref);
    (v++)->assign(p.city);
    (v++)->assign(p.town);
    (v++)->assign(p.block);
    (v++)->assign(p.house);
    (v++)->assign(p.townCode);
    (v++)->assign(1, static_cast<char>('0' + static_cast<int>(p.level)));
    (v++)->assign(out.found.address);
    *v++ = Metres(out.found.metres);
    v->assign(out.found.nearTown);
  };
  // A placed point for the window's map, which shows the spread of a
  // long list by an even share of its points, in bounded memory.
  std::size_t placedSeen = 0;
  std::size_t placedStride = 1;
  auto place = [&](const MapPoint& point) {
    if (placedSeen++ % placedStride != 0) return;
    std::vector<MapPoint>& placed = summary.placed;
    placed.push_back(point);
    if (placed.size() < std::max<std::size_t>(2, options.mostMapPoints)) {
      return;
    }
    for (std::size_t i = 0; 2 * i < placed.size(); ++i)
      placed[i] = placed[2 * i];
    placed.resize((placed.size() + 1) / 2);
    placedStride *= 2;
  };
  // What the window shows and the summary counts of one row.
  auto note = [&](const CsvRecord& record, const RowResult& out) {
    const MatchResult& result = options.reverse ? out.found.place : out.match;
    ++summary.byLevel[static_cast<std::size_t>(result.level)];
    if (!options.reverse && result.candidates > 0 &&
        result.level <= Level::City) {
      ++summary.undecided[static_cast<std::size_t>(result.level)];
    }
    if (!options.noteRows) return;
    if (options.reverse) {
      if (result.level != Level::None) {
        place(MapPoint{static_cast<float>(out.point->y),
                       static_cast<float>(out.point->x),
                       static_cast<std::uint8_t>(result.level)});
        return;
      }
      if (summary.notPlaced.size() < MatchSummary::kMostNoted) {
        std::string point = field(record, pointColumns.first) + ", " +
                            field(record, pointColumns.second);
        if (!out.found.nearTown.empty()) {
          point += " (" + out.found.nearTown + " まで " +
                   Metres(out.found.nearTownMetres) + " m)";
        }
        summary.notPlaced.push_back(NotedRow{record.line, point, 0, 0});
      }
      ++summary.notPlacedAll;
      return;
    }
    if (result.lat && result.lon) {
      place(MapPoint{static_cast<float>(*result.lat),
                     static_cast<float>(*result.lon),
                     static_cast<std::uint8_t>(result.level)});
    }
    if (static_cast<int>(result.level) <= 2) {
      if (summary.notPlaced.size() < MatchSummary::kMostNoted) {
        summary.notPlaced.push_back(NotedRow{record.line, out.address,
                                             static_cast<int>(result.level),
                                             result.candidates});
      }
      ++summary.notPlacedAll;
    }
  };

  // A batch is matched on every processor while this thread writes the
  // one before (the reader keeps its records until then).
  const std::size_t threads = std::clamp<std::size_t>(UsableProcessors(), 1, 8);
  std::vector<PointProblems> problems(threads);
  std::array<std::vector<RowResult>, 2> results;
  RecordBatches batches(csv, tally->rows, streamed ? &inputName : nullptr);
  std::size_t row = 0;                 // of the batch being matched
  std::span<const CsvRecord> written;  // matched, to be written
  std::size_t writtenFrom = 0;
  const double total =
      static_cast<double>(std::max<std::int64_t>(1, tally->rows));
  for (std::size_t turn = 0;; ++turn) {
    const std::span<const CsvRecord> batch = batches.next();
    if (batch.empty() && written.empty()) break;
    if (options.stopRequested && options.stopRequested()) {
      throw RunStoppedError();
    }
    if (options.progress) {
      options.progress(0.9 * static_cast<double>(writtenFrom) / total,
                       static_cast<std::int64_t>(writtenFrom));
    }
    std::vector<RowResult>& matching = results[turn % 2];
    const std::vector<RowResult>& done = results[(turn + 1) % 2];
    if (matching.size() < batch.size()) matching.resize(batch.size());
    WorkAlongside(
        batch.size(), threads - 1,
        [&](std::size_t i, std::size_t thread) {
          if (options.reverse) {
            reverseRow(batch[i], row + i, matching[i], problems[thread]);
          } else {
            matchRow(batch[i], matching[i]);
          }
        },
        [&] {
          for (std::size_t i = 0; i < written.size(); ++i) {
            note(written[i], done[i]);
            writer->add(written[i], static_cast<std::int64_t>(writtenFrom + i),
                        done[i].values, done[i].point);
          }
        });
    written = batch;
    writtenFrom = row;
    row += batch.size();
  }
  // A list that another program cut while it was read would be written
  // short: it is none.
  if (static_cast<std::int64_t>(row) < tally->rows) {
    throw ConvertError(msg::InputShrank(inputName), inputName);
  }
  summary.rows = static_cast<std::int64_t>(row);
  // The parts' problems, the first of each kind the earliest line.
  PointProblems found;
  for (const PointProblems& part : problems) {
    for (std::size_t kind = 0; kind < found.count.size(); ++kind) {
      if (part.count[kind] == 0) continue;
      if (found.count[kind] == 0 || part.first[kind] < found.first[kind]) {
        found.first[kind] = part.first[kind];
      }
      found.count[kind] += part.count[kind];
    }
  }
  for (int kind = 0; kind < 4; ++kind) {
    if (found.count[kind] > 0) {
      summary.warnings.push_back(
          msg::PointProblem(kind, found.count[kind], found.first[kind]));
    }
  }
  writer->close();
  if (options.progress) options.progress(1.0, summary.rows);
  output.commit(options.stopRequested);
  return summary;
}

}  // namespace varnolt::match
