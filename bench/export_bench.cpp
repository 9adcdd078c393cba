// Speed of a whole export: a generated archive of 320x200 pictures (16-colour
// first-version images, or 256-colour second-version ones) compressed at
// levels 1, 3, 5 and 7, exported through krExportDatOpt (forced, output to
// /dev/null) into a fresh directory each iteration. Every iteration also
// writes the same files -- same names, same sizes -- with plain
// open/write/close into another fresh directory, so the export's cost is
// shown beside what writing its output costs: the `ratio` counter is export
// time over plain-write time, both measured in the same iterations. Each
// workload runs at two sizes, N and 2N pictures.
//
//   build-rel/bench/export_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "bench_workload.h"

namespace kr::bench {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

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
  const int count = static_cast<int>(state.range(1));
  const Workload& w = workload(version, level, count);
  quietOutput();
  size_t largest = 0;
  for (const auto& f : w.files) largest = std::max(largest, f.second);
  const Bytes content(largest, 0x5A);
  double exportSeconds = 0;
  double plainSeconds = 0;
  bool exportFirst = true;
  for (auto _ : state) {
    // The file system makes whichever run follows the removal of the last
    // iteration's files pay for reusing their inodes: take turns going first.
    const std::string out = freshDir("export");
    const std::string plain = freshDir("plain");
    double e = 0, p = 0;
    auto timeExport = [&] {
      const auto start = Clock::now();
      const int exported = exportTo(w, out);
      e = secondsSince(start);
      if (exported != count) fail("export gave " + std::to_string(exported));
    };
    auto timePlain = [&] {
      const auto start = Clock::now();
      plainWrite(w, plain, content);
      p = secondsSince(start);
    };
    if (exportFirst) {
      timeExport();
      timePlain();
    } else {
      timePlain();
      timeExport();
    }
    exportFirst = !exportFirst;

    state.SetIterationTime(e);
    exportSeconds += e;
    plainSeconds += p;
    // Each iteration starts from a settled file system: nothing of the last
    // one left to write back while this one is timed.
    state.PauseTiming();
    std::filesystem::remove_all(out);
    std::filesystem::remove_all(plain);
    ::sync();
    state.ResumeTiming();
  }
  state.counters["plain_ms"] = benchmark::Counter(plainSeconds * 1e3 / static_cast<double>(state.iterations()));
  state.counters["ratio"] = benchmark::Counter(exportSeconds / plainSeconds);
  state.counters["files"] = benchmark::Counter(static_cast<double>(w.files.size()));
  state.SetBytesProcessed(static_cast<int64_t>(w.bytes) * state.iterations());
}

void BM_Export16(benchmark::State& state) { exportRun(state, 1); }
void BM_Export256(benchmark::State& state) { exportRun(state, 2); }

void sizes(benchmark::internal::Benchmark* b) {
  for (int level : {1, 3, 5, 7})
    for (int count : {1000, 2000}) b->Args({level, count});
  b->ArgNames({"level", "images"})->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Export16)->Apply(sizes);
BENCHMARK(BM_Export256)->Apply(sizes);

}  // namespace
}  // namespace kr::bench

BENCHMARK_MAIN();
