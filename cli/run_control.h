// What both programs of the command line do around a run: stop it when
// asked (a signal, the console closing, standard input ending), and tell a
// failure as "PROGRAM: FILE:LINE: message".
#pragma once

#include <functional>
#include <string>

#include "errors.h"

namespace varnolt::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// SIGINT, SIGTERM and SIGHUP (Ctrl+C, a program that runs this one
// stopping it, the terminal closed or an ssh session dropped), and on
// Windows the console closing, the user logging off or the system
// shutting down, ask the run to stop at its next report, changing no file.
// A second signal ends the process at once.
void InstallStopHandlers();

// --stop-on-stdin: a thread waits on standard input; its end (the program
// that runs this one closed it, or died) or any byte asks the run to stop.
void StopOnStdin();

// Whether a stop has been asked for; for the run's stopRequested.
bool StopRequested();

// Marks the run ended when it leaves, however it leaves: a console that
// closes waits for that (Windows ends the process when its handler
// returns), so the files are settled first.
class RunEndedMark {
 public:
  RunEndedMark() = default;
  RunEndedMark(const RunEndedMark&) = delete;
  RunEndedMark& operator=(const RunEndedMark&) = delete;
  ~RunEndedMark();
};

// Writes "PROGRAM: FILE:LINE: message" to standard error, the file and
// line where known, with the system's words and what to do.
void ReportFailure(const std::string& program, const ConvertError& e);

// Runs `run`, which returns the exit status; what it throws is told on
// standard error (a ConvertError as ReportFailure tells it, memory, a
// thread that could not be had, whatever else the system refused) and
// gives kExitFailure, after the run has unwound and removed its
// temporaries: never an abort.
int Guarded(const std::string& program, const std::function<int()>& run);

}  // namespace varnolt::cli
