// The nearest of many points on the globe: a k-d tree over the points as
// unit vectors (so that the straight-line distance between two of them
// orders them as the distance over the surface does), built once, its
// points in one array; then the few that may be nearest on the ellipsoid
// measured by Vincenty's method.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace varnolt::match {

class PointIndex {
 public:
  struct Point {
    double lat = 0;  // degrees
    double lon = 0;
    std::uint32_t id = 0;  // the caller's
  };
  explicit PointIndex(const std::vector<Point>& points);

  bool empty() const { return nodes_.empty(); }
  std::size_t size() const { return nodes_.size(); }

  // The points that may be the nearest to (lat, lon) on the ellipsoid: the
  // nearest on the sphere and every other whose distance there is within
  // the difference the ellipsoid can make, each with its distance in
  // metres on the ellipsoid (GRS80, Vincenty). None within `maxMetres`
  // are left out; nothing when the index is empty or none is within it.
  struct Found {
    std::uint32_t id;
    double metres;
  };
  std::vector<Found> nearest(double lat, double lon, double maxMetres) const;
  // The same into `result` (its memory reused).
  void nearest(double lat, double lon, double maxMetres,
               std::vector<Found>& result) const;

 private:
  using Vector = std::array<float, 3>;
  struct Node {
    Vector v;             // the unit vector
    std::uint32_t point;  // in points_
  };
  void build(std::size_t begin, std::size_t end, int depth);
  struct Two {
    float best;           // squared
    float second;         // squared
    std::uint32_t point;  // the best's, in points_
  };
  void nearestTwo(std::size_t begin, std::size_t end, const Vector& q,
                  Two& two) const;
  void within(std::size_t begin, std::size_t end, const Vector& q,
              float radius2, std::vector<std::uint32_t>& found) const;
  std::vector<Point> points_;  // as given, for the distances
  // The tree: each range's middle node splits it along axis_ there.
  std::vector<Node> nodes_;
  std::vector<std::uint8_t> axis_;
};

}  // namespace varnolt::match
