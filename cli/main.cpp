// varnolt-cli: converts location files, downloaded or unpacked, into one
// point layer from the command line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli_options.h"
#include "command_line.h"
#include "console.h"
#include "csv_to_shape.h"
#include "errors.h"
#include "file_names.h"
#include "messages.h"
#include "run_control.h"

#ifndef VARNOLT_VERSION
// Applies only when the build defines no version, so that --version still has something to print.
#define VARNOLT_VERSION "unknown"
#endif

namespace {

using varnolt::cli::kExitFailure;
using varnolt::cli::kExitOk;
using varnolt::cli::kExitUsage;

const char* const kProgram = "varnolt-cli";

void Out(const std::string& text) { varnolt::cli::Write(stdout, text); }
void Err(const std::string& text) { varnolt::cli::Write(stderr, text); }

// One updating line on a terminal: the current input, its percentage and
// the records so far. It appears only once a run has lasted a second.
class ProgressLine {
 public:
  ProgressLine() : start_(Clock::now()) {}
  // Also runs when the conversion throws, so the line is wiped before Guarded prints its message.
  ~ProgressLine() { clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void update(const varnolt::RunProgress& p) {
    const auto now = Clock::now();
    // After the first second, a new line is drawn at most every 200 ms. `last_` is compared only
    // while a line is shown, because before the first one it holds no real time.
    if (now - start_ < std::chrono::seconds(1) ||
        (shown_ && now - last_ < std::chrono::milliseconds(200))) {
      return;
    }
    last_ = now;
    // Cuts off instead of rounding: 0.999 shows 99, and 100 appears only when the fraction reaches
    // 1.
    const int percent = static_cast<int>(p.fraction() * 100.0);
    // Appended piece by piece: GCC 12 warns falsely on "literal" + string.
    std::string text = "\r";
    if (p.inputs > 1) {
      text += '[';
      text += std::to_string(p.input + 1);
      text += '/';
      text += std::to_string(p.inputs);
      text += "] ";
    }
    // The input being read: an archive's member is an input of its own.
    text += varnolt::FileNameForDisplay(p.name) + " " +
            std::to_string(percent) + "% " +
            varnolt::msg::Records(std::to_string(p.records));
    // Spaces over whatever a longer line before left.
    const std::size_t length = text.size();
    // Lengths are bytes, counting the leading carriage return: after a text of 40, one of 37 gets
    // three spaces. `length` was taken before the padding.
    if (length < width_) text.append(width_ - length, ' ');
    width_ = std::max(width_, length);
    varnolt::cli::Write(stderr, text);
    shown_ = true;
  }

  void clear() {
    // Makes a second call harmless: Run clears the line itself and the destructor calls this
    // again.
    if (!shown_) return;
    // A carriage return at each end of `width_` spaces: the first goes back to overwrite the line,
    // the last leaves the cursor at its start for the next text.
    std::string blank(width_ + 2, ' ');
    blank.front() = '\r';
    blank.back() = '\r';
    varnolt::cli::Write(stderr, blank);
    shown_ = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point start_;
  Clock::time_point last_;
  std::size_t width_ = 0;
  bool shown_ = false;
};

int Run(const varnolt::cli::Options& options) {
  return varnolt::cli::Guarded(kProgram, [&] {
    varnolt::RunOptions runOptions;
    runOptions.datum = options.datum;
    runOptions.format = options.format;
    // Declared before `progress`, so it is destroyed after it. Its destructor sets the flag that
    // the Windows close handler waits for, whether the conversion returns or throws.
    const varnolt::cli::RunEndedMark ended;
    varnolt::cli::InstallStopHandlers();
    if (options.stopOnStdin) varnolt::cli::StopOnStdin();
    // Signals, a closing console and the stdin thread all set one flag, so this single function
    // answers for each of them.
    runOptions.stopRequested = varnolt::cli::StopRequested;
    // Lives outside the branch that fills it because the callback keeps a reference to it during
    // ConvertFiles.
    std::optional<ProgressLine> progress;
    // Tested before `quiet`, so --progress=plain still writes its lines when -q is given too.
    if (options.plainProgress) {
      runOptions.progress = [](const varnolt::RunProgress& p) {
        Err(varnolt::cli::PlainProgressLine(p));
      };
    } else if (!options.quiet && varnolt::cli::IsTerminal(stderr)) {
      progress.emplace();
      runOptions.progress = [&progress](const varnolt::RunProgress& p) {
        progress->update(p);
      };
    }
    const auto summary = varnolt::ConvertFiles(options.inputs, options.output,
                                               options.xy, runOptions);
    // Must come before the warnings, which would otherwise start on the line still being shown.
    if (progress) progress->clear();
    for (const auto& warning : summary.warnings) {
      Err(std::string(kProgram) + ": " + std::string(varnolt::msg::kWarning) +
          warning + '\n');
    }
    std::string written;
    if (summary.tables.size() > 1) {
      // A GeoPackage of several levels: what went into each table.
      for (const auto& table : summary.tables) {
        if (!written.empty()) written += varnolt::msg::kListSeparator;
        written +=
            varnolt::msg::TableRecords(table.name, table.level, table.records);
      }
    } else {
      written = varnolt::msg::Records(std::to_string(summary.records));
    }
    const std::string errorList =
        summary.errorListName.empty()
            ? std::string()
            : varnolt::FileNameForDisplay(summary.errorListName);
    // The table name is passed only when there is at most one table; with several, `written`
    // already names each.
    Out(varnolt::msg::Written(
            written,
            summary.tables.size() > 1 ? std::string_view() : summary.tableName,
            summary.rejected, errorList, summary.blankLines) +
        '\n');
    return kExitOk;
  });
}

}  // namespace

int main(int argc, char** argv) {
  return varnolt::cli::CommandMain<varnolt::cli::Options>(
      argc, argv, kProgram, VARNOLT_VERSION, varnolt::cli::ParseArguments,
      [] { return varnolt::cli::UsageText(kProgram); }, Run);
}
