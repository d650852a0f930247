// The coordinate systems as a GeoPackage lists them.
#pragma once

#include <string_view>

namespace varnolt {

struct SrsDefinition {
  int epsg;
  std::string_view name;  // as EPSG names it, "JGD2000 / Japan Plane ..."
  std::string_view wkt;   // OGC WKT 1, as GDAL writes it
};

// The definition of an EPSG code the converter can declare, or of WGS 84
// (4326); nullptr for any other.
const SrsDefinition* FindSrsDefinition(int epsg);

}  // namespace varnolt
