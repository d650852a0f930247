#include "match_run.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "address_csv.h"
#include "commit/output_file.h"
#include "commit/staged_output.h"
#include "errors.h"
#include "file_names.h"
#include "formats/error_list.h"
#include "formats/geopackage/geopackage_earlier.h"
#include "formats/geopackage/geopackage_schema.h"
#include "formats/geopackage/gpkg_point_blob.h"
#include "formats/geopackage/sqlite_support.h"
#include "formats/layer_writer.h"
#include "formats/shapefile/point_layer.h"
#include "gazetteer.h"
#include "match_messages.h"
#include "messages.h"
#include "platform/file_io.h"
#include "platform/sibling_name.h"
#include "projection.h"
#include "reference_layers.h"
#include "schema/data_set.h"
#include "schema/row.h"
#include "text/text_encoding.h"

namespace varnolt::match {

namespace {

enum class OutputKind { Csv, GeoPackage, Shapefile };

// The columns added after the input's, under names that scripts and QGIS
// joins rely on.
struct AddedColumn {
  std::string_view name;
  int width;  // in a shapefile's table
  std::string_view title;
  std::string_view meaning;
};

// The last, house, only when the references hold houses: a list matched
// against the two levels keeps the columns it always had.
constexpr std::array<AddedColumn, 10> kAddedColumns = {{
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
    {"house", 12, "住居番号",
     "一致した住居番号 (2-3 は住居番号 2、住居番号2 の 3) か地番の枝番"},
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
  return houses ? Added(kAddedColumns)
                : Added(kAddedColumns).first(kAddedColumns.size() - 1);
}

std::vector<std::string> AddedValues(const MatchResult& r, Added kAdded) {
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
  if (kAdded.size() > values.size()) values.emplace_back(r.house);
  return values;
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

std::size_t AddressColumnOf(const CsvFile& csv, const std::string& given,
                            const std::string& inputName) {
  const auto& names = csv.header.fields;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string name = AsUtf8(names[i], csv.encoding);
    if (given.empty() ? (name.find("住所") != std::string::npos ||
                         name.find("所在地") != std::string::npos)
                      : name == given) {
      return i;
    }
  }
  // A header that did not decode names no column anyone can find.
  if (csv.firstBadLine == csv.header.line && csv.badLines > 0) {
    throw ConvertError(msg::HeaderUndecodable(inputName, EncodingName(csv)),
                       inputName, csv.header.line);
  }
  if (given.empty()) {
    throw ConvertError(msg::AddressColumnMissing(inputName, ColumnList(csv)),
                       inputName);
  }
  throw ConvertError(
      msg::AddressColumnNotFound(inputName, given, ColumnList(csv)), inputName);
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
              const std::vector<MatchResult>& results, Added kAdded,
              const std::vector<std::string>& columns) {
  const StagedFile staged(output, ".csv");
  OutputFile file(staged.name(), staged.shown(), 0);
  auto write = [&file](std::string_view bytes) {
    std::memcpy(file.append(bytes.size()), bytes.data(), bytes.size());
  };
  if (csv.bom) write("\xEF\xBB\xBF");
  const std::size_t width = csv.header.fields.size();
  std::string line;
  if (std::equal(columns.begin(), columns.end(), csv.header.fields.begin(),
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
    if (fields.size() <= width) {
      line.assign(csv.records[r].raw);
      line.append(width - fields.size(), ',');
    } else {
      line.clear();
      for (std::size_t i = 0; i < width; ++i) {
        if (i > 0) line += ',';
        line += CsvField(fields[i]);
      }
    }
    for (const auto& value : AddedValues(results[r], kAdded)) {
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

// SQLite's limit of columns in a table, less the feature table's own
// (fid, geom, no).
constexpr std::size_t kGeoPackageColumns = 2000 - 3;

void WriteGeoPackage(StagedOutput& output, const CsvFile& csv,
                     const std::vector<MatchResult>& results, Added kAdded,
                     int srsId, const std::string& table,
                     const std::string& source) {
  const StagedFile staged(output, ".gpkg");
  const std::string& name = staged.name();
  const std::string& shown = staged.shown();
  SqliteConnection db = OpenDatabase(
      name, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
      shown);
  struct Context {
    sqlite3* db;
    const std::string* shown;
  } context{db.get(), &shown};
  const SqlSession sql(
      db.get(),
      [](void* c, int rc) {
        const auto* ctx = static_cast<Context*>(c);
        ThrowSqliteFailure(ctx->db, rc, *ctx->shown);
      },
      &context);
  sql.exec("PRAGMA journal_mode = OFF");
  sql.exec("PRAGMA synchronous = OFF");
  sql.exec("PRAGMA locking_mode = EXCLUSIVE");
  CreateGeoPackageTables(sql, srsId);

  std::vector<std::string> inputNames;
  for (const auto& field : csv.header.fields) {
    inputNames.push_back(AsUtf8(field, csv.encoding));
  }
  std::vector<std::string> taken = {"fid", "geom", "no"};
  for (const auto& column : kAdded) taken.emplace_back(column.name);
  const std::vector<std::string> names =
      UniqueNames(inputNames, taken, 1000, TextEncoding::Utf8);
  // Each field's name for a reader (the schema's, unique in a table): the
  // input's own, or where that is empty or another's, the field's.
  std::vector<std::string> titles = {std::string(kRecordNumber.header)};
  for (const auto& column : kAdded) titles.emplace_back(column.title);
  auto isTaken = [&titles](const std::string& title) {
    return std::find(titles.begin(), titles.end(), title) != titles.end();
  };
  std::vector<FieldSpec> fields;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string title = inputNames[i];
    if (title.empty() || isTaken(title)) title = names[i];
    for (int n = 1; isTaken(title); ++n) {
      title = names[i] + " (" + std::to_string(n) + ")";
    }
    titles.push_back(title);
    fields.push_back(FieldSpec{names[i], 0, titles.back()});
  }
  for (const auto& column : kAdded) {
    fields.push_back(
        FieldSpec{column.name, 0, column.title, {}, column.meaning});
  }
  const RowInsert insert =
      CreateFeatureTable(sql, table, fields, table, source, srsId);
  CreateSpatialIndex(sql, table);

  // The schema's statements may have begun the transaction already.
  if (sqlite3_get_autocommit(db.get())) sql.exec("BEGIN");
  const SqliteStatement row = sql.prepare(insert.into + insert.values);
  const SqliteStatement index =
      sql.prepare("INSERT INTO " + Quoted(SpatialIndexName(table)) +
                  " (id, minx, maxx, miny, maxy) VALUES (?, ?, ?, ?, ?)");
  std::array<char, kPointBlobBytes> blob{};
  double minX = 0;
  double minY = 0;
  double maxX = 0;
  double maxY = 0;
  bool any = false;
  std::vector<std::string> texts;
  for (std::size_t r = 0; r < csv.records.size(); ++r) {
    const MatchResult& result = results[r];
    sqlite3_reset(row.get());
    const bool placed = result.lat && result.lon;
    if (placed) {
      EncodePointBlob(blob.data(), srsId, *result.lon, *result.lat);
      sqlite3_bind_blob(row.get(), 1, blob.data(), blob.size(), SQLITE_STATIC);
    } else {
      sqlite3_bind_null(row.get(), 1);
    }
    const auto number = static_cast<sqlite3_int64>(r) + 1;
    sqlite3_bind_int64(row.get(), 2, number);
    texts.clear();
    const auto& values = csv.records[r].fields;
    for (std::size_t i = 0; i < names.size(); ++i) {
      texts.push_back(i < values.size() ? AsUtf8(values[i], csv.encoding)
                                        : std::string());
    }
    for (auto& value : AddedValues(result, kAdded))
      texts.push_back(std::move(value));
    for (std::size_t i = 0; i < texts.size(); ++i) {
      sqlite3_bind_text(row.get(), static_cast<int>(i) + 3, texts[i].data(),
                        static_cast<int>(texts[i].size()), SQLITE_STATIC);
    }
    if (const int rc = sqlite3_step(row.get()); rc != SQLITE_DONE) {
      sql.fail(rc);
    }
    if (!placed) continue;
    const double x = *result.lon;
    const double y = *result.lat;
    sqlite3_reset(index.get());
    sqlite3_bind_int64(index.get(), 1, sqlite3_last_insert_rowid(db.get()));
    sqlite3_bind_double(index.get(), 2, x);
    sqlite3_bind_double(index.get(), 3, x);
    sqlite3_bind_double(index.get(), 4, y);
    sqlite3_bind_double(index.get(), 5, y);
    if (const int rc = sqlite3_step(index.get()); rc != SQLITE_DONE) {
      sql.fail(rc);
    }
    minX = any ? std::min(minX, x) : x;
    maxX = any ? std::max(maxX, x) : x;
    minY = any ? std::min(minY, y) : y;
    maxY = any ? std::max(maxY, y) : y;
    any = true;
  }
  if (any) SetExtent(sql, table, minX, minY, maxX, maxY);
  CompleteSpatialIndex(sql, table);
  sql.exec("COMMIT");
}

// A shapefile holds only the rows that were placed; the others are named
// in the error list. Its table holds every column of the input and the
// added ones, each as wide as its longest text.
void WriteShapefile(StagedOutput& output, const CsvFile& csv,
                    const std::vector<MatchResult>& results, Added kAdded,
                    int epsg, MatchSummary& summary) {
  const std::size_t inputColumns = csv.header.fields.size();
  if (inputColumns + kAdded.size() > kMaxFields) {
    throw ConvertError("シェープファイルに書ける列は " +
                           std::to_string(kMaxFields) + " 列までです (入力の " +
                           std::to_string(inputColumns) + " 列と追加の " +
                           std::to_string(kAdded.size()) +
                           " 列)。出力を .gpkg か .csv にしてください。",
                       output.finalName(".shp"));
  }
  std::vector<std::string> inputNames(csv.header.fields.begin(),
                                      csv.header.fields.end());
  std::vector<std::string> taken = {"no"};
  for (const auto& column : kAdded) taken.emplace_back(column.name);
  const std::vector<std::string> names =
      UniqueNames(inputNames, taken, 10, csv.encoding);
  std::vector<int> widths(inputColumns, 1);
  for (const auto& record : csv.records) {
    for (std::size_t i = 0; i < inputColumns && i < record.fields.size(); ++i) {
      widths[i] = std::max(widths[i], static_cast<int>(std::min<std::size_t>(
                                          record.fields[i].size(), 254)));
    }
  }
  std::vector<std::string> titles;
  titles.reserve(inputNames.size());
  for (const auto& name : inputNames) {
    titles.push_back(AsUtf8(name, csv.encoding));
  }
  std::vector<FieldSpec> fields;
  for (std::size_t i = 0; i < inputColumns; ++i) {
    fields.push_back(FieldSpec{names[i], widths[i], titles[i]});
  }
  for (const auto& column : kAdded) {
    fields.push_back(FieldSpec{column.name,
                               csv.encoding == TextEncoding::Utf8
                                   ? column.width * 3 / 2
                                   : column.width,
                               column.title});
  }
  LayerOptions options;
  options.encoding = csv.encoding;
  options.fields = fields;
  PointLayer layer(output, options);
  // The layer is replaced whole, and its list with it.
  ErrorList errors(output, false);
  const std::string entry = EncodeCp932Lossy(msg::kUnplacedEntry);
  BlockRow row;
  std::vector<std::string> values;
  int written = 0;
  for (std::size_t r = 0; r < csv.records.size(); ++r) {
    const MatchResult& result = results[r];
    if (!result.lat || !result.lon) {
      errors.add(csv.records[r].line, entry);
      ++summary.unplaced;
      continue;
    }
    values.assign(csv.records[r].fields.begin(), csv.records[r].fields.end());
    values.resize(inputColumns);
    for (const auto& value : AddedValues(result, kAdded)) {
      values.push_back(InEncoding(value, csv.encoding));
    }
    for (std::size_t i = 0; i < values.size(); ++i) row.columns[i] = values[i];
    layer.writePoint(*result.lon, *result.lat, written++, row);
  }
  layer.close();
  errors.close();
  if (summary.unplaced > 0) summary.errorList = errors.name();
  // An earlier list names rows of an earlier layer.
  if (!errors.added()) output.discard(".err");
  output.writeSmallFile(".cpg",
                        csv.encoding == TextEncoding::Utf8 ? "UTF-8" : "932");
  if (const auto prj = PrjText(epsg)) {
    output.writeSmallFile(".prj", *prj);
  } else {
    output.discard(".prj");
  }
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

MatchSummary MatchAddresses(const std::string& inputName,
                            const std::string& givenOutputName,
                            const MatchOptions& options) {
  if (const auto problem = OutputNameProblem(givenOutputName)) {
    throw ConvertError(*problem, givenOutputName);
  }
  if (inputName.empty()) throw ConvertError(varnolt::msg::InputNameEmpty());
  const std::string outputName = TrimmedOutputName(givenOutputName);
  OutputKind kind = OutputKind::Csv;
  std::string extension = ".csv";
  if (EndsWithAsciiCaseless(outputName, ".gpkg")) {
    kind = OutputKind::GeoPackage;
    extension = ".gpkg";
  } else if (EndsWithAsciiCaseless(outputName, ".shp")) {
    kind = OutputKind::Shapefile;
    extension = ".shp";
  } else if (!EndsWithAsciiCaseless(outputName, ".csv")) {
    throw ConvertError(msg::OutputKindUnknown(outputName), outputName);
  }
  if (options.references.empty()) throw ConvertError(msg::NoReference());
  const std::string layerFile = SiblingFileName(outputName, extension);
  // Before anything else, as a conversion does: no other run writes this
  // output while this one does, and what a dead run into it left is
  // settled, also when this run fails before it writes.
  const OutputGuard guard(outputName, layerFile, SettleEarlierLayerFile);

  // The input first: a list that cannot be read is told before the
  // references, which take longer, are loaded.
  const std::string bytes = ReadWholeFile(inputName);
  if (bytes.empty()) throw ConvertError(msg::InputEmpty(inputName), inputName);
  const std::string_view head = std::string_view(bytes).substr(
      0, std::min<std::size_t>(bytes.size(), 4096));
  if (head.find('\0') != std::string_view::npos) {
    throw ConvertError(msg::InputNotCsv(inputName), inputName);
  }
  const CsvFile csv = ParseCsv(bytes);
  if (csv.unclosedQuoteLine != 0) {
    throw ConvertError(msg::QuoteNotClosed(inputName, csv.unclosedQuoteLine),
                       inputName, csv.unclosedQuoteLine);
  }
  MatchSummary summary;
  if (csv.badLines > 0) {
    summary.warnings.push_back(msg::EncodingBroken(
        inputName, EncodingName(csv), csv.firstBadLine, csv.badLines));
  }
  const std::size_t column =
      AddressColumnOf(csv, options.addressColumn, inputName);
  summary.addressColumn = AsUtf8(csv.header.fields[column], csv.encoding);

  Gazetteer gazetteer;
  int epsg = 0;
  std::vector<FileId> inputs;
  if (const auto id = FileIdOf(inputName)) inputs.push_back(*id);
  for (const auto& reference : options.references) {
    const ReferenceLoad load =
        LoadReference(reference, gazetteer, options.stopRequested);
    if (load.geographicEpsg != 0) {
      if (epsg != 0 && epsg != load.geographicEpsg) {
        throw ConvertError(msg::ReferencesDisagree(reference), reference);
      }
      epsg = load.geographicEpsg;
    }
    summary.towns += load.towns;
    summary.blocks += load.blocks;
    summary.houses += load.houses;
    if (const auto id = FileIdOf(reference)) inputs.push_back(*id);
    if (kind == OutputKind::Shapefile) {
      if (const auto id = FileIdOf(SiblingFileName(reference, ".dbf"))) {
        inputs.push_back(*id);
      }
    }
  }
  if (epsg == 0) epsg = GeographicEpsg(Datum::Jgd2000);
  gazetteer.finish();

  std::vector<MatchResult> results(csv.records.size());
  for (std::size_t r = 0; r < csv.records.size(); ++r) {
    if (r % 4096 == 0) {
      if (options.stopRequested && options.stopRequested()) {
        throw RunStoppedError();
      }
      if (options.progress) {
        options.progress(0.9 * static_cast<double>(r) /
                             static_cast<double>(csv.records.size()),
                         static_cast<std::int64_t>(r));
      }
    }
    const auto& fields = csv.records[r].fields;
    if (column < fields.size()) {
      results[r] = gazetteer.match(AsUtf8(fields[column], csv.encoding));
    }
    ++summary.byLevel[static_cast<std::size_t>(results[r].level)];
  }
  summary.rows = static_cast<std::int64_t>(csv.records.size());

  const Added added = AddedColumns(gazetteer.houseCount() > 0);
  if (kind == OutputKind::GeoPackage &&
      csv.header.fields.size() + added.size() > kGeoPackageColumns) {
    throw ConvertError(
        msg::TooManyColumnsForGeoPackage(csv.header.fields.size(),
                                         kGeoPackageColumns - added.size()),
        inputName);
  }
  WarnOfRowWidths(csv, kind == OutputKind::Csv, summary);
  std::string renamed;
  const std::vector<std::string> columns =
      InputColumnNames(csv, added, renamed);
  if (!renamed.empty())
    summary.warnings.push_back(msg::ColumnsRenamed(renamed));
  StagedOutput output(outputName, inputs, guard);
  switch (kind) {
    case OutputKind::Csv:
      WriteCsv(output, csv, results, added, columns);
      break;
    case OutputKind::GeoPackage: {
      const std::string table =
          GeoPackageTableName(DisplayFileName(SiblingFileName(outputName, "")));
      const std::span<const std::string> own(&table, 1);
      // Told before the file is written, asked again before the commit.
      CheckEarlierGeoPackage(layerFile, own);
      WriteGeoPackage(output, csv, results, added, epsg, table,
                      FileNameForDisplay(FileNamePart(inputName)));
      ReleaseEarlierGeoPackage(output, own);
      break;
    }
    case OutputKind::Shapefile:
      WriteShapefile(output, csv, results, added, epsg, summary);
      break;
  }
  if (options.progress) options.progress(1.0, summary.rows);
  output.commit(options.stopRequested);
  return summary;
}

}  // namespace varnolt::match
