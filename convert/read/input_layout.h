// How the lines of an input file are cut into the fields of a BlockRow.
//
// The original block layout: 13 columns cut at every comma, quotes kept as
// ordinary characters. The published files (every field in double quotes,
// named columns, possibly reordered) are recognised by their header line
// and read as CSV, each column found by its name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "schema/data_set.h"
#include "schema/row.h"
#include "text/text_encoding.h"

namespace varnolt {

// Splits one CSV line: enclosing quotes removed, "" inside quotes is one
// quote, a comma inside quotes belongs to the field. An unclosed quote runs
// to the end of the line. The fields are views into `line` or, where a
// doubled quote had to be undone, into `storage`. At most `maxFields` are
// taken; the rest of the line is ignored (a line of a million commas costs
// no more than its bytes).
void SplitCsvLine(std::string_view line, std::vector<std::string_view>& fields,
                  std::string& storage, std::size_t maxFields);

// How the lines of one input are cut into the fields of a row: the data
// set its header names (data_set.h), the encoding, and where each column
// goes in the row of the table that the input is written into.
// A header that names most of a known data set's columns, but not exactly:
// a file saved by a spreadsheet with a column added or lost, or a name
// retyped. Read as the original layout it would become a layer of
// meaningless points, so it is refused, and this says how it differs.
struct HeaderNearMiss {
  const DataSet* dataSet = nullptr;   // the data set it nearly names
  std::vector<std::string> missing;   // its columns the header lacks (UTF-8)
  std::vector<std::string> extra;     // columns it does not have, as written
  std::vector<std::string> repeated;  // its columns named twice, as written
  // A column as written, and the column of the data set it is taken for.
  std::vector<std::pair<std::string, std::string>> misspelt;
};

class InputLayout {
 public:
  // Judges the data set and the encoding from the header line, among the
  // data sets of `registry`. A header that names none of them is that of
  // the registry's fallback (the original block layout); without one, the
  // header is not recognised.
  static InputLayout FromHeader(
      std::string_view header,
      const DataSetRegistry& registry = data_sets::Builtin());

  // Whether the header named a data set, or one was taken for it.
  bool recognised() const noexcept { return dataSet_ != nullptr; }
  const DataSet& dataSet() const noexcept { return *dataSet_; }
  // Whether the header may be that of the data set it is read as: a
  // header that names no data set, with another number of columns than
  // the original layout has, is that of a file of another kind.
  bool headerFits() const noexcept { return headerFits_; }
  TextEncoding encoding() const noexcept { return encoding_; }
  // For a header that names no data set: whether it nearly names one.
  const std::optional<HeaderNearMiss>& nearMiss() const noexcept {
    return nearMiss_;
  }

  // Puts the data set's fields, the joined ones included, where the
  // fields of the same names stand in `tableFields`, the fields of the
  // table the input goes into (which has every field of the data set).
  // Until then, each field stands in the data set's own order.
  void placeFields(std::span<const FieldSpec> tableFields);

  // The row's slot that field `field` of the data set fills.
  std::size_t slotOf(std::size_t field) const { return slotOfField_[field]; }
  // The slot of each field, by the data set's index.
  std::span<const std::uint8_t> slots() const { return slotOfField_; }

  // Cuts one data line into `row`. Missing columns are empty, as are the
  // table's fields that the data set does not have. Returns whether the
  // line had every column its header names (the original layout's lines
  // always do: its columns are no one's names).
  bool cut(std::string_view line, BlockRow& row);

 private:
  void placeFieldsInOwnOrder();
  // Each column's slot, from its field's.
  void placeColumns();

  const DataSet* dataSet_ = &data_sets::kBlocksOriginal;
  TextEncoding encoding_ = TextEncoding::ShiftJis;
  bool headerFits_ = true;
  std::optional<HeaderNearMiss> nearMiss_;
  std::size_t columnsUsed_ = 0;        // a line's columns read
  std::size_t slotsUsed_ = kRowSlots;  // a row's slots its fields fill
  // Of the data set; kPassedOver for a column it passes over.
  std::array<std::uint8_t, kMaxColumns> fieldOfColumn_{};
  std::array<std::uint8_t, kMaxColumns> slotOfColumn_{};  // in the row
  std::array<std::uint8_t, kMaxFields + kMaxScratch> slotOfField_{};
  std::vector<std::string_view> fields_;
  std::string storage_;
};

}  // namespace varnolt
