/*
 * Runs one background thread that flushes the added files in turn, pausing 100 ms between rounds,
 * until stop() joins it; files added after stop() are ignored.
 */
#include "flush_ahead.h"

#include "file_io.h"

namespace varnolt {

void FlushAhead::add(const std::string& name) {
  if constexpr (!kFlushesAhead) return;
  const std::scoped_lock lock(mutex_);
  if (stopping_) return;
  names_.push_back(name);
  if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
}

void FlushAhead::stop() {
  {
    const std::scoped_lock lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void FlushAhead::loop() {
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, kEvery, [this] { return stopping_; })) {
    // Copied so that the slow flushes run unlocked and add() need not wait.
    const std::vector<std::string> names = names_;
    lock.unlock();
    for (const std::string& name : names) FlushDataAhead(name);
    lock.lock();
  }
}

}  // namespace varnolt
