// What a run writes, decided from the inputs' headers before anything is
// written: the inputs in order, each with its data set and its table, the
// tables with their fields, and the master files the joins need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/layer_limits.h"
#include "read/input_files.h"
#include "run_options.h"
#include "schema/data_set.h"
#include "schema/table_plan.h"

namespace varnolt {

struct RunPlan {
  OpenedInputs inputs;  // masters included, each with its data set
  std::vector<TablePlan> tables;
  TextEncoding encoding = TextEncoding::ShiftJis;  // of the first input
  std::uint64_t bytesTotal = 0;
  // The output's base name (UTF-8), after which the tables are named.
  std::string baseName;
  // The first input of each table, for the messages of a format that
  // cannot hold them all.
  std::vector<const InputPlan*> firstOfTable;
  // The data sets the run knows.
  const DataSetRegistry* registry = &data_sets::Builtin();
  // The joins the points' data sets make, each once, but for those whose
  // optional master is not among the inputs.
  std::vector<const Join*> joins;
  // For each of `joins`: whether its masters are held one municipality at
  // a time (its scope says so, and every file of its masters and points
  // names its municipality).
  std::vector<bool> byMunicipality;
  // The readings of the inputs, for progress: each input once, and once
  // more each input of points that a join reads as its master.
  std::size_t reads = 0;
};

// The municipality code ("011002") that a file's name ends its
// "…cityNNNNNN" part with, as the registry names the files it publishes
// one per municipality; empty for a name without one.
std::string MunicipalityCodeOf(std::string_view name);

// A master's file as the user should download it for the points `points`:
// "NNNNNN" is the municipality's code, and "prefNN" the prefecture's, as
// the points' file name tells them.
std::string DownloadNameFor(std::string_view download, std::string_view points);

struct LayerFormat;

// Every input is opened, and its header read, before anything is written:
// the data sets, the tables and their fields, the masters, the encoding and
// what `format` cannot hold come first. Throws what the inputs' opening
// throws, HeaderMismatchError, UnknownHeaderError,
// NoPlaneCoordinatesError, MasterMissingError, MixedEncodingError, and
// what `format` refuses.
RunPlan PlanRun(const std::vector<std::string>& inputNames,
                const std::string& outputName, bool XYflg,
                const LayerFormat& format, const DataSetRegistry& registry,
                const NestedArchives& nested = {});

// What the library's front ends do not choose: the data sets it reads and
// the limits of a shapefile. Tests choose both.
struct RunSettings {
  const DataSetRegistry* registry = &data_sets::Builtin();
  LayerLimits limits;
};

// ConvertFiles, reading the data sets of `settings`.
RunSummary ConvertFiles(const std::vector<std::string>& inputNames,
                        const std::string& outputName, bool XYflg,
                        const RunOptions& options, const RunSettings& settings);
// The same through `format` rather than the one options.format names: a
// program's own (rows read into memory), with the same plan, rules, joins
// and refusals as every layer.
RunSummary ConvertFiles(const std::vector<std::string>& inputNames,
                        const std::string& outputName, bool XYflg,
                        const RunOptions& options, const RunSettings& settings,
                        const LayerFormat& format);

}  // namespace varnolt
