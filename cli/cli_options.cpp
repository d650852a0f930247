/*
 * Turns the argument list into an Options value and formats two texts for the same program.
 * ParseArguments sorts the arguments into options and names in one pass, then splits the names
 * into inputs and output and settles the format; the first problem ends it with a message in
 * `error`. UsageText and PlainProgressLine work from their arguments and the library's list of
 * kinds, so neither needs a parse before it.
 */
#include "cli_options.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "file_names.h"
#include "messages.h"

namespace varnolt::cli {

namespace {

// Windows users ask a command for help with "/?".
bool IsWindowsHelp(const std::string& arg) {
#ifdef _WIN32
  return arg == "/?";
#else
  (void)arg;
  return false;
#endif
}

}  // namespace

std::optional<Options> ParseArguments(const std::vector<std::string>& args,
                                      std::string& error) {
  Options options;
  // Stays empty until --format is seen, so that an explicit shp can be told from the default and
  // the output's name decides only when nothing was said.
  std::optional<OutputFormat> format;
  std::vector<std::string> names;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty argument and a lone "-" count as names, so an empty input reaches its own message
    // further down. "/?" has to be exempted here because it does not begin with "-" and would pass
    // for a name.
    if (optionsEnded ||
        (!IsWindowsHelp(arg) && (arg.empty() || arg[0] != '-' || arg == "-"))) {
      names.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--xy") {
      options.xy = true;
    } else if (arg == "-q" || arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--progress=plain") {
      options.plainProgress = true;
    } else if (arg == "--stop-on-stdin") {
      options.stopOnStdin = true;
    } else if (arg == "--format" || arg.rfind("--format=", 0) == 0) {
      std::string value;
      if (arg == "--format") {
        if (i + 1 == args.size()) {
          error = varnolt::msg::FormatMissing();
          return std::nullopt;
        }
        // Takes the next argument whatever it looks like: in `--format --xy` the value is "--xy",
        // which is then refused as a format.
        value = args[++i];
      } else {
        // 9 is the length of "--format=", so "--format=gpkg" leaves "gpkg".
        value = arg.substr(9);
      }
      if (value == "shp") {
        format = OutputFormat::Shapefile;
      } else if (value == "gpkg") {
        format = OutputFormat::GeoPackage;
      } else {
        error = varnolt::msg::FormatInvalid(value);
        return std::nullopt;
      }
    } else if (arg == "-h" || arg == "--help" || IsWindowsHelp(arg)) {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--datum" || arg.rfind("--datum=", 0) == 0) {
      std::string value;
      if (arg == "--datum") {
        if (i + 1 == args.size()) {
          error = varnolt::msg::DatumMissing();
          return std::nullopt;
        }
        value = args[++i];
      } else {
        value = arg.substr(8);
      }
      if (value == "jgd2000") {
        options.datum = Datum::Jgd2000;
      } else if (value == "jgd2011") {
        options.datum = Datum::Jgd2011;
      } else if (value == "none") {
        options.datum = Datum::None;
      } else {
        error = varnolt::msg::DatumInvalid(value);
        return std::nullopt;
      }
    } else {
      error = varnolt::msg::UnknownOption(arg);
      return std::nullopt;
    }
  }
  // Comes before the checks on names, so help needs no files; a wrong option has already failed in
  // the loop.
  if (options.help || options.version) return options;
  if (names.size() < 2) {
    error = varnolt::msg::NamesMissing();
    return std::nullopt;
  }
  options.output = names.back();
  names.pop_back();
  options.inputs = std::move(names);
  if (const auto problem = OutputNameProblem(options.output)) {
    error = *problem;
    return std::nullopt;
  }
  for (const auto& input : options.inputs) {
    if (input.empty()) {
      error = varnolt::msg::InputNameEmpty();
      return std::nullopt;
    }
  }
  if (format) {
    options.format = *format;
  } else {
    options.format = varnolt::OutputFormatOf(options.output);
  }
  return options;
}

std::string PlainProgressLine(const RunProgress& p) {
  const double percent = 100.0 * p.fraction();
  // Tenths, written out: the same in every locale.
  const long tenths = std::lround(percent * 10.0);
  std::string line = "progress ";
  line += std::to_string(p.input + 1);
  line += '/';
  line += std::to_string(p.inputs);
  line += ' ';
  // A fraction of 0.4246 makes 425 tenths, written as "42", "." and "5".
  line += std::to_string(tenths / 10);
  line += '.';
  line += std::to_string(tenths % 10);
  line += ' ';
  line += std::to_string(p.records);
  line += ' ';
  line += DisplayFileName(p.name);
  line += '\n';
  return line;
}

std::string UsageText(const std::string& program) {
  // The kinds of file the library reads, as it names them.
  std::string kinds;
  std::string tables;
  const auto known = ReadableKinds();
  // The registry's kinds are told apart, with the masters they need.
  std::size_t levels = 0;
  while (levels < known.size() && !known[levels].registry) ++levels;
  // Stops at the first registry kind, so a kind listed after it is not named here; the tables
  // below run over the whole list.
  for (std::size_t i = 0; i < levels; ++i) {
    // Three levels A, B and C read "A、B と C", and a single one gets no joint.
    const std::string_view joint =
        i == 0 ? "" : (i + 1 == levels ? " と" : "、");
    kinds.append(joint).append(known[i].name);
    if (!known[i].download.empty()) {
      kinds.append(" (").append(known[i].download).append(")");
    }
  }
  for (std::size_t i = 0; i < known.size(); ++i) {
    tables.append(i == 0 ? "" : (i + 1 == known.size() ? " と " : "、"))
        .append("OUTPUT_")
        .append(known[i].tableSuffix);
  }
  return varnolt::msg::Usage(program, kinds, tables);
}

}  // namespace varnolt::cli
