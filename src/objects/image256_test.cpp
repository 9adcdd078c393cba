// Second-version 256-colour images: the two-part body decoder with its
// bounds, the row encoder (smallest RLE-C rows, one or two LZG parts) proved
// by decoding, export with the grey ramp or a palette, and import through a
// real archive.
#include "objects/images.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/result.h"
#include "dat/autodetect.h"
#include "formats/bmp.h"
#include "objects/binary.h"
#include "objects/compress.h"
#include "objects/expand.h"
#include "objects/object_testing.h"
#include "objects/palettes.h"

namespace kr {
namespace {

using testing::Bytes;
using testing::exportResource;
using testing::importFile;
using testing::readFile;
using testing::TempDir;

// The Mersenne Twister gives the same sequence for a seed on every platform, so the sizes expected
// of this data are stable. Each byte is the low byte of one 32-bit draw.
Bytes noise(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Pixels of a picture: bands, gradients and a noisy corner.
Bytes picture(int width, int height, unsigned seed) {
  // The noise covers the top left quarter of the width and height, 80 by 50 pixels at 320 by 200.
  // Elsewhere the value stays between 16 and 55 and changes every 8 pixels along a row, which
  // gives RLE-C runs to find: x = 100, y = 100 gives 12 + 6 + 16 = 34.
  std::mt19937 rng(seed);
  Bytes out(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      out[static_cast<size_t>(y) * width + x] =
          static_cast<uint8_t>(x < width / 4 && y < height / 4 ? rng() % 256 : (x / 8 + y / 16) % 40 + 16);
  return out;
}

// A scene: a dithered sky in bands over a tiled floor, a little noise.
Bytes scene(int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Neighbours in a row differ in both halves, by the dither above and by steps of 3 modulo 5
      // below, so RLE-C finds hardly any runs. The patterns repeat every 2 and every 5 pixels
      // instead, which leaves the saving to the LZG search.
      uint8_t v = y < height / 2 ? static_cast<uint8_t>(16 + y / 8 + ((x + y) & 1))
                                 : static_cast<uint8_t>(128 + (x * 3 + y) % 5);
      // About one pixel in fifty is replaced, which breaks up long copies and gives the optimal
      // parse real choices to make.
      if (rng() % 50 == 0) v = static_cast<uint8_t>(rng());
      out[static_cast<size_t>(y) * width + x] = v;
    }
  }
  return out;
}

// One record of the body layout: the 16-bit length, then the RLE-C bytes. The row 9, 9, 9 becomes
// 03 encoded as 82 09 behind the length 02 00, four bytes in all.
Bytes rowRecord(std::span<const uint8_t> row) {
  Bytes rle = compressRleC(row);
  Bytes out;
  appendU16(out, static_cast<uint16_t>(rle.size()));
  out.insert(out.end(), rle.begin(), rle.end());
  return out;
}

// The width must be positive and divide the pixel count, because each step takes a full row from
// the span.
Bytes records(const Bytes& pixels, int width) {
  Bytes out;
  for (size_t at = 0; at < pixels.size(); at += static_cast<size_t>(width)) {
    Bytes r = rowRecord(std::span<const uint8_t>(pixels).subspan(at, static_cast<size_t>(width)));
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

// An LZG stream of literals only: full groups end on a group boundary.
Bytes literalLzg(const Bytes& data) {
  Bytes out;
  for (size_t i = 0; i < data.size(); i += 8) {
    size_t n = std::min<size_t>(8, data.size() - i);
    // The low n bits of the mask mark n literals. A full group gets 0xFF, and a last group of
    // three gets 0x07.
    out.push_back(static_cast<uint8_t>((1u << n) - 1));
    out.insert(out.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
  }
  return out;
}

// E is the exact size of the records, so the decoder reads them all as the first part. They must
// not exceed 65535 bytes, or the cast would cut the size short.
Bytes onePartBody(const Bytes& recs) {
  Bytes body;
  appendU16(body, static_cast<uint16_t>(recs.size()));
  Bytes stream;
  compressLzg(recs, stream, false);
  body.insert(body.end(), stream.begin(), stream.end());
  return body;
}

// The height comes before the width, both little-endian. The default info byte 0xF3 has 7 in bits
// 4 to 6, which means 8 bits per pixel; tests of the header pass other values.
Bytes resource256(int width, int height, const Bytes& body, uint8_t byte4 = 1, uint8_t info = 0xF3) {
  Bytes out(6);
  writeU16(out.data(), static_cast<uint16_t>(height));
  writeU16(out.data() + 2, static_cast<uint16_t>(width));
  out[4] = byte4;
  out[5] = info;
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A control byte below 0x80 is a literal count minus one, and one from 0x80 up is a repeat. Three
// z give 0x80 | 2 = 0x82, and 300 of them split into 128, 128 and 44, the last as 0x80 | 43 =
// 0xAB. The pair between x and y costs 5 bytes inside one literal but 6 when broken out.
TEST(RleC, SmallestEncodings) {
  struct Case {
    Bytes row;
    Bytes encoded;
  };
  const Case cases[] = {
      {{'z', 'z', 'z', 'q'}, {0x82, 'z', 0x00, 'q'}},
      {Bytes(128, 'z'), {0xFF, 'z'}},
      {Bytes(300, 'z'), {0xFF, 'z', 0xFF, 'z', 0xAB, 'z'}},
      {{'x', 'A', 'A', 'y'}, {0x03, 'x', 'A', 'A', 'y'}},  // a pair inside stays literal
      {{'a'}, {0x00, 'a'}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(compressRleC(c.row), c.encoded);
  // Sizes: 200 distinct bytes need two literal runs; a run of 3 between
  // literals is worth breaking out only when it saves a byte.
  EXPECT_EQ(compressRleC(noise(200, 1)).size(), 202u);
  // Broken out, the parts cost 4 + 2 + 3 = 9 bytes, one less than the 10 of a single literal run.
  Bytes mixed = {1, 2, 3, 9, 9, 9, 9, 4, 5};
  EXPECT_EQ(compressRleC(mixed).size(), 9u);  // lit 3 + repeat 4 + lit 2
}

TEST(RleC, ExpandsBackToTheRow) {
  std::mt19937 rng(5);
  for (int round = 0; round < 50; ++round) {
    Bytes row(1 + rng() % 700);
    // About a third of the bytes copy their neighbour and the others take only four values, so
    // short runs and literals alternate. The first byte has no neighbour to copy.
    for (size_t i = 0; i < row.size(); ++i) row[i] = rng() % 3 == 0 && i > 0 ? row[i - 1] : static_cast<uint8_t>(rng() % 4);
    Bytes out;
    // The output limit is exactly the row's length, so the encoding must expand without going a
    // byte beyond it.
    ASSERT_EQ(expandRleC(compressRleC(row), out, row.size()), 0);
    EXPECT_EQ(out, row);
  }
}

// The encoding chosen by trying every literal and repeat length at every
// place, with the same tie rules; the encoder must give exactly its output.
Bytes rleCByEveryLength(const Bytes& row) {
  // cost[i] is the smallest encoding of the row from i on. It depends only on later places, so the
  // loop runs backwards from cost[n] = 0.
  const size_t n = row.size();
  std::vector<size_t> cost(n + 1, 0);
  std::vector<int> choice(n + 1, 0);
  for (size_t i = n; i-- > 0;) {
    // Always replaced, since a literal of one byte is possible at every place; choice[i] is
    // therefore never 0 and the output loop below moves forward.
    size_t best = SIZE_MAX;
    for (size_t j = 1; j <= 128 && i + j <= n; ++j)
      if (1 + j + cost[i + j] < best) best = 1 + j + cost[i + j], choice[i] = static_cast<int>(j);
    // Counts the equal bytes from i, at least 1 and at most the 128 that a repeat can hold.
    size_t same = 1;
    while (same < 128 && i + same < n && row[i + same] == row[i]) ++same;
    // Repeats are tried from the longest down and must be strictly cheaper, so a tie keeps the
    // longer repeat, and a literal wins over an equally cheap repeat. A single byte costs 2 either
    // way and stays literal.
    for (size_t j = same; j >= 1; --j)
      if (2 + cost[i + j] < best) best = 2 + cost[i + j], choice[i] = -static_cast<int>(j);
    cost[i] = best;
  }
  Bytes out;
  for (size_t i = 0; i < n;) {
    const size_t len = static_cast<size_t>(choice[i] > 0 ? choice[i] : -choice[i]);
    if (choice[i] > 0) {
      out.push_back(static_cast<uint8_t>(len - 1));
      out.insert(out.end(), row.begin() + static_cast<long>(i), row.begin() + static_cast<long>(i + len));
    } else {
      out.push_back(static_cast<uint8_t>(0x80 | (len - 1)));
      out.push_back(row[i]);
    }
    i += len;
  }
  return out;
}

TEST(RleC, EqualsTheChoiceAmongEveryLength) {
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    // Runs of every length around the 128 limit, pairs and noise, mixed.
    Bytes row;
    // Two rounds in three stay below 330 bytes and the others go up to 1099. A length of 0 is
    // possible and tests the empty row.
    const size_t length = rng() % 3 == 0 ? rng() % 1100 : rng() % 330;
    const int style = round % 4;
    while (row.size() < length) {
      // Style 0 draws from three values only, so neighbouring runs often merge into longer ones.
      const uint8_t v = static_cast<uint8_t>(rng() % (style == 0 ? 3 : 256));
      // Style 1 is noise without planned runs, and style 2 makes runs of 120 to 139 bytes on both
      // sides of the 128 limit. The other two styles mix runs of at most 4 with runs of up to 200.
      const size_t run = style == 1 ? 1 : (style == 2 ? 120 + rng() % 20 : 1 + rng() % (rng() % 2 ? 4 : 200));
      // The last run is cut so that the row ends at exactly the chosen length.
      row.insert(row.end(), std::min(run, length - row.size()), v);
    }
    ASSERT_EQ(compressRleC(row), rleCByEveryLength(row)) << "round " << round << " length " << row.size();
  }
}

// The capacity of 40000 is 320 * 125, so the last row ends at the last byte of the buffer.
TEST(Pop2Decompress, RowsFillTheImageExactly) {
  const Bytes pixels = picture(320, 125, 1);
  std::vector<uint8_t> out;
  size_t produced = 0;
  ASSERT_EQ(pop2decompress(onePartBody(records(pixels, 320)), 320, 40000, out, produced), 0);
  EXPECT_EQ(produced, 40000u);
  EXPECT_EQ(out, pixels);
}

TEST(Pop2Decompress, BoundsAndMalformedRecords) {
  // Six rows of 16 pixels make 96 bytes, and the capacities below are chosen around that number.
  const Bytes pixels = picture(16, 6, 2);
  const Bytes recs = records(pixels, 16);
  std::vector<uint8_t> out;
  size_t produced = 0;

  // Fewer rows than the image: the rest is zero.
  EXPECT_EQ(pop2decompress(onePartBody(recs), 16, 16 * 10, out, produced), 0);
  EXPECT_EQ(produced, pixels.size());
  ASSERT_EQ(out.size(), 160u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 96), pixels);
  EXPECT_EQ(Bytes(out.begin() + 96, out.end()), Bytes(64, 0));

  // More rows than the image: an error, and nothing past the buffer.
  EXPECT_EQ(pop2decompress(onePartBody(recs), 16, 16 * 4, out, produced), kResultImageStream);
  // The buffer keeps its 64 bytes: four rows fit, and the fifth finds no room, which is the error
  // expected above.
  EXPECT_EQ(out.size(), 64u);
  EXPECT_EQ(Bytes(out.begin(), out.end()), Bytes(pixels.begin(), pixels.begin() + 64));

  // A record longer than what is left, by any amount.
  for (int extra : {1, 2, 50}) {
    // The added record has three bytes but claims extra + 3. The capacity of seven rows leaves
    // room for one more, so the error has to come from the record's length and not from a full
    // buffer.
    Bytes bad = recs;
    Bytes tail;
    appendU16(tail, static_cast<uint16_t>(extra + 3));
    tail.insert(tail.end(), {0x02, 1, 2});
    bad.insert(bad.end(), tail.begin(), tail.end());
    EXPECT_EQ(pop2decompress(onePartBody(bad), 16, 16 * 7, out, produced), kResultImageStream) << extra;
  }
  // A lone byte where a record length should be.
  Bytes odd = recs;
  // The decoder needs two bytes for a length and finds one after the six good rows.
  odd.push_back(7);
  EXPECT_EQ(pop2decompress(onePartBody(odd), 16, 16 * 7, out, produced), kResultImageStream);
  // A row cut inside a literal run.
  Bytes cut;
  // The record's length is right, but its control byte 0x05 asks for six literals and only two
  // follow.
  appendU16(cut, 3);
  cut.insert(cut.end(), {0x05, 1, 2});
  EXPECT_EQ(pop2decompress(onePartBody(cut), 16, 16, out, produced), kResultImageStream);
  // Too short to hold E.
  EXPECT_EQ(pop2decompress(Bytes{4}, 16, 16, out, produced), kResultImageStream);
  // The buffer is sized and cleared before the body is looked at, so even this failure leaves 16
  // zero bytes.
  EXPECT_EQ(out, Bytes(16, 0));
}

// Two rows of 8, one of 3, then two more of 8 that must not appear. The odd row ends the part
// without being an error, and its own bytes are kept.
TEST(Pop2Decompress, ARowOfAnotherLengthEndsItsPart) {
  const Bytes pixels = picture(8, 4, 3);
  Bytes recs = records(Bytes(pixels.begin(), pixels.begin() + 16), 8);
  Bytes shortRow = rowRecord(Bytes{9, 9, 9});
  recs.insert(recs.end(), shortRow.begin(), shortRow.end());
  Bytes after = records(Bytes(pixels.begin() + 16, pixels.end()), 8);
  recs.insert(recs.end(), after.begin(), after.end());
  std::vector<uint8_t> out;
  size_t produced = 0;
  EXPECT_EQ(pop2decompress(onePartBody(recs), 8, 32, out, produced), 0);
  // Two rows of 8 and the short one: 16 + 3 = 19.
  EXPECT_EQ(produced, 19u);
  Bytes want(pixels.begin(), pixels.begin() + 16);
  want.insert(want.end(), {9, 9, 9});
  // The 13 bytes after the short row must be zero, not pixels of the rows behind it.
  want.resize(32, 0);
  EXPECT_EQ(out, want);
}

TEST(Pop2Decompress, SecondPartContinuesTheRows) {
  // Six flat rows make 24 bytes of records, so a literal stream of them ends
  // on a group boundary.
  Bytes pixels;
  // Each flat row encodes as one repeat, two bytes behind a two-byte length, so six rows give 6 *
  // 4 = 24 bytes.
  for (int y = 0; y < 6; ++y) pixels.insert(pixels.end(), 8, static_cast<uint8_t>(y + 1));
  const Bytes rest = picture(8, 4, 4);
  pixels.insert(pixels.end(), rest.begin(), rest.end());
  const Bytes first = records(Bytes(pixels.begin(), pixels.begin() + 48), 8);
  const Bytes second = records(rest, 8);
  // Three groups of 8 literals need exactly 24 bytes. With another size the first stream could end
  // inside a group, and the decoder would read on into the bytes of the second part.
  ASSERT_EQ(first.size(), 24u);
  Bytes body;
  appendU16(body, static_cast<uint16_t>(first.size()));
  Bytes stream = literalLzg(first);
  body.insert(body.end(), stream.begin(), stream.end());
  // Arbitrary values, to show that the field between the two streams has no influence on the
  // result.
  body.insert(body.end(), {0xAB, 0xCD});  // not read
  stream.clear();
  compressLzg(second, stream, false);
  body.insert(body.end(), stream.begin(), stream.end());
  std::vector<uint8_t> out;
  size_t produced = 0;
  EXPECT_EQ(pop2decompress(body, 8, 80, out, produced), 0);
  // 48 pixels from the first part and 32 from the second.
  EXPECT_EQ(produced, 80u);
  EXPECT_EQ(out, pixels);
  // Without the second part the rows it held stay zero.
  body.resize(2 + 27);
  // What remains is the two bytes of E and the first stream of 3 * (1 + 8) = 27 bytes, so nothing
  // is left over to start a second part.
  EXPECT_EQ(pop2decompress(body, 8, 80, out, produced), 0);
  EXPECT_EQ(produced, 48u);
  EXPECT_EQ(Bytes(out.begin() + 48, out.end()), Bytes(32, 0));
}

TEST(Pop2Encoder, DecodesBackToThePixels) {
  struct Case {
    const char* name;
    int width, height;
    Bytes pixels;
    bool twoParts;
  };
  // A noisy row of 320 takes at most 320 + 3 control bytes + 2 for the length, so 200 rows stay
  // within 65000 bytes and one part is enough. Rows of 1000 take about 1010 bytes each, and a
  // hundred of them pass the 65535 limit.
  const Case cases[] = {
      {"flat", 320, 200, Bytes(64000, 77), false},
      {"picture", 320, 200, picture(320, 200, 9), false},
      {"noisy", 320, 200, noise(64000, 8), false},
      {"wide noisy rows", 1000, 100, noise(100000, 7), true},
      {"wide picture", 2000, 90, picture(2000, 90, 6), false},
      {"one pixel", 1, 1, Bytes{200}, false},
      {"odd", 7, 3, noise(21, 2), false},
  };
  for (const Case& c : cases) {
    for (bool exhaustive : {false, true}) {
      if (exhaustive && c.width * c.height > 64000) continue;  // same layout, only slower
      Bytes body;
      ASSERT_EQ(pop2compress(c.pixels, c.width, c.height, exhaustive, body), 0) << c.name;
      // The body starts with E. When it is smaller than all the records together, the remaining
      // rows must be in a second part.
      EXPECT_EQ(readU16(body.data()) < records(c.pixels, c.width).size(), c.twoParts) << c.name;
      Bytes resource = resource256(c.width, c.height, body);
      // Detection must recognise the resource from its bytes alone, which depends on byte 4 being
      // 1.
      EXPECT_EQ(verifyHeader(resource), kTypeImageFull) << c.name;
      Image image;
      ASSERT_EQ(mExpandGraphic256(resource, image), 0) << c.name;
      EXPECT_EQ(image.width, c.width);
      EXPECT_EQ(image.height, c.height);
      EXPECT_EQ(image.bitsPerPixel, 8);
      EXPECT_EQ(image.pixels, c.pixels) << c.name;
    }
  }
}

// Level 8 replaces level 7's body only with a smaller one, so it can never store more. The cases
// marked smaller must show a real gain, otherwise the optimal parse could stop working unnoticed.
TEST(Pop2Encoder, LevelEightStoresNoMoreThanLevelSevenAndDecodesBack) {
  struct Case {
    const char* name;
    int width, height;
    Bytes pixels;
    bool smaller;  // the optimal parse gains here
  };
  const Case cases[] = {
      {"flat", 320, 200, Bytes(64000, 77), false},
      {"picture", 320, 200, picture(320, 200, 9), false},
      {"scene", 320, 200, scene(320, 200, 1), true},
      {"noisy", 320, 200, noise(64000, 8), false},
      // Two parts: the first part's stream aligned to a group boundary.
      {"wide scene", 400, 200, scene(400, 200, 2), true},
      {"one pixel", 1, 1, Bytes{200}, false},
      {"odd", 7, 3, noise(21, 2), false},
  };
  for (const Case& c : cases) {
    Image image;
    image.width = c.width;
    image.height = c.height;
    image.bitsPerPixel = 8;
    // The encoder refuses an image whose row length differs from its width, so this has to be set
    // by hand here.
    image.bytesPerRow = c.width;
    image.pixels = c.pixels;
    const Object object{kTypeImageFull, std::make_shared<Image>(image)};
    Bytes at7;
    Bytes at8;
    ASSERT_EQ(testing::storeAlone(object, at7, 7), 0) << c.name;
    ASSERT_EQ(testing::storeAlone(object, at8, 8), 0) << c.name;
    if (c.smaller) {
      EXPECT_LT(at8.size(), at7.size()) << c.name;
    } else {
      EXPECT_LE(at8.size(), at7.size()) << c.name;
    }
    // Only the level 8 resource is decoded, since it is the one that may hold the optimal parse.
    Image back;
    ASSERT_EQ(mExpandGraphic256(at8, back), 0) << c.name;
    EXPECT_EQ(back.pixels, c.pixels) << c.name;
  }
  // The wide scene's records pass the first part's 16-bit size, so its
  // level-8 body has two parts.
  EXPECT_GT(records(scene(400, 200, 2), 400).size(), 65535u);
}

TEST(Pop2Encoder, SmallerThanTheRawRows) {
  Bytes body;
  const Bytes pixels = picture(320, 200, 3);
  ASSERT_EQ(pop2compress(pixels, 320, 200, true, body), 0);
  // The limit is 16000 bytes for 64000 pixels.
  EXPECT_LT(body.size(), pixels.size() / 4);
  // Each flat row needs three repeats, 128 + 128 + 64 pixels, and so an 8-byte record. The 200
  // equal records make 1600 bytes, which LZG must bring below 200.
  ASSERT_EQ(pop2compress(Bytes(64000, 1), 320, 200, false, body), 0);
  EXPECT_LT(body.size(), 200u);
}

// A noisy row of 2000 takes up to 2000 + 16 + 2 = 2018 bytes, so the first part holds 32 rows and
// the other 38 are too much for the second. The same picture is then imported as a BMP to see the
// refusal reach the caller.
TEST(Pop2Encoder, RowsBeyondBothPartsAreRefused) {
  Bytes body;
  EXPECT_EQ(pop2compress(noise(2000 * 70, 1), 2000, 70, false, body), kResultResourceTooLarge);
  TempDir dir;
  const std::string path = dir.file("big.bmp");
  Bytes table = Bytes(objPalette_256().begin(), objPalette_256().end());
  Bytes file;
  ASSERT_EQ(encodeBmp(noise(2000 * 70, 1), 2000, 70, 8, 256, table, 2000, file), 0);
  testing::writeFile(path, file);
  testing::Imported in = importFile(dir, path, kTypeImageFull);
  // Reading the BMP succeeds because the limit belongs to the body layout; the refusal comes only
  // from the encoder, and nothing may be stored.
  EXPECT_EQ(in.readResult, 0);
  EXPECT_EQ(in.setResult, kResultResourceTooLarge);
  EXPECT_TRUE(in.stored.empty());
}

// Covers the ways img_chooseColours can go for an 8-bit image. Without a palette, or with one of
// fewer than 256 colours, the grey ramp is used; the 320-colour palette gives its first 256
// colours, 768 bytes. Only the palette with a stated depth of 4 adds the mismatch notice.
TEST(Image256, ExportColoursFromThePalette) {
  TempDir dir;
  const Bytes pop2Bytes = testing::pop2PaletteResource(320);
  const Object pop2 = testing::paletteOf(kTypePalettePop2_320cols, pop2Bytes);
  const Bytes pop2b256 = testing::pop2PaletteResource(256);
  const Object pop2small = testing::paletteOf(kTypePalettePop2_320cols, pop2b256);
  const Object pop1 = testing::paletteOf(kTypePalettePop1_4bits, testing::pop1PaletteResource());
  const Object raw = testing::paletteOf(kTypePalettePop2_4bits, Bytes(48, 1));
  const Bytes grey(objPalette_256().begin(), objPalette_256().end());
  ASSERT_NE(pop2.record, nullptr);
  ASSERT_NE(pop2small.record, nullptr);
  // A reference into the record that pop2 owns, taken only after the checks above have shown that
  // the record exists.
  const Bytes& colours320 = static_cast<Pop2Palette*>(pop2.record.get())->colors;
  struct Case {
    const char* name;
    Object palette;
    std::string lines;
    Bytes colours;
  };
  const Case cases[] = {
      {"none", Object{}, "", grey},
      {"320", pop2, "", Bytes(colours320.begin(), colours320.begin() + 768)},
      {"256", pop2small, "", static_cast<Pop2Palette*>(pop2small.record.get())->colors},
      {"pop1", pop1, "error, palette mismatch (pal=4 bits=8)\n", grey},
      {"raw", raw, "", grey},
  };
  // Checks the ramp against a known value first, because the expected colours below come from the
  // same function as the exported ones.
  ASSERT_EQ(grey[3 * 200], 200);
  // BMP rows are padded to a multiple of four bytes, so a width of 30 also tests that the padding
  // to 32 is added and removed correctly.
  const Bytes pixels = picture(30, 12, 5);
  Bytes body;
  ASSERT_EQ(pop2compress(pixels, 30, 12, false, body), 0);
  for (const Case& c : cases) {
    const std::string path = dir.file("i.bmp");
    testing::Exported e = exportResource(dir, resource256(30, 12, body), kTypeImageFull, path, c.palette);
    EXPECT_EQ(e.notices, c.lines) << c.name;
    ASSERT_EQ(e.writeResult, 0) << c.name;
    RasterImage bmp;
    ASSERT_EQ(decodeBmp(readFile(path), bmp), 0);
    EXPECT_EQ(bmp.bitsPerPixel, 8);
    EXPECT_EQ(bmp.colorCount, 256) << c.name;
    EXPECT_EQ(bmp.colors, c.colours) << c.name;
    EXPECT_EQ(bmp.pixels, pixels) << c.name;
  }
}

TEST(Image256, ImportThenExportGivesTheSameBmp) {
  TempDir dir;
  // Levels 3 and 7 lie on either side of level 6, where the encoder changes to the exhaustive
  // search.
  for (int level : {3, 7}) {
    const Bytes pixels = picture(320, 200, 12);
    const std::string first = dir.file("first.bmp");
    Bytes table = Bytes(objPalette_256().begin(), objPalette_256().end());
    Bytes file;
    ASSERT_EQ(encodeBmp(pixels, 320, 200, 8, 256, table, 320, file), 0);
    testing::writeFile(first, file);
    testing::Imported in = importFile(dir, first, kTypeImageFull, Object{}, level);
    ASSERT_EQ(in.readResult, 0);
    ASSERT_EQ(in.setResult, 0);
    // Must hold before bytes 4 and 5 are read below.
    ASSERT_GT(in.stored.size(), 8u);
    EXPECT_EQ(in.stored[4], 1);
    // The field holds the depth minus one, so 7 stands for 8 bits per pixel.
    EXPECT_EQ((in.stored[5] >> 4) & 7, 7);
    const std::string second = dir.file("second.bmp");
    ASSERT_EQ(exportResource(dir, in.stored, kTypeImageFull, second).writeResult, 0);
    // The files can be equal byte for byte because the first was written with the grey ramp, which
    // is also what an export without a palette uses.
    EXPECT_EQ(readFile(second), readFile(first)) << level;
  }
}

TEST(Image256, MalformedResourcesFailCleanly) {
  std::mt19937 rng(17);
  Bytes body;
  ASSERT_EQ(pop2compress(picture(40, 20, 1), 40, 20, false, body), 0);
  const Bytes good = resource256(40, 20, body);
  struct Header {
    uint8_t byte4, info;
    int result;
  };
  // Byte 4 may be 0 or 1 but not 2. Info 0x93 has 1 in its depth bits, which means 2 bits per
  // pixel, a depth that is refused. Info 0x73 differs from 0xF3 only in the flag, which is not
  // read.
  for (Header h : {Header{2, 0xF3, kResultImageDecode}, Header{1, 0x93, kResultImageDecode},
                   Header{0, 0xF3, 0}, Header{1, 0x73, 0}}) {
    // Starts at 1, so an expected 0 has to be set by the decoding.
    int result = 1;
    auto image = testing::decoded<Image>(kTypeImageFull, resource256(40, 20, body, h.byte4, h.info), result);
    EXPECT_EQ(result, h.result) << int(h.info);
    EXPECT_EQ(image == nullptr, h.result == kResultImageDecode);
  }
  // A header asking for more pixels than any body can give.
  int huge = 1;
  EXPECT_EQ(testing::decoded(kTypeImageFull, resource256(65535, 65535, body), huge), nullptr);
  EXPECT_EQ(huge, kResultImageDecode);
  for (int round = 0; round < 300; ++round) {
    Bytes data;
    if (round < 100) {
      data = noise(rng() % 200, static_cast<unsigned>(round));
      // A valid byte 4 and depth let the noise get past the header checks and into the body
      // decoder.
      if (data.size() >= 6) data[4] = 1, data[5] = 0xF0;
      // Every second round also asks for 65535 by 65535 pixels, so the size check meets random
      // bodies too.
      if (round % 2 == 0 && data.size() >= 6) data[0] = 0xFF, data[1] = 0xFF, data[2] = 0xFF, data[3] = 0xFF;
    } else if (round < 200) {
      // A cut copy of the good resource, from empty to one byte short, which covers cuts inside
      // the header as well as in the body.
      data.assign(good.begin(), good.begin() + static_cast<long>(rng() % good.size()));
    } else {
      data = good;
      // The header's six bytes are left alone, and the value XORed in is never 0, so exactly one
      // body byte changes.
      data[6 + rng() % (data.size() - 6)] ^= static_cast<uint8_t>(1 + rng() % 255);
    }
    int result = 1;
    auto image = testing::decoded<Image>(kTypeImageFull, data, result);
    // A damaged body may still decode, for instance when only a literal changed, so success is
    // allowed next to the two decoding errors.
    EXPECT_TRUE(result == 0 || result == kResultImageDecode || result == kResultImageStream) << result;
    if (image != nullptr) {
      // Holds after a stream error too: the decoder sizes the buffer for the whole image first, so
      // later code can rely on full rows.
      EXPECT_EQ(image->pixels.size(), static_cast<size_t>(image->bytesPerRow) * image->height);
    }
  }
}

}  // namespace
}  // namespace kr
