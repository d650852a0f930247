#include "run_plan.h"

#include <algorithm>

#include "errors.h"
#include "file_names.h"
#include "layer_writer.h"
#include "messages.h"
#include "sibling_name.h"

namespace varnolt {

namespace {

[[noreturn]] void ThrowHeaderMismatch(const std::string& file,
                                      const HeaderNearMiss& miss) {
  const std::string_view dataSet = miss.dataSet->name;
  std::string differences;
  auto add = [&](const std::string& part) {
    if (!differences.empty()) differences += msg::kListSeparator;
    differences += part;
  };
  for (const auto& [written, meant] : miss.misspelt) {
    add(msg::HeaderColumnMisspelt(written, meant));
  }
  for (const auto& column : miss.missing) {
    add(msg::HeaderColumnMissing(column));
  }
  for (const auto& column : miss.extra) {
    add(msg::HeaderColumnExtra(column, dataSet));
  }
  throw HeaderMismatchError(file, std::string(dataSet), differences);
}

// An input as a GeoPackage's contents name it: the file the user gave,
// and for an archive's member the member after it in brackets.
std::string SourceName(const InputPlan& plan) {
  if (!plan.archive) return FileNameForDisplay(plan.listName);
  const std::string archive =
      plan.name.substr(0, plan.name.size() - plan.member.path.size() - 1);
  return DisplayFileName(archive) + " (" + FileNameForDisplay(plan.listName) +
         ")";
}

}  // namespace

RunPlan PlanRun(const std::vector<std::string>& inputNames,
                const std::string& outputName, bool XYflg,
                const LayerFormat& format, const DataSetRegistry& registry) {
  RunPlan run;
  run.registry = &registry;
  run.inputs = OpenInputs(inputNames);
  std::vector<InputPlan>& plans = run.inputs.plans;
  const InputPlan* firstPoints = nullptr;
  for (auto& plan : plans) {
    plan.readHeader([&](std::string_view header) {
      plan.layout = InputLayout::FromHeader(header, registry);
    });
    if (const auto& miss = plan.layout.nearMiss()) {
      ThrowHeaderMismatch(plan.name, *miss);
    }
    if (!plan.layout.recognised()) {
      throw UnknownHeaderError(plan.name,
                               data_sets::KnownHeadersText(registry));
    }
    run.bytesTotal += plan.bytes;
    const DataSet& set = plan.layout.dataSet();
    if (set.role == Role::Master) continue;  // loaded, never written
    if (firstPoints == nullptr) firstPoints = &plan;
    if (XYflg && !set.hasPlaneCoordinates()) {
      throw NoPlaneCoordinatesError(plan.name, std::string(set.name));
    }
    for (const Join& join : set.joins) {
      if (std::find(run.joins.begin(), run.joins.end(), &join) ==
          run.joins.end()) {
        run.joins.push_back(&join);
      }
    }
    // One table per level; its fields are those of every data set in it.
    std::size_t table = 0;
    while (table < run.tables.size() && run.tables[table].level != set.level) {
      ++table;
    }
    if (table == run.tables.size()) {
      run.tables.push_back(TablePlan{set.level, {}, {}, {}});
      run.firstOfTable.push_back(&plan);
    }
    plan.table = table;
    // Where the table's rows come from, for a GeoPackage's contents.
    std::string& from = run.tables[table].sources;
    if (!from.empty()) from += msg::kListSeparator;
    from += SourceName(plan);
    auto& fields = run.tables[table].fields;
    for (std::size_t f = 0; f < set.fieldCount(); ++f) {
      const FieldSpec& field = set.field(f);
      if (std::none_of(fields.begin(), fields.end(), [&](const FieldSpec& t) {
            return t.name == field.name;
          })) {
        fields.push_back(field);
      }
    }
  }

  // Each join's master must be among the inputs, in the encoding of the
  // rows its texts go into.
  for (const Join* join : run.joins) {
    const InputPlan* points = nullptr;
    bool found = false;
    for (const auto& plan : plans) {
      const DataSet& set = plan.layout.dataSet();
      if (&set == join->master) found = true;
      const auto& joins = set.joins;
      if (points == nullptr &&
          std::any_of(joins.begin(), joins.end(),
                      [&](const Join& j) { return &j == join; })) {
        points = &plan;
      }
    }
    // Every join was taken from a data set of the inputs' points.
    if (points == nullptr) continue;
    if (!found) {
      throw MasterMissingError(
          points->name, std::string(points->layout.dataSet().name),
          std::string(join->master->name), std::string(join->master->download));
    }
    for (const auto& plan : plans) {
      if (&plan.layout.dataSet() == join->master &&
          plan.layout.encoding() != points->layout.encoding()) {
        throw MixedEncodingError(points->name, plan.name);
      }
    }
  }

  for (auto& plan : plans) {
    if (plan.layout.dataSet().role == Role::Points) {
      plan.layout.placeFields(run.tables[plan.table].fields);
    }
  }
  if (firstPoints != nullptr) {
    run.encoding = firstPoints->layout.encoding();
  } else if (!plans.empty()) {
    run.encoding = plans.front().layout.encoding();
  }
  format.check(run);

  // A table is named as the output is; with several, each after its level.
  run.baseName = DisplayFileName(SiblingFileName(outputName, ""));
  const std::string& base = run.baseName;
  for (auto& table : run.tables) {
    table.name = format.tableName(
        run.tables.size() == 1
            ? base
            : base + "_" + std::string(table.level->tableSuffix));
  }
  if (run.tables.empty()) {
    // No rows at all: the layer of the fallback, or of the first data set.
    const DataSet& set = registry.fallback != nullptr ? *registry.fallback
                                                      : *registry.named.front();
    TablePlan table{set.level, format.tableName(base), {}, {}};
    for (std::size_t f = 0; f < set.fieldCount(); ++f) {
      table.fields.push_back(set.field(f));
    }
    run.tables.push_back(std::move(table));
  }
  return run;
}

}  // namespace varnolt
