// How far apart two points are, for the quality of a data set whose points
// should lie within their town.
#pragma once

#include <optional>

namespace varnolt {

// The distance in metres along the GRS80 ellipsoid between two points
// given in degrees, by Vincenty's method (to well below a millimetre);
// nothing for points that are not on the globe.
std::optional<double> EllipsoidalMetres(double lat1, double lon1, double lat2,
                                        double lon2);

}  // namespace varnolt
