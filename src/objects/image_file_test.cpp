// Image files by colour: an exported image saved again the way everyday
// editors save it (palette reordered, 8-bit, 24-bit, RLE8, PNG indexed and
// truecolour) imports to exactly the same colours, and an exported file
// keeps its indexes even where a palette holds one colour twice; colours
// outside the palette and transparent pixels are refused with a reason.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/result.h"
#include "formats/bmp.h"
#include "formats/png.h"
#include "objects/images.h"
#include "objects/object_testing.h"
#include "support/pictures.h"

namespace kr {
namespace {

using testing::Bytes;
using testing::exportResource;
using testing::importFile;
using testing::pictureOf;
using testing::readFile;
using testing::TempDir;

// A first-version palette whose colours 3 and 9 are the same.
Bytes paletteWithATwin() {
  Bytes palette = testing::pop1PaletteResource();
  for (int k = 0; k < 3; ++k)
    palette[4 + 3 * 9 + static_cast<size_t>(k)] = palette[4 + 3 * 3 + static_cast<size_t>(k)];
  return palette;
}

// 24 x 10 at 4 bits using every colour, the twin colour 9 included.
Bytes image16() {
  Bytes rows(12 * 10);
  for (size_t i = 0; i < rows.size(); ++i)
    rows[i] = static_cast<uint8_t>(((i * 5) % 16) << 4 | (i * 3 + i / 12) % 16);
  return testing::imageResource(24, 10, 4, rows);
}

// What an editor saves of the exported file `exported`.
struct Resave {
  const char* what;
  std::function<Bytes(const RasterImage&)> save;
};

std::vector<Resave> everydaySaves() {
  auto indexedBmp = [](const RasterImage& p) {
    Bytes file;
    EXPECT_EQ(
        encodeBmp(p.pixels, p.width, p.height, p.bitsPerPixel, p.colorCount, p.colors, p.bytesPerRow, file),
        0);
    return file;
  };
  return {
      {"palette reordered", [=](const RasterImage& p) { return indexedBmp(testing::reordered(p)); }},
      {"8-bit with a full table",
       [](const RasterImage& p) {
         return testing::bmp8(p.width, p.height, testing::indexesOf(p), p.colors, false);
       }},
      {"RLE8",
       [](const RasterImage& p) {
         return testing::bmp8(p.width, p.height, testing::indexesOf(p), p.colors, true);
       }},
      {"24-bit",
       [](const RasterImage& p) { return testing::bmp24(p.width, p.height, testing::coloursOf(p)); }},
      {"indexed PNG",
       [](const RasterImage& p) {
         Bytes file;
         EXPECT_EQ(encodePng(p.pixels, p.width, p.height, p.bitsPerPixel, p.colorCount, p.colors,
                             p.bytesPerRow, file),
                   0);
         return file;
       }},
      {"truecolour PNG",
       [](const RasterImage& p) { return testing::pngRgb(p.width, p.height, testing::coloursOf(p)); }},
  };
}

class ImageFiles : public ::testing::Test {
 protected:
  // Exports `resource` as `type` drawn with `palette`, saves it with
  // `resave`, imports that file and exports the result again: the colours
  // of every pixel must be the first export's.
  void roundTrip(const Bytes& resource, int type, const Object& palette, const Resave& resave) {
    SCOPED_TRACE(resave.what);
    const std::string exported = dir_.file("exported.bmp");
    ASSERT_EQ(exportResource(dir_, resource, type, exported, palette).writeResult, 0);
    const RasterImage first = pictureOf(readFile(exported));
    const std::string edited = dir_.file("edited.img");
    testing::writeFile(edited, resave.save(first));
    testing::Imported in = importFile(dir_, edited, type, palette);
    ASSERT_EQ(in.readResult, 0) << in.reason;
    ASSERT_EQ(in.setResult, 0);
    const std::string again = dir_.file("again.bmp");
    ASSERT_EQ(exportResource(dir_, in.stored, type, again, palette).writeResult, 0);
    const RasterImage second = pictureOf(readFile(again));
    EXPECT_EQ(testing::coloursOf(second), testing::coloursOf(first));
    EXPECT_EQ(second.bitsPerPixel, first.bitsPerPixel);
  }

