#include "formats/geopackage/hand_off.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace varnolt {
namespace {

constexpr int kItems = 10'000;

// The thread produces 0, 1, 2, ... and the owner consumes them, or the
// other way round: every item arrives once, in order, through 3 slots.
TEST(HandOffTest, EveryItemArrivesOnceInOrderEitherWay) {
  {
    HandOff<int> ring(3);
    ring.start([&] {
      for (int i = 0; i < kItems; ++i) {
        ring.toFill() = i;
        ring.filled();
      }
      ring.finish();
    });
    int expected = 0;
    while (const int* item = ring.toEmpty()) {
      ASSERT_EQ(*item, expected++);
      ring.emptied();
    }
    EXPECT_EQ(expected, kItems);
    ring.join();
  }
  {
    HandOff<int> ring(3);
    std::vector<int> seen;
    ring.start([&] {
      while (const int* item = ring.toEmpty()) {
        seen.push_back(*item);
        ring.emptied();
      }
    });
    for (int i = 0; i < kItems; ++i) {
      ring.toFill() = i;
      ring.filled();
    }
    ring.finish();
    ring.join();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kItems));
    for (int i = 0; i < kItems; ++i) ASSERT_EQ(seen[i], i);
  }
}

// A producer's failure comes after what it filled before it; a
// consumer's reaches the producer at its next slot, and join() throws it.
TEST(HandOffTest, AFailureOnTheThreadReachesTheOwner) {
  {
    HandOff<int> ring(2);
    ring.start([&] {
      ring.toFill() = 1;
      ring.filled();
      throw std::runtime_error("producer");
    });
    const int* first = ring.toEmpty();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first, 1);
    ring.emptied();
    EXPECT_THROW(
        {
          try {
            ring.toEmpty();
          } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "producer");
            throw;
          }
        },
        std::runtime_error);
  }
  {
    HandOff<int> ring(2);
    ring.start([&] {
      ring.toEmpty();
      throw std::runtime_error("consumer");
    });
    bool thrown = false;
    try {
      // The consumer fails at the first item; the producer hears of it by
      // the third slot at the latest (two fit in the ring).
      for (int i = 0; i < 10; ++i) {
        ring.toFill() = i;
        ring.filled();
      }
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "consumer");
      thrown = true;
    }
    EXPECT_TRUE(thrown);
    EXPECT_THROW(ring.join(), std::runtime_error);
  }
}

// The owner leaving early (a stop, or its own failure) never hangs: the
// destructor wakes the thread wherever it waits and joins it.
TEST(HandOffTest, DestroyedWhileTheThreadWaitsItJoins) {
  std::atomic<int> produced{0};
  {
    // The ring is full and nobody consumes: the producer waits for a slot.
    HandOff<std::string> ring(2);
    ring.start([&] {
      for (;;) {
        ring.toFill() = std::string(1000, 'x');
        ring.filled();
        ++produced;
      }
    });
    while (produced < 2) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(produced, 2);
  {
    // Nothing is ever filled: the consumer waits for a slot.
    HandOff<int> ring(2);
    std::atomic<bool> waiting{false};
    ring.start([&] {
      waiting = true;
      ring.toEmpty();
      ADD_FAILURE() << "a slot that was never filled";
    });
    while (!waiting) std::this_thread::yield();
  }
  {
    // Full, with the owner as consumer leaving by an exception.
    try {
      HandOff<int> ring(1);
      ring.start([&] {
        for (int i = 0;; ++i) {
          ring.toFill() = i;
          ring.filled();
        }
      });
      ASSERT_NE(ring.toEmpty(), nullptr);
      throw std::runtime_error("the owner's own failure");
    } catch (const std::runtime_error&) {
    }
  }
}

}  // namespace
}  // namespace varnolt
