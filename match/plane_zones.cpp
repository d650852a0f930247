/*
 * Converts between latitude and longitude and the metres of a plane zone, in both directions, by
 * one set of series in the third flattening. Each direction passes through the pair (ξ, η), which
 * are the plane's north and east divided by radius and scale. Project gives that pair from angles,
 * and PlaneToLatLon undoes it with series of its own. Both measure north from the ξ of the zone's
 * origin, so they must share kOrigins, kScale and kRadius to remain inverses.
 */
#include "plane_zones.h"

#include <array>
#include <cmath>
#include <numbers>

namespace varnolt::match {

namespace {

// Each zone's origin (degrees): the Ministry of Land, Infrastructure,
// Transport and Tourism's notice No. 9 of 2002 (平成14年国土交通省告示第9号).
struct Origin {
  double lat;
  double lon;
};
// Indexed by zone - 1. Minutes are written as 30.0 / 60, since an integer 30 / 60 would be 0 and
// lose the half degree.
constexpr std::array<Origin, 19> kOrigins = {{
    {33.0, 129.0 + 30.0 / 60},  // I
    {33.0, 131.0},              // II
    {36.0, 132.0 + 10.0 / 60},  // III
    {33.0, 133.0 + 30.0 / 60},  // IV
    {36.0, 134.0 + 20.0 / 60},  // V
    {36.0, 136.0},              // VI
    {36.0, 137.0 + 10.0 / 60},  // VII
    {36.0, 138.0 + 30.0 / 60},  // VIII
    {36.0, 139.0 + 50.0 / 60},  // IX
    {40.0, 140.0 + 50.0 / 60},  // X
    {44.0, 140.0 + 15.0 / 60},  // XI
    {44.0, 142.0 + 15.0 / 60},  // XII
    {44.0, 144.0 + 15.0 / 60},  // XIII
    {26.0, 142.0},              // XIV
    {26.0, 127.0 + 30.0 / 60},  // XV
    {26.0, 124.0},              // XVI
    {26.0, 131.0},              // XVII
    {20.0, 136.0},              // XVIII
    {26.0, 154.0},              // XIX
}};

// Shortens lengths along the meridian: 10,000 m on the ellipsoid become 9,999 m on the plane.
constexpr double kScale = 0.9999;  // on the central meridian
// GRS80.
constexpr double kA = 6378137.0;
constexpr double kF = 1 / 298.257222101;
constexpr double kN = kF / (2 - kF);  // the third flattening
// Not constexpr as the others are, because std::sqrt is not a constant expression in standard C++
// before C++26.
const double kE = std::sqrt(kF * (2 - kF));
constexpr double kN2 = kN * kN;
constexpr double kN3 = kN2 * kN;
constexpr double kN4 = kN3 * kN;
// The rectifying radius, and the series' coefficients.
constexpr double kRadius = kA / (1 + kN) * (1 + kN2 / 4 + kN4 / 64);
constexpr std::array<double, 4> kAlpha = {
    kN / 2 - 2 * kN2 / 3 + 5 * kN3 / 16 + 41 * kN4 / 180,
    13 * kN2 / 48 - 3 * kN3 / 5 + 557 * kN4 / 1440,
    61 * kN3 / 240 - 103 * kN4 / 140, 49561 * kN4 / 161280};
// Subtracted where kAlpha is added; the two agree up to the square of kN and part at its cube.
constexpr std::array<double, 4> kBeta = {
    kN / 2 - 2 * kN2 / 3 + 37 * kN3 / 96 - kN4 / 360,
    kN2 / 48 + kN3 / 15 - 437 * kN4 / 1440, 17 * kN3 / 480 - 37 * kN4 / 840,
    4397 * kN4 / 161280};
constexpr std::array<double, 4> kDelta = {
    2 * kN - 2 * kN2 / 3 - 2 * kN3 + 116 * kN4 / 45,
    7 * kN2 / 3 - 8 * kN3 / 5 - 227 * kN4 / 45, 56 * kN3 / 15 - 136 * kN4 / 35,
    4279 * kN4 / 630};

double Radians(double degrees) { return degrees * std::numbers::pi / 180; }
double Degrees(double radians) { return radians * 180 / std::numbers::pi; }

// The projection's (ξ, η) of latitude `phi` at `dLambda` from the
// central meridian (radians).
void Project(double phi, double dLambda, double& xi, double& eta) {
  const double s = std::sin(phi);
  const double conformal =
      std::sinh(std::atanh(s) - kE * std::atanh(kE * s));  // tan χ
  const double c = std::cos(dLambda);
  // With dLambda 0, c is 1, so ξ0 is χ itself and η0 is 0.
  const double xi0 = std::atan2(conformal, c);
  const double eta0 =
      std::atanh(std::sin(dLambda) / std::sqrt(1 + conformal * conformal));
  xi = xi0;
  eta = eta0;
  // The terms read xi0 and eta0, not the running sums, which would feed one correction into the
  // next.
  for (int j = 1; j <= 4; ++j) {
    xi += kAlpha[j - 1] * std::sin(2 * j * xi0) * std::cosh(2 * j * eta0);
    eta += kAlpha[j - 1] * std::cos(2 * j * xi0) * std::sinh(2 * j * eta0);
  }
}

}  // namespace

// The datum is dropped: 2451 and 6677 both give zone 9.
std::optional<int> PlaneZoneOfEpsg(int epsg) {
  if (epsg >= 2443 && epsg <= 2461) return epsg - 2442;
  if (epsg >= 6669 && epsg <= 6687) return epsg - 6668;
  return std::nullopt;
}

void LatLonToPlane(int zone, double lat, double lon, double& northing,
                   double& easting) {
  // A zone outside 1..19 makes at() throw std::out_of_range; zone 0 wraps to a huge index.
  const Origin& o = kOrigins.at(static_cast<std::size_t>(zone - 1));
  double xi = 0;
  double eta = 0;
  Project(Radians(lat), Radians(lon - o.lon), xi, eta);
  // On the meridian η is 0, so the northing alone needs an offset.
  double xiOrigin = 0;
  double etaOrigin = 0;
  Project(Radians(o.lat), 0, xiOrigin, etaOrigin);
  northing = kScale * kRadius * (xi - xiOrigin);
  easting = kScale * kRadius * eta;
}

LatLon PlaneToLatLon(int zone, double northing, double easting) {
  const Origin& o = kOrigins.at(static_cast<std::size_t>(zone - 1));
  double xiOrigin = 0;
  double etaOrigin = 0;
  Project(Radians(o.lat), 0, xiOrigin, etaOrigin);
  const double xi = northing / (kScale * kRadius) + xiOrigin;
  const double eta = easting / (kScale * kRadius);
  double xi1 = xi;
  double eta1 = eta;
  for (int j = 1; j <= 4; ++j) {
    xi1 -= kBeta[j - 1] * std::sin(2 * j * xi) * std::cosh(2 * j * eta);
    eta1 -= kBeta[j - 1] * std::cos(2 * j * xi) * std::sinh(2 * j * eta);
  }
  // From here the way is back from the sphere: χ first, then kDelta's series turns it into the
  // ellipsoid's latitude.
  const double chi = std::asin(std::sin(xi1) / std::cosh(eta1));
  double phi = chi;
  for (int j = 1; j <= 4; ++j) phi += kDelta[j - 1] * std::sin(2 * j * chi);
  const double lambda = std::atan2(std::sinh(eta1), std::cos(xi1));
  return LatLon{Degrees(phi), o.lon + Degrees(lambda)};
}

}  // namespace varnolt::match