  TempDir dir_;
};

TEST_F(ImageFiles, EverydaySavesOfA16ColourImageKeepItsColours) {
  const Object palette = testing::paletteOf(kTypePalettePop1_4bits, paletteWithATwin());
  for (const Resave& resave : everydaySaves()) roundTrip(image16(), kTypeImage, palette, resave);
  // Without a palette of its own, against the built-in colours.
  for (const Resave& resave : everydaySaves()) roundTrip(image16(), kTypeImage, Object{}, resave);
}

TEST_F(ImageFiles, EverydaySavesOf256ColourAndMonochromeImagesKeepTheirColours) {
  Bytes pixels(30 * 12);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37 + i / 30);
  Bytes body;
  ASSERT_EQ(pop2compress(pixels, 30, 12, false, body), 0);
  Bytes full = {12, 0, 30, 0, 1, 0xF3};
  full.insert(full.end(), body.begin(), body.end());
  const Object pop2 = testing::paletteOf(kTypePalettePop2_320cols, testing::pop2PaletteResource(256));
  Bytes mono = testing::imageResource(20, 6, 1, Bytes(18, 0x5A));
  mono[5] = 0x00;  // the flag clear, as monochrome images have it
  for (const Resave& resave : everydaySaves()) {
    roundTrip(full, kTypeImageFull, pop2, resave);
    roundTrip(mono, kTypeImageMono, Object{}, resave);
  }
}

TEST_F(ImageFiles, AnExportedFileKeepsItsIndexesWhereAColourIsThereTwice) {
  const Object palette = testing::paletteOf(kTypePalettePop1_4bits, paletteWithATwin());
  const std::string exported = dir_.file("exported.bmp");
  ASSERT_EQ(exportResource(dir_, image16(), kTypeImage, exported, palette).writeResult, 0);
  testing::Imported in = importFile(dir_, exported, kTypeImage, palette);
  ASSERT_EQ(in.readResult, 0) << in.reason;
  const Bytes original = image16();
  const Bytes expected(original.begin() + 6, original.end());
  // Stored again at level 3: decode both to compare rows.
  const std::string again = dir_.file("again.bmp");
  ASSERT_EQ(exportResource(dir_, in.stored, kTypeImage, again, palette).writeResult, 0);
  EXPECT_EQ(readFile(again), readFile(exported));
  EXPECT_EQ(pictureOf(readFile(again)).pixels, expected);
  // Mapped by colour instead, index 9 would become 3: a reordered table
  // still gives the same colours, but index 3 where 9 was.
  const RasterImage first = pictureOf(readFile(exported));
  const std::string edited = dir_.file("edited.bmp");
  Bytes reorderedFile;
  const RasterImage moved = testing::reordered(first);
  ASSERT_EQ(encodeBmp(moved.pixels, moved.width, moved.height, 4, 16, moved.colors, moved.bytesPerRow,
                      reorderedFile),
            0);
  testing::writeFile(edited, reorderedFile);
  testing::Imported byColour = importFile(dir_, edited, kTypeImage, palette);
  ASSERT_EQ(byColour.readResult, 0);
  ASSERT_EQ(exportResource(dir_, byColour.stored, kTypeImage, again, palette).writeResult, 0);
  const Bytes indexes = testing::indexesOf(pictureOf(readFile(again)));
  EXPECT_EQ(std::count(indexes.begin(), indexes.end(), 9), 0);
  EXPECT_EQ(testing::coloursOf(pictureOf(readFile(again))), testing::coloursOf(first));
}

TEST_F(ImageFiles, ColoursOutsideThePaletteAndTransparencyAreRefusedWithAReason) {
  const std::string exported = dir_.file("exported.bmp");
  ASSERT_EQ(exportResource(dir_, image16(), kTypeImage, exported).writeResult, 0);
  const RasterImage first = pictureOf(readFile(exported));
  Bytes rgb = testing::coloursOf(first);
  const size_t at = 3 * (4 * 24 + 7);  // pixel (7, 4)
  rgb[at] = 1;
  rgb[at + 1] = 2;
  rgb[at + 2] = 3;
  struct Case {
    const char* what;
    Bytes file;
    std::string reason;
  };
  Bytes rgba;
  for (size_t i = 0; i < rgb.size(); i += 3) rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
  rgba[4 * (2 * 24 + 5) + 3] = 0;  // pixel (5, 2) transparent
  const Case cases[] = {
      {"24-bit", testing::bmp24(24, 10, rgb), "colour (1, 2, 3) first at pixel (7, 4)"},
      {"truecolour PNG", testing::pngRgb(24, 10, rgb), "colour (1, 2, 3) first at pixel (7, 4)"},
      {"transparent PNG", testing::pngRgba(24, 10, rgba), "pixel (5, 2) is not opaque (alpha 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_.file("bad.img");
    testing::writeFile(path, c.file);
    testing::Imported in = importFile(dir_, path, kTypeImage);
    EXPECT_EQ(in.readResult, kResultColourNotInPalette);
    EXPECT_NE(in.reason.find(c.reason), std::string::npos) << in.reason;
    EXPECT_TRUE(in.stored.empty());
  }
}

TEST_F(ImageFiles, PngIsWrittenWhenTheNameSaysSo) {
  const std::string png = dir_.file("image.PNG");
  ASSERT_EQ(exportResource(dir_, image16(), kTypeImage, png).writeResult, 0);
  const Bytes file = readFile(png);
  ASSERT_TRUE(looksLikePng(file));
  const RasterImage picture = pictureOf(file);
  EXPECT_TRUE(picture.indexed);
  EXPECT_EQ(picture.bitsPerPixel, 4);
  const std::string bmp = dir_.file("image.bmp");
  ASSERT_EQ(exportResource(dir_, image16(), kTypeImage, bmp).writeResult, 0);
  EXPECT_EQ(pictureOf(readFile(bmp)).pixels, picture.pixels);
  EXPECT_EQ(pictureOf(readFile(bmp)).colors, picture.colors);
}

}  // namespace
}  // namespace kr
