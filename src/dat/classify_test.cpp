// Archive classification: the class of archives of every kind of both
// versions, the codes of malformed archives, and the class names.
#include "dat/classify.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/result.h"
#include "support/archive_builder.h"
#include "support/files.h"

namespace kr {
namespace {

using testing::ArchiveEntry;
using Bytes = std::vector<uint8_t>;

// Classification takes a path, so the bytes go through a real file. Each call also checks that
// krClassify gives the same code as krClassifyDat. EXPECT is needed here: ASSERT can only be used
// in functions that return void.
int classifyBytes(const Bytes& bytes) {
  testing::TempDir dir;
  const std::string path = dir.file("C.DAT");
  testing::writeFile(path, bytes);
  const int code = krClassifyDat(path);
  EXPECT_EQ(krClassify(path), code);
  return code;
}

// Resources of each kind the detection recognises, keyed by type code.
struct Kind {
  // The code expected from a first-version archive; the second version adds 10.
  int type;
  Bytes data;
};

// The codes are written as plain numbers because they are also the values className switches on:
// changing a type constant would change the printed names, and these rows would fail.
std::vector<Kind> kinds() {
  return {{2, testing::image16Resource(4, 4, 5)},
          {4, testing::imageResource(2, 2, 8, Bytes{1, 2, 3, 4})},
          {5, testing::levelResource()},
          {6, testing::midiResource()},
          {7, testing::pcSpeakerResource(Bytes{4, 4, 4, 4, 4})},
          {8, testing::pop1PaletteResource()},
          {11, testing::pop2PaletteResource(320)},
          {14, testing::waveResource(Bytes{0x80, 0x81, 0x82, 0x83})}};
}

// Four bytes that no content test accepts, so verifyHeader calls them binary and the search goes
// on to the next entry.
const Bytes kBinary = {9, 9, 9, 9};

// The loop in krClassifyDat must pass two binary entries and stop at the third. The same data then
// gives, for MIDI, 6 in a first-version archive and 16 in a second-version one.
TEST(Classify, FirstRecognisedEntryDecidesBothVersions) {
  for (const Kind& k : kinds()) {
    // Two binary entries first: the third decides.
    std::vector<ArchiveEntry> pop1 = {{1, "pop1", kBinary}, {2, "pop1", kBinary}, {3, "pop1", k.data}};
    EXPECT_EQ(classifyBytes(testing::buildPop1Archive(pop1)), k.type) << k.type;
    std::vector<ArchiveEntry> pop2 = {{1, "scr", kBinary}, {2, "scr", kBinary}, {3, "scr", k.data}};
    EXPECT_EQ(classifyBytes(testing::buildPop2Archive(pop2)), k.type + 10) << k.type;
  }
}

TEST(Classify, NothingRecognised) {
  struct Case {
    const char* what;
    Bytes archive;
    int code;
  };
  // Both skipped entries hold MIDI data, so reading them as ordinary entries would give 16 and 6
  // instead of 11 and 1.
  ArchiveEntry skipped{65535, "scr", testing::midiResource()};
  ArchiveEntry skipped1{65535, "pop1", testing::midiResource()};
  // With no entry recognised the code stays at kTypeBinary, 1, and the version alone makes it 1 or
  // 11. In the ten-byte archive the index starts at 6 and is 4 bytes long: a count of 0 needs
  // exactly 2 bytes in the first shape, so it is read as the second.
  const Case cases[] = {
      {"first version without entries", testing::buildPop1Archive({}), 1},
      {"first version, binary only", testing::buildPop1Archive({{1, "pop1", kBinary}}), 1},
      {"first version, recognisable entry of value 65535", testing::buildPop1Archive({skipped1}), 1},
      // An index of two zero bytes has the first shape; with two more it is a
      // second-version index of no sections.
      {"empty two-byte index", testing::buildPop2Archive({}), 1},
      {"second version without sections", Bytes{6, 0, 0, 0, 4, 0, 0, 0, 0, 0}, 11},
      {"second version, binary only", testing::buildPop2Archive({{1, "pals", kBinary}, {2, "scr", {}}}), 11},
      {"second version, only entry has value 65535", testing::buildPop2Archive({skipped}), 11},
  };
  for (const Case& c : cases) EXPECT_EQ(classifyBytes(c.archive), c.code) << c.what;
}

// The index decides which entry comes first, wherever its data is stored: the wave gives 14 + 10 =
// 24, although the MIDI data precedes it in the file.
TEST(Classify, IndexOrderNotStorageOrderAndChecksumsDoNotMatter) {
  // Stored MIDI first, but the index lists the wave (section "a") first.
  ArchiveEntry wave{1, "a", testing::waveResource(Bytes{1, 2, 3, 4})};
  wave.checksum = 0x00;
  EXPECT_EQ(classifyBytes(testing::buildPop2Archive({{1, "b", testing::midiResource()}, wave})), 24);
  ArchiveEntry level{1, "pop1", testing::levelResource()};
  // One more than the right checksum is wrong for any data; the cast wraps 255 + 1 to 0. The level
  // still decides, because krClassifyDat gives up only on kResultNoEntry.
  level.checksum = static_cast<uint8_t>(testing::checksumOf(level.data) + 1);
  EXPECT_EQ(classifyBytes(testing::buildPop1Archive({level, {2, "pop1", testing::midiResource()}})), 5);
}

// Apart from the path errors, each archive fails at one of two stages: the header or index is
// refused on opening, or the index is sound and reading the entry it describes fails.
TEST(Classify, MalformedArchives) {
  Bytes pastEnd = testing::buildPop1Archive({{1, "pop1", kBinary}});
  // Bytes 0 to 3 hold the index offset; setting it to the file size leaves no room for the index.
  writeU32(pastEnd.data(), static_cast<uint32_t>(pastEnd.size()));
  Bytes neither = testing::buildPop1Archive({{1, "pop1", kBinary}});
  // The index has 10 bytes. Five entries would need 8 * 5 + 2 = 42 in the first shape, and five
  // sections more than 6 * 5 + 2 = 32 in the second.
  writeU16(neither.data() + readU32(neither.data()), 5);  // 5 entries in an index of one
  Bytes disagree = testing::buildPop2Archive({{1, "scr", kBinary}, {2, "shap", kBinary}});
  {
    // The first section claims two entries: its sub-index holds one.
    const uint32_t index = readU32(disagree.data());
    // Section 0's position follows the 2-byte section count and the 4-byte name, hence + 6. Its
    // sub-index spans 11 + 2 = 13 bytes, but a count of 2 needs 24.
    const uint16_t first = readU16(disagree.data() + index + 6);
    writeU16(disagree.data() + index + first, 2);
  }
  // These two keep a well-formed index and spoil only the record's offset or size, so opening
  // succeeds and the bounds check on the entry has to catch them.
  ArchiveEntry outside{1, "pop1", kBinary};
  outside.offset = 1000;
  ArchiveEntry tooLong{1, "scr", kBinary};
  tooLong.size = 200;
  // A fixed seed makes the noise the same on every run, as the standard defines the sequence of
  // mt19937.
  std::mt19937 random(20061);
  Bytes noise(300);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());

