// From a point to its address: the nearest place of the finest level the
// references hold. The data are points, not boundaries, so a point takes
// the nearest house (or parcel with a branch number) within the limit,
// else the nearest block (or parcel), else the nearest town's point; its
// town is always the town of the place it took (the town of the nearest
// block, where there are blocks, not the nearest town point). A point near
// a town's edge can so take the neighbour's block.
#pragma once

#include <optional>
#include <string>

#include "gazetteer.h"
#include "point_index.h"

namespace varnolt::match {

struct ReverseResult {
  MatchResult place;             // level None when nothing is within the limit
  std::optional<double> metres;  // to the point that gave it
  std::string address;           // the whole address, as the names write it
  // With nothing within the limit: the nearest town anywhere, so that a
  // point in the sea or abroad is told from a near miss.
  std::string nearTown;
  std::optional<double> nearTownMetres;
};

class ReverseIndex {
 public:
  // The places of `gazetteer` (finished), which must outlive the index.
  explicit ReverseIndex(const Gazetteer& gazetteer);

  // Two places as near (to the millimetre): the one whose code, block and
  // house sort first.
  ReverseResult find(double lat, double lon, double maxMetres) const;

 private:
  std::optional<ReverseResult> nearestOf(const PointIndex& index, double lat,
                                         double lon, double maxMetres) const;
  const Gazetteer& gazetteer_;
  std::vector<Gazetteer::PlacePoint> places_;
  PointIndex towns_;
  PointIndex blocks_;
  PointIndex houses_;
};

// The whole address of a place: 東京都千代田区霞が関二丁目1番2号 (a house),
// 大字平井123番地4 (a parcel with its branch), 霞が関一丁目1番 (a block),
// 大字平井123番地 (a parcel).
std::string AddressOf(const MatchResult& place);

}  // namespace varnolt::match
