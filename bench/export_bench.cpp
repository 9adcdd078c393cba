// Speed of a whole export: a generated archive of 320x200 pictures (16-colour
// first-version images, or 256-colour second-version ones) compressed at
// levels 1, 3, 5 and 7, exported through krExportDatOpt (forced, output to
// /dev/null) into a fresh directory each time. Beside each export the same
// files -- same names, same sizes -- are written with plain
// open/write/close into another fresh directory, so the export's cost is
// shown beside what writing its output costs: the `ratio_N` and `ratio_2N`
// counters are export time over plain-write time, both measured in the same
// iterations. Each workload runs at N and 2N pictures in pairs
// (bench_growth.h); the plain writes' own growth is shown as `plain_growth`.
// BM_ExportOverExisting holds an export over existing files against one into
// an empty directory.
//
//   build-rel/bench/export_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "bench_growth.h"
#include "bench_workload.h"

namespace kr::bench {
namespace {

void plainWrite(const Workload& w, const std::string& directory, const Bytes& content) {
  for (const std::string& d : w.dirs) ::mkdir((directory + "/" + d).c_str(), 0777);
  for (const auto& [name, size] : w.files) {
    const int fd = ::open((directory + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) fail("plain write cannot open " + name);
    if (::write(fd, content.data(), size) != static_cast<ssize_t>(size)) fail("plain write failed");
    ::close(fd);
  }
}

void exportRun(benchmark::State& state, int version) {
  const int level = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  const Workload* w[2] = {&workload(version, level, n), &workload(version, level, 2 * n)};
  quietOutput();
  size_t largest = 0;
  for (const auto& f : w[1]->files) largest = std::max(largest, f.second);
  const Bytes content(largest, 0x5A);
  SizePair exportTimes, plainTimes;
  int turn = 0;
  for (auto _ : state) {
    double total = 0;
    // Which size goes first, and whether the export or the plain writes go
    // first at each size, take turns: the file system makes whichever run
    // follows the removal of earlier files pay for reusing their inodes.
    for (int k = 0; k < 2; ++k) {
      const int which = (k + turn) % 2;
      const Workload& work = *w[which];
      const std::string out = freshDir("export");
      const std::string plain = freshDir("plain");
      double e = 0, p = 0;
      auto timeExport = [&] {
        int exported = 0;
        e = timed([&] { exported = exportTo(work, out); });
        if (exported != (which == 0 ? n : 2 * n)) fail("export gave " + std::to_string(exported));
      };
      auto timePlain = [&] { p = timed([&] { plainWrite(work, plain, content); }); };
      if ((turn / 2 + k) % 2 == 0) {
        timeExport();
        timePlain();
      } else {
        timePlain();
        timeExport();
      }
      exportTimes.add(which, e);
      plainTimes.add(which, p);
      total += e;
      // Each run starts from a settled file system: nothing of the last one
      // left to write back while this one is timed.
      std::filesystem::remove_all(out);
      std::filesystem::remove_all(plain);
      ::sync();
    }
    ++turn;
    state.SetIterationTime(total);
  }
  exportTimes.report(state);
  plainTimes.report(state, "plain_");
  state.counters["N"] = n;
  state.counters["ratio_N"] = exportTimes.seconds[0] / plainTimes.seconds[0];
  state.counters["ratio_2N"] = exportTimes.seconds[1] / plainTimes.seconds[1];
  state.SetBytesProcessed(static_cast<int64_t>(w[0]->bytes + w[1]->bytes) * state.iterations());
}

// An export over the files of an earlier one (every file replaced, each
// exactly old or new at any moment) beside the same export into an empty
// directory, in the same iterations and taking turns which goes first:
// ms_empty, ms_over and their ratio (target: at most 2).
void BM_ExportOverExisting(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const Workload& w = workload(1, kDefaultCompressionLevel, count);
  quietOutput();
  double empty = 0, over = 0;
  int turn = 0;
  for (auto _ : state) {
    const std::string fresh = freshDir("export");
    const std::string existing = freshDir("existing");
    if (exportTo(w, existing) != count) fail("the first export failed");
    ::sync();
    double a = 0, b = 0;
    auto timeEmpty = [&] {
      int exported = 0;
      a = timed([&] { exported = exportTo(w, fresh); });
      if (exported != count) fail("export into an empty directory gave " + std::to_string(exported));
    };
    auto timeOver = [&] {
      int exported = 0;
      b = timed([&] { exported = exportTo(w, existing); });
      if (exported != count) fail("export over existing files gave " + std::to_string(exported));
    };
    if (turn++ % 2 == 0) {
      timeEmpty();
      ::sync();
      timeOver();
    } else {
      timeOver();
      ::sync();
      timeEmpty();
    }
    empty += a;
    over += b;
    state.SetIterationTime(a + b);
    std::filesystem::remove_all(fresh);
    std::filesystem::remove_all(existing);
    ::sync();
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["ms_empty"] = empty * 1e3 / iterations;
  state.counters["ms_over"] = over * 1e3 / iterations;
  state.counters["over_ratio"] = empty > 0 ? over / empty : 0;
}

BENCHMARK(BM_ExportOverExisting)
    ->Arg(8000)
    ->ArgName("images")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_Export16(benchmark::State& state) { exportRun(state, 1); }
void BM_Export256(benchmark::State& state) { exportRun(state, 2); }

void sizes(benchmark::internal::Benchmark* b) {
  for (int level : {1, 3, 5, 7})
    b->Args({level, 1000});
  b->ArgNames({"level", "images"})->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Export16)->Apply(sizes);
BENCHMARK(BM_Export256)->Apply(sizes);

}  // namespace
}  // namespace kr::bench

BENCHMARK_MAIN();
