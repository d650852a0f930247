// What both windows do between their fields and the conversion, apart from
// any window library: read the input field as names, and run on a thread
// of its own while the window shows progress and offers 中止.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "RunOutcome.h"
#include "csv_to_shape.h"

// The names in the input field (bytes in the file-name encoding). Several
// are each written in double quotes, separated by spaces, as Windows' own
// file dialog shows several chosen files; one needs no quotes, and a field
// without a quote is that one name, spaces and all. A quote cannot be part
// of a Windows file name, so it always starts or ends a name. Empty names
// are dropped.
std::vector<std::string> InputNames(std::string_view field);

// The input field's text for `names`: one name as it is, several each in
// double quotes, separated by spaces.
std::string InputFieldText(const std::vector<std::string>& names);

// The conversion a window runs: `inputs` into `output`, in the format the
// output's name asks for, with the window's progress and stop hooks.
using ConversionJob = std::function<RunOutcome(
    const std::vector<std::string>& inputs, const std::string& output,
    bool XYflg, const varnolt::RunOptions& hooks)>;

// The library's conversion, every failure caught (RunConversion's rules).
RunOutcome ConvertForWindow(const std::vector<std::string>& inputs,
                            const std::string& output, bool XYflg,
                            const varnolt::RunOptions& hooks);

// A conversion on a thread of its own, watched by a window: it polls
// `finished()` and `progress()`, and asks `stop()` for 中止.
class BackgroundRun {
 public:
  // How long a run lasts before the window shows its progress.
  static constexpr std::chrono::milliseconds kQuietTime{1000};

  BackgroundRun(std::vector<std::string> inputs, std::string output, bool XYflg,
                ConversionJob job = ConvertForWindow);
  ~BackgroundRun();  // stops the run and waits for it
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  bool finished() const { return finished_; }
  // Waits up to `time` for the run to finish; tells whether it has.
  bool waitFor(std::chrono::milliseconds time);
  varnolt::RunProgress progress() const;
  // 中止: the run stops at its next report, leaving every file as it was.
  void stop() { stopRequested_ = true; }
  // The outcome, once finished.
  const RunOutcome& outcome() const { return outcome_; }

 private:
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> finished_{false};
  mutable std::mutex mutex_;
  std::condition_variable done_;
  varnolt::RunProgress progress_;
  RunOutcome outcome_;
  std::thread thread_;
};

// The progress window's texts and bar for `p` (UTF-8 for the texts).
struct ProgressView {
  std::string input;    // the input being read, its name only
  std::string records;  // "12,345 件"
  int permille = 0;     // over all inputs, 0 to 1000
};
ProgressView ViewOf(const varnolt::RunProgress& p);
