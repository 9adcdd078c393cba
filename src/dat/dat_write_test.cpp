// The archive writer: exact bytes of both index layouts, round trips through
// the reader, carried checksums, the limits of the 16-bit fields, abandoned
// archives and the read-write mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/options.h"
#include "common/result.h"
#include "dat/dat.h"
#include "support/archive_builder.h"
#include "support/files.h"

namespace kr {
namespace {

using Bytes = std::vector<uint8_t>;

// One resource to write. index is borrowed, so the string it points to has to outlive the write.
// flags and order stay 0 unless a test sets them.
struct Written {
  int value;
  const char* index;
  Bytes data;
  long flags = 0;
  int order = 0;
};

class DatWriterTest : public ::testing::Test {
 protected:
  // Throws away whatever a failed assertion left open. After a test that closed its archive this
  // changes nothing, since closing a writer with no open file just returns success.
  void TearDown() override {
    writer_.mWriteCloseDatFile(true, forceFlag, std::nullopt);
    reader_.mReadCloseDatFile();
  }

  // Goes through the writing call that computes the checksum itself. r.data only views w.data,
  // which lives as long as the call.
  int put(const Written& w) {
    ResourceInfo r;
    r.id = makeResourceId(w.value, w.index, w.order);
    r.data = w.data;
    r.size = static_cast<long>(w.data.size());
    r.flags = w.flags;
    return writer_.mWriteFileInDatFile(r);
  }

  // Writes the resources in the given order and closes the archive.
  int write(const std::vector<Written>& resources, OptionFlags flags = forceFlag) {
    // A failed open returns -999 in place of the close result, so a test comparing with a result
    // code can tell the two apart.
    if (writer_.mWriteBeginDatFile(path_, flags) != 0) return -999;
    for (const Written& w : resources) EXPECT_EQ(put(w), 0);
    return writer_.mWriteCloseDatFile(false, flags, std::nullopt);
  }

