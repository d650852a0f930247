// Distances along the ellipsoid, which tell how far a point lies from its
// town's.
#include "crs/distance.h"

#include <gtest/gtest.h>

#include <cmath>

namespace varnolt {
namespace {

double Dms(int degrees, int minutes, double seconds) {
  const double value = std::abs(degrees) + minutes / 60.0 + seconds / 3600.0;
  return degrees < 0 ? -value : value;
}

TEST(DistanceTest, MeasuresAlongTheEllipsoid) {
  // Vincenty's own example on GRS80, as the Australian geodetic datum's
  // technical manual publishes it: Flinders Peak to Buninyong.
  const auto flinders =
      EllipsoidalMetres(Dms(-37, 57, 3.72030), Dms(144, 25, 29.52440),
                        Dms(-37, 39, 10.15610), Dms(143, 55, 35.38390));
  ASSERT_TRUE(flinders);
  EXPECT_NEAR(*flinders, 54972.271, 0.001);

  EXPECT_EQ(EllipsoidalMetres(35.68, 139.76, 35.68, 139.76), 0.0);
  // Nearly antipodal: the method does not settle, the sphere answers.
  const auto across = EllipsoidalMetres(0, 0, 0.5, 179.7);
  ASSERT_TRUE(across);
  EXPECT_NEAR(*across, 19.9e6, 0.2e6);
  // Texts that were no latitude.
  EXPECT_FALSE(EllipsoidalMetres(139.76, 35.68, 35.68, 139.76));
}

}  // namespace
}  // namespace varnolt
