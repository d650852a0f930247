// Running varnolt-cli from the end-to-end tests of a target that defines
// VARNOLT_CLI (the program's path in this build).
#pragma once

#include <gtest/gtest.h>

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

// Skips a test that reads the layers back through GDAL where it has none
// (a Windows build's tests run under Wine).
#define REQUIRE_GDAL()                                               \
  if (varnolt::test::RunCommand("ogrinfo --version").status != 0) {  \
    GTEST_SKIP() << "no ogrinfo here (the Linux build's tests read " \
                    "the layers back)";                              \
  }
