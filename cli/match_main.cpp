// varnolt-match: places a list of addresses by the layers varnolt-cli
// wrote, offline, from the command line.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "console.h"
#include "errors.h"
#include "file_names.h"
#include "match_run.h"
#include "messages.h"
#include "run_control.h"
#include "text/text_encoding.h"

#ifndef VARNOLT_VERSION
#define VARNOLT_VERSION "unknown"
#endif

namespace {

using varnolt::cli::kExitFailure;
using varnolt::cli::kExitOk;
using varnolt::cli::kExitUsage;

const char* const kProgram = "varnolt-match";

void Out(const std::string& text) { varnolt::cli::Write(stdout, text); }
void Err(const std::string& text) { varnolt::cli::Write(stderr, text); }

std::string Usage() { return varnolt::msg::MatchUsage(kProgram); }

// What Parse gathers for Run. `lat` and `lon` are names of columns, not coordinates, and an empty
// string or an `inputEpsg` of 0 means that the option was not given.
struct Options {
  std::vector<std::string> references;
  std::vector<std::string> address;
  std::string sheet;
  bool reverse = false;
  std::string lat;
  std::string lon;
  // Empty when not given, so that Run can leave the default of MatchOptions in place.
  std::optional<double> maxMetres;
  int inputEpsg = 0;
  std::string input;
  std::string output;
  bool quiet = false;
  bool plainProgress = false;
  bool stopOnStdin = false;
  bool help = false;
  bool version = false;
};

std::optional<Options> Parse(const std::vector<std::string>& args,
                             std::string& error) {
  Options o;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Captures `i` by reference, so that reading "--data a.gpkg" also steps the loop past
    // "a.gpkg". When the value is missing it has already set `error`, and the branches need only
    // return nothing.
    auto value = [&](const std::string& option) -> std::optional<std::string> {
      bool missing = false;
      auto v = varnolt::cli::OptionValue(args, i, option, missing);
      if (missing) error = varnolt::msg::OptionValueMissing(option);
      return v;
    };
    if (a == "-h" || a == "--help") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "-q" || a == "--quiet") {
      o.quiet = true;
    } else if (a == "--progress=plain") {
      o.plainProgress = true;
    } else if (a == "--stop-on-stdin") {
      o.stopOnStdin = true;
    } else if (a == "--data" || a.rfind("--data=", 0) == 0) {
      const auto v = value("--data");
      if (!v) return std::nullopt;
      // Each --data adds a layer, in the order given, whereas a repeated --sheet replaces the one
      // before.
      o.references.push_back(*v);
    } else if (a == "--address" || a.rfind("--address=", 0) == 0) {
      const auto v = value("--address");
      if (!v) return std::nullopt;
      // Column names are compared as UTF-8; a Windows command line comes
      // in its code page.
      o.address.push_back(
          varnolt::IsValidUtf8(*v)
              ? *v
              : varnolt::DecodeForDisplay(*v, varnolt::TextEncoding::ShiftJis));
    } else if (a == "--reverse") {
      o.reverse = true;
    } else if (a == "--lat" || a.rfind("--lat=", 0) == 0 || a == "--lon" ||
               a.rfind("--lon=", 0) == 0) {
      // Only the spellings of --lat and --lon get this far, so the bare prefix tells them apart
      // with or without "=".
      const bool lat = a.rfind("--lat", 0) == 0;
      const auto v = value(lat ? "--lat" : "--lon");
      if (!v) return std::nullopt;
      (lat ? o.lat : o.lon) =
          varnolt::IsValidUtf8(*v)
              ? *v
              : varnolt::DecodeForDisplay(*v, varnolt::TextEncoding::ShiftJis);
    } else if (a == "--max-distance" || a.rfind("--max-distance=", 0) == 0) {
      const auto v = value("--max-distance");
      if (!v) return std::nullopt;
      char* end = nullptr;
      const double metres = std::strtod(v->c_str(), &end);
      // The whole value must be a number: "5km" stops at "k", and an empty value leaves `end` at
      // the start. Writing !(metres > 0) refuses NaN along with zero and negatives, which metres
      // <= 0 would let through.
      if (end == v->c_str() || *end != '\0' || !(metres > 0)) {
        error = varnolt::msg::MaxDistanceInvalid(*v);
        return std::nullopt;
      }
      o.maxMetres = metres;
    } else if (a == "--input-crs" || a.rfind("--input-crs=", 0) == 0) {
      const auto v = value("--input-crs");
      if (!v) return std::nullopt;
      std::string code = *v;
      // The prefix goes only when something follows it: "EPSG:4326" becomes "4326", while a bare
      // "EPSG:" stays whole and fails as a number below. Mixed case such as "Epsg:" is not
      // stripped and fails too.
      if (code.size() > 5 &&
          (code.rfind("EPSG:", 0) == 0 || code.rfind("epsg:", 0) == 0)) {
        code.erase(0, 5);
      }
      char* end = nullptr;
      const long epsg = std::strtol(code.c_str(), &end, 10);
      // The code is looked up only once the text has proved to be a number to its end. The message
      // quotes the value as typed, prefix included.
      if (end == code.c_str() || *end != '\0' ||
          !varnolt::match::IsPointInputEpsg(static_cast<int>(epsg))) {
        error = varnolt::msg::InputCrsInvalid(*v);
        return std::nullopt;
      }
      o.inputEpsg = static_cast<int>(epsg);
    } else if (a == "--sheet" || a.rfind("--sheet=", 0) == 0) {
      const auto v = value("--sheet");
      if (!v) return std::nullopt;
      o.sheet =
          varnolt::IsValidUtf8(*v)
              ? *v
              : varnolt::DecodeForDisplay(*v, varnolt::TextEncoding::ShiftJis);
    } else if (a == "--") {
      // Takes the rest without looking at it, so names that begin with "-" can be given. When "--"
      // is the last argument the range is empty.
      positional.insert(positional.end(), args.begin() + long(i) + 1,
                        args.end());
      break;
    } else if (a.size() > 1 && a[0] == '-') {
      error = varnolt::msg::UnknownOption(a);
      return std::nullopt;
    } else {
      // A lone "-" and an empty argument land here too, since the option test asks for more than
      // one character.
      positional.push_back(a);
    }
  }
  // Returns before the checks on combinations and names, so --help works alone; the loop has still
  // refused any wrong option.
  if (o.help || o.version) return o;
  // These options serve only --reverse, so giving one without it is an error instead of being
  // silently ignored.
  if (!o.reverse &&
      (!o.lat.empty() || !o.lon.empty() || o.maxMetres || o.inputEpsg != 0)) {
    error = varnolt::msg::ReverseOptionAlone();
    return std::nullopt;
  }
  // Exactly one input and one output; unlike varnolt-cli, several inputs are not accepted.
  if (positional.size() != 2) {
    error = varnolt::msg::MatchNamesMissing();
    return std::nullopt;
  }
  if (o.references.empty()) {
    error = varnolt::msg::MatchReferenceMissing();
    return std::nullopt;
  }
  o.input = positional[0];
  o.output = positional[1];
  return o;
}

