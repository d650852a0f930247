// Every change that a commit, or the recovery of one, makes to the output's
// files is a step, counted from 1 in each process. A test can stop the
// process at any step, as a crash or a power cut would, or make the step
// fail as the file system would, and check what the next run makes of it.
#pragma once

namespace varnolt {

// Called before every step with its number; returns 0 to let the step be
// made, or a system error code that the step then fails with.
using FileStepHook = int (*)(int step);

// Installs `hook`; nullptr for none (the default).
void SetFileStepHook(FileStepHook hook);

// Counts one step, before it is made: 0, or the error it is to fail with.
int FileStep();

// Makes one step: `change` (which returns 0 or a system error code), unless
// the hook fails it first.
template <typename Change>
int Step(Change&& change) {
  if (const int err = FileStep()) return err;
  return change();
}

}  // namespace varnolt
