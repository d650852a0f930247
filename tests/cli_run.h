// Running varnolt-cli from the end-to-end tests of a target that defines
// VARNOLT_CLI (the program's path in this build).
#pragma once

#include <string>

#include "test_support.h"

namespace varnolt::test {

inline CommandResult Cli(const std::string& args) {
  return RunCommand(ShellQuote(ProgramPath(VARNOLT_CLI)) + " " + args);
}

inline std::string Q(const std::string& s) { return ShellQuote(s); }

inline bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace varnolt::test
