// Tests of the three stream expanders and of the first-version image decoder:
// worked streams, truncated and oversize streams, the output limits, and a
// sweep of random streams that must never pass their bounds.
#include "objects/expand.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "common/result.h"
#include "support/bytes.h"

namespace kr {
namespace {

using testing::bytes;
using testing::Bytes;
using testing::concat;
using testing::text;

// One row of a stream table. The name is streamed into each failure message, so a failing row can
// be told apart inside the shared loop.
struct StreamCase {
  const char* name;
  Bytes input;
  // Passed on unchanged as the expander's last argument. For RLE and RLE-C it is the most bytes
  // the output may hold; for LZG 0 selects the default of 63976, and a group that starts below the
  // limit may still run past it.
  size_t limit;
  Bytes output;
  int result;
};

// A run that would pass the limit is dropped whole, not cut: with limit 3, A followed by FD b
// (three bytes) leaves just A. A literal cut short by the input keeps the bytes that were there.
TEST(ExpandRle, Streams) {
  const StreamCase cases[] = {
      {"literal, repeat, single", bytes({0x02, 'A', 'B', 'C', 0xFD, 'x', 0xFF, 'y'}), 40000,
       text("ABCxxxy"), 0},
      {"literal cut short", bytes({0x05, 'A', 'B'}), 40000, text("AB"), kResultImageStream},
      {"empty", {}, 40000, {}, 0},
      {"repeat of 128", bytes({0x80, 'q'}), 40000, Bytes(128, 'q'), 0},
      {"repeat byte last", bytes({0x00, 'A', 0xFD}), 40000, text("A"), kResultImageStream},
      {"run ends at the limit", bytes({0x00, 'A', 0xFE, 'b'}), 3, text("Abb"), 0},
      {"repeat past the limit", bytes({0x00, 'A', 0xFD, 'b'}), 3, text("A"), kResultImageStream},
      {"literal past the limit", bytes({0x03, 'a', 'b', 'c', 'd'}), 3, {}, kResultImageStream},
  };
  for (const StreamCase& c : cases) {
    // Starts non-empty because expandRle clears its output first; the rows that expect no bytes
    // would fail if it appended instead.
    Bytes out = text("stale");
    EXPECT_EQ(expandRle(c.input, out, c.limit), c.result) << c.name;
    EXPECT_EQ(out, c.output) << c.name;
  }
}

// Repeat counts run the other way from RLE: 0x82 gives (0x82 & 0x7F) + 1 = 3 bytes here, but 256 -
// 0x82 = 126 there. Empty input is an error here and a success in RLE.
TEST(ExpandRleC, Streams) {
  const StreamCase cases[] = {
      {"repeat then literal", bytes({0x82, 'z', 0x00, 'q'}), 1000, text("zzzq"), 0},
      {"repeat of 128", bytes({0xFF, 'z'}), 1000, Bytes(128, 'z'), 0},
      {"repeat of 1", bytes({0x80, 'z'}), 1000, text("z"), 0},
      {"empty", {}, 1000, {}, kResultImageStream},
      {"repeat byte last", bytes({0x01, 'a', 'b', 0x85}), 1000, text("ab"), kResultImageStream},
      {"literal cut short", bytes({0x02, 'a'}), 1000, text("a"), kResultImageStream},
      {"repeat past the limit", bytes({0x00, 'a', 0x83, 'b'}), 4, text("a"), kResultImageStream},
  };
  for (const StreamCase& c : cases) {
    // Must be fresh for each row, since expandRleC appends to what it is given.
    Bytes out;
    EXPECT_EQ(expandRleC(c.input, out, c.limit), c.result) << c.name;
    EXPECT_EQ(out, c.output) << c.name;
  }
}

// The 4 bytes already present count toward the limit of 6, so 81 x just fits its two bytes. The
// next run then has no room left, and it must fail without changing the output.
TEST(ExpandRleC, AppendsAndCountsTheLimitOverTheWholeOutput) {
  Bytes out = text("row1");
  EXPECT_EQ(expandRleC(bytes({0x81, 'x'}), out, 6), 0);
  EXPECT_EQ(out, text("row1xx"));
  EXPECT_EQ(expandRleC(bytes({0x80, 'y'}), out, 6), kResultImageStream);
  EXPECT_EQ(out, text("row1xx"));
}

// A group of eight literals.
Bytes literalGroup(const Bytes& eight) { return concat(bytes({0xFF}), eight); }

// Eight copies of 66 bytes from the start of the window.
Bytes longCopyGroup() {
  // A zero mask makes all eight items copies, so the group is 1 + 8 * 2 = 17 bytes long.
  Bytes g = {0x00};
  for (int i = 0; i < 8; ++i) {
    // FF FF sets every bit of the item: length 63 + 3 = 66, position 1023 + 66 = 1089. In a stream
    // made up of these groups alone, each copy reads either the zeros before the output or zeros
    // written earlier, so the output is all zeros.
    g.push_back(0xFF);
    g.push_back(0xFF);
  }
  return g;
}

// In the overlapping copy, 07 BE means length 1 + 3 = 4 and position 958 + 66 = 1024. After two
// literals the distance is (2 - 1024) mod 1024 = 2, so the copy reads bytes it has just written
// and AB grows to ABABAB. In the row with input left, the first group takes 9 of 18 bytes and
// reaches the limit of 8, so 9 remain.
TEST(ExpandLzg, Streams) {
  Bytes twoGroups = concat(literalGroup(text("abcdefgh")), literalGroup(text("ijklmnop")));
  const StreamCase cases[] = {
      {"eight literals", literalGroup(text("12345678")), 0, text("12345678"), 0},
      {"overlapping copy", bytes({0x03, 'A', 'B', 0x07, 0xBE}), 0, text("ABABAB"), 0},
      {"copy from before the start reads zeros", bytes({0x00, 0x00, 0x00}), 0, Bytes(3, 0), 0},
      {"empty", {}, 0, {}, 0},
      {"short last group", bytes({0x01, 'z'}), 0, text("z"), 0},
      {"copy cut after b0", bytes({0x01, 'A', 0x07}), 0, text("A"), -1},
      {"lone b0", bytes({0x00, 0x07}), 0, {}, -1},
      // The limit is checked before each mask byte only.
      {"group runs past the limit", literalGroup(text("abcdefgh")), 4, text("abcdefgh"), 0},
      {"input left at the limit", twoGroups, 8, text("abcdefgh"), 9},
      {"no limit at all", twoGroups, SIZE_MAX, text("abcdefghijklmnop"), 0},
  };
  for (const StreamCase& c : cases) {
    Bytes out;
    EXPECT_EQ(expandLzg(c.input, out, c.limit), c.result) << c.name;
    EXPECT_EQ(out, c.output) << c.name;
  }
}

TEST(ExpandLzg, DefaultLimitStopsAfterTheGroupThatPassesIt) {
  Bytes input;
  // 130 groups are 8 more than the decoder takes before it stops, and those 8 have to be reported
  // as unread bytes.
  for (int g = 0; g < 130; ++g) input = concat(input, longCopyGroup());
  Bytes out;
  // 121 groups give 63888 bytes, under the 63976 limit; the 122nd passes it.
  EXPECT_EQ(expandLzg(input, out, 0), 8 * 17);
  // A group yields 8 * 66 = 528 bytes, so the output is 64416 bytes, 440 past the limit and within
  // the 527 that kLzgGroupOverrun allows.
  EXPECT_EQ(out.size(), 122u * 528u);
  EXPECT_EQ(out, Bytes(out.size(), 0));
}

TEST(ExpandLzg, DistanceZeroReadsTheByte1024Back) {
  Bytes input;
  Bytes produced;
  // 128 groups of eight literals fill the window exactly once, which puts the next copy at output
  // byte 1024.
  for (int g = 0; g < 128; ++g) {
    Bytes eight;
    // Counting from 1 makes the first three bytes 1, 2, 3, so a copy that wrongly read the
    // window's initial zeros would show.
    for (int j = 0; j < 8; ++j) eight.push_back(static_cast<uint8_t>(g * 8 + j + 1));
    input = concat(input, literalGroup(eight));
    produced = concat(produced, eight);
  }
  // At 1024 bytes produced, position field 958 (p = 1024) is distance 0.
  input = concat(input, bytes({0x00, 0x03, 0xBE}));
  Bytes out;
  EXPECT_EQ(expandLzg(input, out, 0), 0);
  ASSERT_EQ(out.size(), 1027u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 1024), produced);
  // The copy 03 BE has length 3 and distance (1024 - 1024) mod 1024 = 0, which the decoder turns
  // into 1024, so it reads output bytes 0 to 2.
  EXPECT_EQ(Bytes(out.begin() + 1024, out.end()), Bytes(produced.begin(), produced.begin() + 3));
}

// The string lists the bits in the order popBit returns them, lowest first, so it is the binary
// literal reversed. Eight calls shift every bit out and leave the mask 0.
TEST(ExpandLzg, PopBitTakesBitsFromTheBottom) {
  uint8_t mask = 0b10100110;
  std::string bits;
  for (int i = 0; i < 8; ++i) bits += popBit(mask) ? '1' : '0';
  EXPECT_EQ(bits, "01100101");
  EXPECT_EQ(mask, 0);
}

// A first-version image resource: the 6-byte header and a body.
Bytes resource(int height, int width, int byte4, int info, const Bytes& body) {
  // Height and width are stored low byte first: a height of 2 becomes 02 00.
  Bytes r = {static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8),
             static_cast<uint8_t>(width),  static_cast<uint8_t>(width >> 8),
             static_cast<uint8_t>(byte4),  static_cast<uint8_t>(info)};
  return concat(r, body);
}

