// Tests of the compressors and of the encoding choice: the worked streams,
// the fast LZG search against the plain one on many inputs, the optimal LZG
// and RLE against plain searches of every parse, round trips through the
// expanders, the column reordering, the level table and level 8's choice.
#include "objects/compress.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <tuple>

#include "objects/expand.h"
#include "support/bytes.h"

namespace kr {
namespace {

using testing::bytes;
using testing::Bytes;
using testing::concat;
using testing::text;

Bytes iota(size_t n, int first = 0) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(first + static_cast<int>(i));
  return out;
}

struct CodeCase {
  const char* name;
  Bytes input;
  Bytes output;
};

TEST(CompressRle, Runs) {
  const CodeCase cases[] = {
      {"triple then single", text("AAAB"), bytes({0xFD, 'A', 0xFF, 'B'})},
      {"no repeats", text("ABC"), bytes({0x01, 'A', 'B', 0xFF, 'C'})},
      {"pair inside stays literal", text("AAB"), bytes({0x01, 'A', 'A', 0xFF, 'B'})},
      {"pair at the end repeats", text("ABAA"), bytes({0x01, 'A', 'B', 0xFE, 'A'})},
      {"300 equal bytes", Bytes(300, 'x'), bytes({0x80, 'x', 0x80, 'x', 0xD4, 'x'})},
      {"empty", {}, {}},
      {"one byte", text("q"), bytes({0xFF, 'q'})},
      {"literal runs hold 128",
       iota(130), concat(concat(bytes({0x7F}), iota(128)), bytes({0x00, 128, 0xFF, 129}))},
      {"literal stops before a triple", text("ABCCCD"), bytes({0x01, 'A', 'B', 0xFD, 'C', 0xFF, 'D'})},
  };
  for (const CodeCase& c : cases) {
    Bytes out = text("stale");
    compressRle(c.input, out);
    EXPECT_EQ(out, c.output) << c.name;
  }
}

using LzgFunction = std::function<void(std::span<const uint8_t>, Bytes&, bool)>;

struct LzgImplementation {
  const char* name;
  LzgFunction compress;
};

const LzgImplementation kLzgImplementations[] = {
    {"fast", compressLzg},
    {"reference", compressLzgReference},
};

TEST(CompressLzg, WorkedStreamsInBothModes) {
  const CodeCase cases[] = {
      {"copy of 4 from the first byte", text("ABABAB"), bytes({0x03, 'A', 'B', 0x07, 0xBE})},
      {"ten zeros from the zero window", Bytes(10, 0), bytes({0x00, 0x1F, 0xBF})},
      {"copy of 3 at distance 1", text("AAAA"), bytes({0x01, 'A', 0x03, 0xBE})},
      {"empty", {}, {}},
      {"one byte", text("z"), bytes({0x01, 'z'})},
      {"matches of 2 stay literal", text("ABxAB"), bytes({0x1F, 'A', 'B', 'x', 'A', 'B'})},
  };
  for (const LzgImplementation& impl : kLzgImplementations) {
    for (bool exhaustive : {false, true}) {
      for (const CodeCase& c : cases) {
        Bytes out = text("stale");
        impl.compress(c.input, out, exhaustive);
        EXPECT_EQ(out, c.output) << impl.name << " exhaustive=" << exhaustive << " " << c.name;
      }
    }
  }
}

TEST(CompressLzg, NormalModeSkipsOccurrencesInsideAComparedStretch) {
  // At the second "AAB" the normal search compares "AA" at the first byte,
  // then resumes after that stretch and never tries the byte where "AAB"
  // starts; the exhaustive search finds it.
  const Bytes input = text("AAABXAAB");
  const Bytes normal = bytes({0xFF, 'A', 'A', 'A', 'B', 'X', 'A', 'A', 'B'});
  const Bytes exhaustive = bytes({0x1F, 'A', 'A', 'A', 'B', 'X', 0x03, 0xBF});
  for (const LzgImplementation& impl : kLzgImplementations) {
    Bytes out;
    impl.compress(input, out, false);
    EXPECT_EQ(out, normal) << impl.name;
    impl.compress(input, out, true);
    EXPECT_EQ(out, exhaustive) << impl.name;
  }
}

// A 4-bit image of the kinds games draw: flat areas, a gradient, dithering,
// sprites on a background and some noise.
Bytes makeImage(int bytesPerRow, int height, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes px(static_cast<size_t>(bytesPerRow) * height);
  auto at = [&](int x, int y) -> uint8_t& { return px[static_cast<size_t>(y) * bytesPerRow + x]; };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < bytesPerRow; ++x) {
      uint8_t v;
      if (y < height / 4) {
        v = 0x11;  // sky
      } else if (y < height / 2) {
        const int shade = (x * 16) / bytesPerRow;
        v = static_cast<uint8_t>(shade << 4 | shade);  // gradient
      } else if (y < 3 * height / 4) {
        v = ((x + y) & 1) ? 0x23 : 0x32;  // dithering
      } else {
        v = (rng() % 8 == 0) ? static_cast<uint8_t>(rng()) : 0x44;  // ground with noise
      }
      at(x, y) = v;
    }
  }
  for (int s = 0; s < 4; ++s) {  // sprites
    const int sx = static_cast<int>(rng() % static_cast<uint32_t>(std::max(1, bytesPerRow - 6)));
    const int sy = static_cast<int>(rng() % static_cast<uint32_t>(std::max(1, height - 8)));
    for (int y = sy; y < std::min(height, sy + 8); ++y) {
      for (int x = sx; x < std::min(bytesPerRow, sx + 6); ++x) {
        at(x, y) = static_cast<uint8_t>(((x - sx) ^ (y - sy)) * 0x37);
      }
    }
  }
  return px;
}