  // The order of these members matters: path_ is built from dir_ and writer_ from disk_.
  // Destruction runs the other way, so the writer goes before the disk session and the directory
  // goes last.
  testing::TempDir dir_;
  std::string path_ = dir_.file("OUT.DAT");
  DiskSession disk_;
  DatReader reader_;
  ::kr::DatWriter writer_{disk_};
};

TEST_F(DatWriterTest, ChecksumByteComesBeforeTheData) {
  ASSERT_EQ(write({{1, "pop1", {0x61, 0x62, 0x63}}}), 0);
  Bytes file = testing::readFile(path_);
  ASSERT_GE(file.size(), 10u);
  // The sum 0x61 + 0x62 + 0x63 is 0x126; its low byte 0x26 and the checksum 0xD9 add up to 0xFF.
  // The record starts at 6, right after the header.
  EXPECT_EQ(Bytes(file.begin() + 6, file.begin() + 10), (Bytes{0xD9, 0x61, 0x62, 0x63}));
}

TEST_F(DatWriterTest, FirstVersionIndexListsValuesInOrder) {
  const Bytes d5 = {5, 5}, d1 = {1}, d3 = {3, 3, 3};
  ASSERT_EQ(write({{5, "pop1", d5}, {1, "pop1", d1}, {3, "pop1", d3}}), 0);
  Bytes file = testing::readFile(path_);
  // Records in write order from offset 6: 5 at 6, 1 at 9, 3 at 11.
  Bytes index;
  appendU16(index, 3);
  // The size field leaves out the checksum byte: value 5 has size 2 but takes three bytes, so
  // value 1 starts at 9. The index runs by value although 5 was written first.
  for (auto [value, offset, size] : {std::tuple{1, 9, 1}, std::tuple{3, 11, 3}, std::tuple{5, 6, 2}}) {
    appendU16(index, static_cast<uint16_t>(value));
    appendU32(index, static_cast<uint32_t>(offset));
    appendU16(index, static_cast<uint16_t>(size));
  }
  ASSERT_EQ(index.size(), 26u);
  // The header takes 6 bytes and the records 3 + 2 + 4, which puts the index at 15. The index is a
  // 2-byte count and three 8-byte entries, 26 bytes.
  ASSERT_EQ(file.size(), 15u + 26u);
  EXPECT_EQ(readU32(file.data()), 15u);
  EXPECT_EQ(readU16(file.data() + 4), 26u);
  EXPECT_EQ(Bytes(file.begin() + 15, file.end()), index);
  EXPECT_EQ(Bytes(file.begin() + 6, file.begin() + 9), (Bytes{testing::checksumOf(d5), 5, 5}));
}

TEST_F(DatWriterTest, SecondVersionIndexIsTheWorkedExample) {
  ASSERT_EQ(write({{3, "shap", {0x78, 0x79, 0x7A}, 0x123456}, {1, "scr", {0x61}}, {2, "scr", {0x61, 0x62, 0x63}}}), 0);
  Bytes file = testing::readFile(path_);
  EXPECT_EQ(file, testing::buildPop2Archive({{3, "shap", {0x78, 0x79, 0x7A}, 0x123456},
                                             {1, "scr", {0x61}},
                                             {2, "scr", {0x61, 0x62, 0x63}}}));
  // Header and records take 6 + 4 + 2 + 4 = 16 bytes. The index takes 2 + 8 * 2 sections + 11 * 3
  // entries = 51, and 16 + 51 = 67.
  ASSERT_EQ(file.size(), 67u);
  EXPECT_EQ(readU16(file.data() + 4), 51u);
  // Flags are stored high byte first, unlike the little-endian fields. The shap entry was written
  // first but its section sorts after scr, so its flags end the file.
  EXPECT_EQ(Bytes(file.end() - 3, file.end()), (Bytes{0x12, 0x34, 0x56}));

  uint16_t count = 0;
  ASSERT_EQ(reader_.mReadBeginDatFile(count, path_), 0);
  ResourceInfo r;
  // The requests carry order 0, and the reader fills in the real one. It follows the order of
  // writing, not of the index, where the scr entries come first.
  for (auto [value, index, order] : {std::tuple{3, "shap", 0}, std::tuple{1, "scr", 1}, std::tuple{2, "scr", 2}}) {
    r.id = makeResourceId(value, index, 0);
    ASSERT_EQ(reader_.mReadFileInDatFileId(r), 0);
    EXPECT_EQ(r.id.order, order) << value;
  }
}

TEST_F(DatWriterTest, SingleLetterSectionIsASectionLikeAnyOther) {
  ASSERT_EQ(write({{7, "a", {1, 2}}, {4, "scr", {3}}}), 0);
  Bytes file = testing::readFile(path_);
  EXPECT_EQ(file, testing::buildPop2Archive({{7, "a", {1, 2}}, {4, "scr", {3}}}));
  const uint32_t indexOffset = readU32(file.data());
  // The section table starts after the 2-byte section count. "a" sorts before "scr", so its name
  // comes first, in upper case and padded with zeros to four bytes.
  EXPECT_EQ(Bytes(file.begin() + indexOffset + 2, file.begin() + indexOffset + 6), (Bytes{'A', 0, 0, 0}));
}

TEST_F(DatWriterTest, RoundTripThroughTheReader) {
  struct Version {
    std::vector<Written> resources;
    int version;
  };
  // 65535 bytes is the largest size record() accepts. The empty resources in the lists below are
  // the other end: they put just a checksum byte in the file.
  const Bytes big(65535, 0x5A);
  const Version versions[] = {
      {{{9, "pop1", {1, 2, 3}}, {2, "pop1", {}}, {700, "pop1", big}, {65535, "pop1", {0xFF}}}, 1},
      {{{9, "shap", {1, 2, 3}, 0xABCDEF},
        {2, "scr", {}, 0x000001},
        {700, "pals", big, 0},
        {1, "shap", {4}, 0xFFFFFF},
        {3, "scr", {5, 6}, 0x010000}},
       2},
  };
  for (const Version& v : versions) {
    ASSERT_EQ(write(v.resources), 0);
    uint16_t count = 0;
    ASSERT_EQ(reader_.mReadBeginDatFile(count, path_), 0);
    EXPECT_EQ(reader_.mReadGetVersion(), v.version);
    ASSERT_EQ(count, v.resources.size());
    for (size_t k = 0; k < v.resources.size(); ++k) {
      const Written& w = v.resources[k];
      ResourceInfo r;
      r.id = makeResourceId(w.value, w.index, 0);
      ASSERT_EQ(reader_.mReadFileInDatFileId(r), 0) << w.value;  // checksum sound
      // For the second version the order read back is the position in the write sequence, whatever
      // the section. First-version resources keep order 0.
      EXPECT_EQ(r.id.order, v.version == 2 ? static_cast<int>(k) : 0) << w.value;
      // First-version entries have no flags field, so the reader reports the fixed kPop1Flags for
      // them.
      EXPECT_EQ(r.flags, v.version == 2 ? w.flags : kPop1Flags) << w.value;
      EXPECT_EQ(Bytes(r.data.begin(), r.data.end()), w.data) << w.value;
    }
    reader_.mReadCloseDatFile();
  }
}

TEST_F(DatWriterTest, AgreesWithTheBuilderOnRandomArchives) {
  // Distinct identities in a random write order; the builder lays out the
  // same archive on its own. First-version entries are written in value
  // order, since that is the order of the flat index.
  std::mt19937 random(1234);
  // Names of one to four letters, with some that differ late, such as shap and shpl, so that both
  // the padding and the section order are exercised.
  const char* names[] = {"a", "scr", "shap", "shpl", "pals", "snd", "zz"};
  for (int round = 0; round < 40; ++round) {
    const bool pop1 = round % 2 == 0;
    std::vector<testing::ArchiveEntry> entries;
    std::set<std::pair<std::string, int>> used;
    const int n = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < n; ++i) {
      const std::string index = pop1 ? "pop1" : names[random() % 7];
      const int value = static_cast<int>(random() % (pop1 ? 40 : 6));
      // Duplicates are skipped, so n is an upper limit. The first draw always gets in, which
      // matters because closing an archive without entries would leave no file to compare.
      if (!used.insert({index, value}).second) continue;
      Bytes data(random() % 20);
      for (uint8_t& b : data) b = static_cast<uint8_t>(random());
      // The mask keeps the flags to the three bytes a second-version entry stores.
      const long flags = pop1 ? 0 : static_cast<long>(random() & 0xFFFFFF);
      entries.push_back({value, index, data, flags});
    }
    if (pop1) {
      std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.value < b.value; });
    }
    std::vector<Written> toWrite;
    // The name pointers lead into entries, so this has to come after the sort, which moves the
    // strings, and entries must stay unchanged until the write is done.
    for (const auto& e : entries) toWrite.push_back({e.value, e.index.c_str(), e.data, e.flags});
    ASSERT_EQ(write(toWrite), 0) << round;
    const Bytes expected = pop1 ? testing::buildPop1Archive(entries) : testing::buildPop2Archive(entries);
    EXPECT_EQ(testing::readFile(path_), expected) << round;
  }
}

