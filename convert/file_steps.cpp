#include "file_steps.h"

#include <atomic>

namespace varnolt {

namespace {

std::atomic<FileStepHook> gHook{nullptr};
std::atomic<int> gSteps{0};

}  // namespace

void SetFileStepHook(FileStepHook hook) { gHook = hook; }

void FileStep() {
  const int step = ++gSteps;
  if (const FileStepHook hook = gHook) hook(step);
}

}  // namespace varnolt
