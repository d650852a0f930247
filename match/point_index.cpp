#include "point_index.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include "crs/distance.h"

namespace varnolt::match {

namespace {

using Vector = std::array<float, 3>;

constexpr double kPi = 3.14159265358979323846;
// The mean radius of the GRS80 ellipsoid: for the sphere the tree searches
// on, which orders points as the ellipsoid does but for a share of a
// percent (its flattening), which the slack below covers.
constexpr double kMeanRadius = 6371008.8;
constexpr float kRelativeSlack = 1.02F;
// What a float's rounding of a unit vector can move a point by (about 2 m).
constexpr float kAbsoluteSlack = 3e-7F;

Vector UnitVector(double lat, double lon) {
  Vector v{};
  const double phi = lat * kPi / 180;
  const double lambda = lon * kPi / 180;
  v[0] = static_cast<float>(std::cos(phi) * std::cos(lambda));
  v[1] = static_cast<float>(std::cos(phi) * std::sin(lambda));
  v[2] = static_cast<float>(std::sin(phi));
  return v;
}

// The straight line through the sphere between two points `metres` apart
// over its surface.
float ChordOf(double metres) {
  const double angle = std::min(metres / kMeanRadius, kPi);
  return static_cast<float>(2 * std::sin(angle / 2));
}

}  // namespace

PointIndex::PointIndex(const std::vector<Point>& points) : points_(points) {
  nodes_.reserve(points.size());
  for (std::uint32_t i = 0; i < points.size(); ++i) {
    nodes_.push_back(Node{UnitVector(points[i].lat, points[i].lon), i});
  }
  axis_.assign(nodes_.size(), 0);
  build(0, nodes_.size(), 0);
}

// The range's middle node splits it along the axis its points spread most.
// The two halves of a large range are built at once, near the root, each
// on a thread (the tree is the same).
void PointIndex::build(std::size_t begin, std::size_t end, int depth) {
  if (end - begin <= 1) return;
  Vector low = {2, 2, 2};
  Vector high = {-2, -2, -2};
  for (std::size_t i = begin; i < end; ++i) {
    for (std::size_t a = 0; a < 3; ++a) {
      low[a] = std::min(low[a], nodes_[i].v[a]);
      high[a] = std::max(high[a], nodes_[i].v[a]);
    }
  }
  std::size_t axis = 0;
  for (std::size_t a = 1; a < 3; ++a) {
    if (high[a] - low[a] > high[axis] - low[axis]) axis = a;
  }
  const std::size_t middle = begin + (end - begin) / 2;
  std::nth_element(
      nodes_.begin() + static_cast<std::ptrdiff_t>(begin),
      nodes_.begin() + static_cast<std::ptrdiff_t>(middle),
      nodes_.begin() + static_cast<std::ptrdiff_t>(end),
      [axis](const Node& a, const Node& b) { return a.v[axis] < b.v[axis]; });
  axis_[middle] = static_cast<std::uint8_t>(axis);
  constexpr int kThreadedDepth = 3;  // up to 8 ranges at once
  constexpr std::size_t kThreadedPoints = 1 << 16;
  if (depth < kThreadedDepth && end - begin >= kThreadedPoints) {
    std::thread lower;
    try {
      lower = std::thread([=, this] { build(begin, middle, depth + 1); });
    } catch (const std::system_error&) {
      build(begin, middle, depth + 1);  // no thread to be had
    }
    build(middle + 1, end, depth + 1);
    if (lower.joinable()) lower.join();
    return;
  }
  build(begin, middle, depth + 1);
  build(middle + 1, end, depth + 1);
}

namespace {

float Distance2(const Vector& a, const Vector& b) {
  const float dx = a[0] - b[0];
  const float dy = a[1] - b[1];
  const float dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace

// The nearest node and the squared distances of the nearest two, within
// `second` (squared) at first.
void PointIndex::nearestTwo(std::size_t begin, std::size_t end, const Vector& q,
                            Two& two) const {
  if (begin >= end) return;
  const std::size_t middle = begin + (end - begin) / 2;
  const Node& n = nodes_[middle];
  const float d = Distance2(q, n.v);
  if (d < two.best) {
    two.second = two.best;
    two.best = d;
    two.point = n.point;
  } else if (d < two.second) {
    two.second = d;
  }
  const std::size_t axis = axis_[middle];
  const float diff = q[axis] - n.v[axis];
  const bool lowFirst = diff < 0;
  nearestTwo(lowFirst ? begin : middle + 1, lowFirst ? middle : end, q, two);
  if (diff * diff <= two.second) {
    nearestTwo(lowFirst ? middle + 1 : begin, lowFirst ? end : middle, q, two);
  }
}

// Every node within `radius2` (squared).
void PointIndex::within(std::size_t begin, std::size_t end, const Vector& q,
                        float radius2,
                        std::vector<std::uint32_t>& found) const {
  if (begin >= end) return;
  const std::size_t middle = begin + (end - begin) / 2;
  const Node& n = nodes_[middle];
  if (Distance2(q, n.v) <= radius2) found.push_back(n.point);
  const std::size_t axis = axis_[middle];
  const float diff = q[axis] - n.v[axis];
  if (diff <= 0 || diff * diff <= radius2)
    within(begin, middle, q, radius2, found);
  if (diff >= 0 || diff * diff <= radius2) {
    within(middle + 1, end, q, radius2, found);
  }
}

std::vector<PointIndex::Found> PointIndex::nearest(double lat, double lon,
                                                   double maxMetres) const {
  std::vector<Found> result;
  nearest(lat, lon, maxMetres, result);
  return result;
}

void PointIndex::nearest(double lat, double lon, double maxMetres,
                         std::vector<Found>& result) const {
  result.clear();
  if (nodes_.empty()) return;
  const Vector q = UnitVector(lat, lon);
  const float limit = ChordOf(maxMetres) * kRelativeSlack + kAbsoluteSlack;
  Two two{limit * limit, limit * limit, 0};
  nearestTwo(0, nodes_.size(), q, two);
  if (two.best > limit * limit) return;
  const float radius =
      std::min(std::sqrt(two.best) * kRelativeSlack + kAbsoluteSlack, limit);
  // Where the second is beyond what the ellipsoid can make of the
  // nearest, the nearest is the one; else every node near enough.
  thread_local std::vector<std::uint32_t> found;
  found.clear();
  if (two.second > radius * radius) {
    found.push_back(two.point);
  } else {
    within(0, nodes_.size(), q, radius * radius, found);
  }
  for (const std::uint32_t i : found) {
    const auto metres =
        EllipsoidalMetres(lat, lon, points_[i].lat, points_[i].lon);
    if (metres && *metres <= maxMetres) {
      result.push_back(Found{points_[i].id, *metres});
    }
  }
  std::sort(result.begin(), result.end(), [](const Found& a, const Found& b) {
    return a.metres != b.metres ? a.metres < b.metres : a.id < b.id;
  });
}

}  // namespace varnolt::match
