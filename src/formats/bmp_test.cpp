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

// Checks the BMP encoder and decoder against bytes worked out by hand, against each other, and
// against files built here without the encoder. Made-up pictures go through encode, whose output
// is inspected byte by byte, decoded again, or damaged one field at a time to see it refused. Two
// builders, editorBmp and bmpWith, lay out files the encoder does not produce, such as top-down
// rows, longer or 12-byte headers, bit masks and run-length data. Pixel and colour bytes come from
// a fixed arithmetic pattern, so a failure repeats exactly. The tests share no state and may run
// in any order.
std::vector<uint8_t> pattern(size_t size, int seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + seed * 11 + 5);
  return bytes;
}

// Rounds up to whole bytes, without the padding to four that the file adds: 5 pixels at 4 bits are
// 20 bits, (20 + 7) / 8 = 3 bytes. This must stay the same formula the encoder demands for
// bytesPerRow, or encode fails for every picture.
int rowBytes(int width, int bits) { return (width * bits + 7) / 8; }

// Pixels are packed rows from top to bottom with no padding between them, and colours are (red,
// green, blue) triples. The tests fill it by position, so the order of the fields matters.
struct Picture {
  int width;
  int height;
  int bits;
  int colorCount;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> colors;
};

// The pixel bytes ignore colorCount, so indexes may exceed the colours present, and the spare bits
// at the end of a row are not zero. At 5 pixels of 4 bits, the low half of every third byte is
// such a spare. The seed mixes width and depth so that pictures of different shapes tend to
// differ.
Picture makePicture(int width, int height, int bits, int colorCount) {
  return Picture{width, height, bits, colorCount,
                 pattern(static_cast<size_t>(rowBytes(width, bits)) * height, width + bits),
                 pattern(static_cast<size_t>(colorCount) * 3, 3)};
}

std::vector<uint8_t> encode(const Picture& pic) {
  std::vector<uint8_t> file;
  // This is EXPECT because the ASSERT macros return without a value and do not compile in a
  // function that returns one. After a failure the caller goes on with whatever the file holds, so
  // callers check its size before indexing into it.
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
  // The pixel rows start after 14 bytes of file header, 40 of info header and 16 colours of 4
  // bytes: 14 + 40 + 64 = 118.
  EXPECT_EQ(readU32(&file[10]), 118u);
  EXPECT_EQ(readU32(&file[14]), 40u);
  EXPECT_EQ(readU32(&file[18]), 5u);
  EXPECT_EQ(readU32(&file[22]), 2u);
  EXPECT_EQ(readU16(&file[26]), 1u);
  EXPECT_EQ(readU16(&file[28]), 4u);
  EXPECT_EQ(readU32(&file[30]), 0u);
  // The image size may stay 0 for uncompressed rows, as readers can work it out from the width,
  // height and depth.
  EXPECT_EQ(readU32(&file[34]), 0u);
  EXPECT_EQ(readU32(&file[38]), 1000u);
  EXPECT_EQ(readU32(&file[42]), 1000u);
  EXPECT_EQ(readU32(&file[46]), 16u);
  EXPECT_EQ(readU32(&file[50]), 0u);
  // The table stores blue, green, red and a zero, while the triples start with red. For colour 1,
  // bytes 58, 59 and 60 must equal colors[5], colors[4] and colors[3].
  for (int c = 0; c < 16; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(file[54 + 4 * c], pic.colors[3 * c + 2]);
    EXPECT_EQ(file[55 + 4 * c], pic.colors[3 * c + 1]);
    EXPECT_EQ(file[56 + 4 * c], pic.colors[3 * c]);
    EXPECT_EQ(file[57 + 4 * c], 0);
  }
  // Bottom row first, each followed by one zero byte.
  const std::vector<uint8_t> rows(file.begin() + 118, file.end());
  // A row takes 3 bytes, so the bottom row starts at pixels[3] and must come first in the file.
  const std::vector<uint8_t> expected = {pic.pixels[3], pic.pixels[4], pic.pixels[5], 0,
                                         pic.pixels[0], pic.pixels[1], pic.pixels[2], 0};
  EXPECT_EQ(rows, expected);
}

