#include "match_run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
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

std::string Degrees(const std::optional<double>& value) {
  if (!value) return {};
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.6f", *value);
  return text.data();
}

// The added columns of one result (UTF-8).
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

std::vector<std::string> AddedValues(const MatchResult& r,
                                     const std::string& rest, Added kAdded) {
  std::vector<std::string> values = {
      Degrees(r.lat),
      Degrees(r.lon),
      std::to_string(static_cast<int>(r.level)),
      std::string(r.pref),
      std::string(r.city),
      std::string(r.town),
      std::string(r.block),
      std::string(r.townCode),
      r.candidates > 0 ? std::to_string(r.candidates) : std::string()};
  if (kAdded.size() == kAddedColumns.size()) values.emplace_back(r.house);
  values.push_back(r.level >= Level::Prefecture ? AddressOf(r) : std::string());
  values.push_back(rest);
  values.emplace_back(r.oldCity);
  return values;
}

// What a run adds to each row of the list: its columns, each row's values
// (UTF-8), and the point that stands for the row in a layer.
struct Additions {
  Added columns;
  std::function<std::vector<std::string>(std::size_t row)> values;
  std::function<std::optional<Point2>(std::size_t row)> point;
};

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

// A row's point, where its texts are one in Japan; else nothing, the
// problem counted.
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

// Each record as the header is wide: what it lacks as empty fields, and
// what it has beyond after the added columns.
void WriteCsv(StagedOutput& output, const CsvFile& csv,
              const Additions& additions,
              const std::vector<std::string>& columns) {
  const Added kAdded = additions.columns;
  const StagedFile staged(output, ".csv");
  OutputFile file(staged.name(), staged.shown(), 0);
  auto write = [&file](std::string_view bytes) {
    std::memcpy(file.append(bytes.size()), bytes.data(), bytes.size());
  };
  if (csv.bom) write("\xEF\xBB\xBF");
  const std::size_t width = csv.header.fields.size();
  std::string line;
  if (!csv.workbook &&
      std::equal(columns.begin(), columns.end(), csv.header.fields.begin(),
                 csv.header.fields.end())) {
    line.assign(csv.header.raw);
  } else {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) line += ',';
      line += CsvField(columns[i]);
    }
  }
  for (const auto& column : kAdded) {
    line += ',';
    line += column.name;
  }
  line += csv.lineBreak;
  write(line);
  for (std::size_t r = 0; r < csv.records.size(); ++r) {
    const std::vector<std::string>& fields = csv.records[r].fields;
    if (!csv.workbook && fields.size() <= width) {
      line.assign(csv.records[r].raw);
      line.append(width - fields.size(), ',');
    } else {
      line.clear();
      for (std::size_t i = 0; i < width; ++i) {
        if (i > 0) line += ',';
        if (i < fields.size()) line += CsvField(fields[i]);
      }
    }
    for (const auto& value : additions.values(r)) {
      line += ',';
      line += CsvField(InEncoding(value, csv.encoding));
    }
    for (std::size_t i = width; i < fields.size(); ++i) {
      line += ',';
      line += CsvField(fields[i]);
    }
    line += csv.lineBreak;
    write(line);
  }
  file.close();
}

