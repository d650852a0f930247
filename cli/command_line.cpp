/*
 * Finds one option's value in either spelling, moving the caller's index onto a value that stands
 * as its own argument.
 */
#include "command_line.h"

namespace varnolt::cli {

std::optional<std::string> OptionValue(const std::vector<std::string>& args,
                                       std::size_t& i, std::string_view option,
                                       bool& missing) {
  missing = false;
  const std::string& arg = args[i];
  // The "=" test keeps "--database" from passing for "--data".
  if (arg.size() > option.size() && arg.starts_with(option) &&
      arg[option.size()] == '=') {
    return arg.substr(option.size() + 1);
  }
  if (arg != option) return std::nullopt;
  if (i + 1 == args.size()) {
    missing = true;
    return std::nullopt;
  }
  return args[++i];
}

}  // namespace varnolt::cli
