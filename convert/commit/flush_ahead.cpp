#include "commit/flush_ahead.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "commit/file_steps.h"
#include "platform/file_io.h"

namespace varnolt {

struct FlushAhead::Shared {
  std::mutex mutex;
  std::condition_variable wake;  // stopping, or the thread ended
  std::vector<std::string> names;
  bool stopping = false;
  bool flushing = false;  // a round under way, outside the lock
  bool ended = false;
  int error = 0;
  std::string failed;
};

FlushAhead::FlushAhead() : shared_(std::make_shared<Shared>()) {}

FlushAhead::~FlushAhead() { abandon(); }

void FlushAhead::add(const std::string& name) {
  if constexpr (!kFlushesAhead) return;
  const std::scoped_lock lock(shared_->mutex);
  if (shared_->stopping) return;
  shared_->names.push_back(name);
  if (thread_.joinable() || shared_->ended) return;
  try {
    thread_ = std::thread([shared = shared_] { Loop(shared); });
  } catch (const std::system_error&) {
    // No thread to be had (a process limit, no address space for its
    // stack): the commit's syncs do all the flushing.
    shared_->ended = true;
  }
}

void FlushAhead::Loop(const std::shared_ptr<Shared>& shared) {
  std::unique_lock lock(shared->mutex);
  // A round every kEvery. Under a test's seam the first comes at once, so
  // that a short run meets it; otherwise a flush of files just begun only
  // slows the writes (measured: 4 % of a million lines).
  bool first = HasFlushAheadHook();
  while (std::exchange(first, false) ||
         !shared->wake.wait_for(lock, kEvery,
                                [&shared] { return shared->stopping; })) {
    if (shared->stopping) break;
    const std::vector<std::string> names = shared->names;
    shared->flushing = true;
    lock.unlock();
    int error = 0;
    std::string failed;
    for (const std::string& name : names) {
      int err = FlushAheadStep(name);
      if (err == 0) err = FlushDataAhead(name);
      // A file not yet made (SQLite's, before it opens it), or one that
      // was staged again and removed, has nothing to flush.
      if (err != 0 && err != kErrorNotFound && error == 0) {
        error = err;
        failed = name;
      }
    }
    lock.lock();
    shared->flushing = false;
    if (error != 0 && shared->error == 0) {
      shared->error = error;
      shared->failed = std::move(failed);
    }
  }
  shared->ended = true;
  shared->wake.notify_all();
}

FlushAhead::Outcome FlushAhead::finish(
    const std::function<bool()>& stopRequested) {
  Outcome outcome;
  {
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    if (!thread_.joinable()) return outcome;  // none started
    shared_->wake.notify_all();
    while (!shared_->wake.wait_for(lock, kStopPoll,
                                   [this] { return shared_->ended; })) {
      if (!stopRequested || !stopRequested()) continue;
      lock.unlock();
      abandon();
      outcome.stopped = true;
      return outcome;
    }
    outcome.error = shared_->error;
    outcome.file = shared_->failed;
  }
  if (thread_.joinable()) thread_.join();
  return outcome;
}

void FlushAhead::abandon() noexcept {
  bool flushing = false;
  {
    const std::scoped_lock lock(shared_->mutex);
    shared_->stopping = true;
    flushing = shared_->flushing;
  }
  shared_->wake.notify_all();
  if (!thread_.joinable()) return;
  // A thread between rounds ends at once; one in a flush is let go.
  if (flushing) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

}  // namespace varnolt