TEST(BmpWrite, OneBitEightWidePadsEachRowToFourBytes) {
  // Three rows of one byte with different values show the row order as well as the padding: each
  // row grows from 1 to 4 bytes, and the last one, 0x00, comes first.
  Picture pic{8, 3, 1, 2, {0x81, 0xFF, 0x00}, {0, 0, 0, 255, 255, 255}};
  const std::vector<uint8_t> file = encode(pic);
  // ASSERT stops the test here on a wrong size, since the iterators below reach to byte 62 and
  // would otherwise run past a short file.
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
  // The widths sit on both sides of a multiple of four bytes. At 8 bits, 320 and 324 need no
  // padding, 321 needs three bytes and 323 needs one. At 4 bits, 9 pixels take 5 bytes and grow to
  // 8; at 1 bit, 33 pixels also take 5 and grow to 8.
  const Case cases[] = {
      {320, 8, 54 + 1024 + 320}, {321, 8, 54 + 1024 + 324}, {323, 8, 54 + 1024 + 324},
      {324, 8, 54 + 1024 + 324}, {9, 4, 54 + 64 + 8},       {33, 1, 54 + 8 + 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " wide at " + std::to_string(c.bits) + " bits");
    Picture pic = makePicture(c.width, 1, c.bits, 1 << c.bits);
    // With the row all 0xFF, a zero can only be padding, so the two checks below find the exact
    // place where the row ends. The spare bits of the last byte are set too, and the encoder is
    // expected to keep them.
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
  // Each case departs from a valid 5 x 2 picture at 4 bits (3 bytes per row, 6 pixel bytes, 48
  // colour bytes) and keeps the other values consistent, so that one rule is tested at a time. The
  // 17 colours come with 51 bytes, for example, and depth 24 with the matching 6 bytes per row.
  // The short pixel buffer has 8 bytes where 3 rows need 9.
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
    // The old content shows that a refusal empties the output rather than leaving earlier bytes
    // that could pass for a result.
    std::vector<uint8_t> file = {1, 2, 3};
    EXPECT_EQ(encodeBmp(std::span(pixels).first(c.pixelBytes), c.width, c.height, c.bits, c.colorCount,
                        std::span(colors).first(c.colorBytes), c.bytesPerRow, file),
              kResultFailure);
    EXPECT_TRUE(file.empty());
  }
}

