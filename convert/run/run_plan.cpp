#include "run/run_plan.h"

#include <algorithm>
#include <map>

#include "errors.h"
#include "file_names.h"
#include "formats/layer_writer.h"
#include "messages.h"
#include "platform/sibling_name.h"
#include "text/text_encoding.h"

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
  for (const auto& column : miss.repeated) {
    add(msg::HeaderColumnRepeated(column));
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

// The digits that follow `prefix` in the last part of `name`, `count` of
// them; empty when it has none.
std::string CodeAfter(std::string_view name, std::string_view prefix,
                      std::size_t count) {
  name = FileNamePart(name);
  for (std::size_t at = name.rfind(prefix); at != std::string_view::npos;
       at = at == 0 ? std::string_view::npos : name.rfind(prefix, at - 1)) {
    const std::string_view code = name.substr(at + prefix.size(), count);
    const std::size_t end = at + prefix.size() + count;
    if (code.size() == count &&
        std::all_of(code.begin(), code.end(),
                    [](char c) { return c >= '0' && c <= '9'; }) &&
        (end == name.size() || name[end] < '0' || name[end] > '9')) {
      return std::string(code);
    }
  }
  return {};
}

}  // namespace

std::string DownloadNameFor(std::string_view download,
                            std::string_view points) {
  std::string name(download);
  const std::string city = MunicipalityCodeOf(points);
  std::string pref = CodeAfter(points, "pref", 2);
  if (pref.empty() && !city.empty()) pref = city.substr(0, 2);
  if (const auto at = name.find("NNNNNN");
      at != std::string::npos && !city.empty()) {
    name.replace(at, 6, city);
  }
  // Points of one municipality ("…_city131016") have their masters
  // published by municipality too.
  if (const auto at = name.find("prefNN");
      at != std::string::npos && !city.empty()) {
    name.replace(at, 6, "city" + city);
    if (const auto label = name.find("(都道府県ごと)");
        label != std::string::npos) {
      name.replace(label, std::string_view("(都道府県ごと)").size(),
                   "(市区町村ごと)");
    }
    return name;
  }
  if (const auto at = name.find("prefNN");
      at != std::string::npos && !pref.empty()) {
    name.replace(at + 4, 2, pref);
  }
  return name;
}

namespace {

// Whether the master files of `join` are held one municipality at a time:
// its scope says so, and the name of each of its masters and of each input
// of points that makes it tells its municipality.
bool JoinsByMunicipality(const std::vector<InputPlan>& plans,
                         const Join& join) {
  if (join.scope != MasterScope::Municipality) return false;
  for (const auto& plan : plans) {
    const DataSet& set = plan.layout.dataSet();
    const bool makes = set.role == Role::Points && set.makes(join);
    if ((makes || &set == join.master) &&
        MunicipalityCodeOf(plan.name).empty()) {
      return false;
    }
  }
  return true;
}

// An input as a warning tells it apart from another of its name: an
// archive's member by its path, after the archive's name.
std::string WhereInInputs(const InputPlan& plan) {
  if (!plan.archive) return FileNameForDisplay(plan.name);
  const std::string archive =
      plan.name.substr(0, plan.name.size() - plan.member.path.size() - 1);
  return DisplayFileName(archive) + "/" + FileNameForDisplay(plan.member.path);
}

// Of the inputs of one name whose data set names its files after what
// they hold, the one whose path sorts last (an archive's "2026/" after
// its "2025/") is read, and the rest are passed over with a warning.
void ReadEachNameOnce(OpenedInputs& inputs) {
  std::vector<InputPlan>& plans = inputs.plans;
  std::map<std::string, std::vector<std::size_t>> byName;
  for (std::size_t p = 0; p < plans.size(); ++p) {
    if (!plans[p].layout.dataSet().namedByContent) continue;
    byName[AsciiLowercase(FileNamePart(plans[p].archive ? plans[p].member.path
                                                        : plans[p].name))]
        .push_back(p);
  }
  std::vector<bool> passed(plans.size(), false);
  for (const auto& [name, same] : byName) {
    if (same.size() < 2) continue;
    const std::size_t read = *std::max_element(
        same.begin(), same.end(), [&](std::size_t a, std::size_t b) {
          return plans[a].name < plans[b].name;
        });
    std::string others;
    for (const std::size_t p : same) {
      if (p == read) continue;
      passed[p] = true;
      if (!others.empty()) others += msg::kListSeparator;
      others += WhereInInputs(plans[p]);
    }
    inputs.warnings.push_back(msg::SameNameTwice(
        FileNameForDisplay(std::string(FileNamePart(plans[read].listName))),
        WhereInInputs(plans[read]), others));
  }
  std::size_t kept = 0;
  for (std::size_t p = 0; p < plans.size(); ++p) {
    if (passed[p]) continue;
    if (kept != p) plans[kept] = std::move(plans[p]);
    ++kept;
  }
  plans.erase(plans.begin() + static_cast<std::ptrdiff_t>(kept), plans.end());
}

}  // namespace

