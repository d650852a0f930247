// One table of a layer: what a format is told before its first row.
#pragma once

#include <string>
#include <vector>

#include "schema/data_set.h"

namespace varnolt {

// One table of the output: the rows of one level.
struct TablePlan {
  const Level* level = nullptr;
  std::string name;  // as the format names it (UTF-8)
  // The fields of every data set written into it, in the order they were
  // first met, the joined ones after each data set's columns.
  std::vector<FieldSpec> fields;
  // The inputs its rows come from, for a GeoPackage's contents (UTF-8).
  std::string sources;
};

}  // namespace varnolt
