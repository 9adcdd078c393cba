// Speed of the image compressors on realistic 320x200 16-colour images
// (160 bytes per row), made here: every level of mCompressGraphic, and the
// LZG searches beside the plain search they must equal byte for byte; and
// 256-colour images through the second-version encoder. Level 8 is also
// measured against level 7 in the same iterations, in thread CPU time and
// stored bytes, over these images and over the sixteen pictures of
// bench_data.h that the archive benchmarks store. Before any timing, every
// image is compressed by both searches in both modes, in row and column
// order, every level's choice is checked against one made with the plain
// search, level 8 is checked to decode and to store no more than level 7,
// and the 256-colour bodies are decoded back; a difference aborts the
// program.
//
//   build/bench/compress_bench --benchmark_min_time=0.5
//   build/bench/compress_bench --benchmark_filter=Level8    (level 8 against 7 only)
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_data.h"
#include "objects/compress.h"
#include "objects/expand.h"
#include "objects/images.h"

namespace kr {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kBytesPerRow = kWidth / 2;

using Bytes = std::vector<uint8_t>;

// A 16-colour picture as one colour index per pixel, packed at the end.
struct Canvas {
  std::vector<uint8_t> px = std::vector<uint8_t>(kWidth * kHeight, 0);

  uint8_t& at(int x, int y) { return px[static_cast<size_t>(y) * kWidth + x]; }

  void fill(int x0, int y0, int w, int h, uint8_t colour) {
    for (int y = std::max(0, y0); y < std::min(kHeight, y0 + h); ++y) {
      for (int x = std::max(0, x0); x < std::min(kWidth, x0 + w); ++x) at(x, y) = colour;
    }
  }

  // Two bytes per pixel pair, the left pixel in the high nibble.
  Bytes pack() const {
    Bytes out(static_cast<size_t>(kBytesPerRow) * kHeight);
    for (size_t i = 0; i < out.size(); ++i) {
      out[i] = static_cast<uint8_t>((px[2 * i] & 15) << 4 | (px[2 * i + 1] & 15));
    }
    return out;
  }
};

// 4x4 ordered dithering between two colours at a level of 0..16.
uint8_t dither(int x, int y, int level, uint8_t a, uint8_t b) {
  static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return kBayer[y & 3][x & 3] < level ? b : a;
}

// A sprite: a small shape with an outline, drawn where its mask is set.
void drawSprite(Canvas& c, int x0, int y0, int size, uint8_t body, uint8_t outline) {
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const int dx = 2 * x - size + 1;
      const int dy = 2 * y - size + 1;
      const int r2 = dx * dx + dy * dy;
      const int limit = size * size;
      if (r2 > limit) continue;
      if (x0 + x < 0 || x0 + x >= kWidth || y0 + y < 0 || y0 + y >= kHeight) continue;
      c.at(x0 + x, y0 + y) = r2 > limit - 4 * size ? outline : static_cast<uint8_t>(body + ((x ^ y) & 1));
    }
  }
}

Bytes titleScreen() {
  Canvas c;
  c.fill(20, 20, 280, 60, 4);
  c.fill(30, 30, 260, 40, 12);
  std::mt19937 rng(1);
  for (int i = 0; i < 40; ++i) {  // letters: small blocks on a grid
    const int gx = 40 + (i % 20) * 12;
    const int gy = 120 + (i / 20) * 16;
    for (int s = 0; s < 5; ++s) c.fill(gx + static_cast<int>(rng() % 6), gy + static_cast<int>(rng() % 8), 2, 3, 15);
  }
  return c.pack();
}

Bytes skyGradient() {
  Canvas c;
  for (int y = 0; y < kHeight; ++y) {
    const int band = y * 4 / kHeight;
    const int level = (y * 4 * 16 / kHeight) % 16;
    for (int x = 0; x < kWidth; ++x) {
      c.at(x, y) = dither(x, y, level, static_cast<uint8_t>(1 + band), static_cast<uint8_t>(2 + band));
    }
  }
  drawSprite(c, 250, 20, 30, 14, 6);  // sun
  return c.pack();
}

Bytes brickWall() {
  Canvas c;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int row = y / 8;
      const int bx = (x + (row & 1) * 8) % 16;
      const bool mortar = (y % 8) == 7 || bx == 15;
      c.at(x, y) = mortar ? 7 : static_cast<uint8_t>(((x * 7 + y * 3) % 11) < 3 ? 5 : 6);
    }
  }
  c.fill(100, 60, 60, 100, 0);  // a doorway
  drawSprite(c, 120, 120, 24, 9, 1);
  return c.pack();
}