// Inputs that exercise the search: random over small and full alphabets,
// long runs, periodic data, images, and data around the window's edges.
std::vector<std::pair<std::string, Bytes>> searchInputs() {
  std::vector<std::pair<std::string, Bytes>> inputs;
  std::mt19937 rng(7);
  for (int alphabet : {2, 3, 4, 16, 256}) {
    for (size_t size : {5u, 70u, 1500u, 5000u}) {
      Bytes b(size);
      for (uint8_t& v : b) v = static_cast<uint8_t>(rng() % alphabet);
      inputs.emplace_back("random a" + std::to_string(alphabet) + " n" + std::to_string(size), b);
    }
  }
  Bytes runs;
  while (runs.size() < 6000) runs.insert(runs.end(), 1 + rng() % 200, static_cast<uint8_t>(rng() % 3));
  inputs.emplace_back("runs", runs);
  inputs.emplace_back("zeros past the window", Bytes(3000, 0));
  inputs.emplace_back("period 5", [] {
    Bytes b;
    while (b.size() < 4000) b = concat(b, text("abcde"));
    return b;
  }());
  for (size_t gap : {1021u, 1022u, 1023u, 1024u, 1025u}) {
    // The same block again `gap` bytes after its start: just inside or just
    // outside the searched window.
    Bytes block(70);
    for (uint8_t& v : block) v = static_cast<uint8_t>(1 + rng() % 250);
    Bytes b = block;
    while (b.size() < gap) b.push_back(static_cast<uint8_t>(1 + rng() % 250));
    inputs.emplace_back("block again at " + std::to_string(gap), concat(b, block));
  }
  // Zeros right after the start reach back into the zero prefix.
  inputs.emplace_back("zeros after a start", concat(text("xy"), Bytes(900, 0)));
  inputs.emplace_back("sparse zeros", [&] {
    Bytes b(2500);
    for (uint8_t& v : b) v = rng() % 5 == 0 ? 0 : static_cast<uint8_t>(rng() % 4);
    return b;
  }());
  inputs.emplace_back("sprites on a flat background", [&] {
    // Background runs of every length, many longer than 255, cut by sprites
    // whose own rows hold shorter runs of the background byte.
    Bytes b(160 * 60, 0x33);
    for (int s = 0; s < 25; ++s) {
      const size_t at = rng() % (b.size() - 8 * 160);
      const size_t w = 2 + rng() % 10;
      for (size_t y = 0; y < 8; ++y) {
        for (size_t x = 0; x < w; ++x) b[at + y * 160 + x] = (x + y) % 3 ? 0xAB : 0x33;
      }
    }
    return b;
  }());
  // A long run, then a shorter run of the same byte followed by the same
  // bytes: the best match starts inside the long run where exactly as many
  // equal bytes remain.
  for (size_t longRun : {254u, 255u, 256u, 270u, 300u, 600u}) {
    for (size_t shortRun : {3u, 25u, 60u}) {
      Bytes b(longRun, 'x');
      b = concat(concat(b, text("ZQ")), concat(Bytes(shortRun, 'x'), text("ZQ")));
      inputs.emplace_back("run " + std::to_string(longRun) + " then " + std::to_string(shortRun), b);
    }
  }
  inputs.emplace_back("image 40x30", makeImage(40, 30, 1));
  inputs.emplace_back("image 160x50", makeImage(160, 50, 2));
  inputs.emplace_back("320x200 image", makeImage(160, 200, 9));
  inputs.emplace_back("image columns", cmp_antiTransposeImage(makeImage(64, 60, 3), 64, 60));
  return inputs;
}

