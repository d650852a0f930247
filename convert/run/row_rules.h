// What becomes of each row of the points before it is written: dropped
// and listed when it has no coordinates or the publisher's zero, its
// system checked, its joins filled (or it refused when a join says so),
// its distance from its town's point measured, and its address composed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/error_list.h"
#include "read/input_files.h"
#include "read/input_layout.h"
#include "read/number_parse.h"
#include "run/masters.h"
#include "run/run_plan.h"
#include "run_options.h"
#include "schema/row.h"

namespace varnolt {

// Held in extended precision; a value strictly below it is rejected.
inline constexpr long double kThreshold = 1.0E-6L;

// A message quotes at most this much of a column: a hostile file can hold a
// "coordinate" of many megabytes, which no one reads in an error box.
inline constexpr std::size_t kQuotedBytes = 200;

std::string QuoteForDisplay(std::string_view text, TextEncoding encoding);

class RowRules {
 public:
  // `xy`: the points are placed by plane coordinates. Rows dropped are
  // listed in `errors` and counted in `summary`.
  RowRules(bool xy, const RunSettings& settings, ErrorList& errors,
           RunSummary& summary);

  // Readies the rules for the rows of `input`, whose joins are `joins`;
  // `prefixed`: its entries in the list name it (a run of several).
  void begin(const InputPlan& input, std::vector<Masters::Joined> joins,
             bool prefixed);

  // Cuts `text`, line `line` of the input begun, into `row` and applies
  // the rules: true, with the row's point in `x` and `y`, when the row is
  // to be written; false when it was dropped and listed. Throws
  // NumberFormatError for a coordinate that is no number, ConvertError for
  // a system no table can be declared in.
  bool apply(std::string_view text, bool lineHasNul, std::int64_t line,
             BlockRow& row, long double& x, long double& y) {
    if (!layout_.cut(text, row) && shortRows_++ == 0) {
      firstShortRow_ = {input_->name, line};
    }
    row.mayHoldNul = lineHasNul || joinedMayHoldNul_;
    if (rejectsEmpty_ &&
        (row.columns[xSlot_].empty() || row.columns[ySlot_].empty())) {
      reject(row, line, rejectEntry_);
      return false;
    }
    x = number(row, pointX_, xSlot_, line);
    y = number(row, pointY_, ySlot_, line);
    if (rejectsNearZero_ && (x < kThreshold || y < kThreshold)) {
      reject(row, line, rejectEntry_);
      return false;
    }
    return hasMore_ ? applyMore(row, line, x, y) : true;
  }

  // The layout the input begun is cut by.
  const InputLayout& layout() const { return layout_; }
  // Error-list entries so far.
  std::int64_t listed() const { return listed_; }

  // Rows shorter than their header; points far from their town's.
  void warnOfShortRows(RunSummary& summary) const;
  void warnOfFarPoints(RunSummary& summary) const;

 private:
  long double number(const BlockRow& row, std::size_t field, std::size_t slot,
                     std::int64_t line) const {
    const std::string_view column = row.columns[slot];
    const auto value = ParseNumber(column);
    if (!value) throwNotANumber(field, column, line);
    return *value;
  }
  // The rules after the coordinates: the system, the joins, the
  // distance, the address.
  bool applyMore(BlockRow& row, std::int64_t line, long double x,
                 long double y);
  void list(const BlockRow& row, std::int64_t line, std::string_view entry);
  void reject(const BlockRow& row, std::int64_t line, std::string_view entry);
  void measure(BlockRow& row, long double x, long double y, std::int64_t line);
  [[noreturn]] void throwNotANumber(std::size_t field, std::string_view text,
                                    std::int64_t line) const;

  bool xy_;
  const RunSettings& settings_;
  ErrorList& errors_;
  RunSummary& summary_;
  const InputPlan* input_ = nullptr;
  InputLayout layout_;
  std::string prefix_;
  std::vector<Masters::Joined> joins_;
  bool joinedMayHoldNul_ = false;
  // The input's rules, read off its data set once.
  std::size_t pointX_ = 0;
  std::size_t pointY_ = 0;
  std::size_t xSlot_ = 0;
  std::size_t ySlot_ = 0;
  bool rejectsEmpty_ = false;
  bool rejectsNearZero_ = false;
  std::string_view rejectEntry_;
  bool hasMore_ = false;
  std::string entry_;                // an error-list entry with its key
  std::string distance_;             // the row's distance, as written
  std::array<std::string, 2> made_;  // the texts a data set composes
  std::int64_t listed_ = 0;
  // Lines with fewer columns than their header names, told once.
  std::int64_t shortRows_ = 0;
  std::pair<std::string, std::int64_t> firstShortRow_;
  JoinMisses far_;  // points far from their town's
};

}  // namespace varnolt