// A workbook of one sheet: the input's cells as they were (a CSV file's
// as texts), then the added columns, the codes as texts and the degrees,
// the level and the number of candidates as numbers; the header frozen.
void WriteWorkbook(StagedOutput& output, const CsvFile& csv,
                   const Additions& additions,
                   const std::vector<std::string>& columns,
                   const std::string& sheetName) {
  const Added kAdded = additions.columns;
  std::vector<NumberFormat> formats = csv.numberFormats;
  const auto textFormat = static_cast<std::uint16_t>(formats.size());
  formats.push_back(NumberFormat{49, {}});  // "@": a text, kept as typed
  SheetWriter sheet(formats);
  const std::size_t width = csv.header.fields.size();
  std::vector<Cell> cells;
  std::vector<std::string> values;
  std::vector<std::string_view> texts;
  auto addRow = [&] {
    texts.assign(values.begin(), values.end());
    sheet.addRow(cells, texts);
  };
  for (const auto& name : columns) {
    values.push_back(AsUtf8(name, csv.encoding));
  }
  for (const auto& column : kAdded) values.emplace_back(column.name);
  cells.assign(values.size(), Cell{});
  addRow();
  for (std::size_t r = 0; r < csv.records.size(); ++r) {
    const CsvRecord& record = csv.records[r];
    values.clear();
    cells.clear();
    auto input = [&](std::size_t i) {
      values.push_back(i < record.fields.size()
                           ? AsUtf8(record.fields[i], csv.encoding)
                           : std::string());
      cells.push_back(i < record.cells.size() ? record.cells[i] : Cell{});
    };
    for (std::size_t i = 0; i < width; ++i) input(i);
    const std::vector<std::string> extra = additions.values(r);
    for (std::size_t i = 0; i < extra.size(); ++i) {
      const std::string_view name = kAdded[i].name;
      Cell cell;
      if (name == "lat" || name == "lon" || name == "level" ||
          name == "cands" || name == "dist_m") {
        cell.kind = CellKind::Number;
      } else if (name == "code" || name == "block" || name == "house") {
        cell.format = textFormat;
      }
      values.push_back(extra[i]);
      cells.push_back(std::move(cell));
    }
    for (std::size_t i = width; i < record.fields.size(); ++i) input(i);
    addRow();
  }
  const std::string bytes = sheet.finish(sheetName);
  const StagedFile staged(output, ".xlsx");
  OutputFile file(staged.name(), staged.shown(), 0);
  std::memcpy(file.append(bytes.size()), bytes.data(), bytes.size());
  file.close();
}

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
void WriteLayer(StagedOutput& output, const LayerFormat& format,
                const CsvFile& csv, const Additions& additions, int epsg,
                const std::string& table, const std::string& source,
                MatchSummary& summary) {
  const Added kAdded = additions.columns;
  const bool utf8 = format.utf8Texts;
  const TextEncoding encoding = utf8 ? TextEncoding::Utf8 : csv.encoding;
  const std::size_t inputColumns = csv.header.fields.size();
  std::vector<std::string> inputNames;
  std::vector<std::string> titles;
  for (const auto& field : csv.header.fields) {
    titles.push_back(AsUtf8(field, csv.encoding));
    inputNames.push_back(utf8 ? titles.back() : field);
  }
  std::vector<std::string> taken(format.reservedNames.begin(),
                                 format.reservedNames.end());
  taken.emplace_back(kRecordNumber.name);
  for (const auto& column : kAdded) taken.emplace_back(column.name);
  const std::vector<std::string> names =
      UniqueNames(inputNames, taken, format.nameBytes, encoding);
  // Each as wide as its longest text (a shapefile's table is fixed-width).
  std::vector<int> widths(inputColumns, 1);
  for (const auto& record : csv.records) {
    for (std::size_t i = 0; i < inputColumns && i < record.fields.size(); ++i) {
      widths[i] = std::max(widths[i], static_cast<int>(std::min<std::size_t>(
                                          record.fields[i].size(), 254)));
    }
  }
  // Each field's name for a reader (a GeoPackage's schema, unique in a
  // table): the input's own, or where that is empty or another's, the
  // field's.
  // (The fields view these texts: the vector never grows past its first
  // allocation.)
  std::vector<std::string> shown;
  shown.reserve(1 + kAdded.size() + names.size());
  shown.emplace_back(kRecordNumber.header);
  for (const auto& column : kAdded) shown.emplace_back(column.title);
  auto isTaken = [&shown](const std::string& title) {
    return std::find(shown.begin(), shown.end(), title) != shown.end();
  };
  TablePlan plan;
  plan.name = table;
  plan.sources = source;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string title = titles[i];
    const std::string named = AsUtf8(names[i], encoding);
    if (title.empty() || isTaken(title)) title = named;
    for (int n = 1; isTaken(title); ++n) {
      title = named + " (" + std::to_string(n) + ")";
    }
    shown.push_back(title);
    plan.fields.push_back(FieldSpec{names[i], widths[i], shown.back()});
  }
  for (const auto& column : kAdded) {
    plan.fields.push_back(FieldSpec{column.name,
                                    csv.encoding == TextEncoding::Utf8
                                        ? column.width * 3 / 2
                                        : column.width,
                                    column.title,
                                    {},
                                    column.meaning});
  }
  LayerSpec spec;
  spec.tables = std::span(&plan, 1);
  spec.encoding = encoding;
  spec.ownTables = {table};
  LayerSystem system = LayerSystem::Fixed(epsg);
  const std::unique_ptr<LayerWriter> writer =
      format.create(output, spec, system, LayerLimits{});
  ErrorList errors(output, false);  // the layer is replaced whole
  const std::string entry = EncodeCp932Lossy(msg::kUnplacedEntry);
  std::vector<std::string> values;
  std::vector<std::string_view> texts;
  std::int64_t written = 0;
  for (std::size_t r = 0; r < csv.records.size(); ++r) {
    const std::optional<Point2> point = additions.point(r);
    const bool placed = point.has_value();
    if (!placed && !format.rowsWithoutPoint) {
      errors.add(csv.records[r].line, entry);
      ++summary.unplaced;
      continue;
    }
    values.clear();
    const auto& fields = csv.records[r].fields;
    for (std::size_t i = 0; i < inputColumns; ++i) {
      if (i >= fields.size()) {
        values.emplace_back();
      } else {
        values.push_back(utf8 ? AsUtf8(fields[i], csv.encoding) : fields[i]);
      }
    }
    for (const auto& value : additions.values(r)) {
      values.push_back(InEncoding(value, encoding));
    }
    texts.assign(values.begin(), values.end());
    // A row of the list keeps its number where every row is kept.
    const std::int64_t number =
        format.rowsWithoutPoint ? static_cast<std::int64_t>(r) + 1 : ++written;
    writer->writeRow(0, point, number, texts,
                     RowOrigin{encoding, source, csv.records[r].line});
  }
  writer->close({});
  errors.close();
  if (summary.unplaced > 0) summary.errorList = errors.name();
  // An earlier list names rows of an earlier layer.
  if (!errors.added()) output.discard(".err");
}

