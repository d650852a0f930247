/*
 * Holds the hooks and the step counter for the whole process, as atomics because the flush-ahead
 * thread asks for its hook from outside the run's thread.
 */
#include "commit/file_steps.h"

#include <atomic>

namespace varnolt {

namespace {

std::atomic<FileStepHook> gHook{nullptr};
std::atomic<int> gSteps{0};
std::atomic<FlushAheadHook> gFlushHook{nullptr};

}  // namespace

void SetFileStepHook(FileStepHook hook) { gHook = hook; }

int FileStep() {
  const int step = ++gSteps;
  // Read once, so the pointer tested is the one called.
  const FileStepHook hook = gHook;
  return hook != nullptr ? hook(step) : 0;
}

void SetFlushAheadHook(FlushAheadHook hook) { gFlushHook = hook; }

bool HasFlushAheadHook() { return gFlushHook.load() != nullptr; }

int FlushAheadStep(const std::string& name) {
  const FlushAheadHook hook = gFlushHook;
  return hook != nullptr ? hook(name) : 0;
}

}  // namespace varnolt
