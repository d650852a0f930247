// Linked into varnolt-cli-seam, a build of varnolt-cli for the crash tests
// only: at the file step VARNOLT_SEAM_STEP names, the process ends on the
// spot with status 99 and no clean-up, as a crash or a power cut ends it.
// With VARNOLT_SEAM_FAIL=once that step fails instead with an I/O error,
// as the file system reports one; with VARNOLT_SEAM_FAIL=always, that step
// and every one after it do. With VARNOLT_SEAM_HOLD it instead creates that
// file and waits, inside its commit, until the file is removed.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "file_io.h"
#include "file_steps.h"

namespace {

int Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : 0;
}

int AtStep(int step) {
  static const int stopAt = Setting("VARNOLT_SEAM_STEP");
  static const std::string fail = [] {
    const char* value = std::getenv("VARNOLT_SEAM_FAIL");
    return std::string(value != nullptr ? value : "");
  }();
  if (stopAt <= 0) return 0;
  if (fail == "always" && step >= stopAt) return varnolt::kErrorIo;
  if (step != stopAt) return 0;
  if (fail == "once") return varnolt::kErrorIo;
  if (const char* hold = std::getenv("VARNOLT_SEAM_HOLD")) {
    std::ofstream(hold) << step;
    while (std::filesystem::exists(hold)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  }
  std::_Exit(99);
}

const bool kInstalled = (varnolt::SetFileStepHook(&AtStep), true);

}  // namespace