TEST(BmpRoundTrip, ReadsBackWhatWasWritten) {
  // The sizes include rows with spare bits (13 pixels at 1 bit fill 2 bytes, leaving 3 bits) and
  // tables smaller than the depth allows. With 3 colours at 4 bits the count must come back as 3,
  // not 16, and indexes above the table must come back unchanged.
  const Picture pictures[] = {
      makePicture(8, 1, 1, 2),    makePicture(13, 3, 1, 2),  makePicture(5, 2, 4, 16),
      makePicture(6, 7, 4, 3),    makePicture(320, 2, 8, 256), makePicture(3, 3, 8, 1),
      makePicture(1, 1, 8, 256),
  };
  for (const Picture& pic : pictures) {
    SCOPED_TRACE(std::to_string(pic.width) + "x" + std::to_string(pic.height) + "x" +
                 std::to_string(pic.bits));
    RasterImage image;
    ASSERT_EQ(decodeBmp(encode(pic), image), kResultSuccess);
    EXPECT_EQ(image.width, pic.width);
    EXPECT_EQ(image.height, pic.height);
    EXPECT_EQ(image.bitsPerPixel, pic.bits);
    EXPECT_EQ(image.bytesPerRow, rowBytes(pic.width, pic.bits));
    // Whole bytes are compared, so the spare bits at the end of a row must survive as well, and
    // the file's bottom-up order and padding must be undone.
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
  // Bytes between the colour table and the first row, reachable only through the pixel offset in
  // the file header.
  uint32_t gap;
};

// Writes the file field by field instead of calling encodeBmp, so an error shared by encoder and
// decoder cannot hide. The picture must have all the colours of its depth, because the full table
// is written whatever colorCount says; fewer would read past the end of pic.colors.
std::vector<uint8_t> editorBmp(const Picture& pic, const EditorLayout& layout) {
  const int r = rowBytes(pic.width, pic.bits);
  // The outer remainder turns a padding of 4 into 0: r = 4 gives (4 - 0) % 4 = 0, r = 5 gives 3
  // and r = 2 gives 2.
  const int p = (4 - r % 4) % 4;
  const uint32_t tableColors = 1u << pic.bits;
  // For the last layout at 8 bits this is 14 + 124 + 1024 + 2 = 1164.
  const uint32_t offset = 14 + layout.headerSize + 4 * tableColors + layout.gap;
  std::vector<uint8_t> out = {'B', 'M'};
  appendU32(out, offset + static_cast<uint32_t>((r + p) * pic.height));
  appendU32(out, 0);
  appendU32(out, offset);
  appendU32(out, layout.headerSize);
  appendU32(out, static_cast<uint32_t>(pic.width));
  // A negative height marks top-down rows. The cast keeps its two's complement bits, so -3 is
  // stored as 0xFFFFFFFD.
  appendU32(out, static_cast<uint32_t>(layout.topDown ? -pic.height : pic.height));
  appendU16(out, 1);
  appendU16(out, static_cast<uint16_t>(pic.bits));
  appendU32(out, 0);
  appendU32(out, static_cast<uint32_t>((r + p) * pic.height));
  appendU32(out, 2835);
  appendU32(out, 2835);
  // Zero stands for all the colours of the depth, so the decoder must still find the full table.
  appendU32(out, layout.colorsUsedZero ? 0 : tableColors);
  appendU32(out, 0);
  // 54 bytes are written so far, so a 40-byte header gains nothing here and a 124-byte one gains
  // 84 bytes. The filler is not zero, so a decoder that started the colour table at byte 54 would
  // read wrong colours.
  out.resize(14 + layout.headerSize, 0x5A);  // colour-space fields: not read
  for (uint32_t c = 0; c < tableColors; ++c) {
    out.insert(out.end(), {pic.colors[3 * c + 2], pic.colors[3 * c + 1], pic.colors[3 * c], 0});
  }
  // Adds the gap, or nothing when it is 0. A decoder that takes the rows to follow the table
  // directly would read 0xEE as pixels.
  out.resize(offset, 0xEE);
  for (int i = 0; i < pic.height; ++i) {
    // Bottom-up files begin with the last row: with 3 rows, i = 0 picks row 2.
    const int row = layout.topDown ? i : pic.height - 1 - i;
    out.insert(out.end(), pic.pixels.begin() + row * r, pic.pixels.begin() + (row + 1) * r);
    out.insert(out.end(), static_cast<size_t>(p), 0);
  }
  return out;
}

TEST(BmpRead, FilesFromImageEditorsReadToTheWritersPixels) {
  // The first five layouts change one thing each, so a failure points at its cause; the last
  // combines them.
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
    // The encoder's own file, decoded, is the reference; each layout of the same picture must give
    // an equal image.
    RasterImage written;
    ASSERT_EQ(decodeBmp(encode(pic), written), kResultSuccess);
    for (const EditorLayout& layout : layouts) {
      SCOPED_TRACE(std::string(layout.what) + ", " + std::to_string(pic.bits) + " bits");
      RasterImage image;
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

// A BMP file of the given header fields and pixel data, as other programs
// lay them out: file header, info header of `headerSize` bytes (`masks`
// written after a 40-byte header or into a longer one), the table, then
// the data.
std::vector<uint8_t> bmpWith(uint32_t headerSize, int32_t width, int32_t height, uint16_t bits,
                             uint32_t compression, const std::vector<uint8_t>& table,
                             const std::vector<uint8_t>& data, const std::vector<uint32_t>& masks = {}) {
  // Built apart from the file header because the pixel offset depends on its final length, which
  // masks can extend.
  std::vector<uint8_t> info;
  // The 12-byte header has 16-bit sizes and no compression, image size or colour count, so those
  // arguments and the masks are ignored.
  if (headerSize == 12) {
    appendU32(info, 12);
    appendU16(info, static_cast<uint16_t>(width));
    appendU16(info, static_cast<uint16_t>(height));
    appendU16(info, 1);
    appendU16(info, bits);
  } else {
    appendU32(info, headerSize);
    appendU32(info, static_cast<uint32_t>(width));
    appendU32(info, static_cast<uint32_t>(height));
    appendU16(info, 1);
    appendU16(info, bits);
    appendU32(info, compression);
    appendU32(info, static_cast<uint32_t>(data.size()));
    appendU32(info, 2835);
    appendU32(info, 2835);
    appendU32(info, 0);  // colours used: all the depth has
    appendU32(info, 0);
    // After a 40-byte header the masks lengthen the block: three of them make 52 bytes and move
    // the data to offset 66 when there is no table. In a longer header they take bytes 40 onwards,
    // and the resize below fills only what is left.
    for (uint32_t mask : masks) appendU32(info, mask);
    if (headerSize > 40) info.resize(headerSize, 0);
  }
  std::vector<uint8_t> out = {'B', 'M'};
  const uint32_t offset = static_cast<uint32_t>(14 + info.size() + table.size());
  appendU32(out, offset + static_cast<uint32_t>(data.size()));
  appendU32(out, 0);
  appendU32(out, offset);
  out.insert(out.end(), info.begin(), info.end());
  out.insert(out.end(), table.begin(), table.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

TEST(BmpRead, EveryFormCommonProgramsWrite) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    std::vector<uint8_t> rgb;  // expected colours, rows top to bottom
  };
  // The picture: 3 x 2, top row red, green, blue; bottom row white, black, grey.
  const std::vector<uint8_t> picture = {255, 0,   0,   0, 255, 0, 0,   0,   255,
                                        255, 255, 255, 0, 0,   0, 128, 128, 128};
  const std::vector<uint8_t> rows24 = {
      255, 255, 255, 0, 0,   0, 128, 128, 128, 0, 0, 0,  // bottom row, BGR, padded
      0,   0,   255, 0, 255, 0, 255, 0,   0,   0, 0, 0};
  std::vector<uint8_t> rows32;  // top-down, B G R X
  // Four bytes per pixel need no row padding. The 0xEE in the fourth byte must not affect the
  // colours.
  for (size_t i = 0; i < picture.size(); i += 3)
    rows32.insert(rows32.end(), {picture[i + 2], picture[i + 1], picture[i], 0xEE});
  // 16 bits: 5-6-5 with masks, and 5-5-5 without (8 becomes 0x84 = 132 after scaling: 16/31).
  auto rgb565 = [](int r, int g, int b) { return static_cast<uint16_t>(r << 11 | g << 5 | b); };
  std::vector<uint8_t> rows565;  // bottom-up, 3 pixels + 2 padding bytes
  // Each pixel is one 16-bit value with red in the top 5 bits, green in the middle 6 and blue in
  // the low 5. The closing zero pads 6 bytes to 8.
  for (uint16_t v : {rgb565(31, 63, 31), rgb565(0, 0, 0), rgb565(16, 32, 16), uint16_t{0}})
    appendU16(rows565, v);
  for (uint16_t v : {rgb565(31, 0, 0), rgb565(0, 63, 0), rgb565(0, 0, 31), uint16_t{0}})
    appendU16(rows565, v);
  // Components are scaled to 255 and rounded: 16 of 31 gives 131.6, so 132, and 32 of 63 gives
  // 129.5, so 130. Green differs from red and blue because it has one bit more.
  const std::vector<uint8_t> picture565 = {255, 0,   0,   0, 255, 0, 0,   0,   255,
                                           255, 255, 255, 0, 0,   0, 132, 130, 132};
  std::vector<uint8_t> rows555;
  // 0x4210 holds 16 in each of its three 5-bit fields, so all three components become 132.
  for (uint16_t v : {uint16_t{0x7FFF}, uint16_t{0}, uint16_t{0x4210}, uint16_t{0}}) appendU16(rows555, v);
  for (uint16_t v : {uint16_t{0x7C00}, uint16_t{0x03E0}, uint16_t{0x001F}, uint16_t{0}})
    appendU16(rows555, v);
  const std::vector<uint8_t> picture555 = {255, 0,   0,   0, 255, 0, 0,   0,   255,
                                           255, 255, 255, 0, 0,   0, 132, 132, 132};
  const Case cases[] = {
      {"24 bits, bottom-up", bmpWith(40, 3, 2, 24, 0, {}, rows24), picture},
      {"24 bits, 124-byte header", bmpWith(124, 3, 2, 24, 0, {}, rows24), picture},
      {"32 bits, top-down", bmpWith(40, 3, -2, 32, 0, {}, rows32), picture},
      {"32 bits, masks in a 108-byte header",
       bmpWith(108, 3, -2, 32, 3, {}, rows32, {0xFF0000, 0xFF00, 0xFF, 0}), picture},
      {"16 bits, 5-6-5 masks after the header",
       bmpWith(40, 3, 2, 16, 3, {}, rows565, {0xF800, 0x07E0, 0x001F}), picture565},
      {"16 bits, 5-5-5", bmpWith(40, 3, 2, 16, 0, {}, rows555), picture555},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RasterImage image;
    std::string reason;
    ASSERT_EQ(decodeBmp(c.file, image, &reason), kResultSuccess) << reason;
    EXPECT_FALSE(image.indexed);
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.rgb, c.rgb);
  }
}

TEST(BmpRead, RunLengthAndCoreFilesGiveTheirIndexes) {
  const std::vector<uint8_t> grey4 = [] {
    std::vector<uint8_t> t;
    for (int i = 0; i < 16; ++i)
      t.insert(t.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0});
    return t;
  }();
  std::vector<uint8_t> grey8;
  for (int i = 0; i < 256; ++i)
    grey8.insert(grey8.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0});
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int bits;
    std::vector<uint8_t> pixels;  // rows top to bottom
  };
  // 6 x 3 at 8 bits, bottom row first in the stream:
  //   bottom: a run of 4 sevens, then a copy of 3 (9, 8, 7, padded), end of row
  //   middle: at its start, a move 2 right and 1 up lands on the top row
  //   top:    from x = 2 a run of 2 fives, then the end of the picture
  const std::vector<uint8_t> rle8 = {4, 7, 0, 3, 9, 8, 7, 0, 0, 0, 0, 2, 2, 1, 2, 5, 0, 1};
  // Pixels the stream skips by a move or an early end are expected to be index 0.
  const std::vector<uint8_t> rle8Rows = {0, 0, 5, 5, 0, 0,   // top
                                         0, 0, 0, 0, 0, 0,   // middle, never written
                                         7, 7, 7, 7, 9, 8};  // bottom: the copy's 7 falls off the row
  // 6 x 1 at 4 bits: a run of 3 nibbles alternating 1 and 2, a copy of 3
  // nibbles (3, 4, 5) in two bytes, already even.
  const std::vector<uint8_t> rle4 = {3, 0x12, 0, 3, 0x34, 0x50, 0, 1};
  // The run leaves off after 1, 2, 1, halfway through the second byte, so the copy starts in a low
  // half: 1 2 1 3 4 5 packs to 0x12, 0x13, 0x45.
  const std::vector<uint8_t> rle4Rows = {0x12, 0x13, 0x45};
  // A 12-byte header: 2 x 2 at 8 bits with a table of 3-byte entries.
  std::vector<uint8_t> coreTable;
  // Entries are blue, green, red without a fourth byte. Red rises while blue falls, so both a
  // swapped order and a wrong entry size show up in the check of entry 1 below.
  for (int i = 0; i < 256; ++i)
    coreTable.insert(coreTable.end(), {static_cast<uint8_t>(255 - i), 0, static_cast<uint8_t>(i)});
  // The core header case must stay third, as its colours are checked through cases[2] after the
  // loop.
  const Case cases[] = {
      {"RLE8", bmpWith(40, 6, 3, 8, 1, grey8, rle8), 8, rle8Rows},
      {"RLE4", bmpWith(40, 6, 1, 4, 2, grey4, rle4), 4, rle4Rows},
      {"core header", bmpWith(12, 2, 2, 8, 0, coreTable, {3, 4, 0, 0, 1, 2, 0, 0}), 8, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RasterImage image;
    std::string reason;
    ASSERT_EQ(decodeBmp(c.file, image, &reason), kResultSuccess) << reason;
    EXPECT_TRUE(image.indexed);
    EXPECT_EQ(image.bitsPerPixel, c.bits);
    EXPECT_EQ(image.pixels, c.pixels);
  }
  RasterImage core;
  ASSERT_EQ(decodeBmp(cases[2].file, core), kResultSuccess);
  ASSERT_EQ(core.colorCount, 256);
  EXPECT_EQ(std::vector<uint8_t>(core.colors.begin() + 3, core.colors.begin() + 6),
            (std::vector<uint8_t>{1, 0, 254}));
  // A stream cut inside a copy is refused, as is one cut inside a pair.
  for (size_t cut : {size_t{4}, size_t{5}, size_t{11}, size_t{13}}) {
    // The cuts leave a copy without data (4), a copy with one of its 3 bytes (5), half a pair (11)
    // and a move lacking its second distance (13). bmpWith works out the sizes from the shortened
    // stream, so the headers still agree with the file.
    std::vector<uint8_t> stream(rle8.begin(), rle8.begin() + static_cast<ptrdiff_t>(cut));
    RasterImage image;
    std::string reason;
    EXPECT_EQ(decodeBmp(bmpWith(40, 6, 3, 8, 1, grey8, stream), image, &reason), kResultFileReadDenied)
        << cut;
    // The wording proves that the run-length stream was refused and not some header field, which
    // would give the same code.
    EXPECT_NE(reason.find("run-length"), std::string::npos) << reason;
  }
}

