/*
 * Works out which EPSG code a layer, and each of its tables, declares. addInput counts the systems
 * known before a row is read, addRow those that the rows themselves name, and settleBeforeRows can
 * run the read-ahead callback so that rows are counted early. epsg and warning then answer from
 * the same trackers: zones_ in xy mode, otherwise systems_ for the layer and tables_ for its
 * tables.
 */
#include "layer_system.h"

#include <utility>

#include "file_names.h"
#include "input_layout.h"
#include "messages.h"

namespace varnolt {

LayerSystem::LayerSystem(bool xy, Datum datum,
                         std::function<void(LayerSystem&)> readAhead)
    : xy_(xy), datum_(datum), readAhead_(std::move(readAhead)) {
  dependsOnRows_ = xy;
}

// Tables may be asked for in any order: asking for table 2 first creates trackers 0, 1 and 2.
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
    case SystemRule::FirstRow:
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
  // The other rules were already counted, once per input, by addInput.
  if (set.system.rule != SystemRule::Column &&
      set.system.rule != SystemRule::FirstRow) {
    return;
  }
  const std::string_view text = row.columns[layout.slotOf(set.system.column)];
  // Rows that name no system are refused by the run, not counted: the
  // tables' first rows tell whether each has one system.
  if (set.system.rule == SystemRule::FirstRow && ParseEpsg(text) == 0) return;
  systems_.add(text, input, line);
  tableSystems(table).add(text, input, line);
}

void LayerSystem::settleBeforeRows() {
  // The callback feeds this same object, and settled_ is set only once it has returned.
  if (counting() && readAhead_) readAhead_(*this);
  settled_ = true;
}

int LayerSystem::epsg() const {
  return xy_ ? ZoneEpsg(datum_, zones_.value()) : systems_.value();
}

int LayerSystem::epsg(std::size_t table) const {
  // In xy mode tables_ stays empty, as addInput and addRow return before filling it, so the
  // layer's code answers for every table.
  if (xy_ || table >= tables_.size()) return epsg();
  return tables_[table].value();
}

std::optional<std::string> LayerSystem::warning(std::string_view undeclared,
                                                TextEncoding encoding,
                                                bool byTable) const {
  const AgreementTracker* mixed = xy_ ? &zones_ : &systems_;
  if (byTable && !xy_) {
    // Tables may differ from one another: if table 0 is all 6668 and table 1 all 4326, there is no
    // warning. Only a table mixed within itself counts, and the first such is reported.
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
  // Systems counted by addInput carry no line number, so the message then names just the input.
  return odd.named != 0
             ? msg::SystemsMixed(odd.before, odd.named,
                                 odd.line > 0 ? where : input, undeclared)
             : msg::SystemInvalid(where, text, undeclared);
}

}  // namespace varnolt