TEST(CompressLzg, FastSearchGivesTheReferenceBytes) {
  for (const auto& [name, input] : searchInputs()) {
    for (bool exhaustive : {false, true}) {
      Bytes fast;
      Bytes reference;
      compressLzg(input, fast, exhaustive);
      compressLzgReference(input, reference, exhaustive);
      EXPECT_EQ(fast, reference) << name << " exhaustive=" << exhaustive;
    }
  }
}

TEST(CompressRoundTrip, EveryCompressorExpandsToItsInput) {
  auto inputs = searchInputs();
  inputs.emplace_back("empty", Bytes{});
  inputs.emplace_back("one byte", text("k"));
  inputs.emplace_back("two equal", text("kk"));
  inputs.emplace_back("over the default limit", makeImage(200, 400, 4));
  for (const auto& [name, input] : inputs) {
    Bytes packed;
    Bytes unpacked;
    compressRle(input, packed);
    EXPECT_EQ(expandRle(packed, unpacked, input.size()), 0) << name;
    EXPECT_EQ(unpacked, input) << name;

    for (bool exhaustive : {false, true}) {
      compressLzg(input, packed, exhaustive);
      unpacked.clear();
      EXPECT_EQ(expandLzg(packed, unpacked, input.size()), 0) << name;
      EXPECT_EQ(unpacked, input) << name << " exhaustive=" << exhaustive;
    }
  }
}

// The shortest LZG stream's length, worked out the plain way: the longest
// match at every position, per distance from 1 to 1024, as the decoder reads
// it (1024 zeros before the input, copies running on over the bytes they
// write), then the fewest bits over every parse, 9 a literal and 17 a copy
// of any length from 3 to the longest; the mask bytes round the bits up to
// whole bytes.
size_t shortestLzgSize(const Bytes& input) {
  const size_t n = input.size();
  const Bytes work = concat(Bytes(1024, 0), input);
  std::vector<size_t> longest(n, 0);
  for (size_t d = 1; d <= 1024; ++d) {
    size_t equal = 0;  // equal bytes from i on at distance d
    for (size_t i = n; i-- > 0;) {
      equal = work[1024 + i] == work[1024 + i - d] ? equal + 1 : 0;
      longest[i] = std::max(longest[i], std::min<size_t>(equal, 66));
    }
  }
  std::vector<size_t> bits(n + 1, 0);
  for (size_t i = n; i-- > 0;) {
    bits[i] = 9 + bits[i + 1];
    for (size_t length = 3; length <= longest[i]; ++length)
      bits[i] = std::min(bits[i], 17 + bits[i + length]);
  }
  return (bits[0] + 7) / 8;
}

// The shortest RLE stream's length: every run from every position.
size_t shortestRleSize(const Bytes& input) {
  const size_t n = input.size();
  std::vector<size_t> size(n + 1, 0);
  for (size_t i = n; i-- > 0;) {
    size[i] = SIZE_MAX;
    bool repeat = true;
    for (size_t c = 1; c <= 128 && i + c <= n; ++c) {
      size[i] = std::min(size[i], 1 + c + size[i + c]);
      repeat = repeat && input[i + c - 1] == input[i];
      if (repeat) size[i] = std::min(size[i], 2 + size[i + c]);
    }
  }
  return size[0];
}

