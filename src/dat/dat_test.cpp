// The archive format and the reader: index names, checksums, recognising the
// index shape, walking and finding entries, order numbers, and every way an
// archive fails to open or an entry fails to read.
#include "dat/dat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/result.h"
#include "disk/mapped.h"
#include "support/archive_builder.h"
#include "support/files.h"

namespace kr {
namespace {

using testing::ArchiveEntry;
using Bytes = std::vector<uint8_t>;

std::string nameOf(const IndexName& n) { return std::string(n.data()); }

TEST(DatIndexName, StoredToHumanAndBack) {
  struct Case {
    uint8_t stored[4];
    const char* human;
  };
  const Case cases[] = {
      {{'R', 'C', 'S', 0}, "scr"},   {{'P', 'A', 'H', 'S'}, "shap"}, {{'A', 0, 0, 0}, "a"},
      {{0, 0, 0, 0}, ""},            {{'L', 'P', 'H', 'S'}, "shpl"}, {{'s', 'l', 'a', 'p'}, "pals"},
      {{0, 'B', 0, 'A'}, "a"},  // read backwards: 'A', 0, 'B', 0
  };
  for (const Case& c : cases) {
    IndexName name;
    dat_datIndexToHuman(name, c.stored);
    EXPECT_EQ(nameOf(name), c.human);
    // Nothing follows the text: names compare equal exactly when their texts do.
    IndexName expected{};
    std::copy(c.human, c.human + std::strlen(c.human), expected.begin());
    EXPECT_EQ(name, expected) << c.human;
  }
  struct Back {
    std::string human;
    uint8_t stored[4];
  };
  const Back backs[] = {{"scr", {'R', 'C', 'S', 0}}, {"shap", {'P', 'A', 'H', 'S'}}, {"a", {'A', 0, 0, 0}},
                        {"", {0, 0, 0, 0}},          {std::string("ab\0c", 4), {'B', 'A', 0, 0}},
                        {"shapes", {'P', 'A', 'H', 'S'}}};
  for (const Back& b : backs) {
    uint8_t stored[4] = {9, 9, 9, 9};
    dat_humanToDatIndex(stored, b.human);
    EXPECT_EQ(Bytes(stored, stored + 4), Bytes(b.stored, b.stored + 4)) << b.human;
  }
}

TEST(DatChecksum, ComplementOfTheSum) {
  const Bytes abc = {0x61, 0x62, 0x63};
  EXPECT_EQ(getChecksum(abc), 0xD9);
  EXPECT_EQ(checkSum(Bytes{0xD9, 0x61, 0x62, 0x63}), 1);
  EXPECT_EQ(checkSum(Bytes{0xD8, 0x61, 0x62, 0x63}), 0);
  EXPECT_EQ(getChecksum(Bytes{}), 0xFF);
  EXPECT_EQ(checkSum(Bytes{0xFF}), 1);
  const Bytes big(1000, 0xAB);
  Bytes record{getChecksum(big)};
  record.insert(record.end(), big.begin(), big.end());
  EXPECT_EQ(checkSum(record), 1);
}

// Long resources are summed several bytes a step: every length around the
// step and block sizes, and bytes of 0xFF that would overflow narrow sums.
TEST(DatChecksum, LongResourcesOfEveryLength) {
  for (size_t length : {7u, 8u, 9u, 15u, 1023u, 1024u, 1025u, 1031u, 2048u, 4103u, 65535u}) {
    for (int fill : {0xFF, -1}) {
      Bytes data(length);
      for (size_t i = 0; i < length; ++i) data[i] = fill >= 0 ? static_cast<uint8_t>(fill) : static_cast<uint8_t>(i * 37 + (i >> 8));
      unsigned sum = 0;
      for (uint8_t b : data) sum += b;
      const uint8_t expected = static_cast<uint8_t>(~sum);
      EXPECT_EQ(getChecksum(data), expected) << length;
      Bytes stored = {expected};
      stored.insert(stored.end(), data.begin(), data.end());
      EXPECT_EQ(checkSum(stored), 1) << length;
      stored[length / 2] ^= 1;
      EXPECT_EQ(checkSum(stored), 0) << length;
    }
  }
}

TEST(DatDetectVersion, IndexShapes) {
  struct Case {
    const char* what;
    Bytes index;
    int version;
    int count;
  };
  const Case cases[] = {
      {"empty first version", {0, 0}, 1, 0},
      {"two first-version entries", Bytes{2, 0, 1, 0, 6, 0, 0, 0, 3, 0, 2, 0, 10, 0, 0, 0, 4, 0}, 1, 2},
      // Fits 2 + 8A and, as one section of no entries at position 8, the
      // second shape too: the first shape wins.
      {"fits both shapes", {1, 0, 'A', 0, 0, 0, 8, 0, 0, 0}, 1, 1},
      {"second version without sections", {0, 0, 0, 0}, 2, 0},
      {"one empty section", {1, 0, 'A', 0, 0, 0, 8, 0, 0, 0, 0}, 0, 0},
      {"one section, one entry",
       {1, 0, 'A', 0, 0, 0, 8, 0, 1, 0, 5, 0, 6, 0, 0, 0, 1, 0, 0, 0, 0}, 2, 1},
      {"section table longer than the index", {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
      {"sub-index past the end", {1, 0, 'A', 0, 0, 0, 40, 0, 0, 0, 0}, 0, 0},
      {"count disagrees with the sub-index size",
       {1, 0, 'A', 0, 0, 0, 8, 0, 2, 0, 5, 0, 6, 0, 0, 0, 1, 0, 0, 0, 0}, 0, 0},
      {"sections out of order",
       {2, 0, 'A', 0, 0, 0, 16, 0, 'B', 0, 0, 0, 14, 0, 0, 0, 0, 0, 0}, 0, 0},
      {"one byte", {0}, 0, 0},
      {"nothing", {}, 0, 0},
  };
  for (const Case& c : cases) {
    uint16_t count = 77;
    EXPECT_EQ(detectPopVersion(c.index, count), c.version) << c.what;
    if (c.version != 0) {
      EXPECT_EQ(count, c.count) << c.what;
    }
    uint16_t cursorCount = 0;
    IndexCursor cursor = dat_createCursor(c.index, cursorCount);
    EXPECT_EQ(cursor.version, c.version) << c.what;
  }
}

// A second-version index written by hand, in the order given (the builder
// sorts its sections, these need not be): each section a stored name and
// its entries (value, offset), every entry of size 0.
struct HandSection {
  std::array<uint8_t, 4> stored;
  std::vector<std::pair<uint16_t, uint32_t>> entries;
};

Bytes handIndex(const std::vector<HandSection>& sections) {
  Bytes index;
  appendU16(index, static_cast<uint16_t>(sections.size()));
  size_t position = 2 + 6 * sections.size();
  for (const HandSection& s : sections) {
    index.insert(index.end(), s.stored.begin(), s.stored.end());
    appendU16(index, static_cast<uint16_t>(position));
    position += 2 + 11 * s.entries.size();
  }
  for (const HandSection& s : sections) {
    appendU16(index, static_cast<uint16_t>(s.entries.size()));
    for (auto [value, offset] : s.entries) {
      appendU16(index, value);
      appendU32(index, offset);
      appendU16(index, 0);
      index.insert(index.end(), {0, 0, 0});
    }
  }
  return index;
}

// Sections scr (values 1, 2), a (no entries) and shap (value 3).
Bytes indexWithEmptySection() {
  return handIndex({{{'R', 'C', 'S', 0}, {{1, 30}, {2, 10}}}, {{'A', 0, 0, 0}, {}}, {{'P', 'A', 'H', 'S'}, {{3, 20}}}});
}

TEST(DatCursor, WalksSectionsAndPassesOverEmptyOnes) {
  Bytes index = indexWithEmptySection();
  uint16_t count = 0;
  IndexCursor c = dat_createCursor(index, count);
  ASSERT_EQ(c.version, 2);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(c.sectionCount, 3);
  EXPECT_EQ(nameOf(c.sectionName), "scr");

  Bytes image(64, 0xFF);  // every record a sound empty resource
  std::vector<std::string> seen;
  std::vector<int> steps;
  do {
    ResourceInfo r;
    ASSERT_GE(dat_readRes(r, c, image), 0);
    seen.push_back(nameOf(r.id.index) + ":" + std::to_string(r.id.value) + "#" + std::to_string(r.id.order));
    steps.push_back(dat_cursorNext(c));
  } while (steps.back() != 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"scr:1#2", "scr:2#0", "shap:3#1"}));
  EXPECT_EQ(steps, (std::vector<int>{1, 2, 0}));

  dat_cursorFirst(c);
  EXPECT_EQ(dat_cursorNextIndex(c), 2);
  EXPECT_EQ(nameOf(c.sectionName), "shap");
  EXPECT_EQ(dat_cursorNextIndex(c), 0);

  ResourceId wanted = makeResourceId(3, "shap", 0);
  ASSERT_EQ(dat_cursorMoveId(c, wanted), 1);
  ResourceInfo r;
  dat_readRes(r, c, image);
  EXPECT_EQ(r.id.order, 1);
  EXPECT_EQ(dat_cursorMoveId(c, makeResourceId(0, "a", 0)), 0);

  ASSERT_EQ(dat_cursorMove(c, 2), 1);
  dat_readRes(r, c, image);
  EXPECT_EQ(r.id.value, 3);
  EXPECT_EQ(dat_cursorMove(c, 3), 0);
  EXPECT_EQ(dat_cursorMove(c, -1), 0);
}

TEST(DatCursor, FirstVersionHasNoSections) {
  Bytes index = {2, 0, 9, 0, 6, 0, 0, 0, 0, 0, 4, 0, 6, 0, 0, 0, 0, 0};
  uint16_t count = 0;
  IndexCursor c = dat_createCursor(index, count);
  ASSERT_EQ(c.version, 1);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(nameOf(c.sectionName), "pop1");
  EXPECT_EQ(dat_cursorNextIndex(c), 0);
  EXPECT_EQ(dat_cursorNext(c), 1);
  EXPECT_EQ(dat_cursorNext(c), 0);
  EXPECT_EQ(dat_cursorMoveId(c, makeResourceId(4, "pop1", 5)), 1);
  EXPECT_EQ(dat_cursorMoveId(c, makeResourceId(4, "scr", 0)), 0);
  EXPECT_EQ(dat_cursorMoveId(c, makeResourceId(5, "pop1", 0)), 0);
}

TEST(DatCursor, FindingSearchesEverySectionOfTheName) {
  // Sections scr, shap, scr: an archive not sorted by the writer.
  Bytes index = handIndex({{{'R', 'C', 'S', 0}, {{1, 0}}}, {{'P', 'A', 'H', 'S'}, {{2, 0}}}, {{'R', 'C', 'S', 0}, {{5, 0}, {1, 0}}}});
  uint16_t count = 0;
  IndexCursor c = dat_createCursor(index, count);
  ASSERT_EQ(c.version, 2);
  Bytes image(8, 0xFF);
  ResourceInfo r;
  ASSERT_EQ(dat_cursorMoveId(c, makeResourceId(5, "scr", 0)), 1);
  ASSERT_EQ(dat_readRes(r, c, image), 1);
  EXPECT_EQ(c.sectionNumber, 2);
  EXPECT_EQ(dat_cursorValue(c), 5);
  ASSERT_EQ(dat_cursorMoveId(c, makeResourceId(1, "scr", 0)), 1);
  EXPECT_EQ(c.sectionNumber, 0);  // the first in index order
  EXPECT_EQ(dat_cursorMoveId(c, makeResourceId(5, "shap", 0)), 0);
}

// Moving by position and finding by identity land exactly where a walk from
// the first entry gets: sections empty at the start, middle and end, a name
// given twice, a value given twice in a section, a stored name with a 0
// inside, and value 65535 (which no identity of value -1 finds).
TEST(DatCursor, MovesAndFindsLandWhereTheWalkDoes) {
  Bytes pop1 = {4, 0};
  for (uint16_t value : {7, 65535, 7, 2}) {
    appendU16(pop1, value);
    appendU32(pop1, 0);
    appendU16(pop1, 0);
  }
  const Bytes indexes[] = {
      handIndex({{{'A', 0, 0, 0}, {}},
                 {{'R', 'C', 'S', 0}, {{9, 0}, {4, 0}, {9, 0}}},
                 {{'P', 'A', 'H', 'S'}, {}},
                 {{0, 'B', 0, 'A'}, {{65535, 0}}},
                 {{'R', 'C', 'S', 0}, {{4, 0}, {1, 0}}},
                 {{'L', 'P', 'H', 'S'}, {{3, 0}}},
                 {{'Z', 0, 0, 0}, {}}}),
      pop1,
  };
  struct Place {
    int section, entry, record, slot;
    bool operator==(const Place&) const = default;
  };
  auto placeOf = [](const IndexCursor& c) { return Place{c.sectionNumber, c.entryNumber, c.entryRecord, c.orderSlot}; };
  for (const Bytes& index : indexes) {
    uint16_t count = 0;
    IndexCursor c = dat_createCursor(index, count);
    ASSERT_NE(c.version, 0);
    std::vector<Place> walk;
    std::vector<ResourceId> ids;
    do {
      walk.push_back(placeOf(c));
      ids.push_back(makeResourceId(dat_cursorValue(c), c.sectionName.data(), 0));
    } while (dat_cursorNext(c) != 0);
    ASSERT_EQ(walk.size(), count);
    for (int position = static_cast<int>(count) - 1; position >= 0; --position) {
      ASSERT_EQ(dat_cursorMove(c, position), 1) << position;
      EXPECT_TRUE(placeOf(c) == walk[static_cast<size_t>(position)]) << position;
    }
    EXPECT_EQ(dat_cursorMove(c, count), 0);
    for (size_t i = 0; i < ids.size(); ++i) {
      size_t first = 0;
      while (resourceListCompareId(ids[first], ids[i]) != 0) ++first;
      ASSERT_EQ(dat_cursorMoveId(c, ids[i]), 1) << i;
      EXPECT_TRUE(placeOf(c) == walk[first]) << i;
    }
    const std::string name = c.version == 1 ? "pop1" : "a";
    EXPECT_EQ(dat_cursorMoveId(c, makeResourceId(-1, name, 0)), 0);
    EXPECT_EQ(dat_cursorMoveId(c, makeResourceId(65535, name, 0)), 1);
    EXPECT_EQ(dat_cursorMoveId(c, makeResourceId(5, "scr", 0)), 0);
    EXPECT_EQ(dat_cursorMoveId(c, makeResourceId(9, "shap", 0)), 0);
  }
}

class DatReaderTest : public ::testing::Test {
 protected:
  void TearDown() override { reader_.mReadCloseDatFile(); }

