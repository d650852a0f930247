/*
 * Turns a latitude and longitude into the nearest known place and its written address. The
 * constructor sorts one list of places into three point indexes by kind, and each indexed point
 * carries its position in that list, which leads a hit back to the gazetteer. A search takes the
 * first of houses, blocks and towns with a hit within the limit, even where a coarser place lies
 * nearer. Only when all three miss does a second pass name a town farther off.
 */
#include "reverse_search.h"

#include <limits>
#include <tuple>

namespace varnolt::match {

namespace {

std::vector<PointIndex::Point> PointsOf(
    const std::vector<Gazetteer::PlacePoint>& places,
    Gazetteer::PlaceKind kind) {
  std::vector<PointIndex::Point> points;
  for (std::uint32_t i = 0; i < places.size(); ++i) {
    if (places[i].kind != kind) continue;
    // The id counts through the whole list, skipped kinds included, so it can index places_
    // directly. A stored 35681236 becomes 35.681236 degrees.
    points.push_back(
        PointIndex::Point{places[i].lat / 1e6, places[i].lon / 1e6, i});
  }
  return points;
}

// The farthest a point may be from anything on the globe.
constexpr double kAnywhere = 2.1e7;

}  // namespace

ReverseIndex::ReverseIndex(const Gazetteer& gazetteer)
    : gazetteer_(gazetteer),
      places_(gazetteer.placePoints()),
      towns_(PointsOf(places_, Gazetteer::PlaceKind::Town)),
      blocks_(PointsOf(places_, Gazetteer::PlaceKind::Block)),
      houses_(PointsOf(places_, Gazetteer::PlaceKind::House)) {}

std::optional<ReverseResult> ReverseIndex::nearestOf(const PointIndex& index,
                                                     double lat, double lon,
                                                     double maxMetres) const {
  thread_local std::vector<PointIndex::Found> found;
  index.nearest(lat, lon, maxMetres, found);
  if (found.empty()) return std::nullopt;
  // Of those as near as the nearest (to the millimetre), the one whose
  // code, block and house sort first.
  MatchResult best = gazetteer_.placeOf(places_[found.front().id]);
  for (std::size_t i = 1; i < found.size(); ++i) {
    const auto& f = found[i];
    // Stopping here relies on hits ordered by distance: with the nearest at 12.0000 m, one at
    // 12.0008 m still competes, one at 12.0020 m ends the loop.
    if (f.metres > found.front().metres + 0.001) break;
    const MatchResult result = gazetteer_.placeOf(places_[f.id]);
    if (std::tie(result.townCode, result.block, result.house) <
        std::tie(best.townCode, best.block, best.house)) {
      best = result;
    }
  }
  ReverseResult r;
  r.place = best;
  r.metres = found.front().metres;
  r.address = AddressOf(best);
  return r;
}

ReverseResult ReverseIndex::find(double lat, double lon,
                                 double maxMetres) const {
  for (const PointIndex* index : {&houses_, &blocks_, &towns_}) {
    if (auto r = nearestOf(*index, lat, lon, maxMetres)) return *r;
  }
  // Nothing within the limit: the nearest town anywhere, by its own point
  // or its blocks'.
  ReverseResult none;
  double nearest = std::numeric_limits<double>::infinity();
  for (const PointIndex* index : {&towns_, &blocks_, &houses_}) {
    // On equal distances the earlier index keeps its town, as the comparison is strict.
    if (const auto r = nearestOf(*index, lat, lon, kAnywhere);
        r && *r->metres < nearest) {
      nearest = *r->metres;
      none.nearTown = std::string(r->place.pref) + std::string(r->place.city) +
                      std::string(r->place.town);
      none.nearTownMetres = r->metres;
    }
  }
  return none;
}

std::string AddressOf(const MatchResult& place) {
  std::string address(place.pref);
  address.append(place.city).append(place.town);
  if (place.level >= Level::Block && !place.block.empty()) {
    address.append(place.block);
    // Tested before the level, so a parcel with a branch is not written as a house.
    if (place.parcel) {
      address.append("番地");
      address.append(place.house);
    } else if (place.level == Level::House) {
      address.append("番").append(place.house).append("号");
    } else {
      address.append("番");
    }
  }
  return address;
}

}  // namespace varnolt::match
