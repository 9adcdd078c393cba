// Helpers claim the next item under a lock, make it outside the lock, and
// mark it done; the caller waits for the item it is to use next. The window
// is a ring of `window` done-flags: item i may be claimed once item
// i - window has been used. Waking a thread costs more than making a small
// item, so nobody is woken without need: a helper wakes the caller only for
// the very item it waits for, and helpers that found the window full sleep
// until half of it has been used.
#include "common/pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kr {

namespace {

constexpr size_t kNobody = static_cast<size_t>(-1);

struct Shared {
  std::mutex mutex;
  std::condition_variable made;   // the caller waits here for its item
  std::condition_variable room;   // helpers wait here for room in the window
  size_t next = 0;                // first item not claimed yet
  size_t used = 0;                // items used so far
  size_t awaited = kNobody;       // the item the caller sleeps for
  size_t sleepingHelpers = 0;
  bool stop = false;              // the caller is leaving early
  std::vector<char> done;                   // by item modulo the window
  std::vector<std::exception_ptr> failure;  // likewise
};

void help(Shared& shared, size_t count, size_t window, const std::function<void(size_t)>& make,
          const std::function<void()>& startHelper) {
  if (startHelper) startHelper();
  for (;;) {
    size_t item;
    {
      std::unique_lock lock(shared.mutex);
      while (!shared.stop && shared.next < count && shared.next >= shared.used + window) {
        ++shared.sleepingHelpers;
        shared.room.wait(lock);
        --shared.sleepingHelpers;
      }
      if (shared.stop || shared.next >= count) return;
      item = shared.next++;
    }
    std::exception_ptr failure;
    try {
      make(item);
    } catch (...) {
      failure = std::current_exception();
    }
    bool wake;
    {
      std::lock_guard lock(shared.mutex);
      shared.done[item % window] = 1;
      shared.failure[item % window] = failure;
      wake = shared.awaited == item;
    }
    if (wake) shared.made.notify_one();
  }
}

}  // namespace

unsigned helperThreads(unsigned most) {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::min(most, cores > 1 ? cores - 1 : 0u);
}

void runPipelined(size_t count, unsigned threads, size_t window, const std::function<void(size_t)>& make,
                  const std::function<void(size_t)>& use, const std::function<void()>& startHelper) {
  window = std::max<size_t>(window, 1);
  if (threads == 0 || count < 2) {
    for (size_t i = 0; i < count; ++i) {
      make(i);
      use(i);
    }
    return;
  }

  Shared shared;
  shared.done.assign(window, 0);
  shared.failure.assign(window, nullptr);
  std::vector<std::thread> helpers;
  const size_t started = std::min<size_t>(threads, count);
  helpers.reserve(started);
  auto finish = [&] {
    {
      std::lock_guard lock(shared.mutex);
      shared.stop = true;
    }
    shared.room.notify_all();
    for (std::thread& helper : helpers) helper.join();
  };
  for (size_t t = 0; t < started; ++t) {
    try {
      helpers.emplace_back(help, std::ref(shared), count, window, std::cref(make), std::cref(startHelper));
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones there are will do
    }
  }
  if (helpers.empty()) return runPipelined(count, 0, window, make, use, startHelper);
  try {
    const size_t refill = std::max<size_t>(window / 2, 1);
    for (size_t i = 0; i < count; ++i) {
      std::exception_ptr failure;
      {
        std::unique_lock lock(shared.mutex);
        if (!shared.done[i % window]) {
          shared.awaited = i;
          shared.made.wait(lock, [&] { return shared.done[i % window] != 0; });
          shared.awaited = kNobody;
        }
        failure = shared.failure[i % window];
      }
      if (failure) std::rethrow_exception(failure);
      use(i);
      bool wake;
      {
        std::lock_guard lock(shared.mutex);
        shared.done[i % window] = 0;
        shared.used = i + 1;
        wake = shared.sleepingHelpers > 0 && (shared.used % refill == 0 || shared.used == count);
      }
      if (wake) shared.room.notify_all();
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

}  // namespace kr
