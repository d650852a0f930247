// Every change that a commit, or the recovery of one, makes to the output's
// files is a step, counted from 1 in each process. A test can stop the
// process at any step, as a crash or a power cut would, and check what the
// next run makes of it.
#pragma once

namespace varnolt {

using FileStepHook = void (*)(int step);

// Installs `hook`, called before every step with its number; nullptr for
// none (the default).
void SetFileStepHook(FileStepHook hook);

// Counts one step, before it is made.
void FileStep();

}  // namespace varnolt
