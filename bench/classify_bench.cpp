// Speed of archive classification when no entry decides early: archives
// whose every entry is opaque binary data, so the walk reads them all. The
// index size field has 16 bits, so a first-version archive holds at most
// 8,191 entries and a second-version one with a section per entry 3,449:
// each runs at N and 2N entries up to those limits, in pairs (bench_growth.h;
// a section per entry is the case that makes position moves cross many
// sections).
//
//   build-rel/bench/classify_bench
#include <benchmark/benchmark.h>

#include <map>

#include "bench_data.h"
#include "bench_growth.h"
#include "dat/classify.h"
#include "support/archive_builder.h"

namespace kr::bench {
namespace {

// Neither an image, a palette, a level nor a sound: binary.
Bytes opaque(int n) {
  Bytes data(24);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xA5 ^ (n * 31 + static_cast<int>(i) * 7));
  data[0] = 0xFE;
  return data;
}

const std::string& archive(int version, int entries) {
  static std::map<std::pair<int, int>, std::string> made;
  auto key = std::make_pair(version, entries);
  auto found = made.find(key);
  if (found != made.end()) return found->second;
  std::vector<kr::testing::ArchiveEntry> list;
  for (int i = 0; i < entries; ++i) {
    std::string index = "pop1";
    if (version == 2) {  // a section of its own for each entry
      index = {static_cast<char>('a' + i % 26), static_cast<char>('a' + i / 26 % 26), static_cast<char>('a' + i / 676)};
    }
    list.emplace_back(i % 65535, index, opaque(i));
  }
  const Bytes bytes = version == 1 ? kr::testing::buildPop1Archive(list) : kr::testing::buildPop2Archive(list);
  const std::string path = freshDir("classify") + "/ARCHIVE.DAT";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return made.emplace(key, path).first->second;
}

void classifyRun(benchmark::State& state, int version) {
  const int expected = version == 1 ? 1 : 11;
  pairedRun(state, static_cast<int>(state.range(0)), [&](int entries) {
    const std::string& path = archive(version, entries);
    int code = 0;
    const double seconds = timed([&] { code = krClassifyDat(path); });
    if (code != expected) fail("classified as " + std::to_string(code));
    return seconds;
  });
}

void BM_ClassifyPop1(benchmark::State& state) { classifyRun(state, 1); }
void BM_ClassifyPop2(benchmark::State& state) { classifyRun(state, 2); }

BENCHMARK(BM_ClassifyPop1)->ArgName("entries")->Arg(4095)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassifyPop2)->ArgName("entries")->Arg(1724)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kr::bench

BENCHMARK_MAIN();