std::string MunicipalityCodeOf(std::string_view name) {
  return CodeAfter(name, "city", 6);
}

RunPlan PlanRun(const std::vector<std::string>& inputNames,
                const std::string& outputName, bool XYflg,
                const LayerFormat& format, const DataSetRegistry& registry,
                const NestedArchives& nested) {
  RunPlan run;
  run.registry = &registry;
  std::vector<const Join*> joins;  // those of the points, each once
  run.inputs = OpenInputs(inputNames, nested);
  std::vector<InputPlan>& plans = run.inputs.plans;
  const InputPlan* firstPoints = nullptr;
  for (auto& plan : plans) {
    // Each header is a member inflated, in a package of thousands.
    if (nested.stopRequested && nested.stopRequested()) {
      throw RunStoppedError();
    }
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
  }
  ReadEachNameOnce(run.inputs);
  for (auto& plan : plans) {
    run.bytesTotal += plan.bytes;
    const DataSet& set = plan.layout.dataSet();
    if (set.role == Role::Master) continue;  // loaded, never written
    if (firstPoints == nullptr) firstPoints = &plan;
    if (XYflg && !set.hasPlaneCoordinates()) {
      throw NoPlaneCoordinatesError(plan.name, std::string(set.name));
    }
    for (const Join& join : set.joins) {
      if (std::find(joins.begin(), joins.end(), &join) == joins.end()) {
        joins.push_back(&join);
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

  // Masters alone make no layer.
  if (firstPoints == nullptr && !plans.empty()) {
    throw ConvertError(
        msg::OnlyMasters(DisplayFileName(plans.front().name),
                         std::string(plans.front().layout.dataSet().name)));
  }

  // Each join's master must be among the inputs, in the encoding of the
  // rows its texts go into; an optional one may be missing.
  std::vector<MasterMissingError::Missing> missing;
  for (const Join* join : joins) {
    const InputPlan* points = nullptr;
    bool found = false;
    for (const auto& plan : plans) {
      const DataSet& set = plan.layout.dataSet();
      if (&set == join->master) found = true;
      if (points == nullptr && set.role == Role::Points && set.makes(*join)) {
        points = &plan;
      }
    }
    if (points == nullptr) continue;
    if (!found) {
      if (join->optional) continue;
      missing.push_back(
          {points->name, std::string(points->layout.dataSet().name),
           std::string(join->master->name),
           DownloadNameFor(join->master->download, points->name)});
      continue;
    }
    run.joins.push_back(join);
    for (const auto& plan : plans) {
      if (&plan.layout.dataSet() == join->master &&
          plan.layout.encoding() != points->layout.encoding()) {
        throw MixedEncodingError(points->name, plan.name);
      }
    }
  }
  // Masters by municipality: each municipality's points need its own.
  for (const Join* join : run.joins) {
    run.byMunicipality.push_back(JoinsByMunicipality(plans, *join));
    if (!run.byMunicipality.back()) continue;
    for (const auto& plan : plans) {
      if (!plan.layout.dataSet().makes(*join)) continue;
      const std::string code = MunicipalityCodeOf(plan.name);
      if (std::none_of(plans.begin(), plans.end(), [&](const InputPlan& m) {
            return &m.layout.dataSet() == join->master &&
                   MunicipalityCodeOf(m.name) == code;
          })) {
        missing.push_back({plan.name, std::string(plan.layout.dataSet().name),
                           std::string(join->master->name),
                           DownloadNameFor(join->master->download, plan.name)});
      }
    }
  }
  // Every master that is missing at once, each download named once.
  if (!missing.empty()) {
    std::vector<MasterMissingError::Missing> told;
    for (auto& m : missing) {
      if (std::none_of(told.begin(), told.end(), [&](const auto& t) {
            return t.download == m.download && t.master == m.master;
          })) {
        told.push_back(std::move(m));
      }
    }
    throw MasterMissingError(told);
  }
  // The points a join reads as its master are read twice.
  run.reads = plans.size();
  for (const auto& plan : plans) {
    if (plan.layout.dataSet().role != Role::Points) continue;
    if (std::any_of(run.joins.begin(), run.joins.end(), [&](const Join* j) {
          return j->master == &plan.layout.dataSet();
        })) {
      ++run.reads;
      run.bytesTotal += plan.bytes;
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
