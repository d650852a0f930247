// Japan's plane rectangular coordinate systems (平面直角座標系, zones 1 to
// 19, on GRS80 as JGD2000 and JGD2011 define them): a point of a zone as
// latitude and longitude, and back, for lists of points in plane
// coordinates.
#pragma once

#include <optional>

namespace varnolt::match {

// The zone (1..19) of an EPSG code of JGD2000's (2443..2461) or JGD2011's
// (6669..6687) plane rectangular systems; nothing for any other code.
std::optional<int> PlaneZoneOfEpsg(int epsg);

struct LatLon {
  double lat;  // degrees
  double lon;
};
// `northing` (the system's X, metres north of the zone's origin) and
// `easting` (its Y) of zone `zone` (1..19), as latitude and longitude on
// the same datum: the inverse of the Gauss–Krüger projection the zones
// are, by Krüger's series in the third flattening to its fourth power
// (well under a millimetre within a zone).
LatLon PlaneToLatLon(int zone, double northing, double easting);
// And the projection itself, for the tests of its inverse.
void LatLonToPlane(int zone, double lat, double lon, double& northing,
                   double& easting);

}  // namespace varnolt::match