TEST_F(DatWriterTest, IgnoreChecksumCarriesTheStoredByte) {
  ASSERT_EQ(writer_.mWriteBeginDatFile(path_, forceFlag), 0);
  const Bytes wrong = {0x00, 0x61, 0x62, 0x63};  // right would be 0xD9
  const Bytes right = {0xD9, 0x61, 0x62, 0x63};
  // The first stored byte is carried over as the checksum and the rest is the data, so four stored
  // bytes are recorded as size 3.
  for (auto [value, stored] : {std::pair{1, &wrong}, std::pair{2, &right}}) {
    ResourceInfo r;
    r.id = makeResourceId(value, "pop1", 0);
    r.data = *stored;
    r.size = static_cast<long>(stored->size());
    ASSERT_EQ(writer_.mWriteFileInDatFileIgnoreChecksum(r), 0);
  }
  ResourceInfo none;
  none.id = makeResourceId(3, "pop1", 0);
  // The refusal leaves the open archive usable: the close below succeeds and the count stays 2.
  EXPECT_NE(writer_.mWriteFileInDatFileIgnoreChecksum(none), 0);  // not even a checksum byte
  ASSERT_EQ(writer_.mWriteCloseDatFile(false, forceFlag, std::nullopt), 0);

  uint16_t count = 0;
  ASSERT_EQ(reader_.mReadBeginDatFile(count, path_), 0);
  ASSERT_EQ(count, 2);
  ResourceInfo r;
  // A checksum mismatch is reported, but the resource is still filled in, as the next two checks
  // need.
  EXPECT_EQ(reader_.mReadFileInDatFile(r, 0), kResultChecksum);
  EXPECT_EQ(r.size, 3);
  EXPECT_EQ(Bytes(r.data.begin(), r.data.end()), (Bytes{0x61, 0x62, 0x63}));
  EXPECT_EQ(reader_.mReadFileInDatFile(r, 1), 0);
}

