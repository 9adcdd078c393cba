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

#include <algorithm>
#include <filesystem>
#include <optional>
#include <thread>

#include "bench_growth.h"
#include "bench_workload.h"
#include "dat/dat.h"
#include "dat/layout.h"
#include "formats/png.h"
#include "objects/compress.h"
#include "objects/images.h"
#include "support/files.h"
#include "support/pictures.h"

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

// The pictures of a workload re-saved as other programs save them, under
// the names the export gave them (the import reads each by its content):
// 0 indexed PNG, 1 8-bit BMP with a full table, 2 RLE8 BMP, 3 24-bit BMP,
// 4 truecolour PNG. Made once per form and workload.
const std::string& resaved(const Workload& w, int form) {
  static std::map<std::pair<const Workload*, int>, std::string> made;
  auto found = made.find({&w, form});
  if (found != made.end()) return found->second;
  const std::string dir = freshDir("resaved");
  namespace fs = std::filesystem;
  fs::copy(w.exported, dir, fs::copy_options::recursive);
  for (const auto& [name, size] : w.files) {
    if (!name.ends_with(".bmp")) continue;
    const std::string file = dir + "/" + name;
    RasterImage p;
    std::string reason;
    if (img_decodePicture(testing::readFile(file), p, reason) != 0)
      fail("cannot read " + file + ": " + reason);
    Bytes out;
    switch (form) {
      case 0:
        encodePng(p.pixels, p.width, p.height, p.bitsPerPixel, p.colorCount, p.colors, p.bytesPerRow, out);
        break;
      case 1:
        out = testing::bmp8(p.width, p.height, testing::indexesOf(p), p.colors, false);
        break;
      case 2:
        out = testing::bmp8(p.width, p.height, testing::indexesOf(p), p.colors, true);
        break;
      case 3:
        out = testing::bmp24(p.width, p.height, testing::coloursOf(p));
        break;
      default:
        out = testing::pngRgb(p.width, p.height, testing::coloursOf(p));
        break;
    }
    testing::writeFile(file, out);
  }
  return made.emplace(std::make_pair(&w, form), dir).first->second;
}

