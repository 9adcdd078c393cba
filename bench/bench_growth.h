// How a cost grows with its work, measured in pairs: every iteration does the
// work at N and at 2N back to back, taking turns which size goes first, so a
// change of machine load over the run (other work on a shared machine, a
// file system writing back, the clock speed moving) falls on both sizes of a
// pair alike instead of on one size's repetition more than the other's. The
// growth reported is total time at 2N over total time at N within the same
// iterations; a cost that grows no faster than its work shows at most 2.
//
// Counters (read by run_all.sh): N, ms_N and ms_2N (mean per iteration), and
// growth. The benchmark's own time is that of both sizes together, and must
// be manual (UseManualTime), since each timed part times itself.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace kr::bench {

using Clock = std::chrono::steady_clock;

// Seconds spent in `work()`.
template <class Work>
double timed(Work&& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sums of one measured part at the two sizes over a benchmark's iterations.
struct SizePair {
  double seconds[2] = {0, 0};  // at N, at 2N

  void add(int which, double s) { seconds[which] += s; }
  double ms(int which, const benchmark::State& state) const {
    return seconds[which] * 1e3 / static_cast<double>(state.iterations());
  }
  double growth() const { return seconds[0] > 0 ? seconds[1] / seconds[0] : 0; }

  // Puts ms_N, ms_2N and growth under `prefix` into the counters.
  void report(benchmark::State& state, const std::string& prefix = "") const {
    state.counters[prefix + "ms_N"] = ms(0, state);
    state.counters[prefix + "ms_2N"] = ms(1, state);
    state.counters[prefix + "growth"] = growth();
  }
};

// Runs `step(size)` at n and 2n in every iteration, in turns, where
// `step(size)` does the work once and returns the seconds its timed part
// took (anything it does around that part, such as checking or freeing a
// result, is left out of the time).
template <class Step>
void pairedRun(benchmark::State& state, int n, Step&& step) {
  SizePair times;
  bool smallFirst = true;
  for (auto _ : state) {
    double s[2];
    if (smallFirst) {
      s[0] = step(n);
      s[1] = step(2 * n);
    } else {
      s[1] = step(2 * n);
      s[0] = step(n);
    }
    smallFirst = !smallFirst;
    times.add(0, s[0]);
    times.add(1, s[1]);
    state.SetIterationTime(s[0] + s[1]);
  }
  times.report(state);
  state.counters["N"] = n;
  state.SetItemsProcessed(static_cast<int64_t>(3) * n * state.iterations());
}

}  // namespace kr::bench