// Inputs where the optimal forms have something to find: the search inputs
// (sources at distances 1023 to 1025, runs into the zero prefix) and a few
// that the RLE formats' run limits and the LZG length limit cut.
std::vector<std::pair<std::string, Bytes>> optimalInputs() {
  auto inputs = searchInputs();
  inputs.emplace_back("empty", Bytes{});
  inputs.emplace_back("one byte", text("k"));
  inputs.emplace_back("two equal", text("kk"));
  inputs.emplace_back("three zeros", Bytes(3, 0));
  for (size_t run : {127u, 128u, 129u, 130u, 131u, 256u, 257u}) {
    inputs.emplace_back("literals then run " + std::to_string(run),
                        concat(concat(iota(run), Bytes(run, 'r')), iota(run + 5, 3)));
  }
  return inputs;
}

TEST(CompressOptimal, LzgIsTheShortestStreamAndExpandsToItsInput) {
  for (const auto& [name, input] : optimalInputs()) {
    Bytes packed = text("stale");
    compressLzgOptimal(input, packed);
    EXPECT_EQ(packed.size(), shortestLzgSize(input)) << name;
    Bytes unpacked;
    EXPECT_EQ(expandLzg(packed, unpacked, input.size()), 0) << name;
    EXPECT_EQ(unpacked, input) << name;
    Bytes greedy;
    compressLzg(input, greedy, true);
    EXPECT_LE(packed.size(), greedy.size()) << name;
  }
}

TEST(CompressOptimal, RleIsTheShortestStreamAndExpandsToItsInput) {
  for (const auto& [name, input] : optimalInputs()) {
    Bytes packed = text("stale");
    compressRleOptimal(input, packed);
    EXPECT_EQ(packed.size(), shortestRleSize(input)) << name;
    Bytes unpacked;
    EXPECT_EQ(expandRle(packed, unpacked, input.size()), 0) << name;
    EXPECT_EQ(unpacked, input) << name;
    Bytes greedy;
    compressRle(input, greedy);
    EXPECT_LE(packed.size(), greedy.size()) << name;
    // Level 8 skips the optimal RLE when this bound exceeds a candidate.
    EXPECT_LE(rleSizeLowerBound(input), packed.size()) << name;
  }
}

TEST(CompressOptimal, RleBoundCountsTwoBytesPerRepeatAndOnePerLoneByte) {
  const std::pair<Bytes, size_t> cases[] = {
      {{}, 0},
      {text("AAAB"), 3},                        // shortest: FD A 00 B
      {Bytes(300, 'x'), 6},                     // 128 + 128 + 44: three repeats, as short as it gets
      {concat(Bytes(129, 'y'), text("z")), 4},  // a repeat of 128, a lone y, the z
      {concat(iota(5), Bytes(2, 'q')), 7},
  };
  for (const auto& [input, bound] : cases) EXPECT_EQ(rleSizeLowerBound(input), bound) << input.size();
}

TEST(CompressOptimal, BeatsTheGreedyParseWhereAShorterItemComesFirst) {
  // x a b c y b c d e Z a b c d e: no three bytes repeat before the second
  // "abcde", so the first 10 bytes are literals either way. At that "a" the
  // longest match is "abc" (from 1, then y against d): the greedy parse
  // copies it and is left with "de", whose only source "deZ" gives 2 bytes,
  // so two literals: copy + 2 literals = 17 + 18 = 35 bits. Taking "a" as a
  // literal instead lets "bcde" (from 5) be one copy: 9 + 17 = 26 bits, and
  // the other parses of the tail take 35 or more. Streams: 11 literals and a
  // copy are 12 items, 2 mask bytes, 15 bytes; 10 literals, a copy and 2
  // literals are 13 items, 2 mask bytes, 16 bytes. The copy of 4 from input
  // byte 5 has position field 5 - 66 mod 1024 = 0x3C3.
  const Bytes input = text("xabcybcdeZabcde");
  const Bytes optimal = concat(concat(bytes({0xFF}), text("xabcybcd")),
                               concat(bytes({0x07}), concat(text("eZa"), bytes({0x07, 0xC3}))));
  const Bytes greedy =
      concat(concat(bytes({0xFF}), text("xabcybcd")),
             concat(bytes({0x1B}), concat(text("eZ"), concat(bytes({0x03, 0xBF}), text("de")))));
  Bytes out;
  compressLzg(input, out, true);
  EXPECT_EQ(out, greedy);
  compressLzgOptimal(input, out);
  EXPECT_EQ(out, optimal);
  EXPECT_EQ(greedy.size() - optimal.size(), 1u);

  // RLE: the greedy form stores a last lone byte as a repeat of 1, a second
  // run; one literal run of all three is a byte shorter.
  compressRle(text("ABC"), out);
  EXPECT_EQ(out, bytes({0x01, 'A', 'B', 0xFF, 'C'}));
  compressRleOptimal(text("ABC"), out);
  EXPECT_EQ(out, bytes({0x02, 'A', 'B', 'C'}));
}

