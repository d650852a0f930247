#include "run/row_rules.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "crs/distance.h"
#include "crs/zone_tracker.h"
#include "errors.h"
#include "file_names.h"
#include "messages.h"
#include "platform/sibling_name.h"
#include "projection.h"
#include "read/number_parse.h"
#include "text/text_encoding.h"

namespace varnolt {

namespace {

// A point further than this from its town's, in metres, is told.
constexpr double kFarMetres = 5000;

// The error list's prefix for an input: its name and a colon, in the
// list's encoding (Shift_JIS), with "?" for what that cannot hold.
std::string ErrorListPrefix(const std::string& listName) {
  std::string prefix = PlatformNameEncoding() == NameEncoding::ShiftJis
                           ? listName
                           : EncodeCp932Lossy(ComposeForDisplay(listName));
  prefix += ':';
  return prefix;
}

}  // namespace

std::string QuoteForDisplay(std::string_view text, TextEncoding encoding) {
  if (text.size() <= kQuotedBytes) return DecodeForDisplay(text, encoding);
  return DecodeForDisplay(FitToWidth(text, kQuotedBytes, encoding), encoding) +
         "…";
}

RowRules::RowRules(bool xy, const RunSettings& settings, ErrorList& errors,
                   RunSummary& summary)
    : xy_(xy), settings_(settings), errors_(errors), summary_(summary) {}

void RowRules::begin(const InputPlan& input, std::vector<Masters::Joined> joins,
                     bool prefixed) {
  input_ = &input;
  layout_ = input.layout;
  // Only the points' lines are listed: the masters do not count.
  prefix_ = prefixed ? ErrorListPrefix(input.listName) : std::string();
  joins_ = std::move(joins);
  joinedMayHoldNul_ = false;
  for (const Masters::Joined& join : joins_) {
    joinedMayHoldNul_ |= join.table->mayHoldNul();
  }
  const DataSet& set = layout_.dataSet();
  const PointColumns point = xy_ ? set.plane : set.geographic;
  pointX_ = point.x;
  pointY_ = point.y;
  xSlot_ = layout_.slotOf(point.x);
  ySlot_ = layout_.slotOf(point.y);
  rejectsEmpty_ = set.reject.empty;
  rejectsNearZero_ = !xy_ && set.reject.nearZero;
  rejectEntry_ = set.reject.entry;
  hasMore_ = set.system.rule == SystemRule::Majority || !joins_.empty() ||
             set.distance.field != kNoField || set.compose != nullptr;
}

void RowRules::list(const BlockRow& row, std::int64_t line,
                    std::string_view entry) {
  const DataSet& set = layout_.dataSet();
  if (set.reject.listedKey.empty()) {
    errors_.add(line, entry, prefix_);
  } else {
    // The line's key after the entry, for a reader who looks for it.
    entry_.assign(entry);
    for (const std::size_t field : set.reject.listedKey) {
      entry_ += ' ';
      entry_ += set.field(field).name;
      entry_ += '=';
      entry_ += EncodeCp932Lossy(row.columns[layout_.slotOf(field)]);
    }
    errors_.add(line, entry_, prefix_);
  }
  ++listed_;
}

void RowRules::reject(const BlockRow& row, std::int64_t line,
                      std::string_view entry) {
  list(row, line, entry);
  ++summary_.rejected;
}

bool RowRules::applyMore(BlockRow& row, std::int64_t line, long double x,
                         long double y) {
  const DataSet& set = layout_.dataSet();
  const TextEncoding encoding = layout_.encoding();
  // Each row names its own system, one of the two a table may hold.
  if (set.system.rule == SystemRule::Majority) {
    const std::string_view named =
        row.columns[layout_.slotOf(set.system.column)];
    const int epsg = ParseEpsg(named);
    if (epsg == 0) {
      reject(row, line,
             EncodeCp932Lossy(msg::SystemUnreadableEntry(DecodeForDisplay(
                 FitToWidth(named, kQuotedBytes, encoding), encoding))));
      return false;
    }
    if (!IsJgdGeographicEpsg(epsg)) {
      throw ConvertError(
          msg::SystemNotJgd(msg::InputLine(DisplayFileName(input_->name), line),
                            set.field(set.system.column).name,
                            QuoteForDisplay(named, encoding)),
          input_->name, line);
    }
  }
  const Join* refusedBy = nullptr;
  for (const auto& [master, missed] : joins_) {
    if (master->fill(row, layout_)) {
      ++missed->hits;
      continue;
    }
    if (missed->count++ == 0) {
      missed->firstInput = input_->name;
      missed->firstLine = line;
    }
    const Join& join = master->join();
    if (join.missing == MissingKey::Refuse) {
      if (refusedBy == nullptr) refusedBy = &join;
    } else if (join.missing == MissingKey::KeepListed) {
      list(row, line, join.missingEntry);
    }
  }
  if (refusedBy != nullptr) {
    reject(row, line, refusedBy->missingEntry);
    return false;
  }
  if (set.distance.field != kNoField) measure(row, x, y, line);
  if (set.compose != nullptr) {
    RowFields fields(row, layout_.slots(), made_);
    set.compose(fields);
  }
  return true;
}

// The distance of the row's point (`x`, `y`) from the one a join put
// into its scratch fields, into its field; counted when far.
void RowRules::measure(BlockRow& row, long double x, long double y,
                       std::int64_t line) {
  const DataSet& set = layout_.dataSet();
  const DistanceRule& rule = set.distance;
  const std::size_t slot = layout_.slotOf(rule.field);
  row.columns[slot] = {};
  const auto toX = ParseNumber(row.columns[layout_.slotOf(rule.to.x)]);
  const auto toY = ParseNumber(row.columns[layout_.slotOf(rule.to.y)]);
  if (!toX || !toY) return;
  // JGD2000's and JGD2011's values of one place differ by a few metres
  // at most, and only where the 2011 earthquake moved the ground: the
  // distance between points of the two is measured as they stand.
  const int epsg = ParseEpsg(row.columns[layout_.slotOf(set.system.column)]);
  const int toEpsg = ParseEpsg(row.columns[layout_.slotOf(rule.toSystem)]);
  if (epsg == 0 || (epsg != toEpsg && !(IsJgdGeographicEpsg(epsg) &&
                                        IsJgdGeographicEpsg(toEpsg)))) {
    return;
  }
  std::optional<double> metres;
  if (IsGeographicEpsg(epsg)) {
    metres =
        EllipsoidalMetres(static_cast<double>(y), static_cast<double>(x),
                          static_cast<double>(*toY), static_cast<double>(*toX));
  } else {
    metres = static_cast<double>(std::hypot(x - *toX, y - *toY));
  }
  if (!metres) return;
  if (*metres > kFarMetres && far_.count++ == 0) {
    far_.firstInput = input_->name;
    far_.firstLine = line;
  }
  std::array<char, 32> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(),
                                 *metres, std::chars_format::fixed, 1);
  distance_.assign(text.data(), end.ptr);
  row.columns[slot] = distance_;
}

