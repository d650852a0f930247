// Linked into varnolt-cli-seam, a build of varnolt-cli for the crash tests
// only: at the file step VARNOLT_SEAM_STEP names, the process ends on the
// spot with status 99 and no clean-up, as a crash or a power cut ends it.
// With VARNOLT_SEAM_FAIL=once that step fails instead with an I/O error,
// as the file system reports one; with VARNOLT_SEAM_FAIL=always, that step
// and every one after it do; with VARNOLT_SEAM_FAIL=n (a number), that step
// and the n - 1 after it do, as a file that another program holds for a
// while. With VARNOLT_SEAM_HOLD it instead creates that file and waits,
// inside its commit, until the file is removed.
//
// VARNOLT_SEAM_FLUSH_AHEAD=fail makes every flush of the flush-ahead
// thread fail with an I/O error, as a disk that refused the data written
// earlier reports it; VARNOLT_SEAM_FLUSH_AHEAD=sleep:S makes each take S
// seconds, as on a hung network disk.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "commit/file_steps.h"
#include "platform/file_io.h"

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
  if (const int times = std::atoi(fail.c_str()); times > 0) {
    return step >= stopAt && step < stopAt + times ? varnolt::kErrorIo : 0;
  }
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

int AtFlushAhead(const std::string& /*name*/) {
  static const std::string how = [] {
    const char* value = std::getenv("VARNOLT_SEAM_FLUSH_AHEAD");
    return std::string(value != nullptr ? value : "");
  }();
  if (how == "fail") return varnolt::kErrorIo;
  if (how.starts_with("sleep:")) {
    std::this_thread::sleep_for(
        std::chrono::seconds(std::atoi(how.c_str() + 6)));
  }
  return 0;
}

const bool kInstalled = (varnolt::SetFileStepHook(&AtStep),
                         varnolt::SetFlushAheadHook(&AtFlushAhead), true);

}  // namespace
