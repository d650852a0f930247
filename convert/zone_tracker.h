// The plane rectangular zone that a layer in XY mode is declared in.
#pragma once

#include <string_view>

namespace varnolt {

// The plane zone of every written record, while they all agree.
class ZoneTracker {
 public:
  // Counts the zone column (座標系番号) of one record.
  void add(std::string_view text);
  bool mixed() const { return mixed_; }
  // The one zone, 1..19; 0 when mixed or none was added.
  int zone() const { return mixed_ ? 0 : zone_; }

 private:
  int zone_ = 0;
  bool mixed_ = false;
};

}  // namespace varnolt
