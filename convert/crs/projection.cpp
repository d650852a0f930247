/*
 * Converts between datums, plane zones, column text and EPSG codes, and finds the WKT for a code
 * in tables fixed at compile time. Zero means no code or zone in the integer functions, while the
 * table lookups report a miss with a null pointer or an empty optional. The tracker parses each
 * record's text and holds the shared value until the first disagreement, which it then keeps.
 */
#include "projection.h"

#include <array>
#include <utility>

#include "crs/coordinate_systems.h"
#include "crs/zone_tracker.h"

namespace varnolt {

namespace {

struct PrjEntry {
  int epsg;
  std::string_view wkt;
};

constexpr auto kPrjTable = std::to_array<PrjEntry>({
#include "crs/prj_wkt_table.inc"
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

bool IsGeographicEpsg(int epsg) {
  return epsg == 6668 || epsg == 4612 || epsg == 4301 || epsg == 4326;
}

bool IsJgdGeographicEpsg(int epsg) { return epsg == 6668 || epsg == 4612; }

int GeographicEpsgOf(int epsg) {
  // The range mirrors ZoneEpsg: zone 9 gives 2442 + 9 = 2451, which maps back to 4612. Change both
  // together.
  if (epsg == 4612 || (epsg >= 2443 && epsg <= 2461)) return 4612;
  if (epsg == 6668 || (epsg >= 6669 && epsg <= 6687)) return 6668;
  return 0;
}

int ZoneEpsg(Datum datum, int zone) {
  // Without this check zone 0 of Jgd2011 would yield 6668, the geographic code.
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

int ParseZone(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // Two characters at most, so "09" gives 9 but "009" gives 0.
  if (text.empty() || text.size() > 2) return 0;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 19 ? value : 0;
}

int ParseEpsg(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  constexpr std::string_view kPrefix = "EPSG:";
  // Strictly longer, so text[i] stays in range; a bare "EPSG:" then fails the digit check.
  if (text.size() > kPrefix.size()) {
    bool prefixed = true;
    for (std::size_t i = 0; i < kPrefix.size(); ++i) {
      const char c = text[i];
      if ((c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c) != kPrefix[i]) {
        prefixed = false;
      }
    }
    if (prefixed) text.remove_prefix(kPrefix.size());
  }
  // Six digits keep the value within 999999, so int cannot overflow. Spaces were trimmed before
  // the prefix, so "EPSG: 6668" gives 0.
  if (text.empty() || text.size() > 6) return 0;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

void AgreementTracker::add(std::string_view text, const std::string& input,
                           std::int64_t line) {
  if (odd_) return;
  const int value = parse_(text);
  // Unreadable text counts as disagreement even on the first record, where value_ is still 0.
  if (value == 0 || (value_ != 0 && value != value_)) {
    odd_ = OddSystemLine{value_, input, line, std::string(text), value};
  } else {
    value_ = value;
  }
}

void AgreementTracker::addKnown(int value, const std::string& input) {
  // Unlike in add, a 0 here is ignored.
  if (odd_ || value == value_ || value == 0) return;
  if (value_ != 0) {
    odd_ = OddSystemLine{value_, input, 0, std::to_string(value), value};
  } else {
    value_ = value;
  }
}

namespace {

constexpr auto kSrsTable = std::to_array<SrsDefinition>({
#include "crs/srs_wkt_table.inc"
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