Bytes spritesOnBackground() {
  Canvas c;
  c.fill(0, 0, kWidth, kHeight, 3);
  c.fill(0, 150, kWidth, 50, 8);  // floor
  std::mt19937 rng(4);
  for (int i = 0; i < 14; ++i) {
    drawSprite(c, static_cast<int>(rng() % 300), static_cast<int>(rng() % 180), 10 + static_cast<int>(rng() % 3) * 6,
               static_cast<uint8_t>(10 + rng() % 4), 0);
  }
  return c.pack();
}

Bytes noisyTexture() {
  Canvas c;
  std::mt19937 rng(5);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      c.at(x, y) = rng() % 10 < 3 ? static_cast<uint8_t>(rng() % 16) : static_cast<uint8_t>(2 + (y / 25) % 3);
    }
  }
  return c.pack();
}

Bytes radialPortrait() {
  Canvas c;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int dx = x - 160;
      const int dy = y - 100;
      const int d = (dx * dx + dy * dy) / 64;  // 0..~560
      const int shade = std::min(d / 40, 13);
      c.at(x, y) = dither(x, y, (d % 40) * 16 / 40, static_cast<uint8_t>(shade), static_cast<uint8_t>(shade + 1));
    }
  }
  drawSprite(c, 130, 60, 60, 11, 0);
  return c.pack();
}

struct ImageSet {
  std::vector<Bytes> rows;     // row order, as mCompressGraphic gets them
  std::vector<Bytes> columns;  // column order, as methods 2 and 4 store them
  size_t totalBytes = 0;
};

const ImageSet& images16() {
  static const ImageSet set = [] {
    ImageSet s;
    s.rows = {titleScreen(), skyGradient(), brickWall(), spritesOnBackground(), noisyTexture(), radialPortrait()};
    for (const Bytes& r : s.rows) {
      s.columns.push_back(cmp_antiTransposeImage(r, kBytesPerRow, kHeight));
      s.totalBytes += r.size();
    }
    return s;
  }();
  return set;
}

// Second-version 256-colour pictures, one byte per pixel (320 per row):
// a shaded sky, a textured floor, sprites and some noise.
struct ImageSet256 {
  std::vector<Bytes> rows;
  size_t totalBytes = 0;
};

Bytes scene256(uint32_t seed, int noisePercent) {
  Bytes px(static_cast<size_t>(kWidth) * kHeight);
  std::mt19937 rng(seed);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t v;
      if (y < 120) {
        v = static_cast<uint8_t>(16 + y / 4 + ((x + y) & 1));  // sky shades, dithered
      } else {
        v = static_cast<uint8_t>(128 + ((x / 8 + y / 8) & 1) * 16 + (x * 3 + y) % 5);  // floor tiles
      }
      if (static_cast<int>(rng() % 100) < noisePercent) v = static_cast<uint8_t>(rng());
      px[static_cast<size_t>(y) * kWidth + x] = v;
    }
  }
  for (int s = 0; s < 10; ++s) {
    const int sx = static_cast<int>(rng() % (kWidth - 24));
    const int sy = static_cast<int>(rng() % (kHeight - 24));
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 24; ++x) {
        if ((x - 12) * (x - 12) + (y - 12) * (y - 12) < 120) {
          px[static_cast<size_t>(sy + y) * kWidth + sx + x] = static_cast<uint8_t>(200 + (x ^ y) % 24);
        }
      }
    }
  }
  return px;
}

const ImageSet256& images256() {
  static const ImageSet256 set = [] {
    ImageSet256 s;
    s.rows = {scene256(1, 0), scene256(2, 3), scene256(3, 20)};
    for (const Bytes& r : s.rows) s.totalBytes += r.size();
    return s;
  }();
  return set;
}

