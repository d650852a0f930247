#include "file_steps.h"

#include <atomic>

namespace varnolt {

namespace {

std::atomic<FileStepHook> gHook{nullptr};
std::atomic<int> gSteps{0};

}  // namespace

void SetFileStepHook(FileStepHook hook) { gHook = hook; }

int FileStep() {
  const int step = ++gSteps;
  const FileStepHook hook = gHook;
  return hook != nullptr ? hook(step) : 0;
}

}  // namespace varnolt