// One image resource with its expected outcome. The last two fields are compared just for results
// other than kResultImageDecode.
struct ImageCase {
  const char* name;
  Bytes resource;
  int result;
  Bytes pixels;  // checked when the result is not -26
  int bytesPerRow;
};

// Column order with 2 bytes per row and 2 rows: the stream abcd holds columns ab and cd, so the
// rows are ac and bd. A result other than 0 can still come with a full image: the RLE stream cut
// short returns -27 with both pixels bytes, and the LZG body of 11 bytes returns the 2 it left
// unread.
TEST(MExpandGraphic, Images) {
  const ImageCase cases[] = {
      {"raw 4-bit", resource(2, 3, 0, 0x30, text("abcd")), 0, text("abcd"), 2},
      {"raw body longer than the image", resource(1, 4, 1, 0x30, text("abXX")), 0, text("ab"), 2},
      {"raw body shorter than the image", resource(2, 4, 0, 0x30, text("abc")), kResultImageDecode,
       {}, 2},
      {"RLE rows", resource(2, 4, 0, 0x31, bytes({0xFD, 7, 0xFF, 8})), 0, bytes({7, 7, 7, 8}), 2},
      {"RLE column order", resource(2, 3, 0, 0x32, bytes({0x03, 'a', 'b', 'c', 'd'})), 0,
       text("acbd"), 2},
      {"RLE one byte more than the image", resource(2, 4, 0, 0x31, bytes({0xFB, 1})),
       kResultImageDecode, {}, 2},
      {"RLE one byte short", resource(2, 4, 0, 0x31, bytes({0xFD, 1})), kResultImageDecode, {}, 2},
      {"RLE cut short at the right size", resource(1, 4, 0, 0x31, bytes({0x02, 'a', 'b'})),
       kResultImageStream, text("ab"), 2},
      {"LZG rows", resource(3, 4, 0, 0x33, bytes({0x03, 'A', 'B', 0x07, 0xBE})), 0,
       text("ABABAB"), 2},
      {"LZG column order", resource(3, 4, 0, 0x34, bytes({0x3F, 'a', 'b', 'c', 'd', 'e', 'f'})), 0,
       text("adbecf"), 2},
      {"LZG input left over", resource(1, 16, 0, 0x33, concat(literalGroup(text("abcdefgh")), text("xy"))),
       2, text("abcdefgh"), 8},
      {"LZG short", resource(2, 10, 0, 0x33, literalGroup(text("abcdefgh"))), kResultImageDecode, {}, 5},
      {"1-bit rows round up", resource(2, 9, 0, 0x00, text("abcd")), 0, text("abcd"), 2},
      {"empty image", resource(0, 5, 0, 0x30, {}), 0, {}, 3},
      {"byte 4 is 2", resource(2, 3, 2, 0x30, text("abcd")), kResultImageDecode, {}, 2},
      {"2 bits per pixel", resource(2, 4, 0, 0x10, text("ab")), kResultImageDecode, {}, 1},
      {"8 bits per pixel", resource(1, 2, 0, 0x70, text("ab")), kResultImageDecode, {}, 2},
      {"method 5", resource(2, 3, 0, 0x35, text("abcd")), kResultImageDecode, {}, 2},
      {"method bit 6", resource(2, 3, 0, 0x40, text("abcd")), kResultImageDecode, {}, 2},
      {"header cut short", bytes({2, 0, 3, 0, 0}), kResultImageDecode, {}, 0},
  };
  for (const ImageCase& c : cases) {
    Image image;
    EXPECT_EQ(mExpandGraphic(c.resource, image), c.result) << c.name;
    // A rejected image may have some header fields filled in already, so nothing in it is
    // compared.
    if (c.result == kResultImageDecode) continue;
    EXPECT_EQ(image.bytesPerRow, c.bytesPerRow) << c.name;
    EXPECT_EQ(image.pixels, c.pixels) << c.name;
    // Compares with the low header byte alone, which is enough while the table's heights and
    // widths stay below 256.
    EXPECT_EQ(image.height, c.resource[0]) << c.name;
    EXPECT_EQ(image.width, c.resource[2]) << c.name;
    EXPECT_EQ(image.infoByte, c.resource[5]) << c.name;
  }
}