TEST(CompressOptimal, LzgReachesTheWholeWindow) {
  // A block again 1024 bytes after its start lies outside the greedy
  // searches' 1023 distances; the optimal parse copies it from distance 1024.
  std::mt19937 rng(3);
  Bytes filler(1024);
  for (uint8_t& v : filler) v = static_cast<uint8_t>(1 + rng() % 250);
  const Bytes input = concat(filler, Bytes(filler.begin(), filler.begin() + 66));
  Bytes optimal;
  Bytes greedy;
  compressLzgOptimal(input, optimal);
  compressLzg(input, greedy, true);
  EXPECT_EQ(optimal.size(), shortestLzgSize(input));
  // The greedy stream holds the 66 bytes as literals: 66 bytes and 66 bits
  // of mask, where one copy takes 17 bits.
  EXPECT_EQ(greedy.size() - optimal.size(), (1090 * 9 + 7) / 8 - (1024 * 9 + 17 + 7) / 8);
  Bytes unpacked;
  EXPECT_EQ(expandLzg(optimal, unpacked, input.size()), 0);
  EXPECT_EQ(unpacked, input);
}

TEST(Transpose, ColumnOrderRunsDownEachByteColumn) {
  // Rows "abc" / "def" (R = 3, H = 2): columns a d, b e, c f.
  EXPECT_EQ(cmp_antiTransposeImage(text("abcdef"), 3, 2), text("adbecf"));
  EXPECT_EQ(cmp_transposeImage(text("adbecf"), 3, 2), text("abcdef"));
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(text("abcdef")[cmp_transpose(i, 3, 2)], text("adbecf")[i]);
  const Bytes image = makeImage(37, 23, 5);
  EXPECT_EQ(cmp_transposeImage(cmp_antiTransposeImage(image, 37, 23), 37, 23), image);
  // No column order for data that is not a whole image.
  EXPECT_EQ(cmp_antiTransposeImage(text("abcde"), 3, 2), text("abcde"));
}

class MCompressGraphicTest : public ::testing::Test {
 protected:
  // Compresses at `level`, checks the header room and that the first-version
  // decoder gives the pixels back, and returns the method.
  static int compressAndCheck(int level, const Bytes& pixels, int bytesPerRow, int height,
                              Bytes* encoded = nullptr) {
    Bytes out;
    const int method = mCompressGraphic(pixels, out, 6, bytesPerRow, height, level);
    EXPECT_GE(method, 0);
    EXPECT_LE(method, 4);
    EXPECT_GE(out.size(), 6u);
    const int width = bytesPerRow * 2;
    out[0] = static_cast<uint8_t>(height);
    out[1] = static_cast<uint8_t>(height >> 8);
    out[2] = static_cast<uint8_t>(width);
    out[3] = static_cast<uint8_t>(width >> 8);
    out[4] = 0;
    out[5] = static_cast<uint8_t>(0x30 | method);
    Image image;
    EXPECT_EQ(mExpandGraphic(out, image), 0) << "level " << level << " method " << method;
    EXPECT_EQ(image.pixels, pixels) << "level " << level << " method " << method;
    if (encoded != nullptr) *encoded = Bytes(out.begin() + 6, out.end());
    return method;
  }
};

