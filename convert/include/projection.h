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

// The ESRI WKT1 text of an EPSG code above, as GDAL writes it into a .prj.
std::optional<std::string_view> PrjText(int epsg);

}  // namespace varnolt