// Random, truncated and oversize streams: every result is one of the
// documented ones and no output passes its bound (the sanitizer build also
// catches any read outside the input).
TEST(ExpandMalformed, RandomStreamsStayInBounds) {
  // The fixed seed gives the same streams on each run, so a failure can be repeated.
  std::mt19937 rng(20261222);
  for (int round = 0; round < 400; ++round) {
    Bytes input(rng() % 300);
    for (uint8_t& b : input) b = static_cast<uint8_t>(rng());
    // Includes 0, which leaves RLE and RLE-C no room at all but gives LZG its default limit.
    const size_t limit = rng() % 600;

    Bytes out;
    const int rle = expandRle(input, out, limit);
    EXPECT_TRUE(rle == 0 || rle == kResultImageStream);
    EXPECT_LE(out.size(), limit);

    // Needed because expandRleC appends: the RLE output would otherwise use up part of the limit.
    // expandLzg replaces the contents, so it needs no such step.
    out.clear();
    const int rlec = expandRleC(input, out, limit);
    EXPECT_TRUE(rlec == 0 || rlec == kResultImageStream);
    EXPECT_LE(out.size(), limit);

    const int lzg = expandLzg(input, out, limit);
    EXPECT_GE(lzg, -1);
    EXPECT_LE(lzg, static_cast<int>(input.size()));
    EXPECT_LE(out.size(), (limit == 0 ? 63976 : limit) + 8 * 66 - 1);
    // The best ratio is a copy item, 2 bytes in for 66 out. This bound is the tighter one for
    // short inputs: 10 bytes can give at most 330, whatever the limit.
    EXPECT_LE(out.size(), 33 * input.size());

    // The same bytes as an image body under a random header.
    const int height = static_cast<int>(rng() % 24);
    const int width = static_cast<int>(rng() % 24);
    const int info = static_cast<int>(rng() % 256);
    Image image;
    const int result = mExpandGraphic(resource(height, width, static_cast<int>(rng() % 3), info, input),
                                      image);
    // kResultImageStream (-27) is the lowest result; above it come -26, LZG's -1, and 0 or a count
    // of unread bytes.
    EXPECT_GE(result, kResultImageStream);
    // With any other result the decoder has already checked the expanded size against the header,
    // even if the stream ended badly.
    if (result != kResultImageDecode) {
      EXPECT_EQ(image.pixels.size(), static_cast<size_t>(height) * image.bytesPerRow);
    }
  }
}

