// Tests of the pipeline: every item made once and used once, in order, never
// used before it is made, with making bounded by the window; failures come
// back to the caller without leaving a helper behind.
#include "common/pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kr {
namespace {

TEST(Pipeline, UsesEveryItemInOrderAfterItIsMadeAndWithinTheWindow) {
  struct Case {
    size_t count;
    unsigned threads;
    size_t window;
  };
  const Case cases[] = {{0, 4, 8}, {1, 4, 8}, {2, 0, 1}, {50, 0, 4}, {300, 1, 1},
                        {300, 3, 2}, {300, 7, 16}, {1000, 7, 64}};
  for (const Case& c : cases) {
    std::vector<std::atomic<int>> made(c.count);
    std::atomic<size_t> madeSoFar{0};
    std::atomic<size_t> usedSoFar{0};
    std::atomic<size_t> mostAhead{0};
    std::atomic<int> madeElsewhere{0};
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<size_t> used;
    runPipelined(
        c.count, c.threads, c.window,
        [&](size_t i) {
          const size_t ahead = madeSoFar.fetch_add(1) + 1 - usedSoFar.load();
          size_t most = mostAhead.load();
          while (ahead > most && !mostAhead.compare_exchange_weak(most, ahead)) {
          }
          if (std::this_thread::get_id() != caller) ++madeElsewhere;
          // Uneven work, so that helpers finish out of order.
          volatile unsigned spin = 0;
          for (unsigned k = 0; k < (i * 7919) % 3000; ++k) spin = spin + k;
          ++made[i];
        },
        [&](size_t i) {
          EXPECT_EQ(made[i].load(), 1) << "item " << i << " used before it was made";
          used.push_back(i);
          ++usedSoFar;
        });
    std::vector<size_t> expected(c.count);
    for (size_t i = 0; i < c.count; ++i) expected[i] = i;
    EXPECT_EQ(used, expected) << c.count << " items, " << c.threads << " threads";
    for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(made[i].load(), 1) << "item " << i;
    // Made but not yet used: never more than the window, plus the one the
    // caller is about to use when helpers make ahead.
    EXPECT_LE(mostAhead.load(), c.window + 1) << c.count << " items, window " << c.window;
    if (c.threads > 0 && c.count >= 2) {
      EXPECT_GT(madeElsewhere.load(), 0);
    } else {
      EXPECT_EQ(madeElsewhere.load(), 0);
    }
  }
}

TEST(Pipeline, AFailureOfMakingOrUsingReachesTheCaller) {
  for (unsigned threads : {0u, 4u}) {
    std::vector<size_t> used;
    EXPECT_THROW(runPipelined(
                     200, threads, 8,
                     [](size_t i) {
                       if (i == 57) throw std::runtime_error("cannot make 57");
                     },
                     [&](size_t i) { used.push_back(i); }),
                 std::runtime_error);
    // Everything before the failed item was used, nothing after it.
    ASSERT_EQ(used.size(), 57u) << threads << " threads";
    EXPECT_EQ(used.back(), 56u);

    size_t usedCount = 0;
    EXPECT_THROW(runPipelined(
                     200, threads, 8, [](size_t) {},
                     [&](size_t i) {
                       if (i == 100) throw std::logic_error("cannot use 100");
                       ++usedCount;
                     }),
                 std::logic_error);
    EXPECT_EQ(usedCount, 100u);
  }
}

// The start hook prepares each helper thread (the driver keeps signals off
// them with it): it runs on every thread that makes items, before its first
// item, and never on the caller.
TEST(Pipeline, EveryHelperStartsThroughTheHookBeforeItMakesAnything) {
  for (unsigned threads : {0u, 1u, 5u}) {
    std::mutex mutex;
    std::set<std::thread::id> started;
    size_t starts = 0;
    std::atomic<int> madeUnstarted{0};
    const std::thread::id caller = std::this_thread::get_id();
    runPipelined(
        300, threads, 4,
        [&](size_t) {
          if (std::this_thread::get_id() == caller) return;
          std::lock_guard lock(mutex);
          if (!started.count(std::this_thread::get_id())) ++madeUnstarted;
        },
        [](size_t) {},
        [&] {
          std::lock_guard lock(mutex);
          started.insert(std::this_thread::get_id());
          ++starts;
        });
    EXPECT_EQ(madeUnstarted.load(), 0) << threads << " threads";
    EXPECT_EQ(started.count(caller), 0u) << threads << " threads";
    EXPECT_EQ(starts, started.size()) << "a helper started twice, " << threads << " threads";
    EXPECT_EQ(started.size(), threads) << threads << " threads";
  }
}

}  // namespace
}  // namespace kr
