// The plane rectangular zone that a layer in XY mode is declared in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnolt {

// The line that kept the records from one zone: the first that named
// another zone than the lines before it, or none of 1..19.
struct OddZone {
  int before = 0;     // the zone of the lines before it; 0 for none
  std::string input;  // its input, as messages name it
  std::int64_t line = 0;
  std::string text;  // its zone column, as read
  int zone = 0;      // what that names, 1..19; 0 for no zone
};

// The plane zone of every written record, while they all agree.
class ZoneTracker {
 public:
  // Counts the zone column (座標系番号) `text` of line `line` of `input`.
  void add(std::string_view text, const std::string& input, std::int64_t line);
  bool mixed() const { return odd_.has_value(); }
  // The one zone, 1..19; 0 when mixed or none was added.
  int zone() const { return mixed() ? 0 : zone_; }
  const std::optional<OddZone>& odd() const { return odd_; }

 private:
  int zone_ = 0;
  std::optional<OddZone> odd_;
};

}  // namespace varnolt
