/*
 * Turns a datum and plane zone into EPSG codes and finds the texts for a code in constant tables
 * built in from include files. It also checks that the zone texts fed to it line by line agree.
 * Zero means no code or no zone, while a failed table search gives nullptr or nullopt.
 */
#include "projection.h"

#include <array>
#include <utility>

#include "coordinate_systems.h"
#include "zone_tracker.h"

namespace varnolt {

namespace {

struct PrjEntry {
  int epsg;
  std::string_view wkt;
};

constexpr auto kPrjTable = std::to_array<PrjEntry>({
#include "prj_wkt_table.inc"
});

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
  // Codes run consecutively, so zone 9 gives 2451 or 6677; other zones would land on unrelated
  // codes.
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

namespace {

// 1..19, or 0 when the text is no zone number. Spaces around it are allowed.
int ParseZone(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // Two digits at most, so the sum below cannot overflow; "09" passes as 9.
  if (text.empty() || text.size() > 2) return 0;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 19 ? value : 0;
}

}  // namespace

void ZoneTracker::add(std::string_view text, const std::string& input,
                      std::int64_t line) {
  // The first odd line is kept and later ones are ignored. After "9" and " 9 ", a "10" is stored
  // with 9 as the zone before it.
  if (odd_) return;
  const int zone = ParseZone(text);
  if (zone == 0 || (zone_ != 0 && zone != zone_)) {
    odd_ = OddZoneLine{zone_, input, line, std::string(text), zone};
  } else {
    zone_ = zone;
  }
}

namespace {

constexpr auto kSrsTable = std::to_array<SrsDefinition>({
#include "srs_wkt_table.inc"
});

}  // namespace

const SrsDefinition* FindSrsDefinition(int epsg) {
  for (const auto& e : kSrsTable) {
    if (e.epsg == epsg) return &e;
  }
  return nullptr;
}

std::optional<std::string_view> PrjText(int epsg) {
  for (const auto& e : kPrjTable) {
    if (e.epsg == epsg) return e.wkt;
  }
  return std::nullopt;
}

}  // namespace varnolt
