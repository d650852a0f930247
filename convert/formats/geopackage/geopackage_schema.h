// The tables a GeoPackage of points holds besides its rows: the
// GeoPackage's own, each feature table's definition and description, and
// the spatial index's triggers, as the standard (1.2) and its schema and
// R-tree extensions define them.
#pragma once

#include <span>
#include <string>

#include "formats/geopackage/sqlite_support.h"
#include "schema/data_set.h"

namespace varnolt {

// The feature table's name for an output's base name (UTF-8): the name
// itself, unless SQLite or the GeoPackage standard keeps names of its kind
// for itself ("sqlite_", "gpkg_" and "rtree_" in any case); then "layer_"
// goes before it.
std::string GeoPackageTableName(const std::string& baseName);

// Whether coordinates in the system `srsId` (an EPSG code, or -1 for
// undefined Cartesian, 0 for undefined geographic) are degrees.
bool IsGeographic(int srsId);

// Sets the file's application id and version, and creates the
// GeoPackage's own tables with the coordinate systems `srsId` needs.
void CreateGeoPackageTables(const SqlSession& sql, int srsId);
// The same with the systems of several tables.
void CreateGeoPackageTables(const SqlSession& sql, std::span<const int> srsIds);

// Creates the feature table `table` of points in `srsId` with the fields
// `fid`, `geom`, `no` and `fields`, each described in gpkg_data_columns by
// its Japanese name; `identifier` and `description` say in the contents
// what the table is and where it came from. Returns the INSERT of one row
// (geom, no and the fields) without its VALUES' list, and that list.
struct RowInsert {
  std::string into;    // "INSERT INTO t (...) VALUES "
  std::string values;  // "(?, ?, ...)"
};
RowInsert CreateFeatureTable(const SqlSession& sql, const std::string& table,
                             std::span<const FieldSpec> fields,
                             const std::string& identifier,
                             const std::string& description, int srsId);

// Records the extent of the table's points in the contents.
void SetExtent(const SqlSession& sql, const std::string& table, double minX,
               double minY, double maxX, double maxY);

// The name of the table's spatial index.
std::string SpatialIndexName(const std::string& table);
// Creates the spatial index, empty, for the points' geometry.
void CreateSpatialIndex(const SqlSession& sql, const std::string& table);
// The triggers that keep the index up to date for whoever edits the
// layer later (they call ST_* functions that readers of GeoPackages
// provide), and its entry among the extensions.
void CompleteSpatialIndex(const SqlSession& sql, const std::string& table);

}  // namespace varnolt
