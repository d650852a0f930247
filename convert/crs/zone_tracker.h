// The plane rectangular zone, or the coordinate system a column names,
// that every written record of a layer agrees on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnolt {

// The line that kept a layer from one system: the first that named
// another than the lines before it, or none that can be read.
struct OddSystemLine {
  int before = 0;     // what the lines before it named; 0 for nothing
  std::string input;  // its input's name, as the run has it
  std::int64_t line = 0;
  std::string text;  // its column as read, in the input's encoding
  int named = 0;     // what it names; 0 for nothing readable
};

// The value every added record names, while they all agree.
class AgreementTracker {
 public:
  // `parse` reads a column's text: its value, or 0 for none.
  explicit AgreementTracker(int (*parse)(std::string_view)) : parse_(parse) {}

  void add(std::string_view text, const std::string& input, std::int64_t line);
  // Counts a value known without a line (a data set's fixed system).
  void addKnown(int value, const std::string& input);
  bool mixed() const { return odd_.has_value(); }
  // The one value; 0 when mixed or none was added.
  int value() const { return mixed() ? 0 : value_; }
  const std::optional<OddSystemLine>& odd() const { return odd_; }

 private:
  int (*parse_)(std::string_view);
  int value_ = 0;
  std::optional<OddSystemLine> odd_;
};

// 1..19 for a plane zone's number (座標系番号), spaces around it allowed;
// 0 for any other text.
int ParseZone(std::string_view text);
// The EPSG code of "EPSG:6668" or "6668" (spaces around it allowed); 0 for
// any other text.
int ParseEpsg(std::string_view text);

}  // namespace varnolt