TEST(BmpRead, MalformedFilesAreRefusedWithTheirCodes) {
  const Picture pic = makePicture(5, 2, 4, 16);  // rows at 118, file size 126
  const std::vector<uint8_t> good = encode(pic);
  using Edit = std::function<void(std::vector<uint8_t>&)>;
  auto setU32 = [](size_t at, uint32_t v) {
    // Position and value are captured by copy because the edit runs later, after the helper's
    // parameters are gone.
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
  // Compressions that are not read at all give kResultFailure; everything else wrong gives
  // kResultFileReadDenied. The limits follow from the good file, which has exactly 8 bytes for its
  // rows: height 3 needs 12 with padding, and width 9 needs 16. A cut at 124 takes the last pixel
  // byte as well as the padding byte.
  const Case cases[] = {
      {"signature", [](std::vector<uint8_t>& f) { f[1] = 'A'; }, kResultFileReadDenied},
      {"reserved field", setU32(6, 1), kResultFileReadDenied},
      {"header size 12", setU32(14, 12), kResultFileReadDenied},
      {"header size 56", setU32(14, 56), kResultFileReadDenied},
      {"header larger than the file", setU32(14, 124), kResultFileReadDenied},
      {"two planes", setU16(26, 2), kResultFileReadDenied},
      {"24 bits", setU16(28, 24), kResultFileReadDenied},
      {"2 bits", setU16(28, 2), kResultFileReadDenied},
      {"JPEG inside", setU32(30, 4), kResultFailure},
      {"PNG inside", setU32(30, 5), kResultFailure},
      {"unknown compression", setU32(30, 9), kResultFailure},
      {"RLE8 at 4 bits", setU32(30, 1), kResultFileReadDenied},
      {"bit fields at 4 bits", setU32(30, 3), kResultFileReadDenied},
      {"RLE8 at 24 bits",
       [](std::vector<uint8_t>& f) {
         writeU16(&f[28], 24);
         writeU32(&f[30], 1);
       },
       kResultFileReadDenied},
      {"RLE4 rows top-down",
       [](std::vector<uint8_t>& f) {
         // RLE4 matches the file's 4 bits, so here the depth is not at odds with the compression;
         // the negative height is, as compressed rows must run bottom-up.
         writeU32(&f[30], 2);
         writeU32(&f[22], static_cast<uint32_t>(-2));
       },
       kResultFileReadDenied},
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
      {"colour table past the end",
       [](std::vector<uint8_t>& f) {
         // At 8 bits, 256 colours would take 1024 bytes from byte 54, far beyond the 126 the file
         // has.
         writeU16(&f[28], 8);
         writeU32(&f[46], 256);
       },
       kResultFileReadDenied},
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
    RasterImage image;
    // Earlier content in the image must be gone after a refusal, so a caller cannot mistake it for
    // a decoded picture.
    image.pixels = {1, 2, 3};
    std::string reason;
    EXPECT_EQ(decodeBmp(file, image, &reason), c.expected);
    EXPECT_FALSE(reason.empty());
    EXPECT_TRUE(image.pixels.empty());
    EXPECT_TRUE(image.colors.empty());
  }
}

TEST(BmpRead, EveryCutThroughThePixelsIsRefused) {
  const std::vector<uint8_t> good = encode(makePicture(5, 2, 4, 16));
  // Only the last row's padding byte may be missing.
  for (size_t size = 0; size + 1 < good.size(); ++size) {
    SCOPED_TRACE(size);
    RasterImage image;
    EXPECT_EQ(decodeBmp(std::span(good).first(size), image), kResultFileReadDenied);
  }
  RasterImage image;
  EXPECT_EQ(decodeBmp(std::span(good).first(good.size() - 1), image), kResultSuccess);
}

}  // namespace
}  // namespace kr