// Records with fewer or more fields than the header, told once each.
void WarnOfRowWidths(const CsvFile& csv, bool keepsExtra,
                     MatchSummary& summary) {
  const std::size_t width = csv.header.fields.size();
  std::int64_t shorter = 0;
  std::int64_t longer = 0;
  std::int64_t firstShorter = 0;
  std::int64_t firstLonger = 0;
  for (const CsvRecord& record : csv.records) {
    // An empty line is a record of one empty field: short, like any other.
    if (record.fields.size() < width && shorter++ == 0) {
      firstShorter = record.line;
    }
    if (record.fields.size() > width && longer++ == 0) {
      firstLonger = record.line;
    }
  }
  if (shorter > 0) {
    summary.warnings.push_back(msg::RowsShort(shorter, firstShorter));
  }
  if (longer > 0) {
    summary.warnings.push_back(msg::RowsLong(longer, firstLonger, keepsExtra));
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
  // references, which take longer, are loaded.
  std::string bytes;  // a CSV file's, which its records point into
  CsvFile csv;
  // A search from points may read a GeoPackage's layer of points: its
  // fields as a list's, its points in place of two columns.
  std::optional<PointLayerList> layerPoints;
  const std::string start = ReadHead(inputName, 16);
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
    bytes = ReadWholeFile(inputName);
    if (bytes.empty()) {
      throw ConvertError(msg::InputEmpty(inputName), inputName);
    }
    const std::string_view head = std::string_view(bytes).substr(
        0, std::min<std::size_t>(bytes.size(), 4096));
    if (head.find('\0') != std::string_view::npos) {
      throw ConvertError(msg::InputNotCsv(inputName), inputName);
    }
    csv = ParseCsv(bytes);
    if (csv.unclosedQuoteLine != 0) {
      throw ConvertError(msg::QuoteNotClosed(inputName, csv.unclosedQuoteLine),
                         inputName, csv.unclosedQuoteLine);
    }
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

  auto report = [&](std::size_t r) {
    if (r % 4096 != 0) return;
    if (options.stopRequested && options.stopRequested()) {
      throw RunStoppedError();
    }
    if (options.progress) {
      options.progress(0.9 * static_cast<double>(r) /
                           static_cast<double>(csv.records.size()),
                       static_cast<std::int64_t>(r));
    }
  };
  std::vector<MatchResult> results;
  std::vector<std::string> rests;  // what each match left unread
  std::vector<ReverseResult> reversed;
  std::vector<std::optional<Point2>> points;
  if (options.reverse) {
    const ReverseIndex index(gazetteer);
    PointProblems problems;
    const int zone = PlaneZoneOfEpsg(options.inputEpsg).value_or(0);
    reversed.resize(csv.records.size());
    points.resize(csv.records.size());
    for (std::size_t r = 0; r < csv.records.size(); ++r) {
      report(r);
      const CsvRecord& record = csv.records[r];
      auto field = [&](std::size_t i) {
        return i < record.fields.size() ? AsUtf8(record.fields[i], csv.encoding)
                                        : std::string();
      };
      if (layerPoints) {
        const auto& p = r < layerPoints->points.size()
                            ? layerPoints->points[r]
                            : std::optional<PointLayerList::Degrees>();
        if (p) {
          points[r] = PointInJapan(p->lat, p->lon, record.line, problems);
        } else {
          problems.add(PointProblems::Empty, record.line);
        }
      } else {
        points[r] =
            PointOfRow(field(pointColumns.first), field(pointColumns.second),
                       record.line, zone, problems);
      }
      if (points[r]) {
        reversed[r] = index.find(points[r]->y, points[r]->x, options.maxMetres);
      }
      const ReverseResult& found = reversed[r];
      if (options.noteRows) {
        if (found.place.level != Level::None) {
          summary.placed.push_back(
              MapPoint{static_cast<float>(points[r]->y),
                       static_cast<float>(points[r]->x),
                       static_cast<std::uint8_t>(found.place.level)});
        } else {
          if (summary.notPlaced.size() < MatchSummary::kMostNoted) {
            std::string point =
                field(pointColumns.first) + ", " + field(pointColumns.second);
            if (!found.nearTown.empty()) {
              point += " (" + found.nearTown + " まで " +
                       Metres(found.nearTownMetres) + " m)";
            }
            summary.notPlaced.push_back(NotedRow{record.line, point, 0, 0});
          }
          ++summary.notPlacedAll;
        }
      }
      ++summary.byLevel[static_cast<std::size_t>(found.place.level)];
    }
    for (int kind = 0; kind < 4; ++kind) {
      if (problems.count[kind] > 0) {
        summary.warnings.push_back(msg::PointProblem(kind, problems.count[kind],
                                                     problems.first[kind]));
      }
    }
  } else {
    results.resize(csv.records.size());
    rests.resize(csv.records.size());
    for (std::size_t r = 0; r < csv.records.size(); ++r) {
      report(r);
      const std::string address =
          AddressOf(csv.records[r], addressColumns, csv.encoding);
      if (!address.empty()) {
        results[r] = gazetteer.match(address);
        rests[r] = RestOf(address, results[r]);
      }
      if (results[r].candidates > 0 && results[r].level <= Level::City) {
        ++summary.undecided[static_cast<std::size_t>(results[r].level)];
      }
      if (options.noteRows) {
        const MatchResult& result = results[r];
        if (result.lat && result.lon) {
          summary.placed.push_back(MapPoint{
              static_cast<float>(*result.lat), static_cast<float>(*result.lon),
              static_cast<std::uint8_t>(result.level)});
        }
        if (static_cast<int>(result.level) <= 2) {
          if (summary.notPlaced.size() < MatchSummary::kMostNoted) {
            summary.notPlaced.push_back(NotedRow{csv.records[r].line, address,
                                                 static_cast<int>(result.level),
                                                 result.candidates});
          }
          ++summary.notPlacedAll;
        }
      }
      ++summary.byLevel[static_cast<std::size_t>(results[r].level)];
    }
  }
  summary.rows = static_cast<std::int64_t>(csv.records.size());

  const Added added = options.reverse
                          ? Added(kReverseColumns)
                          : AddedColumns(gazetteer.houseCount() > 0);
  Additions additions{added, {}, {}};
  if (options.reverse) {
    additions.values = [&reversed](std::size_t r) {
      const ReverseResult& f = reversed[r];
      const MatchResult& p = f.place;
      return std::vector<std::string>{std::string(p.pref),
                                      std::string(p.city),
                                      std::string(p.town),
                                      std::string(p.block),
                                      std::string(p.house),
                                      std::string(p.townCode),
                                      std::to_string(static_cast<int>(p.level)),
                                      f.address,
                                      Metres(f.metres),
                                      f.nearTown};
    };
    // A layer keeps the input's own point.
    additions.point = [&points](std::size_t r) { return points[r]; };
  } else {
    additions.values = [&results, &rests, added](std::size_t r) {
      return AddedValues(results[r], rests[r], added);
    };
    additions.point = [&results](std::size_t r) -> std::optional<Point2> {
      if (!results[r].lat || !results[r].lon) return std::nullopt;
      return Point2{*results[r].lon, *results[r].lat};
    };
  }
  if (format != nullptr &&
      csv.header.fields.size() + added.size() > format->mostFields) {
    throw ConvertError(
        msg::TooManyColumns(format->extension, csv.header.fields.size(),
                            added.size(), format->mostFields),
        inputName);
  }
  WarnOfRowWidths(csv, format == nullptr, summary);
  std::string renamed;
  const std::vector<std::string> columns =
      InputColumnNames(csv, added, renamed);
  if (!renamed.empty())
    summary.warnings.push_back(msg::ColumnsRenamed(renamed));
  StagedOutput output(outputName, inputs, guard);
  if (named == NamedFormat::Workbook) {
    WriteWorkbook(
        output, csv, additions, columns,
        csv.workbook
            ? csv.sheet
            : DisplayFileName(FileNamePart(SiblingFileName(inputName, ""))));
  } else if (format == nullptr) {
    WriteCsv(output, csv, additions, columns);
  } else {
    WriteLayer(
        output, *format, csv, additions, epsg,
        format->tableName(DisplayFileName(SiblingFileName(outputName, ""))),
        FileNameForDisplay(FileNamePart(inputName)), summary);
  }
  if (options.progress) options.progress(1.0, summary.rows);
  output.commit(options.stopRequested);
  return summary;
}

}  // namespace varnolt::match
