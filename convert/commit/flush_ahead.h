// The staged files of a run written through to the disk every so often by
// a thread of their own while the run writes them, so that the commit's
// syncs find little left to write. On a virtual machine's disk most of a
// sync's time goes to the host's own flush of what was written, however
// long ago; done ahead, it overlaps the run's work. Only where a file can
// be flushed by one descriptor while another writes it (kFlushesAhead);
// elsewhere no thread is started.
//
// The thread only saves time: when it cannot be started, the run goes on
// without it. What it cannot save is an error: the system reports a failed
// write-back once, to whoever flushes first, so the thread keeps the first
// error it meets and finish() hands it to the commit, which must fail.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace varnolt {

class FlushAhead {
 public:
  FlushAhead();
  // Abandons the flushing (see abandon()).
  ~FlushAhead();
  FlushAhead(const FlushAhead&) = delete;
  FlushAhead& operator=(const FlushAhead&) = delete;

  // Flushes `name` from now on; starts the thread with the first file.
  void add(const std::string& name);

  // What finish() found.
  struct Outcome {
    bool stopped = false;  // `stopRequested` answered true while it waited
    int error = 0;         // the first error of a flush, 0 for none
    std::string file;      // the file whose flush failed
  };
  // Ends the flushing before the commit, whose own syncs then follow: waits
  // for a flush under way, asking `stopRequested` (may be empty) as it
  // waits, and gives up waiting when it answers true.
  Outcome finish(const std::function<bool()>& stopRequested);

  // Ends the flushing without waiting for a flush under way, of files the
  // run throws away (a stop, a failure): the thread ends on its own when
  // the flush returns, however long a hung disk takes.
  void abandon() noexcept;

 private:
  static constexpr std::chrono::milliseconds kEvery{100};
  static constexpr std::chrono::milliseconds kStopPoll{50};

  struct Shared;
  static void Loop(const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> shared_;  // with the thread, which may outlive this
  std::thread thread_;
};

}  // namespace varnolt