// The second-version encoder searches exhaustively at levels 6 and 7 and
// normally below; it has no other level steps.
void BM_Pop2Encode(benchmark::State& state) {
  const ImageSet256& set = images256();
  const bool exhaustive = state.range(0) != 0;
  size_t packed = 0;
  for (auto _ : state) {
    packed = 0;
    for (const Bytes& image : set.rows) {
      Bytes body;
      if (pop2compress(image, kWidth, kHeight, exhaustive, body) != 0) {
        state.SkipWithError("the encoder refused an image");
        return;
      }
      packed += body.size();
      benchmark::DoNotOptimize(body.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.totalBytes));
  state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(set.totalBytes);
  state.SetLabel(exhaustive ? "levels 6-7" : "levels 1-5");
}
BENCHMARK(BM_Pop2Encode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The whole 256-colour encoder at a level, as an import runs it: level 8
// makes level 7's body and the optimal parse's, and proves both.
void BM_Image256Level(benchmark::State& state) {
  const ImageSet256& set = images256();
  std::vector<Object> objects;
  for (const Bytes& pixels : set.rows) {
    auto image = std::make_shared<Image>();
    image->width = kWidth;
    image->height = kHeight;
    image->bitsPerPixel = 8;
    image->bytesPerRow = kWidth;
    image->pixels = pixels;
    objects.push_back(Object{kTypeImageFull, image});
  }
  const EncodeSettings settings{static_cast<int>(state.range(0))};
  size_t stored = 0;
  for (auto _ : state) {
    stored = 0;
    for (const Object& object : objects) {
      Encoded encoded;
      CodecReport report;
      if (setObject(object, settings, encoded, report) != 0) {
        state.SkipWithError("the encoder refused an image");
        return;
      }
      stored += encoded.data.size();
      benchmark::DoNotOptimize(encoded.data.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.totalBytes));
  state.counters["bytes"] = static_cast<double>(stored);
}
BENCHMARK(BM_Image256Level)->Arg(7)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_Level(benchmark::State& state) {
  const ImageSet& set = images16();
  const int level = static_cast<int>(state.range(0));
  size_t packed = 0;
  for (auto _ : state) {
    packed = 0;
    for (const Bytes& image : set.rows) {
      Bytes out;
      mCompressGraphic(image, out, 6, kBytesPerRow, kHeight, level);
      packed += out.size();
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.totalBytes));
  state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(set.totalBytes);
  state.counters["bytes"] = static_cast<double>(packed);
}
BENCHMARK(BM_Level)->DenseRange(1, 8)->Unit(benchmark::kMillisecond);

// The sixteen first-version pictures of bench_data.h (dithered skies over
// floors, brick walls, plain backdrops and noisy floors, each with sprites),
// as the archive benchmarks store them.
const std::vector<Bytes>& pictures16() {
  static const std::vector<Bytes> set = [] {
    std::vector<Bytes> s;
    for (int n = 0; n < 16; ++n) s.push_back(bench::picture(n, 4).pixels);
    return s;
  }();
  return set;
}

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Levels 7 and 8 in the same iterations: CPU ms per pass over the set for
// each, their ratio, the bytes each stores (encodings only, no headers) and
// how much fewer level 8's are. Targets: a ratio of at most 3, and level 8
// at least 4% under level 7.
void BM_Level8Against7(benchmark::State& state) {
  const bool pictures = state.range(0) != 0;
  const std::vector<Bytes>& set = pictures ? pictures16() : images16().rows;
  double cpu[2] = {0, 0};
  size_t stored[2] = {0, 0};
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      stored[k] = 0;
      const double start = threadCpuMs();
      for (const Bytes& image : set) {
        Bytes out;
        mCompressGraphic(image, out, 6, kBytesPerRow, kHeight, 7 + k);
        stored[k] += out.size() - 6;
        benchmark::DoNotOptimize(out.data());
      }
      cpu[k] += threadCpuMs() - start;
    }
  }
  const auto passes = static_cast<double>(state.iterations());
  state.counters["ms7"] = cpu[0] / passes;
  state.counters["ms8"] = cpu[1] / passes;
  state.counters["cpu_ratio"] = cpu[1] / cpu[0];
  state.counters["bytes7"] = static_cast<double>(stored[0]);
  state.counters["bytes8"] = static_cast<double>(stored[1]);
  state.counters["saved_percent"] =
      100.0 * (1.0 - static_cast<double>(stored[1]) / static_cast<double>(stored[0]));
  state.SetLabel(pictures ? "bench_data pictures" : "generated set");
}
BENCHMARK(BM_Level8Against7)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The level's choice made with the plain LZG search: the candidates of the
// level table, the smallest kept, ties to the lower method. Its output must
// equal mCompressGraphic's, which checks the choice as well as the search.
Bytes referenceLevel(const Bytes& pixels, int level) {
  const Bytes columns = cmp_antiTransposeImage(pixels, kBytesPerRow, kHeight);
  std::vector<Bytes> candidates = {pixels};
  Bytes c;
  if (level >= 2) { compressRle(pixels, c); candidates.push_back(c); }
  if (level >= 3) { compressRle(columns, c); candidates.push_back(c); }
  if (level >= 4) { compressLzgReference(pixels, c, level >= 6); candidates.push_back(c); }
  if (level >= 5) { compressLzgReference(columns, c, level >= 7); candidates.push_back(c); }
  // The candidates' indexes are their method numbers.
  size_t best = 0;
  for (size_t m = 1; m < candidates.size(); ++m) {
    if (candidates[m].size() < candidates[best].size()) best = m;
  }
  // The method first, where the header goes, then the encoding.
  Bytes out = {static_cast<uint8_t>(best), 0, 0, 0, 0, 0};
  out.reserve(6 + candidates[best].size());
  for (uint8_t b : candidates[best]) out.push_back(b);
  return out;
}

void BM_LevelReference(benchmark::State& state) {
  const ImageSet& set = images16();
  const int level = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (const Bytes& image : set.rows) {
      Bytes out = referenceLevel(image, level);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.totalBytes));
}
BENCHMARK(BM_LevelReference)->Arg(5)->Arg(7)->Unit(benchmark::kMillisecond);

