// BMP encoder and decoder: the encoded bytes, round trips, files as image
// editors save them, and malformed files.
#include "formats/bmp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/result.h"

namespace kr {
namespace {

std::vector<uint8_t> pattern(size_t size, int seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + seed * 11 + 5);
  return bytes;
}

int rowBytes(int width, int bits) { return (width * bits + 7) / 8; }

struct Picture {
  int width;
  int height;
  int bits;
  int colorCount;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> colors;
};

Picture makePicture(int width, int height, int bits, int colorCount) {
  return Picture{width, height, bits, colorCount,
                 pattern(static_cast<size_t>(rowBytes(width, bits)) * height, width + bits),
                 pattern(static_cast<size_t>(colorCount) * 3, 3)};
}

std::vector<uint8_t> encode(const Picture& pic) {
  std::vector<uint8_t> file;
  EXPECT_EQ(encodeBmp(pic.pixels, pic.width, pic.height, pic.bits, pic.colorCount, pic.colors,
                      rowBytes(pic.width, pic.bits), file),
            kResultSuccess);
  return file;
}

TEST(BmpWrite, FourBitFiveByTwoFollowsTheLayout) {
  const Picture pic = makePicture(5, 2, 4, 16);
  const std::vector<uint8_t> file = encode(pic);
  // R = 3, P = 1: two rows of 4 bytes after 54 + 64 header and table bytes.
  ASSERT_EQ(file.size(), 126u);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(readU32(&file[2]), 126u);
  EXPECT_EQ(readU32(&file[6]), 0u);
  EXPECT_EQ(readU32(&file[10]), 118u);
  EXPECT_EQ(readU32(&file[14]), 40u);
  EXPECT_EQ(readU32(&file[18]), 5u);
  EXPECT_EQ(readU32(&file[22]), 2u);
  EXPECT_EQ(readU16(&file[26]), 1u);
  EXPECT_EQ(readU16(&file[28]), 4u);
  EXPECT_EQ(readU32(&file[30]), 0u);
  EXPECT_EQ(readU32(&file[34]), 0u);
  EXPECT_EQ(readU32(&file[38]), 1000u);
  EXPECT_EQ(readU32(&file[42]), 1000u);
  EXPECT_EQ(readU32(&file[46]), 16u);
  EXPECT_EQ(readU32(&file[50]), 0u);
  for (int c = 0; c < 16; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(file[54 + 4 * c], pic.colors[3 * c + 2]);
    EXPECT_EQ(file[55 + 4 * c], pic.colors[3 * c + 1]);
    EXPECT_EQ(file[56 + 4 * c], pic.colors[3 * c]);
    EXPECT_EQ(file[57 + 4 * c], 0);
  }
  // Bottom row first, each followed by one zero byte.
  const std::vector<uint8_t> rows(file.begin() + 118, file.end());
  const std::vector<uint8_t> expected = {pic.pixels[3], pic.pixels[4], pic.pixels[5], 0,
                                         pic.pixels[0], pic.pixels[1], pic.pixels[2], 0};
  EXPECT_EQ(rows, expected);
}

TEST(BmpWrite, OneBitEightWidePadsEachRowToFourBytes) {
  Picture pic{8, 3, 1, 2, {0x81, 0xFF, 0x00}, {0, 0, 0, 255, 255, 255}};
  const std::vector<uint8_t> file = encode(pic);
  ASSERT_EQ(file.size(), 54u + 8 + 3 * 4);
  EXPECT_EQ(readU32(&file[10]), 62u);
  const std::vector<uint8_t> table(file.begin() + 54, file.begin() + 62);
  EXPECT_EQ(table, (std::vector<uint8_t>{0, 0, 0, 0, 255, 255, 255, 0}));
  const std::vector<uint8_t> rows(file.begin() + 62, file.end());
  EXPECT_EQ(rows, (std::vector<uint8_t>{0x00, 0, 0, 0, 0xFF, 0, 0, 0, 0x81, 0, 0, 0}));
}

TEST(BmpWrite, RowsArePaddedToFourBytesWithZeros) {
  struct Case {
    int width, bits;
    size_t fileSize;  // one row
  };
  const Case cases[] = {
      {320, 8, 54 + 1024 + 320}, {321, 8, 54 + 1024 + 324}, {323, 8, 54 + 1024 + 324},
      {324, 8, 54 + 1024 + 324}, {9, 4, 54 + 64 + 8},       {33, 1, 54 + 8 + 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " wide at " + std::to_string(c.bits) + " bits");
    Picture pic = makePicture(c.width, 1, c.bits, 1 << c.bits);
    std::fill(pic.pixels.begin(), pic.pixels.end(), 0xFF);
    const std::vector<uint8_t> file = encode(pic);
    ASSERT_EQ(file.size(), c.fileSize);
    const size_t rowStart = readU32(&file[10]);
    const size_t r = pic.pixels.size();
    EXPECT_TRUE(std::all_of(file.begin() + rowStart, file.begin() + rowStart + r,
                            [](uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(std::all_of(file.begin() + rowStart + r, file.end(),
                            [](uint8_t b) { return b == 0; }));
  }
}

TEST(BmpWrite, RefusesDescriptionsItCannotWriteConsistently) {
  const std::vector<uint8_t> pixels(64, 1);
  const std::vector<uint8_t> colors(3 * 256, 2);
  struct Case {
    const char* what;
    int width, height, bits, colorCount, bytesPerRow;
    size_t pixelBytes, colorBytes;
  };
  const Case cases[] = {
      {"bytes per row too small", 5, 2, 4, 16, 2, 64, 48},
      {"bytes per row too large", 5, 2, 4, 16, 4, 64, 48},
      {"pixel buffer short", 5, 3, 4, 16, 3, 8, 48},
      {"colour triples short", 5, 2, 4, 16, 3, 64, 45},
      {"more colours than the depth has", 5, 2, 4, 17, 3, 64, 51},
      {"depth 24", 2, 2, 24, 1, 6, 64, 3},
      {"no colours", 5, 2, 4, 0, 3, 64, 0},
      {"negative height", 5, -2, 4, 16, 3, 64, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> file = {1, 2, 3};
    EXPECT_EQ(encodeBmp(std::span(pixels).first(c.pixelBytes), c.width, c.height, c.bits, c.colorCount,
                        std::span(colors).first(c.colorBytes), c.bytesPerRow, file),
              kResultFailure);
    EXPECT_TRUE(file.empty());
  }
}

TEST(BmpRoundTrip, ReadsBackWhatWasWritten) {
  const Picture pictures[] = {
      makePicture(8, 1, 1, 2),    makePicture(13, 3, 1, 2),  makePicture(5, 2, 4, 16),
      makePicture(6, 7, 4, 3),    makePicture(320, 2, 8, 256), makePicture(3, 3, 8, 1),
      makePicture(1, 1, 8, 256),
  };
  for (const Picture& pic : pictures) {
    SCOPED_TRACE(std::to_string(pic.width) + "x" + std::to_string(pic.height) + "x" +
                 std::to_string(pic.bits));
    BmpImage image;
    ASSERT_EQ(decodeBmp(encode(pic), image), kResultSuccess);
    EXPECT_EQ(image.width, pic.width);
    EXPECT_EQ(image.height, pic.height);
    EXPECT_EQ(image.bitsPerPixel, pic.bits);
    EXPECT_EQ(image.bytesPerRow, rowBytes(pic.width, pic.bits));
    EXPECT_EQ(image.pixels, pic.pixels);
    EXPECT_EQ(image.colorCount, pic.colorCount);
    EXPECT_EQ(image.colors, pic.colors);
  }
}

// A BMP laid out the way other programs save them: any of the three info
// header sizes, colours used left 0, rows top-down, a gap before the rows.
struct EditorLayout {
  const char* what;
  uint32_t headerSize;
  bool colorsUsedZero;
  bool topDown;
  uint32_t gap;
};

std::vector<uint8_t> editorBmp(const Picture& pic, const EditorLayout& layout) {
  const int r = rowBytes(pic.width, pic.bits);
  const int p = (4 - r % 4) % 4;
  const uint32_t tableColors = 1u << pic.bits;
  const uint32_t offset = 14 + layout.headerSize + 4 * tableColors + layout.gap;
  std::vector<uint8_t> out = {'B', 'M'};
  appendU32(out, offset + static_cast<uint32_t>((r + p) * pic.height));
  appendU32(out, 0);
  appendU32(out, offset);
  appendU32(out, layout.headerSize);
  appendU32(out, static_cast<uint32_t>(pic.width));
  appendU32(out, static_cast<uint32_t>(layout.topDown ? -pic.height : pic.height));
  appendU16(out, 1);
  appendU16(out, static_cast<uint16_t>(pic.bits));
  appendU32(out, 0);
  appendU32(out, static_cast<uint32_t>((r + p) * pic.height));
  appendU32(out, 2835);
  appendU32(out, 2835);
  appendU32(out, layout.colorsUsedZero ? 0 : tableColors);
  appendU32(out, 0);
  out.resize(14 + layout.headerSize, 0x5A);  // colour-space fields: not read
  for (uint32_t c = 0; c < tableColors; ++c) {
    out.insert(out.end(), {pic.colors[3 * c + 2], pic.colors[3 * c + 1], pic.colors[3 * c], 0});
  }
  out.resize(offset, 0xEE);
  for (int i = 0; i < pic.height; ++i) {
    const int row = layout.topDown ? i : pic.height - 1 - i;
    out.insert(out.end(), pic.pixels.begin() + row * r, pic.pixels.begin() + (row + 1) * r);
    out.insert(out.end(), static_cast<size_t>(p), 0);
  }
  return out;
}

TEST(BmpRead, FilesFromImageEditorsReadToTheWritersPixels) {
  const EditorLayout layouts[] = {
      {"124-byte header", 124, false, false, 0},
      {"108-byte header", 108, false, false, 0},
      {"colours used 0", 40, true, false, 0},
      {"top-down rows", 40, false, true, 0},
      {"gap before the rows", 40, false, false, 6},
      {"all together", 124, true, true, 2},
  };
  const Picture pictures[] = {makePicture(7, 3, 4, 16), makePicture(10, 4, 1, 2),
                              makePicture(5, 5, 8, 256)};
  for (const Picture& pic : pictures) {
    BmpImage written;
    ASSERT_EQ(decodeBmp(encode(pic), written), kResultSuccess);
    for (const EditorLayout& layout : layouts) {
      SCOPED_TRACE(std::string(layout.what) + ", " + std::to_string(pic.bits) + " bits");
      BmpImage image;
      ASSERT_EQ(decodeBmp(editorBmp(pic, layout), image), kResultSuccess);
      EXPECT_EQ(image.pixels, written.pixels);
      EXPECT_EQ(image.width, written.width);
      EXPECT_EQ(image.height, written.height);
      EXPECT_EQ(image.bitsPerPixel, written.bitsPerPixel);
      EXPECT_EQ(image.colorCount, written.colorCount);
      EXPECT_EQ(image.colors, written.colors);
    }
  }
}

TEST(BmpRead, MalformedFilesAreRefusedWithTheirCodes) {
  const Picture pic = makePicture(5, 2, 4, 16);  // rows at 118, file size 126
  const std::vector<uint8_t> good = encode(pic);
  using Edit = std::function<void(std::vector<uint8_t>&)>;
  auto setU32 = [](size_t at, uint32_t v) {
    return Edit([=](std::vector<uint8_t>& f) { writeU32(&f[at], v); });
  };
  auto setU16 = [](size_t at, uint16_t v) {
    return Edit([=](std::vector<uint8_t>& f) { writeU16(&f[at], v); });
  };
  auto cut = [](size_t size) { return Edit([=](std::vector<uint8_t>& f) { f.resize(size); }); };
  struct Case {
    const char* what;
    Edit edit;
    int expected;
  };
  const Case cases[] = {
      {"signature", [](std::vector<uint8_t>& f) { f[1] = 'A'; }, kResultFileReadDenied},
      {"reserved field", setU32(6, 1), kResultFileReadDenied},
      {"header size 12", setU32(14, 12), kResultFileReadDenied},
      {"header size 56", setU32(14, 56), kResultFileReadDenied},
      {"header larger than the file", setU32(14, 124), kResultFileReadDenied},
      {"two planes", setU16(26, 2), kResultFileReadDenied},
      {"24 bits", setU16(28, 24), kResultFileReadDenied},
      {"2 bits", setU16(28, 2), kResultFileReadDenied},
      {"run-length compression", setU32(30, 2), kResultFailure},
      {"bit-field compression", setU32(30, 3), kResultFailure},
      {"compressed 24-bit file", [](std::vector<uint8_t>& f) {
         writeU16(&f[28], 24);
         writeU32(&f[30], 1);
       }, kResultFailure},
      {"width 0", setU32(18, 0), kResultFileReadDenied},
      {"negative width", setU32(18, static_cast<uint32_t>(-5)), kResultFileReadDenied},
      {"width over 65535", setU32(18, 65536), kResultFileReadDenied},
      {"height 0", setU32(22, 0), kResultFileReadDenied},
      {"height -65536", setU32(22, static_cast<uint32_t>(-65536)), kResultFileReadDenied},
      {"height of the lowest number", setU32(22, 0x80000000u), kResultFileReadDenied},
      {"rows past the end (height 3)", setU32(22, 3), kResultFileReadDenied},
      {"rows past the end (width 9)", setU32(18, 9), kResultFileReadDenied},
      {"colours used above the depth", setU32(46, 17), kResultFileReadDenied},
      {"colours used 999", setU32(46, 999), kResultFileReadDenied},
      {"colour table past the end", [](std::vector<uint8_t>& f) {
         writeU16(&f[28], 8);
         writeU32(&f[46], 256);
       }, kResultFileReadDenied},
      {"pixel offset inside the colour table", setU32(10, 100), kResultFileReadDenied},
      {"pixel offset past the end", setU32(10, 4000), kResultFileReadDenied},
      {"pixel offset beyond 32 bits of rows", setU32(10, 0xFFFFFFF0u), kResultFileReadDenied},
      {"last row cut", cut(124), kResultFileReadDenied},
      {"header cut", cut(40), kResultFileReadDenied},
      {"two bytes", cut(2), kResultFileReadDenied},
      {"empty", cut(0), kResultFileReadDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> file = good;
    c.edit(file);
    BmpImage image;
    image.pixels = {1, 2, 3};
    EXPECT_EQ(decodeBmp(file, image), c.expected);
    EXPECT_TRUE(image.pixels.empty());
    EXPECT_TRUE(image.colors.empty());
  }
}

TEST(BmpRead, EveryCutThroughThePixelsIsRefused) {
  const std::vector<uint8_t> good = encode(makePicture(5, 2, 4, 16));
  // Only the last row's padding byte may be missing.
  for (size_t size = 0; size + 1 < good.size(); ++size) {
    SCOPED_TRACE(size);
    BmpImage image;
    EXPECT_EQ(decodeBmp(std::span(good).first(size), image), kResultFileReadDenied);
  }
  BmpImage image;
  EXPECT_EQ(decodeBmp(std::span(good).first(good.size() - 1), image), kResultSuccess);
}

}  // namespace
}  // namespace kr
