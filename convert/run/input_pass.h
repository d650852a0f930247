// The passes a run makes over its inputs, one after another: each input
// read after its header, with its line number, the run's share done told
// and a stop heard now and then, and the blank lines that a header naming
// its columns lets pass; and what an input held that the user should know.
#pragma once

#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <string_view>

#include "errors.h"
#include "read/block_reader.h"
#include "read/input_files.h"
#include "run_options.h"

namespace varnolt {

struct RunPlan;

// Lines between two questions whether to stop, and two progress reports.
inline constexpr std::int64_t kProgressLines = 1 << 16;

// Ends the run with RunStoppedError when its caller asks it to stop.
void StopIfRequested(const std::function<bool()>& stopRequested);

class InputPasses {
 public:
  // `written` counts the records written so far, for the reports.
  InputPasses(const RunPlan& plan, const RunOptions& options,
              RunSummary& summary, const std::int64_t& written);

  // One input's reading: its line number and its data lines so far.
  struct Pass {
    const InputPlan& input;
    BlockFileReader& reader;
    std::int64_t line = 1;  // the header's
    std::int64_t dataLines = 0;
    RunProgress progress;
  };

  // Reads `input` after its header through `body` (called with the Pass),
  // which takes its lines from next(); then tells an input without data
  // lines.
  template <typename Body>
  void read(const InputPlan& input, Body body) {
    try {
      const auto reader = input.openAfterHeader();
      // Shared by bytes: a member of three lines takes its few bytes'
      // share of the bar, not one input's.
      Pass pass{input, *reader, 1, 0, progressOf(input)};
      body(pass);
      finish(pass);
    } catch (const std::bad_alloc&) {
      throw OutOfMemoryError(input.name);
    }
  }

  // The next line of `pass`, or nothing at the end. A file whose header
  // names its columns may end in a blank line, or hold one (an editor's
  // extra CR LF): no record, passed over as the header is, and counted.
  // The original layout reads every line as a record.
  std::optional<std::string_view> next(Pass& pass) {
    const bool skipsBlank = pass.input.layout.dataSet().namedByHeader();
    while (!pass.reader.atEnd()) {
      if (++pass.line % kProgressLines == 0) tick(pass);
      const std::string_view line = pass.reader.readLine();
      if (line.empty() && skipsBlank) {
        passBlank(pass);
        continue;
      }
      ++pass.dataLines;
      return line;
    }
    return std::nullopt;
  }

  // An input that no join of the run reads, or not now: its bytes count
  // as read for progress.
  void passOver(const InputPlan& input);

 private:
  RunProgress progressOf(const InputPlan& input) const;
  // Now and then: a stop asked for is heard, and the progress told.
  void tick(Pass& pass);
  void passBlank(const Pass& pass);
  void report(Pass& pass);
  void finish(Pass& pass);

  const RunPlan& plan_;
  const RunOptions& options_;
  RunSummary& summary_;
  const std::int64_t& written_;
  std::size_t inputsRead_ = 0;
  std::uint64_t bytesBefore_ = 0;  // of the inputs read to their end
};

}  // namespace varnolt
