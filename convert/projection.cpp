#include "projection.h"

#include <array>
#include <utility>

namespace varnolt {

namespace {

struct PrjEntry {
  int epsg;
  std::string_view wkt;
};

constexpr PrjEntry kPrjTable[] = {
#include "prj_wkt_table.inc"
};

}  // namespace

int GeographicEpsg(Datum datum) {
  switch (datum) {
    case Datum::Jgd2000:
      return 4612;
    case Datum::Jgd2011:
      return 6668;
    case Datum::None:
      break;
  }
  return 0;
}

int ZoneEpsg(Datum datum, int zone) {
  if (zone < 1 || zone > 19) return 0;
  switch (datum) {
    case Datum::Jgd2000:
      return 2442 + zone;
    case Datum::Jgd2011:
      return 6668 + zone;
    case Datum::None:
      break;
  }
  return 0;
}

std::optional<std::string_view> PrjText(int epsg) {
  for (const auto& e : kPrjTable) {
    if (e.epsg == epsg) return e.wkt;
  }
  return std::nullopt;
}

}  // namespace varnolt
