// Speed of a whole import: the BMP files exported from a generated archive of
// 320x200 pictures (16-colour first-version images, or 256-colour second-
// version ones) compiled back into an archive through krImportDatOpt
// (forced, output to /dev/null) at compression levels 1, 3, 5 and 7, at two
// sizes, N and 2N pictures, in pairs (bench_growth.h). The new archive is
// removed after each import so that each one writes a new file, as the first
// import of a run does.
//
//   build-rel/bench/import_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

#include "bench_growth.h"
#include "bench_workload.h"
#include "dat/dat.h"

namespace kr::bench {
namespace {

void importRun(benchmark::State& state, int version) {
  const int level = static_cast<int>(state.range(0));
  const std::string out = freshDir("import") + "/BENCH.DAT";
  pairedRun(state, static_cast<int>(state.range(1)), [&](int count) {
    // The pictures, exported once from an archive of the same level.
    const Workload& w = workload(version, level, count);
    quietOutput();
    Session session = programSession();
    session.encode.compressionLevel = level;
    int result = 0;
    const double seconds = timed([&] {
      result = krImportDatOpt(session, out, w.exported, w.xml, importFlag | forceFlag,
                              std::string("BENCH.DAT"), std::nullopt);
    });
    if (result != 0) fail("import gave " + std::to_string(result));
    DatReader reader;
    uint16_t entries = 0;
    if (reader.mReadBeginDatFile(entries, out) != 0 || entries != count) fail("imported archive is wrong");
    std::filesystem::remove(out);
    ::sync();  // nothing of this import left to write back while the next is timed
    return seconds;
  });
}

void BM_Import16(benchmark::State& state) { importRun(state, 1); }
void BM_Import256(benchmark::State& state) { importRun(state, 2); }

void sizes(benchmark::internal::Benchmark* b) {
  for (int level : {1, 3, 5, 7})
    b->Args({level, 1000});
  b->ArgNames({"level", "images"})->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Import16)->Apply(sizes);
BENCHMARK(BM_Import256)->Apply(sizes);

}  // namespace
}  // namespace kr::bench

BENCHMARK_MAIN();
