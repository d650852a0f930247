#include "reference_layers.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "address_csv.h"
#include "crs/layer_system.h"
#include "datasets/field_names.h"
#include "dbf_table.h"
#include "errors.h"
#include "formats/geopackage/sqlite_support.h"
#include "formats/layer_writer.h"
#include "messages.h"
#include "platform/file_io.h"
#include "platform/sibling_name.h"
#include "projection.h"
#include "read/number_parse.h"
#include "run/run_plan.h"
#include "text/text_encoding.h"

namespace varnolt::match {

namespace {

double Number(std::string_view text) {
  const auto value = ParseNumber(text);
  return value ? static_cast<double>(*value) : 0.0;
}

// A record of either level, or of the Address Base Registry's towns,
// blocks, houses or parcels, its names UTF-8.
struct Columns {
  std::optional<std::size_t> ken, city, ooaza, koaza, gaiku, code, ido, keido;
  // The registry's.
  std::optional<std::size_t> pref, county, ward, oazaCho, chome, lgCode,
      machiaza, blkNum, rsdtNum, rsdtNum2, prcNum1, prcNum2, prcNum3, repLat,
      repLon;

  bool townLevel() const {
    return ken && city && ooaza && code && ido && keido;
  }
  bool blockLevel() const {
    return ken && city && ooaza && gaiku && ido && keido;
  }
  bool registry() const {
    return pref && city && oazaCho && chome && repLat && repLon;
  }
  bool any() const { return townLevel() || blockLevel() || registry(); }
  void set(std::string_view name, std::size_t index) {
    namespace n = field_names;
    const std::array<std::pair<std::string_view, std::optional<std::size_t>*>,
                     23>
        fields = {{{n::kKen, &ken},           {n::kCity, &city},
                   {n::kOoaza, &ooaza},       {n::kKoaza, &koaza},
                   {n::kGaiku, &gaiku},       {n::kOoazaCode, &code},
                   {n::kIdo, &ido},           {n::kKeido, &keido},
                   {n::kPref, &pref},         {n::kCounty, &county},
                   {n::kWard, &ward},         {n::kOazaCho, &oazaCho},
                   {n::kChome, &chome},       {n::kLgCode, &lgCode},
                   {n::kMachiaza, &machiaza}, {n::kBlkNum, &blkNum},
                   {n::kRsdtNum, &rsdtNum},   {n::kRsdtNum2, &rsdtNum2},
                   {n::kPrcNum1, &prcNum1},   {n::kPrcNum2, &prcNum2},
                   {n::kPrcNum3, &prcNum3},   {n::kRepLat, &repLat},
                   {n::kRepLon, &repLon}}};
    for (const auto& [fieldName, field] : fields) {
      if (name == fieldName) *field = index;
    }
  }
  // The fields a match reads.
  std::vector<std::size_t> wanted() const {
    std::vector<std::size_t> fields;
    for (const auto& field :
         {ken,     city,    ooaza,    koaza,  gaiku,   code,
          ido,     keido,   pref,     county, ward,    oazaCho,
          chome,   lgCode,  machiaza, blkNum, rsdtNum, rsdtNum2,
          prcNum1, prcNum2, prcNum3,  repLat, repLon}) {
      if (field) fields.push_back(*field);
    }
    std::sort(fields.begin(), fields.end());
    return fields;
  }
};

// A record of the registry's layers: a town (町字), a block or a house of
// the residence indication, or a parcel, by the fields its table has.
void AddRegistryRecord(const Columns& c, const std::vector<std::string>& v,
                       Gazetteer& gazetteer, ReferenceLoad& load,
                       std::string& lastTown) {
  auto at = [&](const std::optional<std::size_t>& field) -> std::string_view {
    return field ? std::string_view(v[*field]) : std::string_view();
  };
  if (at(c.repLat).empty() || at(c.repLon).empty()) return;
  const double lat = Number(v[*c.repLat]);
  const double lon = Number(v[*c.repLon]);
  // The city as the levels write it: its county and ward with it.
  std::string city(at(c.county));
  city.append(at(c.city)).append(at(c.ward));
  std::string ooaza(at(c.oazaCho));
  ooaza.append(at(c.chome));
  const std::string_view koaza = at(c.koaza);
  if (c.prcNum1) {
    if (at(c.prcNum2).empty()) {
      gazetteer.addBlock(at(c.pref), city, ooaza, koaza, at(c.prcNum1), lat,
                         lon, true);
      ++load.blocks;
    } else {
      gazetteer.addHouse(at(c.pref), city, ooaza, koaza, at(c.prcNum1),
                         at(c.prcNum2), at(c.prcNum3), lat, lon, true);
      ++load.houses;
    }
  } else if (c.rsdtNum) {
    gazetteer.addHouse(at(c.pref), city, ooaza, koaza, at(c.blkNum),
                       at(c.rsdtNum), at(c.rsdtNum2), lat, lon);
    ++load.houses;
  } else if (c.blkNum) {
    gazetteer.addBlock(at(c.pref), city, ooaza, koaza, at(c.blkNum), lat, lon);
    ++load.blocks;
  } else {
    // A town of both values of the residence-indication flag has a row of
    // each, one after the other: one town.
    std::string code(at(c.lgCode));
    code.append(at(c.machiaza));
    if (code == lastTown) return;
    lastTown = code;
    ooaza.append(koaza);
    gazetteer.addTown(at(c.pref), city, ooaza, code, lat, lon, true);
    ++load.towns;
  }
}

void AddRecord(const Columns& c, std::vector<std::string>& v,
               Gazetteer& gazetteer, ReferenceLoad& load,
               std::string& lastTown) {
  if (c.registry()) {
    AddRegistryRecord(c, v, gazetteer, load, lastTown);
    return;
  }
  // A file of the original layout keeps the quotes around its texts.
  for (auto& value : v) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
  }
  const double lat = Number(v[*c.ido]);
  const double lon = Number(v[*c.keido]);
  if (lat < 0.000001 || lon < 0.000001) return;  // no point known
  if (c.gaiku) {
    gazetteer.addBlock(v[*c.ken], v[*c.city], v[*c.ooaza],
                       c.koaza ? v[*c.koaza] : std::string(), v[*c.gaiku], lat,
                       lon);
    ++load.blocks;
  } else {
    gazetteer.addTown(v[*c.ken], v[*c.city], v[*c.ooaza], v[*c.code], lat, lon);
    ++load.towns;
  }
}

// A page the disk failed to read reaches SQLite as one it cannot make
// sense of: what it calls broken is read once more, to tell a failing
// disk (IoError) from a broken file.
void ThrowIfUnreadable(const std::string& name) {
  int err = 0;
  const File file = File::Open(name, File::Access::Read, err);
  if (err != 0) throw IoError::fromSystemError(err, name);
  std::vector<char> chunk(1 << 20);
  for (std::uint64_t at = 0;; at += chunk.size()) {
    std::size_t got = 0;
    if ((err = file.readAt(chunk.data(), chunk.size(), at, got)) != 0) {
      throw IoError::fromSystemError(err, name);
    }
    if (got < chunk.size()) return;
  }
}

// Records between two questions whether to stop.
constexpr std::uint32_t kStopRecords = 1 << 14;

void StopIfRequested(const std::function<bool()>& stopRequested) {
  if (stopRequested && stopRequested()) throw RunStoppedError();
}

void LoadGeoPackage(const std::string& name, Gazetteer& gazetteer,
                    ReferenceLoad& load,
                    const std::function<bool()>& stopRequested) {
  const SqliteConnection db = OpenDatabase(name, SQLITE_OPEN_READONLY, name);
  auto fail = [&](int rc) {
    const int primary = rc & 0xFF;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
      ThrowIfUnreadable(name);
    }
    ThrowSqliteFailure(db.get(), rc, name);
  };
  struct Table {
    std::string name;
    int srs;
  };
  std::vector<Table> tables;
  {
    SqliteStatement list;
    const int rc = PrepareStatement(
        db.get(),
        "SELECT c.table_name, g.srs_id, m.type FROM gpkg_contents c JOIN "
        "gpkg_geometry_columns g ON g.table_name = c.table_name "
        "LEFT JOIN sqlite_master m ON m.name = c.table_name "
        "WHERE c.data_type = 'features' ORDER BY c.table_name",
        list);
    if (rc != SQLITE_OK) {
      // A file the disk fails to read is told as such, not as broken.
      if ((rc & 0xFF) == SQLITE_IOERR) fail(rc);
      throw ConvertError(msg::ReferenceUnreadable(name));
    }
    int step = 0;
    while ((step = sqlite3_step(list.get())) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(list.get(), 0);
      const auto* type = sqlite3_column_text(list.get(), 2);
      const std::string tableName =
          text ? reinterpret_cast<const char*>(text) : "";
      // The converter writes tables: a view may run any query (one that
      // recurses without end), and is not read.
      if (type == nullptr ||
          std::strcmp(reinterpret_cast<const char*>(type), "table") != 0) {
        throw ConvertError(msg::ReferenceIsView(name, tableName), name);
      }
      tables.push_back(Table{tableName, sqlite3_column_int(list.get(), 1)});
    }
    if (step != SQLITE_DONE) fail(step);
  }
  bool found = false;
  for (const auto& table : tables) {
    Columns columns;
    std::vector<std::string> names;
    {
      SqliteStatement info;
      if (const int rc = PrepareStatement(
              db.get(), "PRAGMA table_info(" + Quoted(table.name) + ")",
              info)) {
        fail(rc);
      }
      int step = 0;
      while ((step = sqlite3_step(info.get())) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(info.get(), 1);
        names.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
      }
      // A read that failed half way would leave the table's columns, and
      // so the whole table, out without a word.
      if (step != SQLITE_DONE) fail(step);
    }
    for (std::size_t i = 0; i < names.size(); ++i) columns.set(names[i], i);
    if (!columns.any()) continue;
    found = true;
    load.geographicEpsg = GeographicEpsgOf(table.srs);
    // Only the fields a match reads, in the order of the table's.
    const std::vector<std::size_t> wanted = columns.wanted();
    std::string lastTown;
    std::string select;
    for (const std::size_t i : wanted) {
      select += select.empty() ? "SELECT " : ", ";
      select += Quoted(names[i]);
    }
    SqliteStatement rows;
    if (const int rc = PrepareStatement(
            db.get(), select + " FROM " + Quoted(table.name), rows)) {
      fail(rc);
    }
    std::vector<std::string> values(names.size());
    int step = 0;
    std::uint32_t read = 0;
    while ((step = sqlite3_step(rows.get())) == SQLITE_ROW) {
      if (++read % kStopRecords == 0) StopIfRequested(stopRequested);
      for (std::size_t k = 0; k < wanted.size(); ++k) {
        const auto column = static_cast<int>(k);
        const auto* text = sqlite3_column_text(rows.get(), column);
        const int bytes = sqlite3_column_bytes(rows.get(), column);
        values[wanted[k]].assign(
            text ? reinterpret_cast<const char*>(text) : "",
            static_cast<std::size_t>(bytes));
      }
      AddRecord(columns, values, gazetteer, load, lastTown);
    }
    if (step != SQLITE_DONE) fail(step);
  }
  if (!found) throw ConvertError(msg::ReferenceHasNoLevel(name));
}

