// PNG files: indexed files written and read back at every depth, the other
// kinds of PNG read as colours (made here with libpng's own writer, as
// image editors make them), and damaged files refused with a reason.
#include "formats/png.h"

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "common/result.h"

namespace kr {
namespace {

using Bytes = std::vector<uint8_t>;

// A PNG of `format` (libpng's PNG_FORMAT_...) holding `pixels`.
Bytes writtenByLibpng(int width, int height, png_uint_32 format, const Bytes& pixels,
                      const Bytes& colormap = {}, int colormapEntries = 0) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  image.colormap_entries = static_cast<png_uint_32>(colormapEntries);
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_get_memory_size(image, size, 0, pixels.data(), 0,
                                              colormap.empty() ? nullptr : colormap.data()));
  Bytes out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0,
                                        colormap.empty() ? nullptr : colormap.data()));
  out.resize(size);
  return out;
}

TEST(Png, IndexedFilesComeBackAtEveryDepth) {
  struct Case {
    int width, height, bits, colours;
  };
  for (const Case& c : {Case{8, 3, 1, 2}, Case{13, 5, 1, 2}, Case{9, 4, 4, 16}, Case{320, 2, 4, 11},
                        Case{7, 7, 8, 256}, Case{1, 1, 8, 3}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.bits));
    const int rowBytes = (c.width * c.bits + 7) / 8;
    Bytes pixels(static_cast<size_t>(rowBytes * c.height));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 29 + 3);
    // Indexes beyond the colours are kept out: the tail bits of a row too.
    if (c.bits == 8)
      for (uint8_t& p : pixels) p = static_cast<uint8_t>(p % c.colours);
    if (c.bits == 4)
      for (uint8_t& p : pixels) p = static_cast<uint8_t>((p >> 4) % c.colours << 4 | (p & 15) % c.colours);
    // The bits past a row's last pixel are 0, as every writer leaves them.
    const int tail = rowBytes * 8 - c.width * c.bits;
    for (int y = 0; y < c.height; ++y)
      pixels[static_cast<size_t>(y * rowBytes + rowBytes - 1)] &= static_cast<uint8_t>(0xFF << tail);
    Bytes colours(static_cast<size_t>(3 * c.colours));
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<uint8_t>(i * 7);
    Bytes file;
    ASSERT_EQ(encodePng(pixels, c.width, c.height, c.bits, c.colours, colours, rowBytes, file),
              kResultSuccess);
    EXPECT_TRUE(looksLikePng(file));
    RasterImage image;
    std::string reason;
    ASSERT_EQ(decodePng(file, image, &reason), kResultSuccess) << reason;
    EXPECT_TRUE(image.indexed);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.bitsPerPixel, c.bits);
    EXPECT_EQ(image.bytesPerRow, rowBytes);
    EXPECT_EQ(image.colorCount, c.colours);
    EXPECT_EQ(image.colors, colours);
    EXPECT_EQ(image.pixels, pixels);
  }
  Bytes file = {1};
  EXPECT_EQ(encodePng(Bytes(4, 0), 4, 1, 2, 4, Bytes(12, 0), 1, file), kResultFailure);  // no 2-bit rows here
  EXPECT_TRUE(file.empty());
}

TEST(Png, OtherKindsAreReadAsColours) {
  // 2 x 2: red, green / blue, white.
  const Bytes rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  Bytes rgba;
  for (size_t i = 0; i < rgb.size(); i += 3) rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
  Bytes translucent = rgba;
  translucent[4 * 2 + 3] = 100;  // the blue pixel at (0, 1)
  struct Case {
    const char* what;
    Bytes file;
    Bytes expected;
    std::optional<std::pair<int, int>> translucent;
  };
  const Case cases[] = {
      {"truecolour", writtenByLibpng(2, 2, PNG_FORMAT_RGB, rgb), rgb, std::nullopt},
      {"opaque alpha", writtenByLibpng(2, 2, PNG_FORMAT_RGBA, rgba), rgb, std::nullopt},
      {"one pixel translucent", writtenByLibpng(2, 2, PNG_FORMAT_RGBA, translucent), rgb,
       std::make_pair(0, 1)},
      {"grey", writtenByLibpng(2, 2, PNG_FORMAT_GRAY, Bytes{0, 128, 255, 7}),
       Bytes{0, 0, 0, 128, 128, 128, 255, 255, 255, 7, 7, 7}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RasterImage image;
    std::string reason;
    ASSERT_EQ(decodePng(c.file, image, &reason), kResultSuccess) << reason;
    EXPECT_FALSE(image.indexed);
    EXPECT_EQ(image.rgb, c.expected);
    EXPECT_EQ(image.firstTranslucent, c.translucent);
    if (c.translucent) {
      EXPECT_EQ(image.translucentAlpha, 100);
    }
  }
  // A 2-bit palette file is widened to one index a byte.
  const Bytes map = {0, 0, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
  const Bytes twoBit = writtenByLibpng(3, 1, PNG_FORMAT_RGB_COLORMAP, Bytes{3, 1, 2}, map, 4);
  RasterImage image;
  ASSERT_EQ(decodePng(twoBit, image), kResultSuccess);
  ASSERT_TRUE(image.indexed);
  EXPECT_EQ(image.bitsPerPixel, 8);
  ASSERT_EQ(image.pixels.size(), 3u);
  // libpng may reorder a colour map it writes: compare colours, not indexes.
  for (size_t x = 0; x < 3; ++x) {
    const uint8_t wanted = Bytes{3, 1, 2}[x];
    EXPECT_EQ(
        Bytes(image.colors.begin() + 3 * image.pixels[x], image.colors.begin() + 3 * image.pixels[x] + 3),
        Bytes(map.begin() + 3 * wanted, map.begin() + 3 * wanted + 3));
  }
}

TEST(Png, DamagedFilesAreRefusedWithAReason) {
  Bytes good;
  ASSERT_EQ(encodePng(Bytes(40, 0x12), 10, 8, 4, 16, Bytes(48, 9), 5, good), kResultSuccess);
  for (size_t size = 0; size < good.size(); size += (size < 64 ? 1 : 7)) {
    SCOPED_TRACE(size);
    RasterImage image;
    std::string reason;
    EXPECT_EQ(decodePng(std::span<const uint8_t>(good).first(size), image, &reason), kResultFileReadDenied);
    EXPECT_FALSE(reason.empty());
  }
  Bytes badCrc = good;
  badCrc[29] ^= 0x40;  // inside the IHDR chunk
  RasterImage image;
  std::string reason;
  EXPECT_EQ(decodePng(badCrc, image, &reason), kResultFileReadDenied);
  EXPECT_NE(reason.find("damaged"), std::string::npos) << reason;
  EXPECT_EQ(decodePng(Bytes{'B', 'M', 0, 0}, image, &reason), kResultFileReadDenied);
  EXPECT_EQ(reason, "not a PNG file");
}

}  // namespace
}  // namespace kr
