// Content detection: each test at and around its limits, the order in which
// the tests run, and the image header.
#include "dat/autodetect.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "common/object.h"
#include "dat/layout.h"
#include "support/archive_builder.h"

namespace kr {
namespace {

using Bytes = std::vector<uint8_t>;

// Parentheses select the vector's count-and-value constructor; braces would select its element
// list instead.
Bytes sized(size_t n, uint8_t fill = 0) { return Bytes(n, fill); }

// Works on its own copy, so one base resource can serve several rows that each change a byte.
// Every position must be below the size, because operator[] neither grows the vector nor checks
// the index.
Bytes with(Bytes b, std::initializer_list<std::pair<size_t, uint8_t>> set) {
  for (auto [at, v] : set) b[at] = v;
  return b;
}

// Most rows that expect kTypeBinary are near misses: they take a shape that some test accepts and
// break one condition, so a limit that moves by one byte or one value shows up. The label in
// `what` names the condition.
TEST(Autodetect, VerifyHeaderTable) {
  Bytes palette2 = testing::pop2PaletteResource(256);
  Bytes palette2Wide = testing::pop2PaletteResource(320);
  Bytes palette2Bad = palette2;
  // 64 is one above the largest allowed palette byte, and position 500 lies well inside the 768
  // bytes, so a check that looked only at the length or the first bytes would miss it.
  palette2Bad[500] = 64;
  // Two samples at 11000 Hz. The later rows change one header byte each: byte 3 is the low byte of
  // the sample count (2 here, so 3 and 1 disagree with the data), byte 7 the sample size and byte
  // 0 the kind.
  const Bytes sound = testing::digitalSoundResource(11000, Bytes(2, 0x80));
  // Four bytes are overwritten and the 'd' is inserted, so the old byte 4 moves to position 5 and
  // the resource grows by one byte.
  Bytes midiImage = testing::imageResource(2, 2, 4, Bytes{0, 0});
  midiImage[0] = 2;  // 0x02 'M' 'T' 'h' 'd' over an image header that would pass too
  midiImage[1] = 'M';
  midiImage[2] = 'T';
  midiImage[3] = 'h';
  midiImage.insert(midiImage.begin() + 4, 'd');
  struct Case {
    const char* what;
    Bytes data;
    int type;
  };
  const Case cases[] = {
      {"empty", {}, kTypeBinary},
      {"12025 bytes whatever they hold", sized(12025, 0xFF), kTypeLevel},
      {"2305 bytes, zero low nibbles", with(sized(2305, 0xF0), {}), kTypeLevel},
      {"2306 bytes, zero low nibbles", sized(2306), kTypeLevel},
      {"2305 bytes, 0x01 at 1697", with(sized(2305), {{1697, 0x01}}), kTypeBinary},
      {"2305 bytes, 0x01 at 1701", with(sized(2305), {{1701, 0x01}}), kTypeBinary},
      {"2306 bytes, 0x01 at 1699", with(sized(2306), {{1699, 0x01}}), kTypeBinary},
      {"level from the builder", testing::levelResource(), kTypeLevel},
      {"MIDI", testing::midiResource(), kTypeMidi},
      {"MIDI tag in 6 bytes is too short", Bytes{2, 'M', 'T', 'h', 'd', 0}, kTypeBinary},
      {"MIDI before image", midiImage, kTypeMidi},
      {"16-colour image", testing::image16Resource(4, 2, 3), kTypeImage},
      {"16-colour image header alone (7 bytes)", Bytes{1, 0, 1, 0, 0, 0x30, 0}, kTypeBinary},
      {"16-colour image, compressed", Bytes{1, 0, 1, 0, 0, 0xB3, 0, 0}, kTypeImage},
      {"256-colour image", testing::imageResource(2, 1, 8, Bytes{1, 2}), kTypeImageFull},
      {"8 bits per pixel but byte 4 is 0", Bytes{3, 0, 1, 0, 0, 0x70, 0, 0}, kTypeBinary},
      {"first-version palette", testing::pop1PaletteResource(), kTypePalettePop1_4bits},
      {"101 bytes with 0,0,16 at 2..4", with(sized(101), {{4, 16}}), kTypeBinary},
      {"100 bytes, byte 1 not 0", with(testing::pop1PaletteResource(), {{1, 1}}), kTypeBinary},
      {"100 bytes, byte 3 not 16", with(testing::pop1PaletteResource(), {{3, 15}}), kTypeBinary},
      {"256-colour palette", palette2, kTypePalettePop2_320cols},
      {"320-colour palette", palette2Wide, kTypePalettePop2_320cols},
      {"769 bytes below 64", sized(769, 1), kTypeBinary},
      {"768 bytes with a 64", palette2Bad, kTypeBinary},
      {"wave of two bytes", Bytes{1, 0}, kTypeWave},
      {"wave of three bytes", Bytes{1, 0, 0}, kTypeBinary},
      {"wave from the builder", testing::waveResource(Bytes(4, 0x80)), kTypeWave},
      {"sound with a header, 0 modulo 3", testing::digitalSoundResource(11000, Bytes(1039, 0x80)), kTypeWave},
      {"sound with a header, 1 modulo 3", testing::digitalSoundResource(8200, Bytes(2, 0x80)), kTypeWave},
      {"sound with a header at 4000 Hz", testing::digitalSoundResource(4000, Bytes(1, 0x80)), kTypeWave},
      {"sound with a header at 3999 Hz", testing::digitalSoundResource(3999, Bytes(1, 0x80)), kTypeBinary},
      {"sound with a header at 65535 Hz", testing::digitalSoundResource(65535, Bytes(2, 0x80)), kTypeWave},
      {"header counting one sample more", with(sound, {{3, 3}}), kTypeBinary},
      {"header counting one sample less", with(sound, {{3, 1}}), kTypeBinary},
      {"header of 16-bit samples", with(sound, {{7, 16}}), kTypeBinary},
      {"header with kind byte 2", with(sound, {{0, 2}}), kTypeBinary},
      {"three zero bytes", sized(3), kTypeBinary},
      {"six zero bytes", sized(6), kTypePcspeaker},
      {"pc speaker with bit 0 of byte 1 set", Bytes{0, 1, 0, 0, 0, 0}, kTypeBinary},
      {"pc speaker from the builder", testing::pcSpeakerResource(Bytes(8, 2)), kTypePcspeaker},
      {"anything else", Bytes{9, 9, 9, 9}, kTypeBinary},
  };
  for (const Case& c : cases) EXPECT_EQ(verifyHeader(c.data), c.type) << c.what;
}

// Ties each single test to the answer of verifyHeader. It doesn't ask that the other tests reject
// a sample: shapes may overlap, and then the order of the tests decides.
TEST(Autodetect, SingleTestsAgreeWithTheSequence) {
  struct Single {
    int type;
    std::function<int(std::span<const uint8_t>)> test;
  };
  // Each type is paired with the one test that stands for it. A new type needs a row here, or its
  // samples fail the count below.
  const Single singles[] = {
      {kTypeLevel, verifyLevelHeader},         {kTypeMidi, verifyMidiHeader},
      {kTypeImage, verifyImage16Header},       {kTypeImageFull, verifyImage256Header},
      {kTypePalettePop1_4bits, verifyPaletteHeaderPop1}, {kTypePalettePop2_320cols, verifyPaletteHeaderPop2_256},
      {kTypeWave, verifyWaveHeader},           {kTypePcspeaker, verifySpeakerHeader},
  };
  // Waves appear twice, once in the plain form and once with a sound header, because
  // verifyWaveHeader has to accept both under one type.
  const Bytes samples[] = {testing::levelResource(), testing::midiResource(), testing::image16Resource(2, 2, 1),
                           testing::imageResource(1, 1, 8, Bytes{0, 0}), testing::pop1PaletteResource(),
                           testing::pop2PaletteResource(320), testing::waveResource(Bytes{7}),
                           testing::digitalSoundResource(11000, Bytes(4, 0x80)),
                           testing::pcSpeakerResource(Bytes(5, 0))};
  for (const Bytes& s : samples) {
    const int type = verifyHeader(s);
    // Counts the rows whose type matches. Without it, a sample that verifyHeader called binary
    // would match no row and pass with nothing checked.
    int holding = 0;
    for (const Single& single : singles) {
      if (single.type == type) {
        EXPECT_EQ(single.test(s), 1) << type;
        ++holding;
      }
    }
    EXPECT_EQ(holding, 1) << type;
  }
  // Every single test answers 0 on short input instead of reading past it.
  for (const Single& single : singles) {
    EXPECT_EQ(single.test(Bytes{}), 0);
    EXPECT_EQ(single.test(Bytes{2, 'M'}), 0);
    // 0xF8, 0x2A is 0x2AF8, or 11000, a rate that passes in a full header; only the length is
    // wrong here.
    EXPECT_EQ(single.test(Bytes{1, 0xF8, 0x2A, 0, 0, 0}), 0);  // a sound header cut short
  }
}

// The limit is inclusive: 63 passes and 64 fails. Empty input gives 1 because no byte breaks the
// rule, so a caller has to check the length itself. 0x80 would be negative as a signed byte and
// slip under the limit, so it shows that bytes compare as unsigned.
TEST(Autodetect, SixtyFourColourPaletteBytes) {
  EXPECT_EQ(isA64kPalette(Bytes{}), 1);
  EXPECT_EQ(isA64kPalette(Bytes{0, 63, 12}), 1);
  EXPECT_EQ(isA64kPalette(Bytes{0, 64}), 0);
  EXPECT_EQ(isA64kPalette(Bytes{0x80}), 0);
}

// Checks both directions against the same fixed bytes. Height and width are little-endian, so 320
// (0x0140) is stored as 0x40, 0x01. The last byte holds the flag in bit 7, the depth less one in
// bits 4 to 6 and the method in the low four bits: flag set, 4 bits and method 3 give 0x80 + 0x30
// + 0x03 = 0xB3.
TEST(Autodetect, ImageHeaderPacksAndUnpacks) {
  struct Case {
    bool flag;
    int height, width, byte4, bits, method;
    Bytes bytes;
  };
  const Case cases[] = {
      {true, 200, 320, 0, 4, 3, {0xC8, 0x00, 0x40, 0x01, 0x00, 0xB3}},
      {false, 1, 0x1234, 1, 8, 0, {0x01, 0x00, 0x34, 0x12, 0x01, 0x70}},
      {true, 0xFFFF, 2, 7, 1, 15, {0xFF, 0xFF, 0x02, 0x00, 0x07, 0x8F}},
  };
  for (const Case& c : cases) {
    // No expected header contains 0xEE, so a byte that writeImageHeader leaves unwritten fails the
    // comparison.
    uint8_t packed[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    writeImageHeader(packed, ImageHeader{c.height, c.width, c.byte4, imageInfo(c.flag, c.bits, c.method)});
    EXPECT_EQ(Bytes(packed, packed + 6), c.bytes);
    // Reads the expected bytes, not the packed ones, so a mistake made the same way in writing and
    // reading can't cancel out.
    const std::optional<ImageHeader> back = readImageHeader(c.bytes);
    // ASSERT ends the test here on an empty optional, which the lines below would otherwise
    // dereference.
    ASSERT_TRUE(back);
    EXPECT_EQ(back->height, c.height);
    EXPECT_EQ(back->width, c.width);
    EXPECT_EQ(back->flag(), c.flag);
    EXPECT_EQ(back->byte4, c.byte4);
    EXPECT_EQ(back->bitsPerPixel(), c.bits);
    // The low four bits are taken from info directly because method() also returns bit 6: for the
    // 8-bit case, 0x70, it would not give 0.
    EXPECT_EQ(back->info & 0x0F, c.method);
  }
  // Out-of-range fields are masked to their bits, never spill into others.
  EXPECT_EQ(imageInfo(true, 9, 0x1F), 0x80 | 0x00 | 0x0F);
  // Bit 6 belongs to the depth field and to the method as it is read.
  EXPECT_EQ((ImageHeader{0, 0, 0, 0x43}.method()), 0x43);
  // Five bytes are one short of the six-byte header, so the answer is an empty optional.
  EXPECT_FALSE(readImageHeader(Bytes{1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace kr
