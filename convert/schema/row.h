// A row of a table: the texts of one input line and the fields made of
// them, the one shape that the readers cut, the run fills and every format
// writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "schema/data_set.h"

namespace varnolt {

// The texts of one input line, as bytes in the input's encoding, in the
// order of the fields of the table it is written into (data_set.h). They
// are views into the current line (or into the cutter's own storage),
// valid until the next line is read.
// A row's slots: the table's fields, the scratch fields after them, and
// the last, into which the columns a data set passes over are cut.
inline constexpr std::size_t kRowSlots = kMaxFields + kMaxScratch + 1;
inline constexpr std::size_t kPassedOverSlot = kRowSlots - 1;

struct BlockRow {
  std::array<std::string_view, kRowSlots> columns;
  // False when the line is known to hold no NUL byte, which lets the
  // writer copy texts without looking for one.
  bool mayHoldNul = true;
};

// A row as a data set's `compose` sees it: the text of each of its fields
// by the data set's index, and room for the texts it makes, which stay
// valid until the next row is composed.
class RowFields {
 public:
  // `slots`: the row's slot of each of the data set's fields.
  RowFields(BlockRow& row, std::span<const std::uint8_t> slots,
            std::span<std::string> made)
      : row_(row), slots_(slots), made_(made) {}

  std::string_view operator[](std::size_t field) const {
    return row_.columns[slots_[field]];
  }
  // Storage for made text `k` (0 or 1), emptied for this row.
  std::string& made(std::size_t k) {
    made_[k].clear();
    return made_[k];
  }
  // Field `field` reads `text`: a view, to be kept valid by the caller.
  void put(std::size_t field, std::string_view text) {
    row_.columns[slots_[field]] = text;
  }

 private:
  BlockRow& row_;
  std::span<const std::uint8_t> slots_;
  std::span<std::string> made_;
};

}  // namespace varnolt
