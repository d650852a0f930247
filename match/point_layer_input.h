// A GeoPackage's layer of points as the list of a search from points: its
// features' fields as a list's columns, its points as their latitude and
// longitude, whichever of the systems varnolt writes it is in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnolt::match {

// Whether a file's first bytes are an SQLite database's (a GeoPackage).
bool IsDatabaseHead(std::string_view head);

struct PointLayerList {
  // The fields of every feature, in the table's order of its columns
  // (the geometry's left out), as a CSV in UTF-8: a list like any other.
  std::string csv;
  // Each feature's point in degrees (x the longitude, y the latitude);
  // none for an empty or other geometry.
  struct Degrees {
    double lon;
    double lat;
  };
  std::vector<std::optional<Degrees>> points;
  std::string geometryColumn;
};

// Reads the feature table `layer` (UTF-8; empty: the first in the order of
// their names) of GeoPackage `name`. Throws ConvertError where the file
// is no GeoPackage of points, the layer is not there, or its system is
// none of latitude and longitude (4612, 6668, 4326) or the plane
// rectangular zones (2443..2461, 6669..6687); IoError where it cannot be
// read.
PointLayerList ReadPointLayer(const std::string& name,
                              const std::string& layer);

// Whether `name` is a shapefile's (.shp, any case).
bool IsShapefileName(const std::string& name);
// Reads the points of shapefile `name` and their table, in the system its
// .prj names (JGD2000's or JGD2011's latitude and longitude or plane
// zones, WGS 84's latitude and longitude). Throws as ReadPointLayer.
PointLayerList ReadShapefilePoints(const std::string& name);

}  // namespace varnolt::match
