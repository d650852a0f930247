// How the lines of an input file are cut into the columns of a BlockRow.
//
// The original layout: 13 columns cut at every comma, quotes kept as
// ordinary characters. The published layouts (every field in double
// quotes, 13 or 14 named columns, possibly reordered) are recognised by
// their header line and read as CSV, each column found by its name.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "block_reader.h"
#include "text_encoding.h"

namespace varnolt {

// Splits one CSV line: enclosing quotes removed, "" inside quotes is one
// quote, a comma inside quotes belongs to the field. An unclosed quote runs
// to the end of the line. The fields are views into `line` or, where a
// doubled quote had to be undone, into `storage`. At most `maxFields` are
// taken; the rest of the line is ignored (a line of a million commas costs
// no more than its bytes).
void SplitCsvLine(std::string_view line, std::vector<std::string_view>& fields,
                  std::string& storage, std::size_t maxFields);

class InputLayout {
 public:
  enum class Kind { Original, Published13, Published14 };

  // Judges the layout and the encoding from the header line.
  static InputLayout FromHeader(std::string_view header);

  Kind kind() const noexcept { return kind_; }
  TextEncoding encoding() const noexcept { return encoding_; }
  bool hasKoaza() const noexcept { return kind_ == Kind::Published14; }

  // Cuts one data line into `row`. Missing columns are empty.
  void cut(std::string_view line, BlockRow& row);

 private:
  // Slots 0..12 are BlockRow columns 1..13, slot 13 is koaza.
  static constexpr std::size_t kSlots = 14;

  Kind kind_ = Kind::Original;
  TextEncoding encoding_ = TextEncoding::ShiftJis;
  std::array<std::size_t, kSlots> slotOfField_{};  // of each CSV field
  std::size_t fieldsUsed_ = 0;                     // fields a line needs
  std::vector<std::string_view> fields_;
  std::string storage_;
};

}  // namespace varnolt
