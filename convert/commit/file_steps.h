// Every change that a commit, or the recovery of one, makes to the output's
// files is a step, counted from 1 in each process. A test can stop the
// process at any step, as a crash or a power cut would, or make the step
// fail as the file system would, and check what the next run makes of it.
#pragma once

#include <string>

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

// Called before each flush that the flush-ahead thread makes of a staged
// file, with that file's name; returns 0 to let it be made, or a system
// error code that the flush then reports, as a failing disk would.
using FlushAheadHook = int (*)(const std::string& name);

// Installs `hook`; nullptr for none (the default).
void SetFlushAheadHook(FlushAheadHook hook);

// 0, or the error the flush of `name` is to fail with.
int FlushAheadStep(const std::string& name);

// Whether a hook is installed.
bool HasFlushAheadHook();

}  // namespace varnolt
