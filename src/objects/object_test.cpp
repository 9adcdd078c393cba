// The dispatchers, the palette queries, the binary, sound and level types and
// the palette list, through real archives: resources are read from archives
// the test builder makes and stored by the archive writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/result.h"
#include "objects/binary.h"
#include "objects/images.h"
#include "objects/object_testing.h"
#include "objects/palettes.h"
#include "objects/pallist.h"
#include "objects/types.h"

namespace kr {
namespace {

using testing::Bytes;
using testing::exportResource;
using testing::fileExists;
using testing::importFile;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

TEST(ObjectDispatch, NoResourceGivesTheEmptyObject) {
  int result = 99;
  CodecReport notices;
  Object object = getObject(nullptr, notices, result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(object.type, -1);
  EXPECT_EQ(object.record, nullptr);
  EXPECT_TRUE(object.empty());
}

TEST(ObjectDispatch, TypesWithoutOperationsMakeAndWriteNothing) {
  TempDir dir;
  // None of these codes has a case in getObject or writeObject. Adding 10 keeps the sign out of
  // the file name: -3 becomes t7.
  for (int type : {15, 40, -3}) {
    const std::string path = dir.file("t" + std::to_string(type + 10));
    testing::Exported e = exportResource(dir, Bytes{1, 2, 3}, type, path);
    EXPECT_EQ(e.createResult, 0) << type;
    EXPECT_FALSE(e.hasRecord) << type;
    EXPECT_FALSE(fileExists(path)) << type;
  }
}

TEST(ObjectDispatch, UnknownTypesImportAsTheirBytes) {
  TempDir dir;
  const std::string path = dir.file("x.bin");
  writeFile(path, Bytes{9, 8, 7});
  // Type 23 has no case in readObject or setObject, so both fall to the raw-bytes default. The
  // test before this one shows the other direction, where an unknown type exports nothing.
  testing::Imported in = importFile(dir, path, 23);
  EXPECT_EQ(in.readResult, 0);
  EXPECT_EQ(in.setResult, 0);
  EXPECT_EQ(in.stored, (Bytes{9, 8, 7}));
}

TEST(ObjectDispatch, StoredBytesTypesRoundTripUnchanged) {
  // Raw, binary, text and the palettes without a codec: the file is the
  // stored bytes, and importing it stores them again.
  TempDir dir;
  const Bytes bytes = {0, 1, 2, 250, 63, 64, 0, 0, 17};
  for (int type : {kTypeAutodetect, kTypeBinary, kTypeText, kTypePalettePop1Guards,
                   kTypePaletteMono, kTypePalettePop2_4bits}) {
    const std::string path = dir.file("r" + std::to_string(type));
    testing::Exported e = exportResource(dir, bytes, type, path);
    ASSERT_EQ(e.createResult, 0) << type;
    EXPECT_EQ(e.writeResult, 0) << type;
    EXPECT_EQ(readFile(path), bytes) << type;
    testing::Imported in = importFile(dir, path, type);
    EXPECT_EQ(in.readResult, 0) << type;
    EXPECT_EQ(in.setResult, 0) << type;
    EXPECT_EQ(in.stored, bytes) << type;
  }
}

TEST(ObjectDispatch, MissingFilesAreErrorsOfTheResource) {
  TempDir dir;
  CodecReport report;
  for (int type : {kTypeBinary, kTypeLevel, kTypeMidi, kTypeWave, kTypeImage, kTypeImageMono,
                   kTypeImageFull, kTypePalettePop1_4bits, kTypePalettePop2_320cols}) {
    ResourceInfo res = testing::newEntry(type);
    int result = 0;
    Object object = readObject(dir.file("missing"), res, report, result);
    EXPECT_LT(result, 0) << type;
    EXPECT_EQ(object.type, type);
    EXPECT_EQ(object.record, nullptr) << type;
  }
  ResourceInfo res = testing::newEntry(kTypeBinary);
  int result = 0;
  readObject(dir.file("missing"), res, report, result);
  EXPECT_EQ(result, kResultFileNotFound);
  readObject(dir.path(), res, report, result);
  EXPECT_EQ(result, kResultFileIsDirectory);
}

TEST(ObjectDispatch, ObjectsWithoutARecordAreNotStored) {
  TempDir dir;
  Bytes stored;
  Object noRecord{kTypeWave, nullptr};
  EXPECT_LT(testing::storeAlone(noRecord, stored), 0);
  EXPECT_TRUE(stored.empty());
  // The record exists but is no Image, so the cast in withRecord yields null and the object fails
  // just like the one with no record at all.
  Object wrongRecord{kTypeImage, std::make_shared<BinaryRecord>()};
  EXPECT_LT(testing::storeAlone(wrongRecord, stored), 0);
  EXPECT_TRUE(stored.empty());
  // Nor are they written.
  std::vector<ExchangeFile> files;
  CodecReport notices;
  EXPECT_LT(writeObject(wrongRecord, FileTarget{dir.file("x.bmp")}, files, notices), 0);
  EXPECT_LT(writeObject(noRecord, FileTarget{dir.file("x.wav")}, files, notices), 0);
  EXPECT_TRUE(files.empty());
}

TEST(ObjectDispatch, OversizedResourceIsRefusedByTheWriter) {
  TempDir dir;
  const std::string path = dir.file("big.bin");
  writeFile(path, Bytes(70000, 5));
  testing::Imported in = importFile(dir, path, kTypeBinary);
  // Reading accepts the 70000 bytes; the size limit applies only when the resource is stored, so
  // the two results are checked apart.
  EXPECT_EQ(in.readResult, 0);
  EXPECT_EQ(in.setResult, kResultResourceTooLarge);
  EXPECT_TRUE(in.stored.empty());
  // A sound whose kind byte pushes it over the limit.
  writeFile(path, Bytes(65535, 5));
  in = importFile(dir, path, kTypePcspeaker);
  // 65535 file bytes plus one kind byte make 65536, one more than an unsigned 16-bit number can
  // hold.
  EXPECT_EQ(in.setResult, kResultResourceTooLarge);
}

TEST(PaletteQueries, BitsColoursAndColourArrays) {
  struct Case {
    int type;
    int bits;
    int colors;
  };
  // Mono answers although it has no codec of its own, because its bits and colours are fixed; the
  // guards and the 4-bit second-version palettes give 0, like a type that is no palette.
  const Case cases[] = {{kTypePalettePop1_4bits, 4, 16}, {kTypePaletteMono, 1, 2},
                        {kTypePalettePop2_320cols, 8, 256}, {kTypePalettePop1Guards, 0, 0},
                        {kTypePalettePop2_4bits, 0, 0}, {kTypeImage, 0, 0}, {-1, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(paletteGetBits(c.type), c.bits) << c.type;
    EXPECT_EQ(paletteGetColors(c.type), c.colors) << c.type;
  }
  EXPECT_EQ(Bytes(paletteGetColorArray(kTypePaletteMono, nullptr).begin(),
                  paletteGetColorArray(kTypePaletteMono, nullptr).end()),
            (Bytes{0, 0, 0, 255, 255, 255}));

  int result = 0;
  Bytes pop1 = testing::pop1PaletteResource();
  auto p1 = testing::decoded(kTypePalettePop1_4bits, pop1, result);
  ASSERT_NE(p1, nullptr);
  std::span<const uint8_t> c1 = paletteGetColorArray(kTypePalettePop1_4bits, p1.get());
  ASSERT_EQ(c1.size(), 48u);
  // The colours start after 4 leading bytes and are scaled by 4: a stored 63 becomes 252. The cast
  // keeps the low 8 bits of the product.
  for (size_t k = 0; k < 48; ++k) EXPECT_EQ(c1[k], static_cast<uint8_t>(pop1[4 + k] * 4));

  Bytes pop2 = testing::pop2PaletteResource(320);
  auto p2 = testing::decoded(kTypePalettePop2_320cols, pop2, result);
  ASSERT_NE(p2, nullptr);
  std::span<const uint8_t> c2 = paletteGetColorArray(kTypePalettePop2_320cols, p2.get());
  ASSERT_EQ(c2.size(), 960u);
  // Byte 959 is the last of 320 * 3, so this fails if decoding stops at colour 256. No leading
  // bytes are skipped here, unlike in the first-version palette.
  EXPECT_EQ(c2[959], static_cast<uint8_t>(pop2[959] * 4));

  // A record of another shape gives no colours rather than a misread.
  EXPECT_TRUE(paletteGetColorArray(kTypePalettePop1_4bits, p2.get()).empty());
  EXPECT_TRUE(paletteGetColorArray(kTypePalettePop2_320cols, p1.get()).empty());
  EXPECT_TRUE(paletteGetColorArray(kTypePalettePop1Guards, p1.get()).empty());
}

TEST(Sounds, PayloadsExportAndImportByteForByte) {
  TempDir dir;
  const Bytes speaker = {0, 0x10, 0x20, 0x30, 0x40, 0x50};
  struct Case {
    int type;
    Bytes stored;
  };
  const Case cases[] = {{kTypeMidi, testing::midiResource()},
                        {kTypePcspeaker, testing::pcSpeakerResource(speaker)}};
  for (const Case& c : cases) {
    const std::string path = dir.file("s" + std::to_string(c.type));
    testing::Exported e = exportResource(dir, c.stored, c.type, path);
    ASSERT_EQ(e.createResult, 0);
    EXPECT_EQ(e.writeResult, 0);
    // The file holds the payload alone: the stored resource minus its first byte, the kind.
    EXPECT_EQ(readFile(path), Bytes(c.stored.begin() + 1, c.stored.end())) << c.type;
    testing::Imported in = importFile(dir, path, c.type);
    EXPECT_EQ(in.setResult, 0);
    EXPECT_EQ(in.stored, c.stored) << c.type;
  }
  // The kind byte is the type's, whatever the file or the old byte said.
  const std::string path = dir.file("plain");
  writeFile(path, Bytes{2, 7});
  // The leading 2 is ordinary payload here. Import puts the type's own kind in front, 0 for the PC
  // speaker and 2 for MIDI, and drops nothing from the file.
  EXPECT_EQ(importFile(dir, path, kTypePcspeaker).stored, (Bytes{0, 2, 7}));
  EXPECT_EQ(importFile(dir, path, kTypeMidi).stored, (Bytes{2, 2, 7}));
  // Waves go through a real file reader, and these two bytes are no wave file, so reading already
  // fails.
  EXPECT_EQ(importFile(dir, path, kTypeWave).readResult, kResultFileReadDenied);
}

// Googletest builds a new fixture for each test, so every test gets its own directory and file
// names may repeat between tests.
class Levels : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(Levels, GameVersionFollowsTheSize) {
  struct Case {
    size_t size;
    uint8_t version;
  };
  // Only the exact size 12025 gives version 2 here; one byte less, or a tiny level, falls back to
  // 1.
  for (const Case& c : {Case{2305, 1}, Case{12025, 2}, Case{12024, 1}, Case{10, 1}}) {
    Bytes level(c.size);
    // Multiplying by 7 runs through all 256 byte values before repeating, so a shifted or dropped
    // byte shows up in the comparison.
    for (size_t i = 0; i < level.size(); ++i) level[i] = static_cast<uint8_t>(i * 7);
    const std::string path = dir_.file("l.plv");
    ASSERT_EQ(exportResource(dir_, level, kTypeLevel, path).writeResult, 0);
    Bytes file = readFile(path);
    // A PLV file starts with 19 bytes of header, followed by the level and then more data, hence
    // strictly greater.
    ASSERT_GT(file.size(), 19 + c.size);
    EXPECT_EQ(file[7], c.version) << c.size;
    EXPECT_EQ(readU32(file.data() + 14), c.size);
    EXPECT_EQ(Bytes(file.begin() + 19, file.begin() + 19 + static_cast<long>(c.size)), level);
  }
}

TEST_F(Levels, PlvFileImportsTheLevelAndExportsTheSameFile) {
  Bytes level = testing::levelResource();
  const std::string first = dir_.file("first.plv");
  ASSERT_EQ(exportResource(dir_, level, kTypeLevel, first).writeResult, 0);
  testing::Imported in = importFile(dir_, first, kTypeLevel);
  EXPECT_EQ(in.readResult, 0);
  EXPECT_EQ(in.setResult, 0);
  EXPECT_EQ(in.stored, level);
  // The entry written by import exports to the same file again.
  const std::string again = dir_.file("first.plv.again");
  ASSERT_EQ(exportResource(dir_, in.stored, kTypeLevel, again).writeResult, 0);
  Bytes a = readFile(first), b = readFile(again);
  ASSERT_EQ(a.size() + 6, b.size());  // the recorded file name is 6 bytes longer
  // The comparison stops after header and level, 19 + 2305 = 2324 bytes, because the longer file
  // name changes what follows.
  EXPECT_EQ(Bytes(a.begin(), a.begin() + 19 + 2305), Bytes(b.begin(), b.begin() + 19 + 2305));
}

TEST_F(Levels, RecordCarriesTheEntryFields) {
  const Bytes level(2305, 1);
  ResourceInfo res = testing::entryHolding(kTypeLevel, level);
  res.number = 12;
  res.name = "Title";
  res.desc = "Desc";
  res.author = "Someone";
  int result = 1;
  CodecReport notices;
  Object object = getObject(&res, notices, result);
  auto* record = dynamic_cast<LevelRecord*>(object.record.get());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(record->levelNumber, 12);
  EXPECT_EQ(record->title, "Title");
  EXPECT_EQ(record->description, "Desc");
  EXPECT_EQ(record->author, "Someone");
  const std::string path = dir_.file("t.plv");
  std::vector<ExchangeFile> files;
  ASSERT_EQ(writeObject(object, FileTarget{path, testing::kFixedTime}, files, notices), 0);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path, path);
  const std::string text(files[0].bytes.begin(), files[0].bytes.end());
  EXPECT_EQ(text[9], 12);
  // Appending the zero byte to each search text checks that the strings are stored
  // zero-terminated, since a plain search would also match a prefix.
  for (const char* s : {"Title", "Desc", "Someone", "2006-05-01 13:45:00"})
    EXPECT_NE(text.find(std::string(s) + '\0'), std::string::npos) << s;
}

TEST_F(Levels, FilesThatAreNoPlvStoreNothing) {
  Bytes plv;
  {
    const std::string path = dir_.file("ok.plv");
    ASSERT_EQ(exportResource(dir_, Bytes(40, 3), kTypeLevel, path).writeResult, 0);
    plv = readFile(path);
  }
  Bytes badMagic = plv;
  badMagic[3] = 'X';
  // 30 bytes keep the whole 19-byte header but only 11 of the 40 level bytes, so the recorded size
  // runs past the end.
  Bytes cut(plv.begin(), plv.begin() + 30);
  for (const Bytes& file : {badMagic, cut, Bytes{}}) {
    const std::string path = dir_.file("bad.plv");
    writeFile(path, file);
    testing::Imported in = importFile(dir_, path, kTypeLevel);
    EXPECT_EQ(in.readResult, kResultFileReadDenied);
    EXPECT_TRUE(in.stored.empty());
    // Stored without the reader's check, the bytes are refused all the same.
    LevelRecord record;
    // The record only borrows the bytes, and copying it into the shared record copies the span, so
    // `file` has to outlive the storeAlone call.
    record.data = file;
    Bytes stored;
    EXPECT_EQ(testing::storeAlone(Object{kTypeLevel, std::make_shared<LevelRecord>(record)}, stored),
              kResultFileReadDenied);
    EXPECT_TRUE(stored.empty());
  }
}

TEST_F(Levels, AnEditedLevelKeepsItsFilesChecksumByteAndSaysSo) {
  const Bytes level(100, 9);
  const std::string path = dir_.file("l.plv");
  ASSERT_EQ(exportResource(dir_, level, kTypeLevel, path).writeResult, 0);
  Bytes file = readFile(path);
  const uint8_t checksum = file[18];
  // Flips the lowest bit of level byte 40, from 9 to 8, leaving byte 18, the checksum, as it was.
  file[19 + 40] ^= 0x01;  // edited without its checksum byte
  LevelRecord record;
  record.data = file;
  Encoded encoded;
  CodecReport notices;
  // A checksum mismatch warns but does not fail: the result is 0 and the edited level is encoded
  // with the file's own checksum byte.
  ASSERT_EQ(setObject(Object{kTypeLevel, std::make_shared<LevelRecord>(record)}, EncodeSettings{}, encoded,
                      notices),
            0);
  EXPECT_EQ(notices.notices, "Warning: PLV file may be corrupt\n");
  EXPECT_EQ(encoded.checksum, checksum);
  Bytes edited = level;
  edited[40] ^= 0x01;
  EXPECT_EQ(encoded.data, edited);
  // An untouched file says nothing.
  file[19 + 40] ^= 0x01;
  record.data = file;
  notices = CodecReport{};
  ASSERT_EQ(setObject(Object{kTypeLevel, std::make_shared<LevelRecord>(record)}, EncodeSettings{}, encoded,
                      notices),
            0);
  EXPECT_EQ(notices.notices, "");
}

TEST(PaletteList, OrderedByIdentityWhateverTheObject) {
  PaletteList list;
  paletteListCreate(list);
  // Entries a and b share an identity but hold different palette types, which shows that the
  // object plays no part in the order.
  PaletteListEntry a{makeResourceId(5, "pals", 0), Object{kTypePaletteMono, nullptr}};
  PaletteListEntry b{makeResourceId(5, "pals", 0), Object{kTypePalettePop1_4bits, nullptr}};
  PaletteListEntry c{makeResourceId(9, "pals", 0), Object{}};
  PaletteListEntry d{makeResourceId(1, "shpl", 0), Object{}};
  EXPECT_EQ(pallist_compare(a, b), 0);
  EXPECT_EQ(pallist_compare(a, c), -1);
  EXPECT_EQ(pallist_compare(c, a), 1);
  // "pals" sorts before "shpl" although 9 is greater than 1, so the number counts only within one
  // index name.
  EXPECT_EQ(pallist_compare(c, d), -1);  // index names first
  list_insert(list, d);
  list_insert(list, c);
  list_insert(list, a);
  std::vector<int> values;
  list.forEach([&](const PaletteListEntry& e) { values.push_back(e.id.value); });
  EXPECT_EQ(values, (std::vector<int>{5, 9, 1}));
  // Searching with b finds the entry inserted as a, since the identities match; the cursor gives
  // back the stored palette type, not that of the search key.
  EXPECT_TRUE(list_moveCursor(list, b));
  EXPECT_EQ(list_getCursor(list)->palette.type, kTypePaletteMono);
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

// Builds a raw image resource: a 6-byte header with height before width, then padded rows. For a
// width of 11 at 4 bits, rows take 12 / 2 = 6 bytes, so height 5 gives 6 + 30 = 36 bytes; for 17
// at 1 bit, rows take 24 / 8 = 3 bytes. Any depth other than 1 is sized as 4 bits.
Bytes rawPop1Image(int width, int height, int bits, uint8_t info) {
  const int bpr = bits == 1 ? (width + 7) / 8 : (width + 1) / 2;
  Bytes out(6);
  writeU16(out.data(), static_cast<uint16_t>(height));
  writeU16(out.data() + 2, static_cast<uint16_t>(width));
  out[5] = info;
  for (int i = 0; i < bpr * height; ++i) out.push_back(static_cast<uint8_t>(i * 37 + i / 5));
  return out;
}

TEST(RoundTrip, EveryTypeExportsTheSameFilesAfterImport) {
  TempDir dir;
  Bytes image256;
  {
    Bytes pixels(60 * 20);
    // i % 60 is the column: the left 30 pixels of each row are a run of 5 and the right 30 vary,
    // giving the compressor both cases.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 60 < 30 ? 5 : i * 13);
    Bytes body;
    ASSERT_EQ(pop2compress(pixels, 60, 20, false, body), 0);
    // Height 20 and width 60 come first, low byte first, and the compressed body follows the 6
    // header bytes.
    image256 = {20, 0, 60, 0, 1, 0xF3};
    image256.insert(image256.end(), body.begin(), body.end());
  }
  struct Case {
    int type;
    Bytes resource;
  };
  const Case cases[] = {
      {kTypeAutodetect, {1, 2, 3}},
      {kTypeBinary, {0, 0, 255}},
      {kTypeImage, rawPop1Image(11, 5, 4, 0xB0)},
      {kTypeImage, rawPop1Image(11, 5, 1, 0x80)},
      {kTypeImageMono, rawPop1Image(17, 4, 1, 0x00)},
      {kTypeImageFull, image256},
      {kTypeLevel, testing::levelResource()},
      {kTypeMidi, testing::midiResource()},
      {kTypePcspeaker, testing::pcSpeakerResource(Bytes{3, 0, 9, 9, 9})},
      {kTypePalettePop1_4bits, testing::pop1PaletteResource()},
      {kTypePalettePop1Guards, Bytes(30, 21)},
      {kTypePaletteMono, {0, 1, 2, 3, 4, 5}},
      {kTypePalettePop2_320cols, testing::pop2PaletteResource(256)},
      {kTypePalettePop2_320cols, testing::pop2PaletteResource(320)},
      {kTypePalettePop2_4bits, Bytes(48, 40)},
      {kTypeText, {'h', 'i', '\n'}},
      {kTypeWave, testing::digitalSoundResource(11000, Bytes{128, 129, 127, 0, 255})},
  };
  for (const Case& c : cases) {
    // Both exports use one path because a level file records its file name; another name would
    // make the files differ.
    const std::string path = dir.file("resource");
    ASSERT_EQ(exportResource(dir, c.resource, c.type, path).writeResult, 0) << c.type;
    const Bytes file = readFile(path);
    // Unlike the main file, the companion is not required to be non-empty; it only has to come out
    // the same after the second export.
    const Bytes companion = readFile(path + ".more");
    ASSERT_FALSE(file.empty()) << c.type;
    testing::Imported in = importFile(dir, path, c.type);
    ASSERT_EQ(in.readResult, 0) << c.type;
    ASSERT_EQ(in.setResult, 0) << c.type;
    ASSERT_EQ(exportResource(dir, in.stored, c.type, path).writeResult, 0) << c.type;
    EXPECT_EQ(readFile(path), file) << c.type;
    EXPECT_EQ(readFile(path + ".more"), companion) << c.type;
    // Types whose encoding is not a choice store the very same bytes.
    if (c.type != kTypeImage && c.type != kTypeImageMono) {
      EXPECT_EQ(in.stored, c.resource) << c.type;
    }
    // Removing both files keeps a companion left by one case from being compared in the next.
    std::remove(path.c_str());
    std::remove((path + ".more").c_str());
  }
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

TEST(LevelImport, OversizedLevelIsAnErrorOfTheResource) {
  TempDir dir;
  // Builds the header by hand: 7 characters of magic, then the version at offset 7, the level
  // number 0 at 9, the size at 14 and the checksum at 18, so the level starts at 19.
  Bytes plv = {'P', 'O', 'P', '_', 'L', 'V', 'L', 1, 1, 0};
  appendU32(plv, 9);
  appendU32(plv, 70000);
  plv.push_back(0xFF);  // the checksum byte of 70000 zero bytes
  plv.resize(plv.size() + 70000, 0);
  appendU32(plv, 0);
  const std::string path = dir.file("big.plv");
  writeFile(path, plv);
  testing::Imported in = importFile(dir, path, kTypeLevel);
  // The file is well formed, so reading succeeds, and the 70000 bytes are refused only when they
  // are stored.
  EXPECT_EQ(in.readResult, 0);
  EXPECT_EQ(in.setResult, kResultResourceTooLarge);
  EXPECT_TRUE(in.stored.empty());
}

}  // namespace
}  // namespace kr
