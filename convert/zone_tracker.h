// The plane rectangular zone that a layer in XY mode is declared in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "csv_to_shape.h"

namespace varnolt {

// The plane zone of every written record, while they all agree.
class ZoneTracker {
 public:
  // Counts the zone column (座標系番号) `text` of line `line` of `input`.
  void add(std::string_view text, const std::string& input, std::int64_t line);
  bool mixed() const { return odd_.has_value(); }
  // The one zone, 1..19; 0 when mixed or none was added.
  int zone() const { return mixed() ? 0 : zone_; }
  // The line that kept the records from one zone, with its input's name
  // and its zone column as the run has them (not yet for display).
  const std::optional<OddZoneLine>& odd() const { return odd_; }

 private:
  int zone_ = 0;
  std::optional<OddZoneLine> odd_;
};

}  // namespace varnolt