  struct Case {
    const char* what;
    // Without bytes no file is written, and the path names nothing unless `directory` is set.
    std::optional<Bytes> bytes;
    bool directory;
    int code;
  };
  const Case cases[] = {
      {"missing file", std::nullopt, false, kResultDatNotFound},
      {"a directory", std::nullopt, true, kResultDatIsDirectory},
      {"empty", Bytes{}, false, kResultInvalidDat},
      {"6 bytes", Bytes{6, 0, 0, 0, 0, 0}, false, kResultInvalidDat},
      {"index past the end", pastEnd, false, kResultInvalidDat},
      {"index of neither shape", neither, false, kResultInvalidDat},
      {"counts disagree with sizes", disagree, false, kResultInvalidDat},
      {"record offset outside the file", testing::buildPop1Archive({outside}), false, kResultInvalidDat},
      {"record size past the end", testing::buildPop2Archive({tooLong}), false, kResultInvalidDat},
      {"random bytes", noise, false, kResultInvalidDat},
  };
  for (const Case& c : cases) {
    // A fresh directory for each case keeps an earlier M.DAT from turning up in the case that
    // expects no file.
    testing::TempDir dir;
    std::string path = dir.file("M.DAT");
    if (c.bytes) testing::writeFile(path, *c.bytes);
    if (c.directory) path = dir.path();
    EXPECT_EQ(krClassifyDat(path), c.code) << c.what;
  }
}

TEST(Classify, RandomIndexesGiveAClassOrInvalid) {
  // Valid header and records, random index bytes of a random length: the
  // answer is always a class the versions can give, or -10.
  const std::set<int> possible = {-10, 1, 2, 4, 5, 6, 7, 8, 11, 14, 12, 15, 16, 17, 18, 21, 24};
  std::mt19937 random(7);
  testing::TempDir dir;
  const std::string path = dir.file("R.DAT");
  for (int round = 0; round < 300; ++round) {
    Bytes bytes = testing::buildPop1Archive({{1, "pop1", kBinary}});
    const size_t length = 2 + random() % 60;
    Bytes index(length);
    // Odd rounds use the full byte range. Even rounds keep bytes below 8, so the counts and
    // positions are small more often and more indexes get past the shape check.
    for (uint8_t& b : index) b = static_cast<uint8_t>(random() % (round % 2 ? 256 : 8));
    // Cuts the file at its index offset, which drops the built index but keeps the header and the
    // record.
    bytes.resize(readU32(bytes.data()));
    bytes.insert(bytes.end(), index.begin(), index.end());
    // The header's index size must match the new length, or the random index would not be read at
    // its full extent.
    writeU16(bytes.data() + 4, static_cast<uint16_t>(length));
    testing::writeFile(path, bytes);
    const int code = krClassifyDat(path);
    EXPECT_TRUE(possible.count(code)) << round << ": " << code;
  }
}

// Several codes share a name. 3, 13, 25 and 30 have no case and reach the fallback text, while a
// negative code is passed on to resultText.
TEST(Classify, ClassNames) {
  struct Case {
    int code;
    const char* name;
  };
  const Case cases[] = {
      {1, "Valid DAT file with undefined content"},
      {2, "Graphic DAT file without palette"},
      {4, "Graphic DAT file without palette"},
      {5, "Levels file"},
      {6, "Midis file"},
      {7, "Internal PC Speaker DAT file"},
      {8, "Graphic DAT file"},
      {14, "Waves/Digital sound file"},
      {11, "Pop2 valid DAT file"},
      {17, "Pop2 valid DAT file"},
      {12, "Pop2 graphic DAT file"},
      {18, "Pop2 graphic DAT file"},
      {21, "Pop2 graphic DAT file"},
      {15, "Pop2 level file"},
      {16, "Pop2 midi DAT file"},
      {24, "Pop2 wav DAT file"},
      {3, "Unrecognised DAT file kind"},
      {13, "Unrecognised DAT file kind"},
      {25, "Unrecognised DAT file kind"},
      {30, "Unrecognised DAT file kind"},
  };
  for (const Case& c : cases) EXPECT_EQ(className(c.code), c.name) << c.code;
  EXPECT_EQ(className(kResultInvalidDat), resultText(kResultInvalidDat));
}

}  // namespace
}  // namespace kr