// The table of a shapefile: each record that is not deleted, by the
// fields a match reads.
void LoadShapefile(const std::string& name, Gazetteer& gazetteer,
                   ReferenceLoad& load,
                   const std::function<bool()>& stopRequested) {
  const DbfTable table(name, msg::ReferenceUnreadable);
  Columns columns;
  for (std::size_t i = 0; i < table.fields().size(); ++i) {
    columns.set(AsciiLowercase(table.fields()[i].name), i);
  }
  if (!columns.any()) throw ConvertError(msg::ReferenceHasNoLevel(name));
  std::vector<std::string> values;
  std::string lastTown;
  for (std::uint32_t r = 0; r < table.records(); ++r) {
    if ((r + 1) % kStopRecords == 0) StopIfRequested(stopRequested);
    if (table.deleted(r)) continue;
    table.read(r, values);
    AddRecord(columns, values, gazetteer, load, lastTown);
  }
  // The datum, from the .prj the converter writes.
  if (const auto prj = SideFile(name, ".prj")) {
    if (prj->find("JGD_2011") != std::string::npos) load.geographicEpsg = 6668;
    if (prj->find("JGD_2000") != std::string::npos) load.geographicEpsg = 4612;
  }
}

// ---- the downloads, read as the converter reads them ----------------------

