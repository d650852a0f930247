// The staged files of a run written through to the disk every so often by
// a thread of their own while the run writes them, so that the commit's
// syncs find little left to write. On a virtual machine's disk most of a
// sync's time goes to the host's own flush of what was written, however
// long ago; done ahead, it overlaps the run's work. Only where a file can
// be flushed by one descriptor while another writes it (kFlushesAhead);
// elsewhere no thread is started.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varnolt {

class FlushAhead {
 public:
  FlushAhead() = default;
  ~FlushAhead() { stop(); }
  FlushAhead(const FlushAhead&) = delete;
  FlushAhead& operator=(const FlushAhead&) = delete;

  // Flushes `name` from now on; starts the thread with the first file.
  void add(const std::string& name);
  // Ends the flushing, waiting for a flush under way: before the commit,
  // whose own syncs then follow.
  void stop();

 private:
  static constexpr std::chrono::milliseconds kEvery{100};

  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::string> names_;
  bool stopping_ = false;
  std::thread thread_;  // last: joined before the rest goes
};

}  // namespace varnolt