// One LZG search over the rows and the columns of every image.
template <void (*Compress)(std::span<const uint8_t>, std::vector<uint8_t>&, bool)>
void BM_Lzg(benchmark::State& state) {
  const ImageSet& set = images16();
  const bool exhaustive = state.range(0) != 0;
  for (auto _ : state) {
    for (const auto* list : {&set.rows, &set.columns}) {
      for (const Bytes& image : *list) {
        Bytes out;
        Compress(image, out, exhaustive);
        benchmark::DoNotOptimize(out.data());
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * set.totalBytes));
  state.SetLabel(exhaustive ? "exhaustive" : "normal");
}
BENCHMARK(BM_Lzg<compressLzg>)->Name("BM_LzgFast")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lzg<compressLzgReference>)->Name("BM_LzgReference")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Both searches must give the same bytes on everything measured, and every
// level the same encoding as the reference choice.
bool searchesAgree() {
  const ImageSet& set = images16();
  bool agree = true;
  for (const auto* list : {&set.rows, &set.columns}) {
    for (size_t i = 0; i < list->size(); ++i) {
      for (bool exhaustive : {false, true}) {
        Bytes fast;
        Bytes reference;
        compressLzg((*list)[i], fast, exhaustive);
        compressLzgReference((*list)[i], reference, exhaustive);
        if (fast != reference) {
          std::fprintf(stderr, "LZG search differs from the reference: image %zu, %s order, %s mode\n", i,
                       list == &set.rows ? "row" : "column", exhaustive ? "exhaustive" : "normal");
          agree = false;
        }
      }
    }
  }
  for (size_t i = 0; i < images256().rows.size(); ++i) {
    const Bytes& image = images256().rows[i];
    for (bool exhaustive : {false, true}) {
      Bytes body;
      Bytes decoded;
      size_t produced = 0;
      if (pop2compress(image, kWidth, kHeight, exhaustive, body) != 0 ||
          pop2decompress(body, kWidth, image.size(), decoded, produced) != 0 || decoded != image) {
        std::fprintf(stderr, "256-colour image %zu does not come back\n", i);
        agree = false;
      }
    }
  }
  // Level 8 comes back and stores no more than level 7, on both sets.
  for (const auto* list : {&set.rows, &pictures16()}) {
    for (size_t i = 0; i < list->size(); ++i) {
      const Bytes& pixels = (*list)[i];
      Bytes at7;
      Bytes at8;
      mCompressGraphic(pixels, at7, 0, kBytesPerRow, kHeight, 7);
      const int method = mCompressGraphic(pixels, at8, 0, kBytesPerRow, kHeight, 8);
      const bool columns = method == 2 || method == 4;
      const Bytes data = columns ? cmp_antiTransposeImage(pixels, kBytesPerRow, kHeight) : pixels;
      Bytes decoded;
      const int result = method == 0   ? 0
                         : method <= 2 ? expandRle(at8, decoded, data.size())
                                       : expandLzg(at8, decoded, data.size());
      if (method == 0) decoded = at8;
      if (result != 0 || decoded != data || at8.size() > at7.size()) {
        std::fprintf(stderr, "level 8 fails on image %zu of the %s\n", i,
                     list == &set.rows ? "generated set" : "bench_data pictures");
        agree = false;
      }
    }
  }
  for (int level = 1; level <= 7; ++level) {
    for (size_t i = 0; i < set.rows.size(); ++i) {
      Bytes out;
      const int method = mCompressGraphic(set.rows[i], out, 6, kBytesPerRow, kHeight, level);
      out[0] = static_cast<uint8_t>(method);
      if (out != referenceLevel(set.rows[i], level)) {
        std::fprintf(stderr, "level %d differs from the reference choice: image %zu\n", level, i);
        agree = false;
      }
    }
  }
  return agree;
}

}  // namespace
}  // namespace kr

int main(int argc, char** argv) {
  if (!kr::searchesAgree()) std::abort();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
