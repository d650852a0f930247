// The coordinate systems a layer is declared in (.prj files).
#pragma once

#include <optional>
#include <string_view>

namespace varnolt {

// JGD2000 is what the publisher states for its coordinates; JGD2011 is the
// current national datum. None writes no .prj.
enum class Datum { Jgd2000, Jgd2011, None };

// EPSG code of latitude/longitude on the datum (4612 or 6668), 0 for None.
int GeographicEpsg(Datum datum);

// EPSG code of plane rectangular zone 1..19 on the datum (2443.. or 6669..),
// 0 for None or a zone outside 1..19.
int ZoneEpsg(Datum datum, int zone);

// Whether EPSG code `epsg` is a system of latitude and longitude that the
// registry's files use (JGD2011, JGD2000, Tokyo, WGS 84).
bool IsGeographicEpsg(int epsg);
// Whether it is JGD2000's or JGD2011's latitude and longitude (4612, 6668).
bool IsJgdGeographicEpsg(int epsg);
// The latitude and longitude system of points in `epsg`: JGD2000's (4612)
// for it and its plane zones, JGD2011's (6668) likewise; 0 for any other.
int GeographicEpsgOf(int epsg);

// The ESRI WKT1 text of an EPSG code above, as GDAL writes it into a .prj.
std::optional<std::string_view> PrjText(int epsg);

}  // namespace varnolt
