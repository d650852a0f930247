// The masters of a run's joins: read into their tables before the points
// that need them, for the whole run or, where the join holds one
// municipality at a time, with that municipality's points; and what
// became of the keys they lacked.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "read/input_files.h"
#include "run/input_pass.h"
#include "run/master_table.h"
#include "schema/data_set.h"
#include "schema/row.h"

namespace varnolt {

struct RunPlan;
struct RunSummary;

// What becomes of the rows whose key one join's master lacks.
struct JoinMisses {
  std::int64_t hits = 0;  // rows that found theirs
  std::int64_t count = 0;
  std::string firstInput;
  std::int64_t firstLine = 0;
};

class Masters {
 public:
  // A join's table, and what became of the keys the rows sought in it.
  struct Joined {
    MasterTable* table;
    JoinMisses* misses;
  };

  explicit Masters(const RunPlan& plan);

  // Reads every master held for the whole run; passes over the masters no
  // join reads.
  void loadForRun(InputPasses& passes);
  // Reads the masters of `points`' municipality, for the joins that hold
  // one municipality at a time: each table anew, from the masters of the
  // same municipality.
  void loadMunicipality(const InputPlan& points, InputPasses& passes);

  // The joins the rows of `set` make.
  std::vector<Joined> of(const DataSet& set);

  // A master that no row of the points found its key in is another
  // place's (a prefecture's houses with another's master): refused,
  // naming the one to download, rather than a layer of points without
  // names. `points` are the run's inputs of points.
  void refuseOfAnotherPlace(const std::vector<const InputPlan*>& points) const;
  // Tells the keys the masters lacked.
  void warn(RunSummary& summary) const;

 private:
  // Reads `input` into the tables of the joins `takes` (by index) chooses
  // among those whose master it is; passes it over when none is chosen.
  template <typename Takes>
  void load(const InputPlan& input, Takes takes, InputPasses& passes);

  const RunPlan& plan_;
  std::vector<MasterTable> tables_;
  std::vector<JoinMisses> misses_;
  std::vector<const InputPlan*> inputs_;  // the inputs a join reads
  BlockRow row_;
};

}  // namespace varnolt
