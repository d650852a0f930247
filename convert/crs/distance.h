// How far apart two points are, for the quality of a data set whose points
// should lie within their town.
#pragma once

#include <optional>

namespace varnolt {

// Whether EPSG code `epsg` is a system of latitude and longitude that the
// registry's files use (JGD2011, JGD2000, Tokyo, WGS 84).
bool IsGeographicEpsg(int epsg);
// Whether it is JGD2000's or JGD2011's latitude and longitude (4612, 6668).
bool IsJgdGeographicEpsg(int epsg);

// The distance in metres along the GRS80 ellipsoid between two points
// given in degrees, by Vincenty's method (to well below a millimetre);
// nothing for points that are not on the globe.
std::optional<double> EllipsoidalMetres(double lat1, double lon1, double lat2,
                                        double lon2);

}  // namespace varnolt
