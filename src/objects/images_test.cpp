// First-version images (16-colour and monochrome): decoding of every
// compression method, the palette rules and their diagnostic lines, BMP
// import with the depth rules, and encoding at every compression level.
#include "objects/images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/result.h"
#include "formats/bmp.h"
#include "objects/binary.h"
#include "objects/compress.h"
#include "objects/object_testing.h"
#include "objects/palettes.h"

namespace kr {
namespace {

using testing::Bytes;
using testing::exportResource;
using testing::fileExists;
using testing::importFile;
using testing::pictureOf;
using testing::readFile;
using testing::TempDir;

// Height is written before width, the reverse of the parameter order. Both are cut to 16 bits, and
// byte4 and info go in unchecked, so a test can build headers that must be refused.
Bytes header(int width, int height, uint8_t byte4, uint8_t info) {
  Bytes h(6);
  writeU16(h.data(), static_cast<uint16_t>(height));
  writeU16(h.data() + 2, static_cast<uint16_t>(width));
  h[4] = byte4;
  h[5] = info;
  return h;
}

// Rows with runs, repeats and noise, so that every method has work to do.
Bytes sampleRows(size_t size, unsigned seed) {
  // Seeded, so the same size and seed give the same bytes on every run and a failure can be
  // repeated.
  std::mt19937 rng(seed);
  Bytes rows(size);
  for (size_t i = 0; i < size;) {
    // A run is 1 to 12 bytes long. About half of the runs repeat one value, the others draw a
    // fresh byte each time. The inner loop tests i as well, so the last run is cut at size.
    size_t run = 1 + rng() % 12;
    uint8_t value = static_cast<uint8_t>(rng());
    bool repeat = rng() % 2 == 0;
    for (size_t j = 0; j < run && i < size; ++j, ++i)
      rows[i] = repeat ? value : static_cast<uint8_t>(rng());
  }
  return rows;
}

// A first-version image resource whose body is `rows` encoded by `method`.
Bytes pop1Image(int width, int height, int bits, int method, const Bytes& rows, uint8_t flag = 0x80) {
  // `rows` must hold bytesPerRowFor(width, bits) * height bytes, as the transposing methods take
  // the shape from these numbers. A method outside 0 to 4 leaves the body empty.
  const int bpr = bytesPerRowFor(width, bits);
  Bytes body;
  switch (method) {
    case 0: body = rows; break;
    case 1: compressRle(rows, body); break;
    case 2: compressRle(cmp_antiTransposeImage(rows, bpr, height), body); break;
    case 3: compressLzg(rows, body, false); break;
    // The two LZG methods use different search modes, normal for 3 and exhaustive for 4, so the
    // decoder meets the streams of both.
    case 4: compressLzg(cmp_antiTransposeImage(rows, bpr, height), body, true); break;
  }
  // The depth goes into bits 4 to 6 as bits - 1: 4 bits with method 3 gives 0x80 | 0x30 | 3 =
  // 0xB3. Passing 0 as the flag gives the header form of monochrome images.
  Bytes out = header(width, height, 0, static_cast<uint8_t>(flag | ((bits - 1) << 4) | method));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A colour takes 3 bytes, so `colours` must hold at least count * 3 of them; nothing here checks
// it.
Bytes firstColours(std::span<const uint8_t> colours, size_t count) {
  return Bytes(colours.begin(), colours.begin() + static_cast<long>(count * 3));
}

TEST(Image16, EveryMethodDecodesToTheSameRows) {
  TempDir dir;
  struct Size {
    int width, height, bits;
  };
  // Apart from the full screen, the widths do not fill their last byte: 5 pixels at 4 bits take 3
  // bytes with half a byte spare, 13 pixels at 1 bit take 2 bytes with 3 bits spare.
  for (Size s : {Size{320, 200, 4}, Size{5, 3, 4}, Size{13, 7, 1}, Size{1, 1, 4}}) {
    const int bpr = bytesPerRowFor(s.width, s.bits);
    // Made once for each size, outside the method loop, so that all methods are held to the same
    // rows. The noise fills the spare bits too, and the comparison of pixels below covers whole
    // bytes, so decoding and export must keep those bits.
    const Bytes rows = sampleRows(static_cast<size_t>(bpr * s.height), static_cast<unsigned>(s.width));
    for (int method = 0; method <= 4; ++method) {
      const std::string path = dir.file("m.bmp");
      testing::Exported e = exportResource(dir, pop1Image(s.width, s.height, s.bits, method, rows),
                                           kTypeImage, path);
      // Fatal, because the checks below read the file that a failed export would not have written.
      ASSERT_EQ(e.createResult, 0) << s.width << " method " << method;
      ASSERT_EQ(e.writeResult, 0);
      RasterImage bmp = pictureOf(readFile(path));
      EXPECT_EQ(bmp.width, s.width);
      EXPECT_EQ(bmp.height, s.height);
      EXPECT_EQ(bmp.bitsPerPixel, s.bits);
      EXPECT_EQ(bmp.bytesPerRow, bpr);
      EXPECT_EQ(bmp.pixels, rows) << s.width << " method " << method;
      EXPECT_EQ(bmp.colors, firstColours(objPalette_16(), size_t{1} << s.bits));
    }
  }
}

TEST(Image16, PaletteRulesAndTheirLines) {
  TempDir dir;
  const Bytes pop1Bytes = testing::pop1PaletteResource();
  const Bytes pop2Bytes = testing::pop2PaletteResource(320);
  const Object pop1 = testing::paletteOf(kTypePalettePop1_4bits, pop1Bytes);
  const Object pop2 = testing::paletteOf(kTypePalettePop2_320cols, pop2Bytes);
  // The colours expected of this palette are black and white although its six bytes are all zero,
  // so they cannot come from the resource.
  const Object mono = testing::paletteOf(kTypePaletteMono, Bytes(6, 0));
  const Object guards = testing::paletteOf(kTypePalettePop1Guards, Bytes(200, 7));
  // The expected colours are asked of the palette object itself, so the cases test which colours
  // are chosen and not how a palette resource is decoded.
  auto coloursOf = [](const Object& p) {
    return paletteGetColorArray(p.type, p.record.get());
  };
  const Bytes bw = {0, 0, 0, 255, 255, 255};
  struct Case {
    const char* name;
    int bits;
    Object palette;
    std::string lines;
    Bytes colours;
  };
  // The mismatch line comes from creating the image and so stands before the line from writing it.
  // A palette of the wrong depth still gives its first colours if it has enough: the 8-bit one
  // serves a 4-bit image with 16. The monochrome one has only 2, so the defaults are used. The
  // guards palette causes no mismatch line and also leaves the defaults in place.
  const Case cases[] = {
      {"none 4", 4, Object{}, "", firstColours(objPalette_16(), 16)},
      {"pop1 4", 4, pop1, "paso por aqui\n", firstColours(coloursOf(pop1), 16)},
      {"pop2 4", 4, pop2, "error, palette mismatch (pal=8 bits=4)\npaso por aqui\n",
       firstColours(coloursOf(pop2), 16)},
      {"mono 4", 4, mono, "error, palette mismatch (pal=1 bits=4)\npaso por aqui\n",
       firstColours(objPalette_16(), 16)},
      {"guards 4", 4, guards, "paso por aqui\n", firstColours(objPalette_16(), 16)},
      {"none 1", 1, Object{}, "", Bytes{0, 0, 0, 0, 0, 160}},
      {"mono 1", 1, mono, "paso por aqui\n", bw},
      {"pop1 1", 1, pop1, "error, palette mismatch (pal=4 bits=1)\npaso por aqui\n",
       firstColours(coloursOf(pop1), 2)},
  };
  for (const Case& c : cases) {
    // Nine pixels take 5 bytes at 4 bits and 2 bytes at 1 bit, so 4 rows are 20 or 8 bytes. The
    // rows are stored with method 0, which leaves the palette as the thing that varies.
    const Bytes rows = sampleRows(static_cast<size_t>(bytesPerRowFor(9, c.bits) * 4), 3);
    const std::string path = dir.file("p.bmp");
    testing::Exported e = exportResource(dir, pop1Image(9, 4, c.bits, 0, rows), kTypeImage, path, c.palette);
    EXPECT_EQ(e.notices, c.lines) << c.name;
    ASSERT_EQ(e.createResult, 0) << c.name;
    ASSERT_EQ(e.writeResult, 0) << c.name;
    RasterImage bmp = pictureOf(readFile(path));
    EXPECT_EQ(bmp.bitsPerPixel, c.bits) << c.name;
    EXPECT_EQ(bmp.colors, c.colours) << c.name;
    EXPECT_EQ(bmp.pixels, rows) << c.name;
  }
}

TEST(Image16, BadHeadersAreRefused) {
  TempDir dir;
  // More than the 8 bytes that 4 x 4 pixels need at 4 bits, so no case that gets this body fails
  // for want of data.
  const Bytes body(40, 0x11);
  struct Case {
    Bytes resource;
    int result;
  };
  auto with = [&](Bytes h) {
    h.insert(h.end(), body.begin(), body.end());
    return h;
  };
  // The depth is bits 4 to 6 plus one: 0x90 holds 1 there and means 2 bits, 0xF0 holds 7 and means
  // 8. The last case is shorter than the 6-byte header itself.
  const Case cases[] = {
      {with(header(4, 4, 2, 0xB0)), kResultImageDecode},  // byte 4 above 1
      {with(header(4, 4, 0, 0x90)), kResultImageDecode},  // 2 bits per pixel
      {with(header(4, 4, 0, 0xB7)), kResultImageDecode},  // unknown method
      {with(header(4, 4, 0, 0xF0)), kResultImageDecode},  // 8 bits is no first-version image
      {with(header(4, 4, 0, 0xB1)), kResultImageDecode},  // RLE body of the wrong size
      {Bytes{1, 0, 1}, kResultImageDecode},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file("bad.bmp");
    testing::Exported e = exportResource(dir, c.resource, kTypeImage, path);
    EXPECT_EQ(e.createResult, c.result);
    // A refused resource must leave neither a record nor a file. All cases share one path, so a
    // file written by an earlier case would also show up here.
    EXPECT_FALSE(e.hasRecord);
    EXPECT_FALSE(fileExists(path));
  }
}

TEST(Image16, MalformedResourcesNeverCrash) {
  TempDir dir;
  std::mt19937 rng(11);
  // 37 pixels at 4 bits need 18.5 bytes, rounded up to 19 a row.
  const Bytes good = pop1Image(37, 9, 4, 3, sampleRows(19 * 9, 5));
  for (int round = 0; round < 200; ++round) {
    Bytes data;
    // The first 100 rounds are random bytes, 0 to 89 of them. Few would get past the header
    // checks, so even rounds with at least 6 bytes get a valid 4-bit header with a method from 0
    // to 4 and reach the body decoders. Their width and height stay random.
    if (round < 100) {
      data.resize(rng() % 90);
      for (auto& b : data) b = static_cast<uint8_t>(rng());
      if (data.size() > 5 && round % 2 == 0) data[4] = 0, data[5] = static_cast<uint8_t>(0xB0 | rng() % 5);
    } else {
      // The remainder is at most good.size() - 1, so this is a proper prefix, possibly empty and
      // possibly ending inside the header.
      data.assign(good.begin(), good.begin() + static_cast<long>(rng() % good.size()));
    }
    for (int type : {kTypeImage, kTypeImageMono}) {
      ResourceInfo res = testing::entryHolding(type, data);
      int result = 0;
      CodecReport notices;
      Object object = getObject(&res, notices, result);
      // The cast gives null for an absent record too, so that case falls into the branch that
      // demands an error. Damaged data may still decode; what is ruled out is success without a
      // consistent image, or failure with result 0.
      auto* image = dynamic_cast<Image*>(object.record.get());
      if (image != nullptr && result == 0) {
        // Pixels must hold exactly height rows of bytesPerRow bytes, however short or odd the body
        // was; otherwise the writer could not take whole rows from it.
        EXPECT_EQ(image->pixels.size(), static_cast<size_t>(image->bytesPerRow) * image->height);
        std::vector<ExchangeFile> files;
        EXPECT_EQ(writeObject(object, FileTarget{dir.file("f.bmp")}, files, notices), 0);
        EXPECT_EQ(files.size(), 1u);
      } else {
        EXPECT_NE(result, 0);
      }
    }
  }
}

class ImageImport : public ::testing::Test {
 protected:
  // A BMP of `rows` with the colours an image of `type` is drawn with when
  // it has no palette of its own.
  std::string bmp(const std::string& name, int width, int height, int bits, const Bytes& rows,
                  int type = kTypeImage) {
    const std::string path = dir_.file(name);
    const size_t colours = size_t{1} << bits;
    const std::span<const uint8_t> defaults =
        type == kTypeImageMono ? objPalette_pop1_monoGetColors() : objPalette_16();
    // The colours beyond the defaults (an 8-bit file of a 16-colour image)
    // stay black.
    Bytes table(colours * 3, 0);
    // The shorter of the two sets the length: at 1 bit the 48 default bytes are cut to the 6 the
    // table holds, at 8 bits they fill the start of its 768.
    std::copy_n(defaults.begin(), std::min(defaults.size(), table.size()), table.begin());
    Bytes file;
    // EXPECT and not ASSERT, because a fatal check returns without a value and this function
    // returns a string.
    EXPECT_EQ(encodeBmp(rows, width, height, bits, static_cast<int>(colours), table,
                        bytesPerRowFor(width, bits), file),
              0);
    testing::writeFile(path, file);
    return path;
  }

  // The test framework builds a new fixture for each test, so files of one test are not seen by
  // another.
  TempDir dir_;
};

TEST_F(ImageImport, HeaderKeepsTheDepthAndReexportGivesTheSameBmp) {
  struct Case {
    int type, width, height, bits;
    uint8_t infoHigh;
  };
  // Four bits give 0x80 | 3 << 4 = 0xB0 and one bit gives 0x80. Monochrome images keep only the
  // method in this byte, so their upper half is 0.
  const Case cases[] = {{kTypeImage, 5, 3, 4, 0xB0}, {kTypeImage, 320, 200, 4, 0xB0},
                        {kTypeImage, 21, 6, 1, 0x80}, {kTypeImageMono, 21, 6, 1, 0x00},
                        {kTypeImageMono, 64, 50, 1, 0x00}};
  for (const Case& c : cases) {
    const int bpr = bytesPerRowFor(c.width, c.bits);
    const Bytes rows = sampleRows(static_cast<size_t>(bpr * c.height), 9);
    const std::string first = bmp("first.bmp", c.width, c.height, c.bits, rows, c.type);
    // The BMP of an editor need not be byte-equal to ours; from the first
    // export on, export and import must agree exactly.
    testing::Imported in = importFile(dir_, first, c.type);
    ASSERT_EQ(in.readResult, 0);
    ASSERT_EQ(in.setResult, 0);
    // Fatal, as the header bytes are read directly below.
    ASSERT_GE(in.stored.size(), 6u);
    EXPECT_EQ(readU16(in.stored.data()), c.height);
    EXPECT_EQ(readU16(in.stored.data() + 2), c.width);
    EXPECT_EQ(in.stored[4], 0);
    EXPECT_EQ(in.stored[5] & 0xF0, c.infoHigh) << c.width;
    EXPECT_LE(in.stored[5] & 0x0F, 4);
    const std::string second = dir_.file("second.bmp");
    ASSERT_EQ(exportResource(dir_, in.stored, c.type, second).writeResult, 0);
    testing::Imported again = importFile(dir_, second, c.type);
    const std::string third = dir_.file("third.bmp");
    ASSERT_EQ(exportResource(dir_, again.stored, c.type, third).writeResult, 0);
    EXPECT_EQ(pictureOf(readFile(second)).pixels, rows);
    EXPECT_EQ(readFile(second), readFile(third)) << c.width;
    EXPECT_EQ(again.stored, in.stored);
  }
}

TEST_F(ImageImport, AnyDepthServesAnyTypeWhenItsColoursMap) {
  // 1-bit rows of colours 0 and 1, and the same picture at 4 and 8 bits.
  const Bytes one = {0xA0, 0x50};                // 4 x 2 at 1 bit
  // The left pixel is in the high half of a byte: 0x10 is colours 1, 0, just as the top four bits
  // of 0xA0 are 1, 0, 1, 0.
  const Bytes four = {0x10, 0x10, 0x01, 0x01};   // 4 x 2 at 4 bits
  // With one byte for each pixel, this array also serves as the table of expected colour indexes
  // at the end of the loop.
  const Bytes eight = {1, 0, 1, 0, 0, 1, 0, 1};  // 4 x 2 at 8 bits
  const std::string onePath = bmp("o.bmp", 4, 2, 1, one);
  const std::string fourPath = bmp("f.bmp", 4, 2, 4, four);
  const std::string eightPath = bmp("e.bmp", 4, 2, 8, eight);
  const Object pop1 = testing::paletteOf(kTypePalettePop1_4bits, testing::pop1PaletteResource());
  struct Case {
    std::string path;
    int type;
    Object palette;
    int result;
    int storedBits;
  };
  // In the failing cases storedBits is not looked at.
  const Case cases[] = {
      // A 1-bit file keeps a first-version image at 1 bit; others are 4 bits.
      {onePath, kTypeImage, Object{}, 0, 1},
      {fourPath, kTypeImage, Object{}, 0, 4},
      {eightPath, kTypeImage, Object{}, 0, 4},
      // The default colours 0 and 1 are black and blue: not black and white.
      {onePath, kTypeImageMono, Object{}, kResultColourNotInPalette, 0},
      // Against another palette the same colours are not there.
      {fourPath, kTypeImage, pop1, kResultColourNotInPalette, 0},
      // The grey ramp holds black but not that blue.
      {fourPath, kTypeImageFull, Object{}, kResultColourNotInPalette, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " as " + std::to_string(c.type));
    testing::Imported in = importFile(dir_, c.path, c.type, c.palette);
    EXPECT_EQ(in.readResult, c.result);
    if (c.result != 0) {
      EXPECT_TRUE(in.stored.empty());
      // The top left pixel has colour 1, the blue that these palettes lack, so the search must
      // stop at the very first pixel.
      EXPECT_NE(in.reason.find("first at pixel (0, 0)"), std::string::npos) << in.reason;
      continue;
    }
    ASSERT_GE(in.stored.size(), 6u);
    // Masking with 7 drops the top flag bit: 0xB3 gives 3 + 1 = 4 bits, 0x81 gives 0 + 1 = 1 bit.
    EXPECT_EQ(((in.stored[5] >> 4) & 7) + 1, c.storedBits);
    // Whatever the file's depth, the image decodes to the file's colours.
    const std::string back = dir_.file("back.bmp");
    // No palette is passed, which fits because the cases that get here were all imported without
    // one.
    ASSERT_EQ(exportResource(dir_, in.stored, c.type, back).writeResult, 0);
    const RasterImage b = pictureOf(readFile(back));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) {
        // At 1 bit a row of 4 pixels is a single byte, so y alone selects it and x = 0 is its top
        // bit. At 4 bits x / 2 selects the byte and even x its high half: x = 3 is the low half of
        // byte 1.
        const int index =
            b.bitsPerPixel == 1
                ? (b.pixels[static_cast<size_t>(y)] >> (7 - x)) & 1
                : (b.pixels[static_cast<size_t>(y * b.bytesPerRow + x / 2)] >> (x % 2 == 0 ? 4 : 0)) & 15;
        EXPECT_EQ(index, eight[static_cast<size_t>(y * 4 + x)]) << x << "," << y;
      }
  }
  // The file starts with the first letter of the BMP signature but not the second, so no picture
  // format matches.
  testing::writeFile(dir_.file("junk.bmp"), Bytes(100, 'B'));
  EXPECT_EQ(importFile(dir_, dir_.file("junk.bmp"), kTypeImage).readResult, kResultFileReadDenied);
}

TEST_F(ImageImport, StoredBodyIsTheCompressorsChoiceAtEveryLevel) {
  const int width = 40, height = 30, bpr = 20;
  Bytes rows = sampleRows(static_cast<size_t>(bpr * height), 21);
  // The first 10 rows of 20 bytes get one value, which gives the compressors something to gain
  // over plain storage.
  for (size_t i = 0; i < 200; ++i) rows[i] = 0x33;  // a flat band
  const std::string path = bmp("l.bmp", width, height, 4, rows);
  for (int level = 0; level <= 8; ++level) {
    std::vector<uint8_t> expected;
    // The 6 is the room left in front for the header. This call does not fill in that header as
    // the import does, so the comparison below starts at byte 6 on both sides and byte 5 is
    // checked against the returned method.
    const int method = mCompressGraphic(rows, expected, 6, bpr, height, level);
    testing::Imported in = importFile(dir_, path, kTypeImage, Object{}, level);
    ASSERT_EQ(in.setResult, 0);
    ASSERT_EQ(in.stored.size(), expected.size()) << level;
    EXPECT_EQ(in.stored[5], 0xB0 | method) << level;
    EXPECT_TRUE(std::equal(in.stored.begin() + 6, in.stored.end(), expected.begin() + 6)) << level;
    // The lowest two levels must store the rows as they are, even though the flat band would
    // shrink.
    if (level <= 1) {
      EXPECT_EQ(method, 0);
    }
  }
}

TEST(ImageMono, ExportsBlackAndWhiteWhateverTheHeader) {
  TempDir dir;
  const Bytes bw = {0, 0, 0, 255, 255, 255};
  // A proper 1-bit image.
  const Bytes rows = sampleRows(3 * 5, 2);
  testing::Exported e = exportResource(dir, pop1Image(20, 5, 1, 1, rows, 0), kTypeImageMono, dir.file("a.bmp"));
  EXPECT_EQ(e.notices, "");
  ASSERT_EQ(e.writeResult, 0);
  RasterImage a = pictureOf(readFile(dir.file("a.bmp")));
  EXPECT_EQ(a.bitsPerPixel, 1);
  EXPECT_EQ(a.colors, bw);
  EXPECT_EQ(a.pixels, rows);

  // A header that says 4 bits: the line, then a 1-bit BMP of the leading
  // bytes of each row.
  const Bytes wide = sampleRows(10 * 5, 4);
  // With the default flag and method 0 the info byte is 0xB0, and a row is 10 bytes instead of the
  // 3 that 20 pixels need at 1 bit.
  e = exportResource(dir, pop1Image(20, 5, 4, 0, wide), kTypeImageMono, dir.file("b.bmp"));
  EXPECT_EQ(e.notices, "error, monochrome palette fromat wrong\n");
  ASSERT_EQ(e.writeResult, 0);
  RasterImage b = pictureOf(readFile(dir.file("b.bmp")));
  EXPECT_EQ(b.bitsPerPixel, 1);
  EXPECT_EQ(b.width, 20);
  EXPECT_EQ(b.colors, bw);
  Bytes leading;
  // Each row starts at its 4-bit stride but only 3 bytes are kept: row 2 gives bytes 20 to 22.
  // Cutting the data at a stride of 3 instead would skew the picture.
  for (int row = 0; row < 5; ++row) leading.insert(leading.end(), wide.begin() + row * 10, wide.begin() + row * 10 + 3);
  EXPECT_EQ(b.pixels, leading);
}

}  // namespace
}  // namespace kr
