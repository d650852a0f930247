/*
 * Finds the length of the shortest path between two points on the ellipsoid by iteration.
 * Latitudes are first reduced to an auxiliary sphere, the longitude difference on that sphere is
 * refined until it stops changing, and a series then turns the arc into metres. Input that fails
 * the range check gives no value, and a pair that does not converge gets a spherical estimate.
 */
#include "crs/distance.h"

#include <cmath>
#include <numbers>

namespace varnolt {

std::optional<double> EllipsoidalMetres(double lat1, double lon1, double lat2,
                                        double lon2) {
  // Written as a negated conjunction so that NaN, for which these comparisons are false, is
  // refused too. Longitudes may run from -180 to 180 or from 0 to 360.
  if (!(std::fabs(lat1) <= 90 && std::fabs(lat2) <= 90 &&
        std::fabs(lon1) <= 360 && std::fabs(lon2) <= 360)) {
    return std::nullopt;
  }
  // GRS80, the ellipsoid of JGD2000 and JGD2011; WGS 84's differs from it
  // by a tenth of a millimetre in its minor axis.
  constexpr double a = 6378137.0;
  constexpr double f = 1 / 298.257222101;
  constexpr double b = a * (1 - f);
  constexpr double kRadian = std::numbers::pi / 180;
  // Needs no wrapping at the date line, since lambda enters the geometry only through its sine and
  // cosine: 179 and -179 give -358 degrees, which acts as 2.
  const double L = (lon2 - lon1) * kRadian;
  const double U1 = std::atan((1 - f) * std::tan(lat1 * kRadian));
  const double U2 = std::atan((1 - f) * std::tan(lat2 * kRadian));
  const double sinU1 = std::sin(U1);
  const double cosU1 = std::cos(U1);
  const double sinU2 = std::sin(U2);
  const double cosU2 = std::cos(U2);
  double lambda = L;
  double sinSigma = 0;
  double cosSigma = 0;
  double sigma = 0;
  double cos2Alpha = 0;
  double cos2SigmaM = 0;
  for (int i = 0; i < 200; ++i) {
    const double sinLambda = std::sin(lambda);
    const double cosLambda = std::cos(lambda);
    const double t1 = cosU2 * sinLambda;
    const double t2 = cosU1 * sinU2 - sinU1 * cosU2 * cosLambda;
    sinSigma = std::sqrt(t1 * t1 + t2 * t2);
    // Must come before sinAlpha, which divides by sinSigma.
    if (sinSigma == 0) return 0.0;  // the same point
    cosSigma = sinU1 * sinU2 + cosU1 * cosU2 * cosLambda;
    sigma = std::atan2(sinSigma, cosSigma);
    const double sinAlpha = cosU1 * cosU2 * sinLambda / sinSigma;
    cos2Alpha = 1 - sinAlpha * sinAlpha;
    // Along the equator cos2Alpha is 0 and the quotient would be 0/0.
    cos2SigmaM = cos2Alpha != 0 ? cosSigma - 2 * sinU1 * sinU2 / cos2Alpha : 0;
    const double C = f / 16 * cos2Alpha * (4 + f * (4 - 3 * cos2Alpha));
    const double previous = lambda;
    lambda = L + (1 - C) * f * sinAlpha *
                     (sigma +
                      C * sinSigma *
                          (cos2SigmaM +
                           C * cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM)));
    // 1e-12 radians is about 6 micrometres on the ground.
    if (std::fabs(lambda - previous) < 1e-12) {
      const double u2 = cos2Alpha * (a * a - b * b) / (b * b);
      const double A =
          1 + u2 / 16384 * (4096 + u2 * (-768 + u2 * (320 - 175 * u2)));
      const double B = u2 / 1024 * (256 + u2 * (-128 + u2 * (74 - 47 * u2)));
      const double deltaSigma =
          B * sinSigma *
          (cos2SigmaM +
           B / 4 *
               (cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM) -
                B / 6 * cos2SigmaM * (-3 + 4 * sinSigma * sinSigma) *
                    (-3 + 4 * cos2SigmaM * cos2SigmaM)));
      return b * A * (sigma - deltaSigma);
    }
  }
  // Nearly antipodal points, where the method does not settle: the mean
  // sphere is near enough for a distance that only tells "far away".
  return 6371008.8 * sigma;
}

}  // namespace varnolt