int Run(const Options& options) {
  return varnolt::cli::Guarded(kProgram, [&] {
    // Made before the handlers are installed and destroyed on leaving the lambda, also by an
    // exception, which releases the Windows close handler from its wait.
    const varnolt::cli::RunEndedMark ended;
    varnolt::cli::InstallStopHandlers();
    if (options.stopOnStdin) varnolt::cli::StopOnStdin();
    varnolt::match::MatchOptions run;
    run.references = options.references;
    run.addressColumns = options.address;
    run.sheet = options.sheet;
    run.reverse = options.reverse;
    run.latColumn = options.lat;
    run.lonColumn = options.lon;
    // Written only when given. The summary of a reverse run reads the distance back from `run`, so
    // it reports the default when that was used.
    if (options.maxMetres) run.maxMetres = *options.maxMetres;
    run.inputEpsg = options.inputEpsg;
    run.stopRequested = varnolt::cli::StopRequested;
    // Decided once, because it governs both the updating line and its wiping after the run. With
    // --progress=plain there is no such line, even on a terminal.
    const bool terminal = !options.quiet && !options.plainProgress &&
                          varnolt::cli::IsTerminal(stderr);
    if (options.plainProgress || terminal) {
      // The converter's form: progress INPUT/INPUTS PERCENT ROWS NAME.
      const std::string name = varnolt::DisplayFileName(options.input);
      // `name` is captured by value because it belongs to this block, which has ended by the time
      // MatchAddresses calls back; `options` outlives the run and can be a reference.
      run.progress = [&options, name](double fraction, std::int64_t rows) {
        // Tenths of a percent: 0.425 gives 425, written "42.5".
        const long tenths = std::lround(fraction * 1000.0);
        const std::string figure =
            std::to_string(tenths / 10) + '.' + std::to_string(tenths % 10);
        // The terminal form starts with a carriage return and has no line feed, so each report
        // overwrites the one before.
        Err(options.plainProgress ? "progress 1/1 " + figure + ' ' +
                                        std::to_string(rows) + ' ' + name + '\n'
                                  : "\r" + figure + " %");
      };
    }
    const auto summary =
        varnolt::match::MatchAddresses(options.input, options.output, run);
    // Eight spaces cover "100.0 %", which is seven characters long.
    if (terminal) Err("\r        \r");
    for (const auto& warning : summary.warnings) {
      Err(std::string(kProgram) + ": " + std::string(varnolt::msg::kWarning) +
          warning + '\n');
    }
    const std::string text =
        options.reverse
            ? varnolt::msg::Named(summary.rows, summary.addressColumn,
                                  summary.byLevel, run.maxMetres)
            : varnolt::msg::Placed(summary.rows, summary.addressColumn,
                                   summary.houses > 0, summary.byLevel,
                                   summary.undecided, summary.unplaced,
                                   summary.errorList);
    // Here -q drops the closing summary as well as the progress, while warnings are still written;
    // in varnolt-cli it silences only the progress.
    if (!options.quiet) Out(text + '\n');
    return kExitOk;
  });
}

}  // namespace

int main(int argc, char** argv) {
  // A failed Parse ends in the usage exit status and never reaches Run, which can therefore count
  // on an input, an output and at least one layer.
  return varnolt::cli::CommandMain<Options>(argc, argv, kProgram,
                                            VARNOLT_VERSION, Parse, Usage, Run);
}
