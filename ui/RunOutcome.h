// What the window does with a run, apart from any window library: run the
// conversion, and turn a failure into the error box's text. Every window
// of the program shows its outcome the same way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "csv_to_shape.h"

struct RunOutcome {
  bool succeeded = false;
  bool stopped = false;  // 中止: no error box, the window stays
  // The error box's text (UTF-8), the "." rule applied.
  std::string text;
  // The file a failure concerns, in the platform's file-name encoding, with
  // the input line where there is one.
  std::string file;
  std::int64_t line = 0;
  // The system's own words for its error, where the text gives only its
  // number.
  std::string systemText;
  // What the user should know of a run that succeeded (UTF-8).
  std::vector<std::string> warnings;
};

// Runs the conversion of the window's names with `XYflg` and `options`,
// catching every failure.
RunOutcome RunConversion(const std::vector<std::string>& inputNames,
                         const std::string& outputName, bool XYflg,
                         const varnolt::RunOptions& options = {});

// The error box's text: the failure's message (UTF-8), with "." appended
// when its last character's code is above that of ".".
std::string ErrorBoxText(std::string_view message);

// The error box's caption: the program file's name (bytes of a path)
// without its folder and extension.
std::string ApplicationTitle(std::string_view programPath);