TEST_F(DatWriterTest, ResourceOver65535BytesIsRefused) {
  ASSERT_EQ(writer_.mWriteBeginDatFile(path_, forceFlag), 0);
  const Bytes tooBig(65536, 1);
  ResourceInfo r;
  r.id = makeResourceId(1, "pop1", 0);
  r.data = tooBig;
  r.size = 65536;
  EXPECT_EQ(writer_.mWriteFileInDatFile(r), kResultResourceTooLarge);
  // One checksum byte and 65536 data bytes: the limit applies to the data alone, so 65536 stored
  // bytes would still pass and 65537 do not.
  const Bytes stored(65537, 1);
  r.data = stored;
  r.size = 65537;
  EXPECT_EQ(writer_.mWriteFileInDatFileIgnoreChecksum(r), kResultResourceTooLarge);
  // A size beyond the bytes held is refused rather than read past.
  r.data = Bytes(2, 0);
  r.size = 3;
  EXPECT_NE(writer_.mWriteFileInDatFile(r), 0);
  // This record lands at offset 6, as in a fresh archive, because record() checks the limits
  // before it writes a byte.
  EXPECT_EQ(put({2, "pop1", {7}}), 0);
  ASSERT_EQ(writer_.mWriteCloseDatFile(false, forceFlag, std::nullopt), 0);
  // Nothing of the refused resources reached the file.
  EXPECT_EQ(testing::readFile(path_), testing::buildPop1Archive({{2, "pop1", {7}}}));
}

TEST_F(DatWriterTest, IndexThatWouldNotFitAbandonsTheNewFile) {
  struct Case {
    const char* what;
    std::vector<Written> resources;
    int result;
  };
  // Values run from 0 to n - 1 and the data is empty, so the index reaches its limit while the
  // records take one byte each.
  auto many = [](int n, const char* index) {
    std::vector<Written> out;
    for (int i = 0; i < n; ++i) out.push_back({i, index, {}});
    return out;
  };
  const Case cases[] = {
      {"first version, 8191 entries: 65530 bytes", many(8191, "pop1"), 0},
      {"first version, 8192 entries: 65538 bytes", many(8192, "pop1"), kResultIndexTooLarge},
      {"second version, 5957 entries in one section: 65537 bytes", many(5957, "scr"), kResultIndexTooLarge},
      {"second version, 5956 entries in one section: 65526 bytes", many(5956, "scr"), 0},
  };
  // Put back before each case, so that a refused index can be checked against a known old file. An
  // index may take at most 65535 bytes.
  const Bytes old = testing::buildPop1Archive({{1, "pop1", {1}}});
  for (const Case& c : cases) {
    testing::writeFile(path_, old);
    EXPECT_EQ(write(c.resources), c.result) << c.what;
    Bytes now = testing::readFile(path_);
    if (c.result == 0) {
      uint16_t count = 0;
      ASSERT_EQ(reader_.mReadBeginDatFile(count, path_), 0) << c.what;
      EXPECT_EQ(count, c.resources.size()) << c.what;
      reader_.mReadCloseDatFile();
    } else {
      EXPECT_EQ(now, old) << c.what;
    }
  }
  EXPECT_EQ(testing::listDir(dir_.path()), (std::vector<std::string>{"OUT.DAT"}));  // no leftovers
}

TEST_F(DatWriterTest, NoWritesLeavesTheDiskAsItWas) {
  ASSERT_EQ(writer_.mWriteBeginDatFile(path_, forceFlag), 0);
  // Without entries a normal close takes the same path as a discard and still reports success.
  EXPECT_EQ(writer_.mWriteCloseDatFile(false, forceFlag, std::nullopt), 0);
  EXPECT_FALSE(testing::fileExists(path_));

  const Bytes old = testing::buildPop1Archive({{1, "pop1", {1}}});
  testing::writeFile(path_, old);
  ASSERT_EQ(writer_.mWriteBeginDatFile(path_, forceFlag), 0);
  EXPECT_EQ(writer_.mWriteCloseDatFile(false, forceFlag, std::nullopt), 0);
  EXPECT_EQ(testing::readFile(path_), old);

  // The discard flag throws written resources away too.
  ASSERT_EQ(writer_.mWriteBeginDatFile(path_, forceFlag), 0);
  // Here an entry exists, so it is the discard argument alone that makes the close abandon the
  // file.
  EXPECT_EQ(put({2, "pop1", {2}}), 0);
  EXPECT_EQ(writer_.mWriteCloseDatFile(true, forceFlag, std::nullopt), 0);
  EXPECT_EQ(testing::readFile(path_), old);
  EXPECT_EQ(testing::listDir(dir_.path()), (std::vector<std::string>{"OUT.DAT"}));
}

