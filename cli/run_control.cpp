#include "run_control.h"

#include <atomic>
#include <csignal>
#include <new>
#include <system_error>
#include <thread>

#include "console.h"
#include "file_names.h"
#include "messages.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <cerrno>
#endif

namespace varnolt::cli {

namespace {

// Lock-free, so that a signal handler may set it.
std::atomic<int> gStopSignal{0};

extern "C" void OnStopSignal(int signal) {
  gStopSignal = 1;
  std::signal(signal, SIG_DFL);
}

// Set once the run has ended and its files are settled.
std::atomic<bool> gRunEnded{false};

#ifdef _WIN32

// Windows ends the process when this returns, or after five seconds
// (CTRL_CLOSE_EVENT), so it asks the run to stop and waits for it to leave
// the files as they were. Ctrl+C and Ctrl+Break come as signals.
BOOL WINAPI OnConsoleClose(DWORD event) {
  if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT &&
      event != CTRL_SHUTDOWN_EVENT) {
    return FALSE;
  }
  gStopSignal = 1;
  for (int waited = 0; waited < 4500 && !gRunEnded; waited += 20) {
    ::Sleep(20);
  }
  return TRUE;
}
#endif

}  // namespace

void InstallStopHandlers() {
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
#ifdef SIGHUP
  std::signal(SIGHUP, OnStopSignal);
#endif
#ifdef SIGXFSZ
  // A file past the size limit (ulimit -f) fails its write with EFBIG,
  // which the run tells in words, instead of ending the process there.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
#ifdef _WIN32
  ::SetConsoleCtrlHandler(OnConsoleClose, TRUE);
#endif
}

void StopOnStdin() {
  std::thread([] {
    char byte = 0;
#ifdef _WIN32
    DWORD got = 0;
    ::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr);
#else
    while (::read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
    }
#endif
    gStopSignal = 1;
  }).detach();
}

bool StopRequested() { return gStopSignal != 0; }

RunEndedMark::~RunEndedMark() { gRunEnded = true; }

void ReportFailure(const std::string& program, const ConvertError& e) {
  std::string text = program + ": ";
  if (!e.file().empty()) {
    text += FileNameForDisplay(e.file());
    if (e.line() > 0) text += ':' + std::to_string(e.line());
    text += ": ";
  }
  Write(stderr,
        text +
            msg::WithAdvice(msg::WithSystemText(e.message(), e.systemText()),
                            e.advice()) +
            '\n');
}

int Guarded(const std::string& program, const std::function<int()>& run) {
  try {
    return run();
  } catch (const ConvertError& e) {
    ReportFailure(program, e);
  } catch (const std::bad_alloc&) {
    Write(stderr, program + ": " + msg::OutOfMemory() + '\n');
  } catch (const std::system_error& e) {
    // The one thread that cannot be done without, --stop-on-stdin's; the
    // conversion's own threads are done without when none can be had.
    Write(stderr, program + ": " + msg::NoThread() + " (" + e.what() + ")\n");
  } catch (const std::exception& e) {
    Write(stderr, program + ": " + e.what() + '\n');
  }
  return kExitFailure;
}

}  // namespace varnolt::cli
