// The plane rectangular zones: published points back to their latitude
// and longitude, and the projection and its inverse one another's.
#include "plane_zones.h"

#include <gtest/gtest.h>

namespace varnolt::match {
namespace {

TEST(PlaneZonesTest, PointsComeBackWhereGdalPutsThem) {
  // A row of the block level (zone 9, X and Y to 0.1 m, latitude and
  // longitude to a millionth of a degree), then points of other zones as
  // GDAL's gdaltransform (PROJ) gives them from EPSG:6669.. to EPSG:6668.
  struct Case {
    int zone;
    double x, y, lat, lon, within;
  };
  const Case cases[] = {
      {9, -32255.1, -21901.3, 35.709027, 139.591289, 2e-6},
      {9, -31580.2, -22790.4, 35.7150897458038, 139.581444277814, 1e-9},
      {13, 150000, 150000, 45.3339253546554, 146.163765258427, 1e-9},
      {1, 120000.25, -80000.5, 34.0789710088247, 128.633173956417, 1e-9},
      {14, 120000.25, -80000.5, 27.0808644575864, 141.193346635565, 1e-9},
      {19, 120000.25, -80000.5, 27.0808644575864, 153.193346635565, 1e-9},
  };
  for (const auto& c : cases) {
    const LatLon p = PlaneToLatLon(c.zone, c.x, c.y);
    EXPECT_NEAR(p.lat, c.lat, c.within) << c.zone << ": " << c.x << ", " << c.y;
    EXPECT_NEAR(p.lon, c.lon, c.within) << c.zone << ": " << c.x << ", " << c.y;
  }
}

TEST(PlaneZonesTest, TheProjectionAndItsInverseAgreeInEveryZone) {
  for (int zone = 1; zone <= 19; ++zone) {
    // The origin, and points up to about 150 km from it.
    const LatLon origin = PlaneToLatLon(zone, 0, 0);
    double x = 1;
    double y = 1;
    LatLonToPlane(zone, origin.lat, origin.lon, x, y);
    EXPECT_NEAR(x, 0, 1e-5) << zone;
    EXPECT_NEAR(y, 0, 1e-5) << zone;
    for (const double north : {-150000.0, -1234.5, 0.0, 98765.4, 150000.0}) {
      for (const double east : {-150000.0, -50.0, 0.0, 77777.7, 150000.0}) {
        const LatLon p = PlaneToLatLon(zone, north, east);
        LatLonToPlane(zone, p.lat, p.lon, x, y);
        EXPECT_NEAR(x, north, 1e-4) << zone << ": " << north << ", " << east;
        EXPECT_NEAR(y, east, 1e-4) << zone << ": " << north << ", " << east;
      }
    }
  }
  EXPECT_EQ(PlaneZoneOfEpsg(2451), 9);
  EXPECT_EQ(PlaneZoneOfEpsg(6677), 9);
  EXPECT_EQ(PlaneZoneOfEpsg(6668), std::nullopt);
}

}  // namespace
}  // namespace varnolt::match
