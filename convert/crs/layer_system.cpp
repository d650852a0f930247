/*
 * Collects what inputs and rows say about their coordinate system and reduces it to one EPSG code
 * for the layer or for a table. Inputs are registered first, which settles fixed systems and notes
 * whether rows must decide; rows then feed the zones, the named systems or the votes. The codes
 * and the warning are derived from these tallies on request, so they are final only once the rows
 * are counted.
 */
#include "crs/layer_system.h"

#include <algorithm>
#include <utility>

#include "file_names.h"
#include "messages.h"
#include "read/input_layout.h"

namespace varnolt {

LayerSystem::LayerSystem(bool xy, Datum datum,
                         std::function<void(LayerSystem&)> readAhead)
    : xy_(xy), datum_(datum), readAhead_(std::move(readAhead)) {
  dependsOnRows_ = xy;
}

LayerSystem LayerSystem::Fixed(int epsg) {
  LayerSystem system(false, Datum::None, {});
  if (epsg != 0) {
    system.systems_.addKnown(epsg, {});
    system.tableSystems(0).addKnown(epsg, {});
  }
  return system;
}

// Grows the list on demand, so tables may arrive in any order. A later call can reallocate the
// list, so the returned reference must be used at once and not kept.
AgreementTracker& LayerSystem::tableSystems(std::size_t table) {
  while (tables_.size() <= table) tables_.emplace_back(ParseEpsg);
  return tables_[table];
}

void LayerSystem::addInput(const DataSet& set, const std::string& input,
                           std::size_t table) {
  if (xy_) return;  // the zones decide
  switch (set.system.rule) {
    case SystemRule::RunDatum:
      systems_.addKnown(GeographicEpsg(datum_), input);
      tableSystems(table).addKnown(GeographicEpsg(datum_), input);
      break;
    case SystemRule::Fixed:
      systems_.addKnown(set.system.epsg, input);
      tableSystems(table).addKnown(set.system.epsg, input);
      break;
    case SystemRule::Column:
    case SystemRule::Majority:
      // The input itself adds nothing to the trackers here; this flag makes counting() true so
      // that its rows are passed to addRow.
      dependsOnRows_ = true;
      break;
  }
}

void LayerSystem::addRow(const InputLayout& layout, const BlockRow& row,
                         const std::string& input, std::int64_t line,
                         std::size_t table) {
  const DataSet& set = layout.dataSet();
  if (xy_) {
    zones_.add(row.columns[layout.slotOf(set.zone)], input, line);
    return;
  }
  // Systems under the other rules were already counted by addInput.
  if (set.system.rule != SystemRule::Column &&
      set.system.rule != SystemRule::Majority) {
    return;
  }
  const std::string_view text = row.columns[layout.slotOf(set.system.column)];
  // Votes stay out of systems_ and tables_, so a table naming both systems is not treated as
  // mixed: the larger count wins.
  if (set.system.rule == SystemRule::Majority) {
    // Rows that name no system, or another, are the run's to refuse.
    while (votes_.size() <= table) votes_.emplace_back();
    switch (ParseEpsg(text)) {
      case 4612:
        ++votes_[table].jgd2000;
        break;
      case 6668:
        ++votes_[table].jgd2011;
        break;
      default:
        break;
    }
    return;
  }
  systems_.add(text, input, line);
  tableSystems(table).add(text, input, line);
}

void LayerSystem::settleBeforeRows() {
  // settled_ is set only afterwards, so counting() is still true while readAhead_ feeds rows to
  // addRow; once set, counting() is false and the rows need not be counted again when written.
  if (counting() && readAhead_) readAhead_(*this);
  settled_ = true;
}

int LayerSystem::Votes::epsg() const noexcept {
  // Zero tells the callers that no row has voted, so they fall back to the table's tracker.
  if (jgd2000 == 0 && jgd2011 == 0) return 0;
  return jgd2000 > jgd2011 ? 4612 : 6668;
}

std::int64_t LayerSystem::Votes::minority() const noexcept {
  return std::min(jgd2000, jgd2011);
}

int LayerSystem::epsg() const {
  if (xy_) return ZoneEpsg(datum_, zones_.value());
  // The one system every table is declared in.
  int agreed = 0;
  // The two lists grow independently, so either may be the longer.
  const std::size_t tables = std::max(tables_.size(), votes_.size());
  for (std::size_t t = 0; t < tables; ++t) {
    const int own = epsg(t);
    if (own == 0) {
      // A table of rows that decide, none of them written, says nothing.
      if (t < tables_.size() && tables_[t].mixed()) return 0;
      continue;
    }
    // Tables that each agree within themselves can still differ: 4612 in one and 6668 in another
    // leave the whole layer at 0, while epsg(table) still gives each its own.
    if (agreed != 0 && own != agreed) return 0;
    agreed = own;
  }
  if (systems_.mixed()) return 0;
  return agreed != 0 ? agreed : systems_.value();
}

int LayerSystem::epsg(std::size_t table) const {
  // Zones are tracked for the whole layer, so in XY mode every table shares one answer.
  if (xy_) return epsg();
  if (table < votes_.size() && votes_[table].epsg() != 0) {
    // Rows that decide share no table with rows that do not.
    return votes_[table].epsg();
  }
  if (table >= tables_.size()) return 0;
  return tables_[table].value();
}

std::vector<std::pair<std::size_t, LayerSystem::Votes>>
LayerSystem::splitTables() const {
  std::vector<std::pair<std::size_t, Votes>> split;
  for (std::size_t t = 0; t < votes_.size(); ++t) {
    // The smaller count is above 0 only when both systems were named: 5 and 2 are listed, 5 and 0
    // are not.
    if (votes_[t].minority() > 0) split.emplace_back(t, votes_[t]);
  }
  return split;
}

std::optional<std::string> LayerSystem::warning(std::string_view undeclared,
                                                TextEncoding encoding,
                                                bool byTable) const {
  const AgreementTracker* mixed = xy_ ? &zones_ : &systems_;
  // The tracker for the whole layer is also mixed when tables merely differ from each other, which
  // is no disagreement by table, so only the tables' own trackers are searched.
  if (byTable && !xy_) {
    mixed = nullptr;
    for (const AgreementTracker& table : tables_) {
      if (table.mixed()) {
        mixed = &table;
        break;
      }
    }
    if (mixed == nullptr) return std::nullopt;
  }
  const AgreementTracker& tracker = *mixed;
  if (!tracker.mixed() || (xy_ && datum_ == Datum::None)) return std::nullopt;
  // Read only after mixed() has been checked, as odd() is dereferenced without a test.
  const OddSystemLine& odd = *tracker.odd();
  const std::string where =
      msg::InputLine(DisplayFileName(odd.input), odd.line);
  const std::string text = DecodeForDisplay(odd.text, encoding);
  if (xy_) {
    return odd.named != 0
               ? msg::ZonesMixed(odd.before, odd.named, where, undeclared)
               : msg::ZoneInvalid(where, text, undeclared);
  }
  const std::string input = DisplayFileName(odd.input);
  // A system counted by addInput has no line, so the message then names just the file.
  return odd.named != 0
             ? msg::SystemsMixed(odd.before, odd.named,
                                 odd.line > 0 ? where : input, undeclared)
             : msg::SystemInvalid(where, text, undeclared);
}

}  // namespace varnolt
