// Speed of the image compressors on realistic 320x200 16-colour images
// (160 bytes per row), made here: every level of mCompressGraphic, and the
// LZG searches beside the plain search they must equal byte for byte; and
// 256-colour images through the second-version encoder. Before any timing,
// every image is compressed by both searches in both modes, in row and
// column order, every level's choice is checked against one made with the
// plain search, and the 256-colour bodies are decoded back; a difference
// aborts the program.
//
//   build/bench/compress_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "objects/compress.h"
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
}
BENCHMARK(BM_Level)->DenseRange(1, 7)->Unit(benchmark::kMillisecond);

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