TEST_F(MCompressGraphicTest, ChoosesTheSmallestCandidateOfTheLevelWithTiesToTheLowerMethod) {
  struct Picture {
    const char* name;
    Bytes pixels;
    int bytesPerRow;
    int height;
  };
  Bytes stripes(30 * 20);
  for (size_t i = 0; i < stripes.size(); ++i) stripes[i] = static_cast<uint8_t>((i % 30) * 7 + 1);
  Bytes noise(64 * 16);
  std::mt19937 rng(11);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
  const Picture pictures[] = {
      {"scene", makeImage(48, 40, 21), 48, 40},
      {"vertical stripes", stripes, 30, 20},
      {"noise", noise, 64, 16},
      {"one colour", Bytes(400, 0x55), 20, 20},
  };
  // Candidate methods and exhaustive flags per level, as the level table gives them.
  for (const Picture& p : pictures) {
    const Bytes columns = cmp_antiTransposeImage(p.pixels, p.bytesPerRow, p.height);
    for (int level = 1; level <= 7; ++level) {
      std::vector<std::pair<int, Bytes>> candidates = {{0, p.pixels}};
      Bytes c;
      if (level >= 2) { compressRle(p.pixels, c); candidates.emplace_back(1, c); }
      if (level >= 3) { compressRle(columns, c); candidates.emplace_back(2, c); }
      if (level >= 4) { compressLzgReference(p.pixels, c, level >= 6); candidates.emplace_back(3, c); }
      if (level >= 5) { compressLzgReference(columns, c, level >= 7); candidates.emplace_back(4, c); }
      int expected = 0;
      for (const auto& [m, bytes] : candidates) {
        if (bytes.size() < candidates[static_cast<size_t>(expected)].second.size()) expected = m;
      }
      Bytes encoded;
      EXPECT_EQ(compressAndCheck(level, p.pixels, p.bytesPerRow, p.height, &encoded), expected)
          << p.name << " level " << level;
      EXPECT_EQ(encoded, candidates[static_cast<size_t>(expected)].second) << p.name << " level " << level;
    }
  }
}

TEST_F(MCompressGraphicTest, LevelEightStoresTheSmallestOfAllCandidates) {
  struct Picture {
    const char* name;
    Bytes pixels;
    int bytesPerRow;
    int height;
  };
  std::mt19937 rng(12);
  Bytes noise(64 * 20);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
  Bytes stripes(40 * 30);
  for (size_t i = 0; i < stripes.size(); ++i) stripes[i] = static_cast<uint8_t>((i % 40) / 5 * 0x11);
  Bytes dithered(48 * 32);
  for (size_t i = 0; i < dithered.size(); ++i) {
    const size_t x = i % 48;
    const size_t y = i / 48;
    dithered[i] = ((x + y) & 1) ? 0x12 : ((x ^ y) & 2 ? 0x21 : 0x11);
  }
  // Runs of 128 that suit RLE best, then three lone bytes that the greedy
  // RLE stores a byte longer than the shortest.
  Bytes runs;
  for (uint8_t v : {0x10, 0x20, 0x30, 0x40, 0x50}) runs.insert(runs.end(), 128, v);
  runs = concat(runs, text("ABC"));
  const Picture pictures[] = {
      {"noise", noise, 64, 20},
      {"flat", Bytes(50 * 40, 0x44), 50, 40},
      {"vertical stripes", stripes, 40, 30},
      {"dithered", dithered, 48, 32},
      {"scene", makeImage(160, 100, 31), 160, 100},
      {"runs", runs, static_cast<int>(runs.size()), 1},
      {"tiny", text("ab"), 1, 2},
      {"one row", makeImage(90, 1, 2), 90, 1},
      {"one column", makeImage(1, 90, 3), 1, 90},
      {"one byte", text("z"), 1, 1},
  };
  for (const Picture& p : pictures) {
    const Bytes columns = cmp_antiTransposeImage(p.pixels, p.bytesPerRow, p.height);
    // Method, whether optimal, bytes: every candidate, in the order ties
    // are settled among equal sizes.
    std::vector<std::tuple<int, bool, Bytes>> candidates = {{0, false, p.pixels}};
    Bytes c;
    compressRle(p.pixels, c);
    candidates.emplace_back(1, false, c);
    compressRleOptimal(p.pixels, c);
    candidates.emplace_back(1, true, c);
    compressRle(columns, c);
    candidates.emplace_back(2, false, c);
    compressRleOptimal(columns, c);
    candidates.emplace_back(2, true, c);
    compressLzgReference(p.pixels, c, true);
    candidates.emplace_back(3, false, c);
    compressLzgOptimal(p.pixels, c);
    candidates.emplace_back(3, true, c);
    compressLzgReference(columns, c, true);
    candidates.emplace_back(4, false, c);
    compressLzgOptimal(columns, c);
    candidates.emplace_back(4, true, c);
    size_t expected = 0;
    for (size_t k = 1; k < candidates.size(); ++k) {
      if (std::get<2>(candidates[k]).size() < std::get<2>(candidates[expected]).size()) expected = k;
    }
    Bytes at7;
    Bytes at8;
    compressAndCheck(7, p.pixels, p.bytesPerRow, p.height, &at7);
    EXPECT_EQ(compressAndCheck(8, p.pixels, p.bytesPerRow, p.height, &at8), std::get<0>(candidates[expected]))
        << p.name;
    EXPECT_EQ(at8, std::get<2>(candidates[expected])) << p.name;
    EXPECT_LE(at8.size(), at7.size()) << p.name;
    // Where no optimal form is smaller, level 8 stores level 7's bytes.
    if (!std::get<1>(candidates[expected])) {
      EXPECT_EQ(at8, at7) << p.name;
    }
  }
}

