/*
 * Writes the SQL frame of a GeoPackage: its metadata tables, a feature table per call, and the
 * R-tree index with its triggers. CreateGeoPackageTables comes first and leaves a transaction
 * open; CreateFeatureTable then adds a table with its metadata rows and hands back the pieces of
 * the INSERT for its points. SetExtent updates the contents row that CreateFeatureTable made.
 * CreateSpatialIndex makes an empty index, and CompleteSpatialIndex adds the triggers, which
 * belong after the points are in. A statement that fails leaves through the session's fail, which
 * throws.
 */
#include "formats/geopackage/geopackage_schema.h"

#include <sqlite3.h>

#include <vector>

#include "crs/coordinate_systems.h"
#include "text/text_encoding.h"

namespace varnolt {

namespace {

// "GPKG" as the file's application id, and version 1.2.
constexpr int kApplicationId = 0x47504B47;
constexpr int kUserVersion = 10200;

// SQLITE_STATIC makes SQLite keep the pointer and take no copy, so the text must live until the
// statement has run. execBound binds and steps within one call, so the callers' strings last long
// enough.
void BindText(sqlite3_stmt* statement, int at, std::string_view text) {
  sqlite3_bind_text(statement, at, text.data(), static_cast<int>(text.size()),
                    SQLITE_STATIC);
}

}  // namespace

std::string GeoPackageTableName(const std::string& baseName) {
  // Only the comparison uses the lowercase copy; the result keeps its case: "GPKG_Stops" becomes
  // "layer_GPKG_Stops". SpatialIndexName's names start with "rtree_", so no layer can take one of
  // them.
  const std::string lower = AsciiLowercase(baseName);
  for (const std::string_view reserved : {"sqlite_", "gpkg_", "rtree_"}) {
    if (lower.starts_with(reserved)) return "layer_" + baseName;
  }
  return baseName;
}

bool IsGeographic(int srsId) {
  if (srsId == 0) return true;
  const SrsDefinition* srs = FindSrsDefinition(srsId);
  // Tests the start of the WKT, since a projected system's text also holds a GEOGCS, nested inside
  // its PROJCS. An id without a definition counts as not geographic.
  return srs != nullptr && srs->wkt.starts_with("GEOGCS");
}

void CreateGeoPackageTables(const SqlSession& sql, int srsId) {
  CreateGeoPackageTables(sql, std::span<const int>(&srsId, 1));
}

void CreateGeoPackageTables(const SqlSession& sql,
                            std::span<const int> srsIds) {
  sql.exec("PRAGMA application_id = " + std::to_string(kApplicationId));
  sql.exec("PRAGMA user_version = " + std::to_string(kUserVersion));
  // The transaction stays open on return: the caller adds its tables and rows to it and must end
  // it. BEGIN fails on a connection that is already inside one.
  sql.exec("BEGIN");
  sql.exec(
      "CREATE TABLE gpkg_spatial_ref_sys (srs_name TEXT NOT NULL, "
      "srs_id INTEGER NOT NULL PRIMARY KEY, organization TEXT NOT NULL, "
      "organization_coordsys_id INTEGER NOT NULL, definition TEXT NOT NULL, "
      "description TEXT)");
  // The standard requires these two rows, and layers with srsId -1 or 0 refer to them.
  sql.exec(
      "INSERT INTO gpkg_spatial_ref_sys VALUES "
      "('Undefined cartesian SRS', -1, 'NONE', -1, 'undefined', "
      "'undefined cartesian coordinate reference system'), "
      "('Undefined geographic SRS', 0, 'NONE', 0, 'undefined', "
      "'undefined geographic coordinate reference system')");
  // The standard requires 4326 as well, so it is listed whatever the layers use.
  std::vector<int> listed = {4326};
  listed.insert(listed.end(), srsIds.begin(), srsIds.end());
  for (const int epsg : listed) {
    const SrsDefinition* srs = FindSrsDefinition(epsg);
    if (srs == nullptr) continue;
    // OR IGNORE lets a system come up twice: srsIds of {4326, 6677} make the list {4326, 4326,
    // 6677}, and the second 4326 meets the primary key and is skipped.
    sql.execBound(
        "INSERT OR IGNORE INTO gpkg_spatial_ref_sys VALUES "
        "(?, ?, 'EPSG', ?, ?, NULL)",
        [&](sqlite3_stmt* add) {
          BindText(add, 1, srs->name);
          sqlite3_bind_int(add, 2, epsg);
          sqlite3_bind_int(add, 3, epsg);
          BindText(add, 4, srs->wkt);
        });
  }
  // CreateFeatureTable leaves last_change to its default, the time of the insert in UTC, and the
  // extent NULL until SetExtent. The identifier is UNIQUE, so two layers of one file need
  // different ones.
  sql.exec(
      "CREATE TABLE gpkg_contents (table_name TEXT NOT NULL PRIMARY KEY, "
      "data_type TEXT NOT NULL, identifier TEXT UNIQUE, "
      "description TEXT DEFAULT '', last_change DATETIME NOT NULL DEFAULT "
      "(strftime('%Y-%m-%dT%H:%M:%fZ','now')), min_x DOUBLE, min_y DOUBLE, "
      "max_x DOUBLE, max_y DOUBLE, srs_id INTEGER, CONSTRAINT fk_gc_r_srs_id "
      "FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys(srs_id))");
  sql.exec(
      "CREATE TABLE gpkg_geometry_columns (table_name TEXT NOT NULL, "
      "column_name TEXT NOT NULL, geometry_type_name TEXT NOT NULL, "
      "srs_id INTEGER NOT NULL, z TINYINT NOT NULL, m TINYINT NOT NULL, "
      "CONSTRAINT pk_geom_cols PRIMARY KEY (table_name, column_name), "
      "CONSTRAINT uk_gc_table_name UNIQUE (table_name), "
      "CONSTRAINT fk_gc_tn FOREIGN KEY (table_name) REFERENCES "
      "gpkg_contents(table_name), CONSTRAINT fk_gc_srs FOREIGN KEY (srs_id) "
      "REFERENCES gpkg_spatial_ref_sys (srs_id))");
  sql.exec(
      "CREATE TABLE gpkg_extensions (table_name TEXT, column_name TEXT, "
      "extension_name TEXT NOT NULL, definition TEXT NOT NULL, "
      "scope TEXT NOT NULL, CONSTRAINT ge_tce UNIQUE (table_name, "
      "column_name, extension_name))");
  // The schema extension: each field's Japanese name and what its values
  // mean, which readers show beside the field.
  sql.exec(
      "CREATE TABLE gpkg_data_columns (table_name TEXT NOT NULL, "
      "column_name TEXT NOT NULL, name TEXT, title TEXT, description TEXT, "
      "mime_type TEXT, constraint_name TEXT, CONSTRAINT pk_gdc PRIMARY KEY "
      "(table_name, column_name), CONSTRAINT gdc_tn UNIQUE (table_name, "
      "name))");
  sql.exec(
      "CREATE TABLE gpkg_data_column_constraints (constraint_name TEXT NOT "
      "NULL, constraint_type TEXT NOT NULL, value TEXT, min NUMERIC, "
      "min_is_inclusive BOOLEAN, max NUMERIC, max_is_inclusive BOOLEAN, "
      "description TEXT, CONSTRAINT gdcc_ntv UNIQUE (constraint_name, "
      "constraint_type, value))");
  // Both tables of the schema extension are registered, with a NULL column_name because the
  // extension covers the whole table.
  sql.exec(
      "INSERT INTO gpkg_extensions VALUES "
      "('gpkg_data_columns', NULL, 'gpkg_schema', "
      "'http://www.geopackage.org/spec120/#extension_schema', 'read-write'), "
      "('gpkg_data_column_constraints', NULL, 'gpkg_schema', "
      "'http://www.geopackage.org/spec120/#extension_schema', 'read-write')");
}

// Builds three lists side by side: column definitions, column names and placeholders. They must
// stay in step, because the caller binds by position: geom is 1, the record number 2, the first
// field 3. Two fields give "(?, ?, ?, ?)".
RowInsert CreateFeatureTable(const SqlSession& sql, const std::string& table,
                             std::span<const FieldSpec> fields,
                             const std::string& identifier,
                             const std::string& description, int srsId) {
  const std::string t = Quoted(table);
  // fid is the table's rowid, which the index uses as its entry id. It is left out of the returned
  // INSERT, so SQLite numbers the rows itself. The triggers name "fid" and "geom" literally and
  // must change with them.
  std::string columns =
      R"("fid" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "geom" POINT, )" +
      Quoted(kRecordNumber.name) + " MEDIUMINT";
  std::string names = R"("geom", )" + Quoted(kRecordNumber.name);
  std::string values = "?, ?";
  for (const FieldSpec& field : fields) {
    columns += ", " + Quoted(field.name) + " TEXT";
    names += ", " + Quoted(field.name);
    values += ", ?";
  }
  sql.exec("CREATE TABLE " + t + " (" + columns + ")");

  // This row goes in before the one in gpkg_geometry_columns, whose foreign key refers to it. The
  // name is bound as plain text here; only its use as an identifier needs Quoted.
  sql.execBound(
      "INSERT INTO gpkg_contents (table_name, data_type, identifier, "
      "description, srs_id) VALUES (?, 'features', ?, ?, ?)",
      [&](sqlite3_stmt* add) {
        BindText(add, 1, table);
        BindText(add, 2, identifier);
        BindText(add, 3, description);
        sqlite3_bind_int(add, 4, srsId);
      });
  auto describe = [&](const FieldSpec& field) {
    sql.execBound(
        "INSERT INTO gpkg_data_columns (table_name, column_name, name, title, "
        "description) VALUES (?, ?, ?, ?, ?)",
        [&](sqlite3_stmt* add) {
          BindText(add, 1, table);
          BindText(add, 2, field.name);
          // The header serves as both name and title. Names are unique within a table (gdc_tn), so
          // two fields with the same header make the insert fail.
          for (const int at : {3, 4}) BindText(add, at, field.header);
          // A missing description is stored as NULL, not as empty text.
          if (field.description.empty()) {
            sqlite3_bind_null(add, 5);
          } else {
            BindText(add, 5, field.description);
          }
        });
  };
  describe(kRecordNumber);
  for (const FieldSpec& field : fields) describe(field);
  // The two zeros are z and m: the points carry neither.
  sql.execBound(
      "INSERT INTO gpkg_geometry_columns VALUES (?, 'geom', 'POINT', ?, 0, 0)",
      [&](sqlite3_stmt* add) {
        BindText(add, 1, table);
        sqlite3_bind_int(add, 2, srsId);
      });
  // The list is kept apart so that a caller can repeat it and insert several rows with one
  // statement.
  return {"INSERT INTO " + t + " (" + names + ") VALUES ", "(" + values + ")"};
}

void SetExtent(const SqlSession& sql, const std::string& table, double minX,
               double minY, double maxX, double maxY) {
  // The order here is min x, min y, max x, max y, unlike the index's minx, maxx, miny, maxy.
  // Without a contents row for the table, the UPDATE changes nothing and reports no error.
  sql.execBound(
      "UPDATE gpkg_contents SET min_x = ?, min_y = ?, max_x = ?, max_y = ? "
      "WHERE table_name = ?",
      [&](sqlite3_stmt* extent) {
        sqlite3_bind_double(extent, 1, minX);
        sqlite3_bind_double(extent, 2, minY);
        sqlite3_bind_double(extent, 3, maxX);
        sqlite3_bind_double(extent, 4, maxY);
        BindText(extent, 5, table);
      });
}

std::string SpatialIndexName(const std::string& table) {
  return "rtree_" + table + "_geom";
}

void CreateSpatialIndex(const SqlSession& sql, const std::string& table) {
  // The rtree module also creates the tables that hold the index, named with _node, _parent and
  // _rowid after this name.
  sql.exec("CREATE VIRTUAL TABLE " + Quoted(SpatialIndexName(table)) +
           " USING rtree(id, minx, maxx, miny, maxy)");
}

// Call this once the points are in: from then on each insert into the layer fires a trigger, and
// it fails on a connection without the ST_* functions.
void CompleteSpatialIndex(const SqlSession& sql, const std::string& table) {
  const std::string t = Quoted(table);
  const std::string rtreeName = SpatialIndexName(table);
  const std::string r = Quoted(rtreeName);
  auto trigger = [&](const std::string& suffix, const std::string& body) {
    sql.exec("CREATE TRIGGER " + Quoted(rtreeName + "_" + suffix) + " " + body);
  };
  // OR REPLACE lets the same statement add a new entry and overwrite the box of a moved point.
  const std::string insertRow =
      "INSERT OR REPLACE INTO " + r +
      " VALUES (NEW.fid, ST_MinX(NEW.geom), ST_MaxX(NEW.geom), "
      "ST_MinY(NEW.geom), ST_MaxY(NEW.geom)); ";
  // A NULL or empty geometry has no box, so it gets no entry.
  trigger("insert", "AFTER INSERT ON " + t +
                        " WHEN (new.geom NOT NULL AND NOT ST_IsEmpty(NEW.geom))"
                        " BEGIN " +
                        insertRow + "END");
  // The four update triggers split the cases by whether fid changed and whether the new geometry
  // has a box. With the same fid, update1 rewrites the entry and update2 removes it.
  trigger("update1", "AFTER UPDATE OF geom ON " + t +
                         " WHEN OLD.fid = NEW.fid AND (NEW.geom NOTNULL AND "
                         "NOT ST_IsEmpty(NEW.geom)) BEGIN " +
                         insertRow + "END");
  trigger("update2", "AFTER UPDATE OF geom ON " + t +
                         " WHEN OLD.fid = NEW.fid AND (NEW.geom ISNULL OR "
                         "ST_IsEmpty(NEW.geom)) BEGIN DELETE FROM " +
                         r + " WHERE id = OLD.fid; END");
  // With a changed fid, the old entry must go as well: from 7 to 9, update3 deletes 7 and writes
  // 9, and update4 deletes both. They watch every column, since fid can change without geom.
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
  // The scope 'write-only' tells readers that they can ignore the index, while writers have to
  // keep it up.
  sql.execBound(
      "INSERT INTO gpkg_extensions VALUES (?, 'geom', 'gpkg_rtree_index', "
      "'http://www.geopackage.org/spec120/#extension_rtree', 'write-only')",
      [&](sqlite3_stmt* ext) { BindText(ext, 1, table); });
}

}  // namespace varnolt