TEST(ExpandMalformed, EveryTruncationOfAValidStream) {
  // Each stream is complete and expands to `whole`; every shorter prefix must
  // fail or stop cleanly with a prefix of it.
  const Bytes rle = bytes({0x02, 'A', 'B', 'C', 0xFD, 'x', 0x01, 'y', 'z', 0xFF, 'w'});
  // One group: literals A and B, then two copies (07 BE, 00 03).
  const Bytes lzg = bytes({0x03, 'A', 'B', 0x07, 0xBE, 0x00, 0x03});
  for (size_t cut = 0; cut < rle.size(); ++cut) {
    Bytes out;
    const std::span<const uint8_t> prefix(rle.data(), cut);
    const int result = expandRle(prefix, out, 1000);
    const Bytes whole = text("ABCxxxyzw");
    EXPECT_LE(out.size(), whole.size());
    EXPECT_EQ(out, Bytes(whole.begin(), whole.begin() + out.size())) << cut;
    // A cut at a run boundary is a complete stream; any other is not.
    const bool boundary = cut == 0 || cut == 4 || cut == 6 || cut == 9;
    // The runs take 4, 2, 3 and 2 bytes, so they end at 4, 6 and 9, and the full length of 11 is
    // not tried. A cut at 5 leaves FD without its value byte: ABC is kept and the result is -27.
    EXPECT_EQ(result, boundary ? 0 : kResultImageStream) << cut;
  }
  Bytes whole;
  // Asserted, not just expected, because the loop takes its prefixes from this output: ABABAB and
  // then three zeros, as 00 03 reads from before the start.
  ASSERT_EQ(expandLzg(lzg, whole, 0), 0);
  for (size_t cut = 0; cut < lzg.size(); ++cut) {
    Bytes out;
    const int result = expandLzg(std::span<const uint8_t>(lzg.data(), cut), out, 0);
    const bool insideCopy = cut == 4 || cut == 6;
    // Cuts 4 and 6 leave just the first byte of a copy. Elsewhere the group merely ends early,
    // which is allowed: even a lone mask byte returns 0.
    EXPECT_EQ(result, insideCopy ? -1 : 0) << cut;
    EXPECT_EQ(out, Bytes(whole.begin(), whole.begin() + out.size())) << cut;
  }
}

}  // namespace
}  // namespace kr