TEST(FirstProven, TakesTheSmallestCandidateThatComesBack) {
  // 40 x then abc, one row: raw 43 bytes, the shortest RLE 6 (D8 x 02 a b c),
  // whose bound is 5. A 3-byte LZG stream of one copy from the zero window
  // expands to zeros: it is the smallest and must be passed over.
  const Bytes rows = concat(Bytes(40, 'x'), text("abc"));
  const Bytes columns = rows;
  const Bytes zeros = bytes({0x00, 0x00, 0x00});
  Bytes shortest;
  compressRleOptimal(rows, shortest);
  ASSERT_EQ(shortest.size(), 6u);
  ASSERT_EQ(rleSizeLowerBound(rows), 5u);
  int made = 0;
  auto makeRle = [&](std::vector<GraphicCandidate>& more) {
    ++made;
    more.push_back({1, true, shortest});
  };

  // Put off, and made once the one smaller candidate fails: it comes before
  // raw.
  std::vector<GraphicCandidate> candidates = {{0, false, rows}, {3, true, zeros}};
  size_t chosen = cmp_firstProven(candidates, rows, columns, 5, makeRle);
  EXPECT_EQ(made, 1);
  ASSERT_LT(chosen, candidates.size());
  EXPECT_EQ(candidates[chosen].method, 1);
  EXPECT_EQ(candidates[chosen].bytes, shortest);

  // A proven candidate below the bound is taken without making the rest;
  // equal sizes go to the lower method, then to level 7's form.
  made = 0;
  Bytes lzg;
  compressLzg(rows, lzg, true);
  candidates = {{4, false, lzg}, {0, false, rows}, {3, true, lzg}, {3, false, lzg}};
  chosen = cmp_firstProven(candidates, rows, columns, lzg.size() + 1, makeRle);
  EXPECT_EQ(made, 0);
  EXPECT_EQ(chosen, 3u);

  // Nothing comes back: the rows, stored raw.
  candidates = {{3, true, zeros}};
  chosen = cmp_firstProven(candidates, rows, columns, SIZE_MAX, makeRle);
  ASSERT_EQ(chosen, 1u);
  EXPECT_EQ(candidates[chosen].method, 0);
  EXPECT_EQ(candidates[chosen].bytes, rows);
}

TEST_F(MCompressGraphicTest, LevelsOutsideTheTable) {
  const Bytes oneColour(400, 0x55);
  // One colour: RLE is as small in both orders, so the tie goes to method 1.
  EXPECT_EQ(compressAndCheck(3, oneColour, 20, 20), 1);
  for (int level : {1, 0, -5}) EXPECT_EQ(compressAndCheck(level, oneColour, 20, 20), 0) << level;

  // Above the top level, the top level: 8 for this scene stores fewer
  // bytes than 7, and 9 and up store what 8 does.
  const Bytes scene = makeImage(48, 40, 8);
  Bytes at7;
  Bytes at8;
  compressAndCheck(7, scene, 48, 40, &at7);
  compressAndCheck(8, scene, 48, 40, &at8);
  EXPECT_LT(at8.size(), at7.size());
  for (int level : {9, 100}) {
    Bytes above;
    compressAndCheck(level, scene, 48, 40, &above);
    EXPECT_EQ(above, at8) << level;
  }
}

}  // namespace
}  // namespace kr