// Where the rows of a reading of downloads go: set for the reading's
// thread while it runs (a format's writer is made by a plain function).
struct DownloadTarget {
  Gazetteer& gazetteer;
  ReferenceLoad& load;
};
thread_local DownloadTarget* currentTarget = nullptr;

// A layer writer that writes nothing: each row goes into the gazetteer, by
// the same fields a layer of it would have had.
class GazetteerWriter : public LayerWriter {
 public:
  GazetteerWriter(const LayerSpec& spec, LayerSystem& system,
                  DownloadTarget& target)
      : system_(system), target_(target) {
    for (const TablePlan& table : spec.tables) {
      Table t;
      for (std::size_t i = 0; i < table.fields.size(); ++i) {
        t.columns.set(AsciiLowercase(table.fields[i].name), i);
      }
      t.wanted = t.columns.wanted();
      t.values.resize(table.fields.size());
      tables_.push_back(std::move(t));
    }
  }

  void writePoint(std::size_t table, double /*x*/, double /*y*/,
                  std::int64_t /*number*/, const BlockRow& row,
                  const RowOrigin& origin) override {
    Table& t = tables_[table];
    if (!t.columns.any()) return;
    for (const std::size_t k : t.wanted) {
      t.values[k].clear();
      AppendAsUtf8Replacing(row.columns[k], origin.encoding, t.values[k]);
    }
    AddRecord(t.columns, t.values, target_.gazetteer, target_.load, t.lastTown);
  }

