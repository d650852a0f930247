// A bounded hand-off between two threads: a fixed ring of slots goes from
// the producer, who fills one, to the consumer, who empties it and gives it
// back. One side runs on a thread of the hand-off's own; the other is its
// owner. At most `slots` slots wait, so memory stays bounded whichever side
// is faster.
//
// A failure (an exception) on the thread ends the hand-off and reaches the
// owner: a producer's after the slots it filled before, a consumer's at
// the producer's next call. The thread is joined on every path: by join(),
// or by the destructor, which first tells a waiting thread to give up.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace varnolt {

template <typename Slot>
class HandOff {
 public:
  // Thrown inside the thread when its owner gave up (the destructor), so
  // that a waiting thread unwinds; the hand-off does not pass it on.
  struct Closed {};

  explicit HandOff(std::size_t slots) : slots_(slots) {}
  ~HandOff() {
    {
      const std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  HandOff(const HandOff&) = delete;
  HandOff& operator=(const HandOff&) = delete;

  // The slots, to size their buffers before the thread starts.
  std::vector<Slot>& slots() { return slots_; }

  // Runs `body` on the hand-off's thread, as producer or consumer. False
  // when no thread can be had (a process limit, no address space for its
  // stack): the owner then does the thread's work itself.
  bool start(std::function<void()> body) {
    try {
      thread_ = std::thread([this, body = std::move(body)] {
        try {
          body();
        } catch (const Closed&) {
        } catch (...) {
          const std::lock_guard lock(mutex_);
          if (!failure_) failure_ = std::current_exception();
          finished_ = true;
          changed_.notify_all();
        }
      });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }
  bool started() const { return thread_.joinable(); }

  // The producer's next slot to fill, once one is free. Throws the
  // consumer's failure.
  Slot& toFill() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] {
      return waiting_ < slots_.size() || failure_ || closed_;
    });
    if (failure_) std::rethrow_exception(failure_);
    if (closed_) throw Closed{};
    return slots_[fillAt_];
  }
  // The slot from toFill() is ready for the consumer.
  void filled() {
    {
      const std::lock_guard lock(mutex_);
      fillAt_ = (fillAt_ + 1) % slots_.size();
      ++waiting_;
    }
    changed_.notify_all();
  }
  // No slot will be filled any more.
  void finish() {
    {
      const std::lock_guard lock(mutex_);
      finished_ = true;
    }
    changed_.notify_all();
  }

  // The consumer's next filled slot, or nullptr at the end. Throws the
  // producer's failure once the slots filled before it are emptied.
  Slot* toEmpty() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock,
                  [this] { return waiting_ > 0 || finished_ || closed_; });
    if (waiting_ > 0) return &slots_[emptyAt_];
    if (failure_) std::rethrow_exception(failure_);
    if (closed_) throw Closed{};
    return nullptr;
  }
  // The slot from toEmpty() is free again.
  void emptied() {
    {
      const std::lock_guard lock(mutex_);
      emptyAt_ = (emptyAt_ + 1) % slots_.size();
      --waiting_;
    }
    changed_.notify_all();
  }

  // Waits for the thread to end; throws its failure.
  void join() {
    if (thread_.joinable()) thread_.join();
    const std::lock_guard lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t fillAt_ = 0;   // the producer's next slot
  std::size_t emptyAt_ = 0;  // the consumer's next slot
  std::size_t waiting_ = 0;  // filled, not yet emptied
  bool finished_ = false;    // the producer is done, or the thread failed
  bool closed_ = false;      // the owner gave up
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace varnolt