// A file of another kind read as the original layout fails on its first
// line: say what the tool reads. A file whose header names its columns
// gets the column's name; the original layout's message stays as it
// always was.
void RowRules::throwNotANumber(std::size_t field, std::string_view text,
                               std::int64_t line) const {
  const DataSet& set = layout_.dataSet();
  std::string hint;
  if (line == 2 && !layout_.headerFits()) {
    hint = data_sets::KnownHeadersText(*settings_.registry);
  } else if (set.namedByHeader()) {
    hint = msg::NotANumberColumn(set.field(field).header);
  }
  throw NumberFormatError(std::string(text),
                          QuoteForDisplay(text, layout_.encoding()),
                          input_->name, line, hint);
}

void RowRules::warnOfShortRows(RunSummary& summary) const {
  if (shortRows_ > 0) {
    summary.warnings.push_back(
        msg::ShortRows(msg::InputLine(DisplayFileName(firstShortRow_.first),
                                      firstShortRow_.second),
                       shortRows_));
  }
}

void RowRules::warnOfFarPoints(RunSummary& summary) const {
  if (far_.count > 0) {
    summary.farPoints = far_.count;
    summary.warnings.push_back(msg::FarFromTown(
        far_.count,
        msg::InputLine(DisplayFileName(far_.firstInput), far_.firstLine),
        kFarMetres / 1000));
  }
}

}  // namespace varnolt