  void writeRow(std::size_t table, const std::optional<Point2>& /*point*/,
                std::int64_t /*number*/,
                std::span<const std::string_view> texts,
                const RowOrigin& origin) override {
    Table& t = tables_[table];
    if (!t.columns.any()) return;
    for (const std::size_t k : t.wanted) {
      t.values[k].clear();
      if (k < texts.size()) {
        AppendAsUtf8Replacing(texts[k], origin.encoding, t.values[k]);
      }
    }
    AddRecord(t.columns, t.values, target_.gazetteer, target_.load, t.lastTown);
  }

  // The run asks whether to stop as it reads.
  int close(const std::function<bool()>& /*stopRequested*/) override {
    for (std::size_t t = 0; t < tables_.size(); ++t) {
      if (tables_[t].columns.any() && target_.load.geographicEpsg == 0) {
        target_.load.geographicEpsg = system_.epsg(t);
      }
    }
    return target_.load.geographicEpsg;
  }

 private:
  struct Table {
    Columns columns;
    std::vector<std::size_t> wanted;
    std::vector<std::string> values;
    std::string lastTown;
  };

  LayerSystem& system_;
  DownloadTarget& target_;
  std::vector<Table> tables_;
};

std::string SameName(const std::string& name) { return name; }
void CheckNothing(const RunPlan& /*plan*/) {}

std::unique_ptr<LayerWriter> CreateGazetteerWriter(
    StagedOutput& /*output*/, const LayerSpec& spec, LayerSystem& system,
    const LayerLimits& /*limits*/) {
  if (currentTarget == nullptr) {
    throw std::logic_error("a reading of downloads without its gazetteer");
  }
  return std::make_unique<GazetteerWriter>(spec, system, *currentTarget);
}

constexpr std::array<std::string_view, 1> kGazetteerFiles = {".err"};

const LayerFormat kGazetteerFormat = {
    ".references",
    kGazetteerFiles,
    "",
    &SameName,
    &CheckNothing,
    nullptr,
    &CreateGazetteerWriter,
    /*systemByTable=*/true,
    /*rowsWithoutPoint=*/false,
    /*utf8Texts=*/false,
    /*mostFields=*/1 << 16,
    /*nameBytes=*/1 << 16,
};

}  // namespace

bool IsReferenceLayer(const std::string& name) {
  return EndsWithAsciiCaseless(name, ".gpkg") ||
         EndsWithAsciiCaseless(name, ".shp") ||
         EndsWithAsciiCaseless(name, ".dbf");
}

ReferenceLoad LoadDownloads(const std::vector<std::string>& names,
                            Gazetteer& gazetteer,
                            const std::function<bool()>& stopRequested,
                            std::vector<std::string>& warnings) {
  ReferenceLoad load;
  // The reading's own files (its lock, its error list, an archive's inner
  // archives) go into a folder of its own, removed as it ends.
  std::string folder;
  if (const int err = MakePrivateFolder(folder)) {
    throw IoError::fromSystemError(err, folder.empty() ? "TMPDIR" : folder);
  }
  struct Removal {
    const std::string& folder;
    ~Removal() { RemovePrivateFolder(folder); }
  } removal{folder};
  DownloadTarget target{gazetteer, load};
  struct Current {
    explicit Current(DownloadTarget* t) { currentTarget = t; }
    ~Current() { currentTarget = nullptr; }
  } current(&target);
  RunOptions options;
  options.stopRequested = stopRequested;
  const RunSummary summary =
      ConvertFiles(names, folder + "references", false, options, RunSettings{},
                   kGazetteerFormat);
  for (const auto& warning : summary.warnings) warnings.push_back(warning);
  if (summary.rejected > 0) {
    warnings.push_back(msg::ReferenceRowsDropped(summary.rejected));
  }
  return load;
}

ReferenceLoad LoadReference(const std::string& name, Gazetteer& gazetteer,
                            const std::function<bool()>& stopRequested) {
  ReferenceLoad load;
  int err = 0;
  const FileKind kind = KindOfFile(name, err);
  if (err != 0) throw IoError::fromSystemError(err, name);
  if (kind != FileKind::Regular) {
    throw ConvertError(msg::ReferenceMissing(name), name);
  }
  if (EndsWithAsciiCaseless(name, ".gpkg")) {
    LoadGeoPackage(name, gazetteer, load, stopRequested);
  } else if (EndsWithAsciiCaseless(name, ".shp") ||
             EndsWithAsciiCaseless(name, ".dbf")) {
    LoadShapefile(name, gazetteer, load, stopRequested);
  } else {
    throw ConvertError(msg::ReferenceKindUnknown(name));
  }
  return load;
}

}  // namespace varnolt::match