TEST_F(DatWriterTest, BackupOnlyWhenTheCallerAsksForIt) {
  const Bytes old = testing::buildPop1Archive({{1, "pop1", {1}}});
  testing::writeFile(path_, old);
  ASSERT_EQ(write({{2, "pop1", {2}}}), 0);
  EXPECT_FALSE(testing::fileExists(path_ + ".bak"));

  const Bytes second = testing::readFile(path_);
  ASSERT_EQ(writer_.mWriteBeginDatFile(path_, forceFlag), 0);
  EXPECT_EQ(put({3, "pop1", {3}}), 0);
  // Both halves of the test open with the same flags; what differs is the close. The extension is
  // added after the full name, giving OUT.DAT.old.
  ASSERT_EQ(writer_.mWriteCloseDatFile(false, forceFlag | backupFlag, std::string("old")), 0);
  EXPECT_EQ(testing::readFile(path_ + ".old"), second);
  EXPECT_EQ(testing::readFile(path_), testing::buildPop1Archive({{3, "pop1", {3}}}));
}

TEST_F(DatWriterTest, OpenFailures) {
  EXPECT_EQ(writer_.mWriteBeginDatFile(dir_.path(), forceFlag), kResultDatWriteDenied);
  ResourceInfo r;
  r.id = makeResourceId(1, "pop1", 0);
  // The resource is refused in record(), which looks for an open file before it uses one.
  EXPECT_NE(writer_.mWriteFileInDatFile(r), 0);  // nothing open
  uint16_t count = 0;
  // The reader opens first, so its own result comes back and the writer is not started.
  EXPECT_EQ(mRWBeginDatFile(reader_, writer_, dir_.file("missing.dat"), count, forceFlag),
            kResultDatNotFound);
  // Three bytes are fewer than the 6-byte header. After the failed open the reader reports version
  // 0.
  testing::writeFile(path_, Bytes{1, 2, 3});
  EXPECT_EQ(mRWBeginDatFile(reader_, writer_, path_, count, forceFlag), kResultInvalidDat);
  EXPECT_EQ(reader_.mReadGetVersion(), 0);
}

TEST_F(DatWriterTest, ReadWriteModeReplacesSomeEntriesAndKeepsTheRest) {
  testing::ArchiveEntry wrong{2, "scr", {0x22, 0x22}};
  // This byte does not match the data, so a copy that computed the checksum anew would show up in
  // the final comparison.
  wrong.checksum = 0x01;
  const Bytes old = testing::buildPop2Archive({{1, "scr", {0x11}, 0x000102}, wrong, {3, "shap", {0x33}, 0x030405}});
  testing::writeFile(path_, old);

  uint16_t count = 0;
  ASSERT_EQ(mRWBeginDatFile(reader_, writer_, path_, count, forceFlag), 0);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(reader_.mReadGetVersion(), 2);
  for (int p = 0; p < count; ++p) {
    ResourceInfo r;
    const int read = reader_.mReadFileInDatFile(r, p);
    // The mismatching entry must be let through: its id and flags are filled in all the same and
    // are needed for the copy.
    ASSERT_TRUE(read == 0 || read == kResultChecksum);
    if (r.id.value == 3) {
      const Bytes replacement = {0x44, 0x45};
      // Only data and size change. The id and the flags 0x030405 come from the entry just read and
      // go into the new index.
      r.data = replacement;
      r.size = 2;
      ASSERT_EQ(writer_.mWriteFileInDatFile(r), 0);
    } else {
      // Copy the stored record unchanged, checksum byte included.
      r.data = reader_.storedRecord(r);
      ASSERT_EQ(r.data.size(), static_cast<size_t>(r.size) + 1);
      // The size has to count the checksum byte too. With {0x01, 0x22, 0x22} and size 2 left as it
      // was, the last data byte would be dropped.
      r.size += 1;
      ASSERT_EQ(writer_.mWriteFileInDatFileIgnoreChecksum(r), 0);
    }
  }
  // The old archive is read to the end and closed before the writer's close puts the new file in
  // its place.
  reader_.mReadCloseDatFile();
  ASSERT_EQ(writer_.mWriteCloseDatFile(false, forceFlag, std::nullopt), 0);

  testing::ArchiveEntry keptWrong{2, "scr", {0x22, 0x22}};
  keptWrong.checksum = 0x01;
  EXPECT_EQ(testing::readFile(path_),
            testing::buildPop2Archive({{1, "scr", {0x11}, 0x000102}, keptWrong, {3, "shap", {0x44, 0x45}, 0x030405}}));
}

}  // namespace
}  // namespace kr
