#include "geopackage_layer.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "coordinate_systems.h"
#include "errors.h"
#include "staged_output.h"

namespace varnolt {

namespace {

// "GPKG" as the file's application id, and version 1.2.
constexpr int kApplicationId = 0x47504B47;
constexpr int kUserVersion = 10200;

// GeoPackage binary of a point: the "GP" header with the envelope
// [minx, maxx, miny, maxy] (flags: little-endian, envelope type 1), then
// the point as little-endian WKB.
constexpr std::size_t kBlobBytes = 8 + 32 + 21;

void EncodePointBlob(char* out, int srsId, double x, double y) {
  static_assert(std::endian::native == std::endian::little);
  out[0] = 'G';
  out[1] = 'P';
  out[2] = 0;                // version 1
  out[3] = 0x01 | (1 << 1);  // little-endian, envelope [x, x, y, y]
  const auto srs = static_cast<std::int32_t>(srsId);
  std::memcpy(out + 4, &srs, 4);
  std::memcpy(out + 8, &x, 8);   // min x
  std::memcpy(out + 16, &x, 8);  // max x
  std::memcpy(out + 24, &y, 8);  // min y
  std::memcpy(out + 32, &y, 8);  // max y
  out[40] = 1;                   // WKB little-endian
  const std::uint32_t point = 1;
  std::memcpy(out + 41, &point, 4);
  std::memcpy(out + 45, &x, 8);
  std::memcpy(out + 53, &y, 8);
}

// A name as an SQL identifier: in double quotes, each quote doubled, so
// that no output name can change what a statement does.
std::string Quoted(std::string_view name) {
  std::string q = "\"";
  for (const char c : name) {
    if (c == '"') q += '"';
    q += c;
  }
  q += '"';
  return q;
}

// The point's coordinates in a geometry blob of ours, for the functions
// that the spatial index's statements call.
bool BlobPoint(sqlite3_value* value, double& x, double& y) {
  if (sqlite3_value_type(value) != SQLITE_BLOB ||
      sqlite3_value_bytes(value) != static_cast<int>(kBlobBytes)) {
    return false;
  }
  const auto* p = static_cast<const char*>(sqlite3_value_blob(value));
  std::memcpy(&x, p + 45, 8);
  std::memcpy(&y, p + 53, 8);
  return true;
}

void PointX(sqlite3_context* context, int /*argc*/, sqlite3_value** argv) {
  double x = 0;
  double y = 0;
  if (BlobPoint(argv[0], x, y)) {
    sqlite3_result_double(context, x);
  } else {
    sqlite3_result_null(context);
  }
}

void PointY(sqlite3_context* context, int /*argc*/, sqlite3_value** argv) {
  double x = 0;
  double y = 0;
  if (BlobPoint(argv[0], x, y)) {
    sqlite3_result_double(context, y);
  } else {
    sqlite3_result_null(context);
  }
}

void IsEmpty(sqlite3_context* context, int /*argc*/, sqlite3_value** argv) {
  double x = 0;
  double y = 0;
  sqlite3_result_int(context, BlobPoint(argv[0], x, y) ? 0 : 1);
}

struct FieldDefinition {
  const char* name;
  std::size_t column;  // BlockRow column, 0 for koaza
};

}  // namespace

GeoPackageLayer::GeoPackageLayer(StagedOutput& output,
                                 const std::string& tableName, bool withKoaza,
                                 int srsId)
    : output_(output),
      name_(output.stage(".gpkg")),
      table_(tableName),
      withKoaza_(withKoaza),
      srsId_(srsId) {
  const int rc = sqlite3_open_v2(
      name_.c_str(), &db_,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
      nullptr);
  if (rc != SQLITE_OK) fail(rc);
  // A failed run discards the file: no journal and no syncs while it is
  // written.
  exec("PRAGMA journal_mode = OFF");
  exec("PRAGMA synchronous = OFF");
  exec("PRAGMA locking_mode = EXCLUSIVE");
  exec("PRAGMA cache_size = -16384");
  exec("PRAGMA application_id = " + std::to_string(kApplicationId));
  exec("PRAGMA user_version = " + std::to_string(kUserVersion));
  exec("BEGIN");
  exec(
      "CREATE TABLE gpkg_spatial_ref_sys (srs_name TEXT NOT NULL, "
      "srs_id INTEGER NOT NULL PRIMARY KEY, organization TEXT NOT NULL, "
      "organization_coordsys_id INTEGER NOT NULL, definition TEXT NOT NULL, "
      "description TEXT)");
  exec(
      "INSERT INTO gpkg_spatial_ref_sys VALUES "
      "('Undefined cartesian SRS', -1, 'NONE', -1, 'undefined', "
      "'undefined cartesian coordinate reference system'), "
      "('Undefined geographic SRS', 0, 'NONE', 0, 'undefined', "
      "'undefined geographic coordinate reference system')");
  for (const int epsg : {4326, srsId_}) {
    const SrsDefinition* srs = FindSrsDefinition(epsg);
    if (srs == nullptr) continue;
    sqlite3_stmt* add = nullptr;
    int step =
        sqlite3_prepare_v2(db_,
                           "INSERT OR IGNORE INTO gpkg_spatial_ref_sys VALUES "
                           "(?, ?, 'EPSG', ?, ?, NULL)",
                           -1, &add, nullptr);
    if (step != SQLITE_OK) fail(step);
    sqlite3_bind_text(add, 1, srs->name.data(),
                      static_cast<int>(srs->name.size()), SQLITE_STATIC);
    sqlite3_bind_int(add, 2, epsg);
    sqlite3_bind_int(add, 3, epsg);
    sqlite3_bind_text(add, 4, srs->wkt.data(),
                      static_cast<int>(srs->wkt.size()), SQLITE_STATIC);
    step = sqlite3_step(add);
    sqlite3_finalize(add);
    if (step != SQLITE_DONE) fail(step);
  }
  exec(
      "CREATE TABLE gpkg_contents (table_name TEXT NOT NULL PRIMARY KEY, "
      "data_type TEXT NOT NULL, identifier TEXT UNIQUE, "
      "description TEXT DEFAULT '', last_change DATETIME NOT NULL DEFAULT "
      "(strftime('%Y-%m-%dT%H:%M:%fZ','now')), min_x DOUBLE, min_y DOUBLE, "
      "max_x DOUBLE, max_y DOUBLE, srs_id INTEGER, CONSTRAINT fk_gc_r_srs_id "
      "FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys(srs_id))");
  exec(
      "CREATE TABLE gpkg_geometry_columns (table_name TEXT NOT NULL, "
      "column_name TEXT NOT NULL, geometry_type_name TEXT NOT NULL, "
      "srs_id INTEGER NOT NULL, z TINYINT NOT NULL, m TINYINT NOT NULL, "
      "CONSTRAINT pk_geom_cols PRIMARY KEY (table_name, column_name), "
      "CONSTRAINT uk_gc_table_name UNIQUE (table_name), "
      "CONSTRAINT fk_gc_tn FOREIGN KEY (table_name) REFERENCES "
      "gpkg_contents(table_name), CONSTRAINT fk_gc_srs FOREIGN KEY (srs_id) "
      "REFERENCES gpkg_spatial_ref_sys (srs_id))");
  exec(
      "CREATE TABLE gpkg_extensions (table_name TEXT, column_name TEXT, "
      "extension_name TEXT NOT NULL, definition TEXT NOT NULL, "
      "scope TEXT NOT NULL, CONSTRAINT ge_tce UNIQUE (table_name, "
      "column_name, extension_name))");

  const std::string t = Quoted(table_);
  std::string columns =
      "\"fid\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, \"geom\" POINT, "
      "\"no\" MEDIUMINT";
  std::string names = "\"geom\", \"no\"";
  std::string values = "?, ?";
  for (const auto& f : kTextFields) {
    columns += ", " + Quoted(f.name) + " TEXT";
    names += ", " + Quoted(f.name);
    values += ", ?";
  }
  if (withKoaza_) {
    columns += ", \"koaza\" TEXT";
    names += ", \"koaza\"";
    values += ", ?";
  }
  exec("CREATE TABLE " + t + " (" + columns + ")");

  sqlite3_stmt* add = nullptr;
  int step = sqlite3_prepare_v2(
      db_,
      "INSERT INTO gpkg_contents (table_name, data_type, identifier, "
      "description, srs_id) VALUES (?, 'features', ?, '', ?)",
      -1, &add, nullptr);
  if (step != SQLITE_OK) fail(step);
  sqlite3_bind_text(add, 1, table_.c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_text(add, 2, table_.c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_int(add, 3, srsId_);
  step = sqlite3_step(add);
  sqlite3_finalize(add);
  if (step != SQLITE_DONE) fail(step);
  step = sqlite3_prepare_v2(
      db_,
      "INSERT INTO gpkg_geometry_columns VALUES (?, 'geom', 'POINT', ?, 0, 0)",
      -1, &add, nullptr);
  if (step != SQLITE_OK) fail(step);
  sqlite3_bind_text(add, 1, table_.c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_int(add, 2, srsId_);
  step = sqlite3_step(add);
  sqlite3_finalize(add);
  if (step != SQLITE_DONE) fail(step);

  const std::string sql =
      "INSERT INTO " + t + " (" + names + ") VALUES (" + values + ")";
  step = sqlite3_prepare_v2(db_, sql.c_str(), -1, &insert_, nullptr);
  if (step != SQLITE_OK) fail(step);
}

GeoPackageLayer::~GeoPackageLayer() {
  sqlite3_finalize(insert_);
  sqlite3_close_v2(db_);  // a file not closed by close() is discarded
}

void GeoPackageLayer::exec(const std::string& sql) {
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) fail(rc);
}

void GeoPackageLayer::fail(int rc) {
  const std::string file = output_.displayName(name_);
  const int primary = rc & 0xFF;
  if (primary == SQLITE_FULL) throw IoError(101, 0, file);
  if (db_ != nullptr &&
      (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN)) {
    if (const int err = sqlite3_system_errno(db_)) {
      throw IoError::fromSystemError(err, file);
    }
  }
  const char* message =
      db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
  throw ConvertError(std::string("GeoPackage: ") + message, file);
}

void GeoPackageLayer::bindText(int column, std::string_view text,
                               std::size_t slot, TextEncoding encoding,
                               const char* field, const std::string& file,
                               std::int64_t line) {
  std::string& out = texts_[slot];
  out.clear();
  if (encoding == TextEncoding::ShiftJis) {
    if (!AppendCp932AsUtf8(text, out)) {
      throw TextEncodingError(field, DecodeForDisplay(text, encoding),
                              "Shift_JIS (コードページ 932)", file, line);
    }
  } else {
    if (!IsValidUtf8(text)) {
      throw TextEncodingError(field, DecodeForDisplay(text, encoding), "UTF-8",
                              file, line);
    }
    out.assign(text);
  }
  sqlite3_bind_text(insert_, column, out.data(), static_cast<int>(out.size()),
                    SQLITE_STATIC);
}

void GeoPackageLayer::writePoint(double x, double y, std::int64_t number,
                                 const BlockRow& row, TextEncoding encoding,
                                 const std::string& file, std::int64_t line) {
  std::array<char, kBlobBytes> blob{};
  EncodePointBlob(blob.data(), srsId_, x, y);
  sqlite3_bind_blob(insert_, 1, blob.data(), static_cast<int>(blob.size()),
                    SQLITE_STATIC);
  sqlite3_bind_int64(insert_, 2, number);
  int column = 3;
  std::size_t slot = 0;
  for (const auto& f : kTextFields) {
    bindText(column++, row.column(f.column), slot++, encoding, f.name, file,
             line);
  }
  if (withKoaza_) {
    bindText(column, row.koaza, slot, encoding, "koaza", file, line);
  }
  const int rc = sqlite3_step(insert_);
  sqlite3_reset(insert_);
  if (rc != SQLITE_DONE) fail(rc);

  if (!any_) {
    minX_ = maxX_ = x;
    minY_ = maxY_ = y;
    any_ = true;
  } else {
    minX_ = std::min(minX_, x);
    maxX_ = std::max(maxX_, x);
    minY_ = std::min(minY_, y);
    maxY_ = std::max(maxY_, y);
  }
}

void GeoPackageLayer::close() {
  sqlite3_finalize(insert_);
  insert_ = nullptr;
  const std::string t = Quoted(table_);

  if (any_) {
    sqlite3_stmt* extent = nullptr;
    int step = sqlite3_prepare_v2(
        db_,
        "UPDATE gpkg_contents SET min_x = ?, min_y = ?, max_x = ?, max_y = ? "
        "WHERE table_name = ?",
        -1, &extent, nullptr);
    if (step != SQLITE_OK) fail(step);
    sqlite3_bind_double(extent, 1, minX_);
    sqlite3_bind_double(extent, 2, minY_);
    sqlite3_bind_double(extent, 3, maxX_);
    sqlite3_bind_double(extent, 4, maxY_);
    sqlite3_bind_text(extent, 5, table_.c_str(), -1, SQLITE_STATIC);
    step = sqlite3_step(extent);
    sqlite3_finalize(extent);
    if (step != SQLITE_DONE) fail(step);
  }

  // The spatial index, as GDAL makes it: filled once the rows are in, then
  // kept up to date by the triggers of the extension for whoever edits the
  // layer later. Those call ST_* functions that readers of GeoPackages
  // provide; this connection has its own for the filling.
  using Function = void (*)(sqlite3_context*, int, sqlite3_value**);
  const std::array<std::pair<const char*, Function>, 5> functions{{
      {"ST_MinX", PointX},
      {"ST_MaxX", PointX},
      {"ST_MinY", PointY},
      {"ST_MaxY", PointY},
      {"ST_IsEmpty", IsEmpty},
  }};
  for (const auto& [name, function] : functions) {
    sqlite3_create_function(db_, name, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                            nullptr, function, nullptr, nullptr);
  }
  const std::string rtreeName = "rtree_" + table_ + "_geom";
  const std::string r = Quoted(rtreeName);
  exec("CREATE VIRTUAL TABLE " + r +
       " USING rtree(id, minx, maxx, miny, maxy)");
  exec("INSERT INTO " + r +
       " SELECT fid, ST_MinX(geom), ST_MaxX(geom), ST_MinY(geom), "
       "ST_MaxY(geom) FROM " +
       t + " WHERE geom NOT NULL AND NOT ST_IsEmpty(geom)");
  auto trigger = [&](const std::string& suffix, const std::string& body) {
    exec("CREATE TRIGGER " + Quoted(rtreeName + "_" + suffix) + " " + body);
  };
  const std::string insertRow =
      "INSERT OR REPLACE INTO " + r +
      " VALUES (NEW.fid, ST_MinX(NEW.geom), ST_MaxX(NEW.geom), "
      "ST_MinY(NEW.geom), ST_MaxY(NEW.geom)); ";
  trigger("insert", "AFTER INSERT ON " + t +
                        " WHEN (new.geom NOT NULL AND NOT ST_IsEmpty(NEW.geom))"
                        " BEGIN " +
                        insertRow + "END");
  trigger("update1", "AFTER UPDATE OF geom ON " + t +
                         " WHEN OLD.fid = NEW.fid AND (NEW.geom NOTNULL AND "
                         "NOT ST_IsEmpty(NEW.geom)) BEGIN " +
                         insertRow + "END");
  trigger("update2", "AFTER UPDATE OF geom ON " + t +
                         " WHEN OLD.fid = NEW.fid AND (NEW.geom ISNULL OR "
                         "ST_IsEmpty(NEW.geom)) BEGIN DELETE FROM " +
                         r + " WHERE id = OLD.fid; END");
  trigger("update3", "AFTER UPDATE ON " + t +
                         " WHEN OLD.fid != NEW.fid AND (NEW.geom NOTNULL AND "
                         "NOT ST_IsEmpty(NEW.geom)) BEGIN DELETE FROM " +
                         r + " WHERE id = OLD.fid; " + insertRow + "END");
  trigger("update4", "AFTER UPDATE ON " + t +
                         " WHEN OLD.fid != NEW.fid AND (NEW.geom ISNULL OR "
                         "ST_IsEmpty(NEW.geom)) BEGIN DELETE FROM " +
                         r + " WHERE id IN (OLD.fid, NEW.fid); END");
  trigger("delete", "AFTER DELETE ON " + t +
                        " WHEN old.geom NOT NULL BEGIN DELETE FROM " + r +
                        " WHERE id = OLD.fid; END");
  sqlite3_stmt* ext = nullptr;
  int step = sqlite3_prepare_v2(
      db_,
      "INSERT INTO gpkg_extensions VALUES (?, 'geom', 'gpkg_rtree_index', "
      "'http://www.geopackage.org/spec120/#extension_rtree', 'write-only')",
      -1, &ext, nullptr);
  if (step != SQLITE_OK) fail(step);
  sqlite3_bind_text(ext, 1, table_.c_str(), -1, SQLITE_STATIC);
  step = sqlite3_step(ext);
  sqlite3_finalize(ext);
  if (step != SQLITE_DONE) fail(step);

  exec("COMMIT");
  const int rc = sqlite3_close(db_);
  db_ = nullptr;
  if (rc != SQLITE_OK) fail(rc);
}

}  // namespace varnolt