  int open(const Bytes& bytes) {
    path_ = dir_.file("A.DAT");
    testing::writeFile(path_, bytes);
    return reader_.mReadBeginDatFile(count_, path_);
  }

  testing::TempDir dir_;
  std::string path_;
  uint16_t count_ = 0;
  DatReader reader_;
};

// The 67-byte second-version archive of the format description.
const Bytes kWorkedExample = {
    0x10, 0x00, 0x00, 0x00, 0x33, 0x00, 0x94, 0x78, 0x79, 0x7A, 0x9E, 0x61, 0xD9, 0x61, 0x62, 0x63, 0x02,
    0x00, 0x52, 0x43, 0x53, 0x00, 0x0E, 0x00, 0x50, 0x41, 0x48, 0x53, 0x26, 0x00, 0x02, 0x00, 0x01, 0x00,
    0x0A, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x03, 0x00,
    0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0x00, 0x06, 0x00, 0x00, 0x00, 0x03, 0x00, 0x12, 0x34, 0x56};

TEST_F(DatReaderTest, WorkedExampleReadsBack) {
  ASSERT_EQ(kWorkedExample.size(), 67u);
  // The builder lays out the same bytes.
  EXPECT_EQ(testing::buildPop2Archive({{3, "shap", {0x78, 0x79, 0x7A}, 0x123456},
                                       {1, "scr", {0x61}, 0},
                                       {2, "scr", {0x61, 0x62, 0x63}, 0}}),
            kWorkedExample);

  ASSERT_EQ(open(kWorkedExample), 0);
  EXPECT_EQ(count_, 3);
  EXPECT_EQ(reader_.mReadGetVersion(), 2);
  struct Want {
    int value;
    const char* index;
    int order;
    long flags;
    unsigned long offset;
    Bytes data;
  };
  const Want want[] = {{1, "scr", 1, 0, 10, {0x61}},
                       {2, "scr", 2, 0, 12, {0x61, 0x62, 0x63}},
                       {3, "shap", 0, 0x123456, 6, {0x78, 0x79, 0x7A}}};
  for (int p = 0; p < 3; ++p) {
    ResourceInfo r;
    ASSERT_EQ(reader_.mReadFileInDatFile(r, p), 0) << p;
    EXPECT_EQ(r.id.value, want[p].value);
    EXPECT_EQ(nameOf(r.id.index), want[p].index);
    EXPECT_EQ(r.id.order, want[p].order);
    EXPECT_EQ(r.flags, want[p].flags);
    EXPECT_EQ(r.offset, want[p].offset);
    EXPECT_EQ(r.size, static_cast<long>(want[p].data.size()));
    EXPECT_EQ(Bytes(r.data.begin(), r.data.end()), want[p].data);
  }
}

TEST_F(DatReaderTest, FirstVersionEntries) {
  ASSERT_EQ(open(testing::buildPop1Archive({{20, "", {1, 2}}, {10, "", {}}, {30, "", {7}}})), 0);
  EXPECT_EQ(reader_.mReadGetVersion(), 1);
  ASSERT_EQ(count_, 3);
  const int values[] = {20, 10, 30};  // index order, as stored
  for (int p = 0; p < 3; ++p) {
    ResourceInfo r;
    r.id.order = 99;
    ASSERT_EQ(reader_.mReadFileInDatFile(r, p), 0);
    EXPECT_EQ(r.id.value, values[p]);
    EXPECT_EQ(nameOf(r.id.index), "pop1");
    EXPECT_EQ(r.id.order, 0);
    EXPECT_EQ(r.flags, kPop1Flags);
  }
  ResourceInfo empty;
  empty.id = makeResourceId(10, "pop1", 0);
  ASSERT_EQ(reader_.mReadFileInDatFileId(empty), 0);  // a size-0 resource with checksum 0xFF
  EXPECT_EQ(empty.size, 0);
  EXPECT_EQ(empty.offset, 9u);
}

TEST_F(DatReaderTest, OrderIsTheRankByOffset) {
  // Stored in reverse index order: the last index entry has order 0. Two
  // entries forced onto the same offset get consecutive orders in index order.
  Bytes bytes = testing::buildPop2Archive({{4, "scr", {4}}, {3, "scr", {3}}, {2, "scr", {2}}, {1, "scr", {1}}});
  ASSERT_EQ(open(bytes), 0);
  std::vector<int> orders;
  for (int p = 0; p < 4; ++p) {
    ResourceInfo r;
    ASSERT_EQ(reader_.mReadFileInDatFile(r, p), 0);
    orders.push_back(r.id.order);
  }
  EXPECT_EQ(orders, (std::vector<int>{3, 2, 1, 0}));
  reader_.mReadCloseDatFile();

  ArchiveEntry a{1, "scr", {5}};
  ArchiveEntry b{2, "scr", {5}};
  ArchiveEntry c{3, "scr", {9}};
  b.offset = 6;  // the same record as a
  ASSERT_EQ(open(testing::buildPop2Archive({c, a, b})), 0);
  orders.clear();
  for (int p = 0; p < 3; ++p) {
    ResourceInfo r;
    ASSERT_EQ(reader_.mReadFileInDatFile(r, p), 0);
    orders.push_back(r.id.order);
  }
  // In index order a (offset 8), b (6), c (6): b and c share an offset and
  // take consecutive orders in index order, a comes after them.
  EXPECT_EQ(orders, (std::vector<int>{2, 0, 1}));
}

TEST_F(DatReaderTest, FindingByIdentity) {
  // Sections scr (1, 2, 2 again), shap (1); written so that orders differ
  // from index positions.
  ArchiveEntry dupFirst{2, "scr", {0x10}};
  ArchiveEntry dupSecond{2, "scr", {0x20}};
  ASSERT_EQ(open(testing::buildPop2Archive({{1, "shap", {0x30}}, dupFirst, {1, "scr", {0x40}}, dupSecond})), 0);

  // Read a later section first, then find in the first section.
  ResourceInfo later;
  ASSERT_EQ(reader_.mReadFileInDatFile(later, 3), 0);
  EXPECT_EQ(nameOf(later.id.index), "shap");

  ResourceInfo r;
  r.id = makeResourceId(1, "scr", 12345);  // the order is not compared
  ASSERT_EQ(reader_.mReadFileInDatFileId(r), 0);
  EXPECT_EQ(r.id.order, 2);
  EXPECT_EQ(r.data[0], 0x40);

  r.id = makeResourceId(2, "scr", 0);
  ASSERT_EQ(reader_.mReadFileInDatFileId(r), 0);
  EXPECT_EQ(r.data[0], 0x10);  // the first in index order
  EXPECT_EQ(r.id.order, 1);

  r.id = makeResourceId(1, "shap", 0);
  ASSERT_EQ(reader_.mReadFileInDatFileId(r), 0);
  EXPECT_EQ(r.id.order, 0);

  struct Missing {
    int value;
    IndexName index;
  };
  IndexName upper{'S', 'C', 'R', 0, 0};
  IndexName pop1{'p', 'o', 'p', '1', 0};
  IndexName scr{'s', 'c', 'r', 0, 0};
  for (Missing m : {Missing{1, upper}, Missing{1, pop1}, Missing{3, scr}}) {
    ResourceInfo q;
    q.id.value = m.value;
    q.id.index = m.index;
    EXPECT_EQ(reader_.mReadFileInDatFileId(q), kResultNoEntry);
  }
}

TEST_F(DatReaderTest, PositionsOutOfRangeLeaveTheArchiveUsable) {
  ASSERT_EQ(open(testing::buildPop2Archive({{1, "scr", {1}}, {2, "shap", {2}}})), 0);
  for (int p : {2, 3, 1000, -1}) {
    ResourceInfo r;
    EXPECT_EQ(reader_.mReadFileInDatFile(r, p), kResultNoEntry) << p;
  }
  ResourceInfo r;
  EXPECT_EQ(reader_.mReadFileInDatFile(r, 1), 0);
  EXPECT_EQ(r.id.value, 2);
}

TEST_F(DatReaderTest, ChecksumMismatchFillsTheRecord) {
  ArchiveEntry bad{5, "pop1", {1, 2, 3}};
  bad.checksum = 0x00;
  ASSERT_EQ(open(testing::buildPop1Archive({bad})), 0);
  for (int again = 0; again < 2; ++again) {
    ResourceInfo r;
    EXPECT_EQ(reader_.mReadFileInDatFile(r, 0), kResultChecksum);
    EXPECT_EQ(r.id.value, 5);
    EXPECT_EQ(Bytes(r.data.begin(), r.data.end()), (Bytes{1, 2, 3}));
  }
}

TEST_F(DatReaderTest, RecordOutsideTheFileIsNoEntry) {
  // The index follows the records, so the archive ends with it; an entry must
  // lie within the file (checksum byte through its last data byte).
  struct Case {
    const char* what;
    std::optional<uint32_t> offset;
    std::optional<uint16_t> size;
    int result;
  };
  const Case cases[] = {
      {"sound", std::nullopt, std::nullopt, 0},
      {"offset past the end", 5000, std::nullopt, kResultNoEntry},
      {"offset near 4 GiB", 0xFFFFFFFFu, std::nullopt, kResultNoEntry},
      {"size past the end", std::nullopt, 60000, kResultNoEntry},
      {"last byte is the file's last byte", 0, 0, 0},  // patched below
  };
  for (const Case& c : cases) {
    ArchiveEntry e{1, "pop1", {0xAA, 0xBB}};
    e.offset = c.offset;
    e.size = c.size;
    Bytes bytes = testing::buildPop1Archive({e});
    if (std::string(c.what) == "last byte is the file's last byte") {
      // Point the entry at the last byte of the file with size 0.
      const uint32_t indexOffset = readU32(bytes.data());
      writeU32(bytes.data() + indexOffset + 4, static_cast<uint32_t>(bytes.size() - 1));
      writeU16(bytes.data() + indexOffset + 8, 0);
    }
    ASSERT_EQ(open(bytes), 0) << c.what;
    ResourceInfo r;
    const int got = reader_.mReadFileInDatFile(r, 0);
    if (c.result == 0) {
      EXPECT_GE(got, kResultChecksum) << c.what;  // read: sound or not
      EXPECT_NE(got, kResultNoEntry) << c.what;
    } else {
      EXPECT_EQ(got, c.result) << c.what;
      EXPECT_EQ(r.data.size(), 0u) << c.what;
    }
    r.id = makeResourceId(1, "pop1", 0);
    EXPECT_EQ(reader_.mReadFileInDatFileId(r), got) << c.what;
    reader_.mReadCloseDatFile();
  }
}

TEST_F(DatReaderTest, FindingPassesOverAnEntryOutsideTheFile) {
  ArchiveEntry broken{4, "pop1", {1}};
  broken.offset = 99999;
  ASSERT_EQ(open(testing::buildPop1Archive({broken, {4, "pop1", {0x77}}})), 0);
  ResourceInfo r;
  EXPECT_EQ(reader_.mReadFileInDatFile(r, 0), kResultNoEntry);
  r.id = makeResourceId(4, "pop1", 0);
  ASSERT_EQ(reader_.mReadFileInDatFileId(r), 0);
  EXPECT_EQ(r.data[0], 0x77);

  reader_.mReadCloseDatFile();
  ArchiveEntry onlyBroken{4, "scr", {1}};
  onlyBroken.size = 5000;
  ASSERT_EQ(open(testing::buildPop2Archive({onlyBroken, {5, "scr", {2}}})), 0);
  r.id = makeResourceId(4, "scr", 0);
  EXPECT_EQ(reader_.mReadFileInDatFileId(r), kResultNoEntry);
}

TEST_F(DatReaderTest, AnArchiveCutShortWhileOpenGivesNoEntry) {
  // Read in place, which the program does once the handler is there, the
  // archive's pages past the cut read as zeros. Entries large enough to lie
  // on pages of their own.
  installBusErrorHandler();
  if (!busErrorHandlerInstalled()) GTEST_SKIP() << "archives are read into memory, not mapped, here";
  ASSERT_EQ(open(testing::buildPop1Archive({{1, "", Bytes(9000, 0x41)}, {2, "", Bytes(9000, 0x42)}})), 0);
  ResourceInfo first;
  ASSERT_EQ(reader_.mReadFileInDatFile(first, 0), kResultSuccess);
  std::filesystem::resize_file(testing::fsPath(path_), 4096);
  ResourceInfo second;
  EXPECT_EQ(reader_.mReadFileInDatFile(second, 1), kResultNoEntry);
  EXPECT_TRUE(reader_.mReadDatChanged());
}

TEST_F(DatReaderTest, TwoArchivesOpenAtOnceKeepTheirOwnEntries) {
  DatReader other;
  const std::string otherPath = dir_.file("B.DAT");
  testing::writeFile(otherPath, testing::buildPop2Archive({{7, "scr", {7, 7}}, {8, "shap", {8}}}));
  ASSERT_EQ(open(testing::buildPop1Archive({{1, "", {1}}, {2, "", {2, 2, 2}}})), 0);
  uint16_t otherCount = 0;
  ASSERT_EQ(other.mReadBeginDatFile(otherCount, otherPath), 0);
  EXPECT_EQ(reader_.mReadGetVersion(), 1);
  EXPECT_EQ(other.mReadGetVersion(), 2);
  ResourceInfo a, b;
  ASSERT_EQ(reader_.mReadFileInDatFile(a, 1), 0);
  ASSERT_EQ(other.mReadFileInDatFile(b, 1), 0);
  EXPECT_EQ(a.id.value, 2);
  EXPECT_EQ(Bytes(a.data.begin(), a.data.end()), (Bytes{2, 2, 2}));
  EXPECT_EQ(b.id.value, 8);
  // Each hands out the stored record of its own entries only.
  EXPECT_EQ(Bytes(reader_.storedRecord(a).begin(), reader_.storedRecord(a).end()),
            (Bytes{static_cast<uint8_t>(~6), 2, 2, 2}));
  EXPECT_TRUE(other.storedRecord(a).empty());
  other.mReadCloseDatFile();
  ResourceInfo again;
  EXPECT_EQ(reader_.mReadFileInDatFile(again, 0), 0);
  EXPECT_EQ(again.id.value, 1);
}

TEST_F(DatReaderTest, OpenFailures) {
  Bytes pastEnd = testing::buildPop1Archive({{1, "", {1}}});
  writeU16(pastEnd.data() + 4, static_cast<uint16_t>(readU16(pastEnd.data() + 4) + 1));
  Bytes hugeOffset = pastEnd;
  writeU32(hugeOffset.data(), 0xFFFFFFF0u);
  Bytes neither = testing::buildPop1Archive({{1, "", {1}}, {2, "", {2}}});
  neither[readU32(neither.data())] = 7;  // count 7 fits neither shape
  struct Case {
    const char* what;
    std::optional<Bytes> bytes;  // none: no file at all
    bool directory;
    int result;
  };
  const Case cases[] = {
      {"missing", std::nullopt, false, kResultDatNotFound},
      {"directory", std::nullopt, true, kResultDatIsDirectory},
      {"empty", Bytes{}, false, kResultInvalidDat},
      {"six bytes", Bytes{6, 0, 0, 0, 0, 0}, false, kResultInvalidDat},
      {"index past the end", pastEnd, false, kResultInvalidDat},
      {"index offset near 4 GiB", hugeOffset, false, kResultInvalidDat},
      {"index of neither shape", neither, false, kResultInvalidDat},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    std::string path = dir.file("X.DAT");
    if (c.bytes) testing::writeFile(path, *c.bytes);
    if (c.directory) path = dir.path();
    uint16_t count = 99;
    EXPECT_EQ(reader_.mReadBeginDatFile(count, path), c.result) << c.what;
    EXPECT_EQ(reader_.mReadGetVersion(), 0) << c.what;  // closed
    ResourceInfo r;
    EXPECT_EQ(reader_.mReadFileInDatFile(r, 0), kResultNoEntry) << c.what;
  }
  // A failed open also closes what was open before.
  ASSERT_EQ(open(testing::buildPop1Archive({{1, "", {1}}})), 0);
  EXPECT_EQ(reader_.mReadBeginDatFile(count_, dir_.file("none.dat")), kResultDatNotFound);
  EXPECT_EQ(reader_.mReadGetVersion(), 0);
}

}  // namespace
}  // namespace kr
