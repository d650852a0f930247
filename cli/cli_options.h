// The command line of varnolt-cli, parsed without touching any file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "csv_to_shape.h"
#include "projection.h"

namespace varnolt::cli {

struct Options {
  bool xy = false;
  Datum datum = Datum::Jgd2000;
  std::vector<std::string> inputs;  // one or more
  std::string output;
  // From --format, or else from the output's name (.gpkg, any case).
  OutputFormat format = OutputFormat::Shapefile;
  bool quiet = false;  // no progress line
  // --progress=plain: a line per report, in the form PlainProgressLine
  // writes, for programs that run this one.
  bool plainProgress = false;
  // --stop-on-stdin: the run stops, as on Ctrl+C, when its standard input
  // ends or a byte arrives there; for a program that runs this one and
  // must stop it on every platform, and that may die meanwhile.
  bool stopOnStdin = false;
  bool help = false;
  bool version = false;
};

// Parses the arguments after the program name: options, then one or more
// inputs and the output, the last name. Options may stand before or after
// the names; "--" ends the options. Returns the options, or sets
// `error` to a usage message and returns nothing.
std::optional<Options> ParseArguments(const std::vector<std::string>& args,
                                      std::string& error);

// A progress report for programs, one line on standard error:
//   "progress INPUT/INPUTS PERCENT RECORDS NAME\n"
// INPUT counts from 1 over the inputs (an archive's CSV members each count
// as one); PERCENT, over the whole run, has one decimal ("42.5"); RECORDS
// is the records written so far; NAME is the input's own file name.
std::string PlainProgressLine(const RunProgress& p);

// The text of --help.
std::string UsageText(const std::string& program);

}  // namespace varnolt::cli