// A full import of re-saved files beside the import of the exported BMPs,
// in the same iterations and taking turns which goes first: ms_bmp,
// ms_form and their ratio (target: at most 1.3).
void BM_ImportResaved(benchmark::State& state) {
  const int version = static_cast<int>(state.range(0));
  const int form = static_cast<int>(state.range(1));
  const int count = static_cast<int>(state.range(2));
  const Workload& w = workload(version, kDefaultCompressionLevel, count);
  const std::string& files = resaved(w, form);
  const std::string out = freshDir("import") + "/BENCH.DAT";
  quietOutput();
  auto importFrom = [&](const std::string& from) {
    Session session = programSession();
    int result = 0;
    const double seconds = timed([&] {
      result = krImportDatOpt(session, out, from, w.xml, importFlag | forceFlag, std::string("BENCH.DAT"),
                              std::nullopt);
    });
    if (result != 0) fail("import of " + from + " gave " + std::to_string(result));
    std::filesystem::remove(out);
    ::sync();
    return seconds;
  };
  double bmp = 0;
  double other = 0;
  int turn = 0;
  for (auto _ : state) {
    double a = 0;
    double b = 0;
    if (turn++ % 2 == 0) {
      a = importFrom(w.exported);
      b = importFrom(files);
    } else {
      b = importFrom(files);
      a = importFrom(w.exported);
    }
    bmp += a;
    other += b;
    state.SetIterationTime(a + b);
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["ms_bmp"] = bmp * 1e3 / iterations;
  state.counters["ms_form"] = other * 1e3 / iterations;
  state.counters["ratio"] = bmp > 0 ? other / bmp : 0;
}

BENCHMARK(BM_ImportResaved)
    ->ArgsProduct({{1, 2}, {0, 1, 2, 3, 4}, {1000}})
    ->ArgNames({"version", "form", "images"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The level-7 candidates of one first-version picture made with the plain
// written match search, one after another: the baseline the import's own
// search is held against. The smallest, as the encoder chooses it.
Bytes plainLevel7(const Image& image) {
  Bytes candidates[5];
  candidates[0] = image.pixels;
  compressRle(image.pixels, candidates[1]);
  const Bytes columns = cmp_antiTransposeImage(image.pixels, image.bytesPerRow, image.height);
  compressRle(columns, candidates[2]);
  compressLzgReference(image.pixels, candidates[3], true);
  compressLzgReference(columns, candidates[4], true);
  int best = 0;
  for (int m = 1; m < 5; ++m)
    if (candidates[m].size() < candidates[best].size()) best = m;
  return candidates[best];
}

// A level-7 import on helper threads beside the same import on this thread
// alone, in the same iterations, taking turns which goes first; for
// first-version pictures also beside the plain written search encoding the
// same pictures on one thread. Counters: ms_serial, ms_parallel and their
// ratio speedup (target: 0.6 x cores, cores counted up to 16: target_speedup),
// ms_plain and speedup_plain (target: 25, on 8 cores or more). Both imports
// store the same bytes, and so does the plain search: checked once.
void BM_ImportParallel(benchmark::State& state) {
  const int version = static_cast<int>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  const Workload& w = workload(version, 7, count);
  const std::string out = freshDir("import") + "/BENCH.DAT";
  quietOutput();
  auto importWith = [&](std::optional<unsigned> helpers, Bytes* kept) {
    Session session = programSession();
    session.helpers = helpers;
    session.encode.compressionLevel = 7;
    int result = 0;
    const double seconds = timed([&] {
      result = krImportDatOpt(session, out, w.exported, w.xml, importFlag | forceFlag,
                              std::string("BENCH.DAT"), std::nullopt);
    });
    if (result != 0) fail("import gave " + std::to_string(result));
    if (kept != nullptr) *kept = testing::readFile(out);
    std::filesystem::remove(out);
    ::sync();
    return seconds;
  };
  std::vector<Image> pictures;
  if (version == 1)
    for (int i = 0; i < count; ++i) pictures.push_back(picture(i, 4));
  auto plain = [&](std::vector<Bytes>* kept) {
    return timed([&] {
      for (const Image& p : pictures) {
        Bytes body = plainLevel7(p);
        if (kept != nullptr) kept->push_back(std::move(body));
      }
    });
  };

  // The bytes, once: the same archive both ways, and the plain search's
  // bodies in it.
  Bytes serialArchive;
  Bytes parallelArchive;
  importWith(0u, &serialArchive);
  importWith(std::nullopt, &parallelArchive);
  if (serialArchive != parallelArchive) fail("the import on helper threads stored other bytes");
  if (version == 1) {
    std::vector<Bytes> bodies;
    plain(&bodies);
    const std::string check = freshDir("check") + "/BENCH.DAT";
    testing::writeFile(check, parallelArchive);
    DatReader reader;
    uint16_t entries = 0;
    if (reader.mReadBeginDatFile(entries, check) != 0 || entries != count) fail("imported archive is wrong");
    for (int i = 0; i < count; ++i) {
      ResourceInfo res;
      res.id = pictureId(version, i);
      if (reader.mReadFileInDatFileId(res) != 0 ||
          !std::equal(res.data.begin() + kImageHeaderSize, res.data.end(), bodies[i].begin(),
                      bodies[i].end()))
        fail("the plain search gives other bytes for picture " + std::to_string(i));
    }
  }

  double serial = 0, parallel = 0, plainSeconds = 0;
  int turn = 0;
  for (auto _ : state) {
    double a = 0, b = 0, c = 0;
    if (turn++ % 2 == 0) {
      a = importWith(0u, nullptr);
      b = importWith(std::nullopt, nullptr);
      if (version == 1) c = plain(nullptr);
    } else {
      if (version == 1) c = plain(nullptr);
      b = importWith(std::nullopt, nullptr);
      a = importWith(0u, nullptr);
    }
    serial += a;
    parallel += b;
    plainSeconds += c;
    state.SetIterationTime(a + b + c);
  }
  const double iterations = static_cast<double>(state.iterations());
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  state.counters["cores"] = cores;
  state.counters["ms_serial"] = serial * 1e3 / iterations;
  state.counters["ms_parallel"] = parallel * 1e3 / iterations;
  state.counters["speedup"] = parallel > 0 ? serial / parallel : 0;
  state.counters["target_speedup"] = 0.6 * std::min(cores, 16u);
  if (version == 1) {
    state.counters["ms_plain"] = plainSeconds * 1e3 / iterations;
    state.counters["speedup_plain"] = parallel > 0 ? plainSeconds / parallel : 0;
  }
}

BENCHMARK(BM_ImportParallel)
    ->ArgsProduct({{1, 2}, {1000}})
    ->ArgNames({"version", "images"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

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
