// Palette resources through real archives: the first-version palette and its
// companion file, the second-version palette as a JASC file, and the codes
// of palettes that cannot be decoded or imported.
#include "objects/palettes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/result.h"
#include "formats/pal.h"
#include "objects/object_testing.h"

namespace kr {
namespace {

using testing::Bytes;
using testing::exportResource;
using testing::fileExists;
using testing::importFile;
using testing::readFile;
using testing::readText;
using testing::TempDir;
using testing::writeFile;

// Builds a 100-byte type 8 resource whose bytes from 4 to 51, the colours, all stay within 0 to
// 63, so decoding with v * 4 gives at most 252 and cannot wrap. The first colour is 63, 0, 32,
// which the export test expects as 252, 0, 128.
Bytes pop1Palette() {
  Bytes p(100);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((i * 5) % 64);
  p[0] = 0xAA;
  p[99] = 0xEE;  // bytes outside the colours are kept, whatever they hold
  p[4] = 63;
  p[5] = 0;
  p[6] = 32;
  return p;
}

// A file that does not decode is recorded as a test failure without stopping the caller, so
// callers check `count` or the size before they index the result.
std::vector<uint8_t> readColours(const std::string& path, int& count) {
  std::vector<uint8_t> colors;
  EXPECT_EQ(decodePal(readFile(path), colors, count), 0);
  return colors;
}

// Writes a JASC file of `count` colours.
int writePal(const std::string& path, int count, std::span<const uint8_t> colors) {
  std::vector<uint8_t> file;
  const int result = encodePal(count, colors, file);
  // On a failed encode nothing is written and a file already at `path` stays as it was, so callers
  // assert the result before importing.
  if (result == 0) writeFile(path, file);
  return result;
}

// Runs the full round trip: v * 4 on export, (v + 2) / 4 on import. 63 becomes 252 and 254 / 4
// gives 63 again; 32 becomes 128 and 130 / 4 gives 32.
TEST(Pop1Palette, ExportsJascAndCompanionAndImportsTheSameBytes) {
  TempDir dir;
  const Bytes resource = pop1Palette();
  const std::string path = dir.file("p.pal");
  testing::Exported e = exportResource(dir, resource, kTypePalettePop1_4bits, path);
  // exportResource returns early when decoding fails and leaves writeResult at its initial 0, so
  // writeResult has a meaning only once this holds.
  ASSERT_EQ(e.createResult, 0);
  EXPECT_EQ(e.writeResult, 0);
  EXPECT_EQ(readFile(path + ".more"), resource);
  int count = 0;
  std::vector<uint8_t> colors = readColours(path, count);
  ASSERT_EQ(count, 16);
  EXPECT_EQ(Bytes(colors.begin(), colors.begin() + 3), (Bytes{252, 0, 128}));
  EXPECT_NE(readText(path).find("252 0 128"), std::string::npos);
  testing::Imported in = importFile(dir, path, kTypePalettePop1_4bits);
  EXPECT_EQ(in.readResult, 0);
  EXPECT_EQ(in.setResult, 0);
  EXPECT_EQ(in.stored, resource);
}

TEST(Pop1Palette, EditedColoursAreStoredAsSixBitValues) {
  TempDir dir;
  const std::string path = dir.file("p.pal");
  // The companion supplies the bytes outside the colours; its own colour bytes are replaced by
  // those of the JASC file when the record is encoded.
  writeFile(path + ".more", pop1Palette());
  std::vector<uint8_t> colors(48, 0);
  colors[0] = 255;
  colors[1] = 254;
  colors[2] = 253;
  colors[3] = 1;
  colors[4] = 2;
  colors[47] = 130;
  ASSERT_EQ(writePal(path, 16, colors), 0);
  testing::Imported in = importFile(dir, path, kTypePalettePop1_4bits);
  ASSERT_EQ(in.setResult, 0);
  // A refused read also leaves setResult at 0, so the size is what shows that something was
  // stored. It must hold before the ranges below are taken.
  ASSERT_EQ(in.stored.size(), 100u);
  EXPECT_EQ(Bytes(in.stored.begin() + 4, in.stored.begin() + 9), (Bytes{64, 64, 63, 0, 1}));
  // Colour byte 47 lies at offset 4 + 47 = 51, the last one before the kept tail: (130 + 2) / 4 =
  // 33.
  EXPECT_EQ(in.stored[51], 33);
  Bytes outside = pop1Palette();
  EXPECT_EQ(Bytes(in.stored.begin(), in.stored.begin() + 4), Bytes(outside.begin(), outside.begin() + 4));
  EXPECT_EQ(Bytes(in.stored.begin() + 52, in.stored.end()), Bytes(outside.begin() + 52, outside.end()));
}

TEST(Pop1Palette, BadSizesAndFilesAreErrorsOfTheResource) {
  TempDir dir;
  for (size_t size : {99u, 101u, 0u}) {
    const std::string path = dir.file("s.pal");
    testing::Exported e = exportResource(dir, Bytes(size, 1), kTypePalettePop1_4bits, path);
    EXPECT_EQ(e.createResult, kResultPop1PaletteSize) << size;
    EXPECT_FALSE(e.hasRecord);
    // Decoding fails before the list of files is made, so neither the palette nor its companion is
    // written.
    EXPECT_FALSE(fileExists(path));
  }

  const std::string path = dir.file("p.pal");
  ASSERT_EQ(writePal(path, 16, std::vector<uint8_t>(48, 8)), 0);
  // No companion: nothing is made up.
  testing::Imported in = importFile(dir, path, kTypePalettePop1_4bits);
  // The JASC file is valid here, so the code comes from the companion, which is loaded first.
  EXPECT_EQ(in.readResult, kResultFileNotFound);
  EXPECT_TRUE(in.stored.empty());
  struct Case {
    Bytes companion;
    int result;
  };
  // An empty companion loads with size 0, which is not a loader error, so it is refused by the
  // size check like 99 and 101 bytes.
  for (const Case& c : {Case{Bytes(99, 0), kResultPop1PaletteSize}, Case{Bytes(101, 0), kResultPop1PaletteSize},
                        Case{Bytes{}, kResultPop1PaletteSize}}) {
    writeFile(path + ".more", c.companion);
    EXPECT_EQ(importFile(dir, path, kTypePalettePop1_4bits).readResult, c.result) << c.companion.size();
  }
  // With a valid companion back in place the reader gets past it, and the next two codes come from
  // the JASC file.
  writeFile(path + ".more", pop1Palette());
  ASSERT_EQ(writePal(path, 15, std::vector<uint8_t>(45, 8)), 0);
  EXPECT_EQ(importFile(dir, path, kTypePalettePop1_4bits).readResult, kResultPaletteColors);
  // A word stands where the colour count belongs, so the decoder refuses the file before any count
  // can be compared with 16.
  writeFile(path, std::string("JASC-PAL\r\n0100\r\nsixteen\r\n"));
  EXPECT_EQ(importFile(dir, path, kTypePalettePop1_4bits).readResult, kResultJascSyntax);
}

TEST(Pop2Palette, DecodesOnlyWholePalettesOfValidValues) {
  struct Case {
    size_t size;
    int result;
    int count;
  };
  // A `count` of 0 marks a refused size. 769 and 767 are one byte off 256 colours, 300 is 100
  // whole colours but no known size, and 0 bytes pass the value check and fail on size.
  const Case cases[] = {{768, 0, 256}, {960, 0, 320}, {769, kResultPaletteColors, 0},
                        {767, kResultPaletteColors, 0}, {300, kResultPaletteColors, 0},
                        {0, kResultPaletteColors, 0}};
  for (const Case& c : cases) {
    Bytes data(c.size, 63);
    // Starts as a non-success value, so a 0 afterwards must have been set by decoding.
    int result = 1;
    auto palette = testing::decoded<Pop2Palette>(kTypePalettePop2_320cols, data, result);
    EXPECT_EQ(result, c.result) << c.size;
    if (c.count == 0) {
      EXPECT_EQ(palette, nullptr) << c.size;
    } else {
      ASSERT_NE(palette, nullptr);
      EXPECT_EQ(palette->count, c.count);
      EXPECT_EQ(palette->colors, Bytes(c.size, 252));
    }
  }
  Bytes high(768, 10);
  // 64 is the lowest refused value. The size is a valid 768, so only this byte can cause the
  // refusal.
  high[500] = 64;
  int result = 0;
  EXPECT_EQ(testing::decoded(kTypePalettePop2_320cols, high, result), nullptr);
  EXPECT_EQ(result, kResultXmlParse);
}

TEST(Pop2Palette, ExportsJascOfAllColoursAndImportsTheSameBytes) {
  TempDir dir;
  for (int colours : {256, 320}) {
    const Bytes resource = testing::pop2PaletteResource(colours);
    const std::string path = dir.file("p" + std::to_string(colours) + ".pal");
    testing::Exported e = exportResource(dir, resource, kTypePalettePop2_320cols, path);
    ASSERT_EQ(e.createResult, 0);
    EXPECT_EQ(e.writeResult, 0);
    int count = 0;
    std::vector<uint8_t> colors = readColours(path, count);
    EXPECT_EQ(count, colours);
    ASSERT_EQ(colors.size(), resource.size());
    // The product is an int and is not cut to 8 bits, so a colour that wrapped on export would
    // show as a difference.
    for (size_t i = 0; i < colors.size(); ++i) ASSERT_EQ(colors[i], resource[i] * 4) << i;
    testing::Imported in = importFile(dir, path, kTypePalettePop2_320cols);
    EXPECT_EQ(in.readResult, 0);
    EXPECT_EQ(in.setResult, 0);
    EXPECT_EQ(in.stored, resource) << colours;
  }
}

TEST(Pop2Palette, ImportRoundsAndRefusesOtherCounts) {
  TempDir dir;
  const std::string path = dir.file("p.pal");
  std::vector<uint8_t> colors(768, 0);
  // With the cap at 63, 255 and 254 both store 63; 253 gives 255 / 4 = 63, 5 gives 7 / 4 = 1 and 6
  // gives 8 / 4 = 2.
  colors[0] = 255;
  colors[1] = 254;
  colors[2] = 253;
  colors[3] = 5;
  colors[4] = 6;
  ASSERT_EQ(writePal(path, 256, colors), 0);
  testing::Imported in = importFile(dir, path, kTypePalettePop2_320cols);
  ASSERT_EQ(in.setResult, 0);
  ASSERT_EQ(in.stored.size(), 768u);
  // Never a value the palette cannot hold, so the stored palette decodes.
  EXPECT_EQ(Bytes(in.stored.begin(), in.stored.begin() + 5), (Bytes{63, 63, 63, 1, 2}));
  int result = 1;
  EXPECT_NE(testing::decoded(kTypePalettePop2_320cols, in.stored, result), nullptr);

  // 16 is right only for the first-version palette; 255, 257 and 321 lie next to the accepted
  // counts. Each file decodes as JASC, so the count alone is refused.
  for (int count : {16, 255, 257, 321}) {
    ASSERT_EQ(writePal(path, count, std::vector<uint8_t>(static_cast<size_t>(count) * 3, 4)), 0);
    testing::Imported bad = importFile(dir, path, kTypePalettePop2_320cols);
    EXPECT_EQ(bad.readResult, kResultPaletteColors) << count;
    // importFile returns at the failed read, before it opens the archive, so the one left by the
    // import above is not read back.
    EXPECT_TRUE(bad.stored.empty());
  }
}

}  // namespace
}  // namespace kr
