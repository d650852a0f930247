/*
 * Loads the master tables of a run's joins and judges, once the points are read, how well they
 * matched. A join's table, its misses and its byMunicipality flag share one index, the join's
 * place in plan.joins. loadForRun comes first and fills the tables that serve the whole run;
 * loadMunicipality refills the others before each input of points. The tables and miss counters
 * given out by of are then used row by row, and refuseOfAnotherPlace and warn read the counters at
 * the end.
 */
#include "run/masters.h"

#include <algorithm>

#include "errors.h"
#include "file_names.h"
#include "messages.h"
#include "read/input_layout.h"
#include "run/run_plan.h"

namespace varnolt {

Masters::Masters(const RunPlan& plan) : plan_(plan) {
  for (const Join* join : plan.joins) tables_.emplace_back(*join);
  misses_.resize(tables_.size());
  for (const auto& input : plan.inputs.plans) {
    const DataSet& set = input.layout.dataSet();
    // A master no join needs is not read; points that a join needs are
    // read as a master too.
    if (std::any_of(plan.joins.begin(), plan.joins.end(),
                    [&](const Join* j) { return j->master == &set; })) {
      inputs_.push_back(&input);
    }
  }
}

void Masters::loadForRun(InputPasses& passes) {
  for (const InputPlan* input : inputs_) {
    // One municipality's masters are read with its points.
    bool later = false;
    for (std::size_t m = 0; m < tables_.size(); ++m) {
      later |= plan_.byMunicipality[m] &&
               tables_[m].join().master == &input->layout.dataSet();
    }
    if (later) continue;
    load(
        *input, [](std::size_t) { return true; }, passes);
  }
  // Masters that no join needs still count towards the progress total. Points are left out here,
  // as their own pass counts them.
  for (const auto& input : plan_.inputs.plans) {
    if (input.layout.dataSet().role == Role::Master &&
        std::find(inputs_.begin(), inputs_.end(), &input) == inputs_.end()) {
      passes.passOver(input);
    }
  }
}

template <typename Takes>
void Masters::load(const InputPlan& input, Takes takes, InputPasses& passes) {
  // One reading of the file can fill several tables, when more than one join has this master and
  // takes accepts its index.
  std::vector<MasterTable*> into;
  for (std::size_t m = 0; m < tables_.size(); ++m) {
    if (tables_[m].join().master == &input.layout.dataSet() && takes(m)) {
      into.push_back(&tables_[m]);
    }
  }
  if (into.empty()) {
    passes.passOver(input);
    return;
  }
  passes.read(input, [&](InputPasses::Pass& pass) {
    InputLayout layout = pass.input.layout;
    const bool points = layout.dataSet().role == Role::Points;
    while (const auto line = passes.next(pass)) {
      layout.cut(*line, row_);
      // The result of add is not needed: a repeated key leaves the first row in place.
      for (MasterTable* master : into) master->add(row_, layout);
    }
    // Told when it is written.
    if (points) pass.dataLines = 1;
  });
}

void Masters::loadMunicipality(const InputPlan& points, InputPasses& passes) {
  const std::string code = MunicipalityCodeOf(points.name);
  for (std::size_t m = 0; m < tables_.size(); ++m) {
    if (!plan_.byMunicipality[m] ||
        !points.layout.dataSet().makes(tables_[m].join())) {
      continue;
    }
    // Starts empty, so no row of the previous municipality can match. The table is replaced in
    // place and keeps its address, but texts that fill took from the old one are no longer valid.
    // misses_ is not reset, so its counts run over all municipalities.
    tables_[m] = MasterTable(tables_[m].join());
    for (const InputPlan* input : inputs_) {
      if (MunicipalityCodeOf(input->name) == code) {
        load(
            *input, [m](std::size_t k) { return k == m; }, passes);
      }
    }
  }
}

std::vector<Masters::Joined> Masters::of(const DataSet& set) {
  std::vector<Joined> joins;
  for (const Join& join : set.joins) {
    for (std::size_t m = 0; m < tables_.size(); ++m) {
      // Joins are matched by address, not by content, so the data set must hold the very Join
      // objects that the plan lists.
      if (&tables_[m].join() == &join) {
        joins.push_back({&tables_[m], &misses_[m]});
      }
    }
  }
  return joins;
}

void Masters::refuseOfAnotherPlace(
    const std::vector<const InputPlan*>& points) const {
  for (std::size_t m = 0; m < tables_.size(); ++m) {
    const JoinMisses& missed = misses_[m];
    const Join& join = tables_[m].join();
    // One hit anywhere in the run is enough to pass: 500 misses with no hit are refused here,
    // while 499 misses with one hit are left to warn.
    if (join.optional || missed.hits > 0 || missed.count == 0) continue;
    const InputPlan* of = nullptr;
    for (const InputPlan* input : points) {
      if (input->name == missed.firstInput) of = input;
    }
    const InputPlan* master = nullptr;
    for (const InputPlan* input : inputs_) {
      // The first input of the join's master stands for it in the message, even where several were
      // read.
      if (&input->layout.dataSet() == join.master && master == nullptr) {
        master = input;
      }
    }
    if (of == nullptr || master == nullptr) continue;
    throw ConvertError(msg::MasterOfAnotherPlace(
                           DisplayFileName(master->name), join.master->name,
                           DisplayFileName(of->name), of->layout.dataSet().name,
                           DownloadNameFor(join.master->download, of->name)),
                       master->name);
  }
}

void Masters::warn(RunSummary& summary) const {
  for (std::size_t m = 0; m < tables_.size(); ++m) {
    const JoinMisses& missed = misses_[m];
    const Join& join = tables_[m].join();
    // An optional master's gaps only leave what it would add empty.
    if (missed.count == 0 || join.optional) continue;
    summary.warnings.push_back(msg::KeysMissing(
        join.master->name,
        msg::InputLine(DisplayFileName(missed.firstInput), missed.firstLine),
        missed.count, join.missing == MissingKey::Refuse));
    // Counts add up over the joins: 3 misses in one and 2 in another make 5, even where they fall
    // on the same rows.
    if (join.missing != MissingKey::Refuse) summary.unjoined += missed.count;
  }
}

}  // namespace varnolt
