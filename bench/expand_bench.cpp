// Speed of the expanders on realistic pictures (the 320x200 scenes of
// bench_data.h): RLE, LZG and RLE-C streams made by the library's own
// compressors, each expander alone and the whole first-version image decoder
// for every method; and the second-version 256-colour body decoder. Every
// stream is expanded once before timing and checked against its picture; a
// difference aborts the program.
//
//   build-rel/bench/expand_bench
#include <benchmark/benchmark.h>

#include "bench_data.h"
#include "objects/expand.h"
#include "objects/images.h"

namespace kr::bench {
namespace {

constexpr int kPictures = 8;

struct Streams {
  std::vector<Bytes> rows;       // 16-colour pixels, row order
  std::vector<Bytes> rle;        // compressRle of the rows
  std::vector<Bytes> lzg;        // compressLzg of the rows
  std::vector<Bytes> resources[5];  // first-version image resources, method 0..4
  std::vector<Bytes> rows256;    // 256-colour pixels
  std::vector<Bytes> bodies256;  // pop2compress of them
  std::vector<Bytes> rleC;       // compressRleC of each 256-colour row, all rows
  size_t bytes16 = 0;
  size_t bytes256 = 0;
};

Bytes resourceOf(const Bytes& rows, int method) {
  Bytes out(6);
  out[0] = kHeight & 0xFF, out[1] = kHeight >> 8, out[2] = kWidth & 0xFF, out[3] = kWidth >> 8;
  out[4] = 0;
  out[5] = static_cast<uint8_t>(0x80 | 3 << 4 | method);
  Bytes body;
  const Bytes columns = cmp_antiTransposeImage(rows, kWidth / 2, kHeight);
  switch (method) {
    case 0: body = rows; break;
    case 1: compressRle(rows, body); break;
    case 2: compressRle(columns, body); break;
    case 3: compressLzg(rows, body, false); break;
    default: compressLzg(columns, body, false); break;
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

const Streams& streams() {
  static const Streams s = [] {
    Streams s;
    for (int n = 0; n < kPictures; ++n) {
      Image p = picture(n, 4);
      s.rows.push_back(p.pixels);
      s.bytes16 += p.pixels.size();
      Bytes rle, lzg;
      compressRle(p.pixels, rle);
      compressLzg(p.pixels, lzg, false);
      s.rle.push_back(rle);
      s.lzg.push_back(lzg);
      for (int m = 0; m < 5; ++m) s.resources[m].push_back(resourceOf(p.pixels, m));
      Image q = picture(n, 8);
      s.rows256.push_back(q.pixels);
      s.bytes256 += q.pixels.size();
      Bytes body;
      if (pop2compress(q.pixels, kWidth, kHeight, false, body) != 0) fail("256-colour encoder");
      s.bodies256.push_back(body);
      for (int y = 0; y < kHeight; ++y)
        s.rleC.push_back(compressRleC(std::span<const uint8_t>(q.pixels).subspan(static_cast<size_t>(y) * kWidth, kWidth)));
    }
    // Every stream gives its picture back before anything is timed.
    for (int n = 0; n < kPictures; ++n) {
      Bytes out;
      if (expandRle(s.rle[n], out, s.rows[n].size()) != 0 || out != s.rows[n]) fail("RLE round trip");
      if (expandLzg(s.lzg[n], out, s.rows[n].size()) != 0 || out != s.rows[n]) fail("LZG round trip");
      for (int m = 0; m < 5; ++m) {
        Image image;
        if (mExpandGraphic(s.resources[m][n], image) != 0 || image.pixels != s.rows[n]) fail("image method " + std::to_string(m));
      }
      size_t produced = 0;
      if (pop2decompress(s.bodies256[n], kWidth, s.rows256[n].size(), out, produced) != 0 || out != s.rows256[n])
        fail("256-colour round trip");
    }
    return s;
  }();
  return s;
}

void BM_ExpandRle(benchmark::State& state) {
  const Streams& s = streams();
  Bytes out;
  for (auto _ : state)
    for (int n = 0; n < kPictures; ++n) benchmark::DoNotOptimize(expandRle(s.rle[n], out, s.rows[n].size()));
  state.SetBytesProcessed(static_cast<int64_t>(s.bytes16) * state.iterations());
}

void BM_ExpandLzg(benchmark::State& state) {
  const Streams& s = streams();
  Bytes out;
  for (auto _ : state)
    for (int n = 0; n < kPictures; ++n) benchmark::DoNotOptimize(expandLzg(s.lzg[n], out, s.rows[n].size()));
  state.SetBytesProcessed(static_cast<int64_t>(s.bytes16) * state.iterations());
}

void BM_ExpandRleC(benchmark::State& state) {
  const Streams& s = streams();
  Bytes out;
  out.reserve(kWidth);
  for (auto _ : state) {
    for (const Bytes& row : s.rleC) {
      out.clear();
      benchmark::DoNotOptimize(expandRleC(row, out, kWidth));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(s.bytes256) * state.iterations());
}

// The whole first-version decoder, by method: 0 raw, 1 RLE, 2 RLE in column
// order, 3 LZG, 4 LZG in column order.
void BM_DecodeImage16(benchmark::State& state) {
  const Streams& s = streams();
  const auto& resources = s.resources[state.range(0)];
  for (auto _ : state) {
    for (const Bytes& r : resources) {
      Image image;
      benchmark::DoNotOptimize(mExpandGraphic(r, image));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(s.bytes16) * state.iterations());
}

void BM_DecodeImage256(benchmark::State& state) {
  const Streams& s = streams();
  Bytes out;
  for (auto _ : state) {
    for (int n = 0; n < kPictures; ++n) {
      size_t produced = 0;
      benchmark::DoNotOptimize(pop2decompress(s.bodies256[n], kWidth, s.rows256[n].size(), out, produced));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(s.bytes256) * state.iterations());
}

BENCHMARK(BM_ExpandRle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExpandLzg)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExpandRleC)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeImage16)->ArgName("method")->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeImage256)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kr::bench

BENCHMARK_MAIN();
