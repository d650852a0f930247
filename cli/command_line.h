// What every command line of varnolt shares: the value of an option, and
// the body of main() from the process's arguments to its exit status.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "messages.h"
#include "run_control.h"

namespace varnolt::cli {

// The value of `option` at `args[i]`: after its "=" ("--data=a.gpkg"), or
// the next argument ("--data a.gpkg"), which `i` then passes; nothing when
// `args[i]` is another option. `missing` becomes true, with no value, when
// the option ends the command line.
std::optional<std::string> OptionValue(const std::vector<std::string>& args,
                                       std::size_t& i, std::string_view option,
                                       bool& missing);

// A command line's main(): the arguments as the system gave them (a name
// this system cannot hold is refused), parsed by `parse` into `Options`
// (with its `help`, `version` and `plainProgress`), then the usage, the
// version, or `run`. Exit status 2 for a command line that is wrong.
template <typename Options, typename Parse, typename Usage, typename Run>
int CommandMain(int argc, char** argv, std::string_view program,
                std::string_view version, Parse parse, Usage usage, Run run) {
  const std::string name(program);
  std::string refused;
  const auto args = Arguments(argc, argv, refused);
  if (!args) {
    Write(stderr,
          name + ": " + varnolt::msg::UnrepresentableName(refused) + '\n');
    return kExitUsage;
  }
  std::string error;
  const std::optional<Options> options = parse(*args, error);
  if (!options) {
    Write(stderr,
          name + ": " + error + '\n' + varnolt::msg::UsageHint(program) + '\n');
    return kExitUsage;
  }
  // A program that reads the output decodes it as UTF-8 wherever it runs.
  if (options->plainProgress) WriteUtf8Always();
  if (options->help) {
    Write(stdout, usage());
    return kExitOk;
  }
  if (options->version) {
    Write(stdout, name + ' ' + std::string(version) + '\n');
    return kExitOk;
  }
  return run(*options);
}

}  // namespace varnolt::cli
