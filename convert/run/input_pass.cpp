#include "run/input_pass.h"

#include <algorithm>

#include "file_names.h"
#include "messages.h"
#include "run/run_plan.h"

namespace varnolt {

void StopIfRequested(const std::function<bool()>& stopRequested) {
  if (stopRequested && stopRequested()) throw RunStoppedError();
}

InputPasses::InputPasses(const RunPlan& plan, const RunOptions& options,
                         RunSummary& summary, const std::int64_t& written)
    : plan_(plan), options_(options), summary_(summary), written_(written) {}

RunProgress InputPasses::progressOf(const InputPlan& input) const {
  return RunProgress{input.name, inputsRead_,      plan_.reads,
                     0,          plan_.bytesTotal, written_};
}

std::optional<std::string_view> InputPasses::next(Pass& pass) {
  const bool skipsBlank = pass.input.layout.dataSet().namedByHeader();
  while (!pass.reader.atEnd()) {
    if (++pass.line % kProgressLines == 0) {
      StopIfRequested(options_.stopRequested);
      report(pass);
    }
    const std::string_view line = pass.reader.readLine();
    if (line.empty() && skipsBlank) {
      if (pass.input.layout.dataSet().role == Role::Points) {
        ++summary_.blankLines;
      }
      continue;
    }
    ++pass.dataLines;
    return line;
  }
  return std::nullopt;
}

void InputPasses::report(Pass& pass) {
  if (!options_.progress) return;
  pass.progress.bytesRead =
      bytesBefore_ +
      std::min<std::uint64_t>(pass.reader.position(), pass.input.bytes);
  pass.progress.records = written_;
  options_.progress(pass.progress);
}

void InputPasses::finish(Pass& pass) {
  report(pass);
  bytesBefore_ += pass.input.bytes;
  ++inputsRead_;
  if (pass.dataLines == 0) {
    summary_.warnings.push_back(
        msg::InputHoldsNoLines(DisplayFileName(pass.input.name)));
  }
}

void InputPasses::passOver(const InputPlan& input) {
  bytesBefore_ += input.bytes;
  ++inputsRead_;
}

}  // namespace varnolt
