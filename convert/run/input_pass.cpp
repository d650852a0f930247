/*
 * Keeps a run's progress across its inputs and hears a stop request. Every input adds its whole
 * size to bytesBefore_ once it is done with, through finish when read and passOver when not, while
 * report adds the current reader's position on top.
 */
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

void InputPasses::tick(Pass& pass) {
  StopIfRequested(options_.stopRequested);
  report(pass);
}

void InputPasses::passBlank(const Pass& pass) {
  if (pass.input.layout.dataSet().role == Role::Points) ++summary_.blankLines;
}

void InputPasses::report(Pass& pass) {
  if (!options_.progress) return;
  // The position is capped at the input's size: with 300 bytes before and a size of 100, a
  // position of 120 still reports 400.
  pass.progress.bytesRead =
      bytesBefore_ +
      std::min<std::uint64_t>(pass.reader.position(), pass.input.bytes);
  pass.progress.records = written_;
  options_.progress(pass.progress);
}

void InputPasses::finish(Pass& pass) {
  // Reported before bytesBefore_ grows, or this input's bytes would count twice.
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
