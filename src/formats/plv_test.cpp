// PLV level files: the written bytes and text pairs, the clock, and the
// reader that stores a level in the archive being written.
#include "formats/plv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/output.h"
#include "common/result.h"
#include "dat/dat.h"
#include "support/files.h"

namespace kr {
namespace {

using kr::testing::TempDir;

constexpr long long kMay1st2006At134500 = 1146491100;  // 2006-05-01 13:45:00 UTC

std::vector<uint8_t> levelBytes(size_t n) {
  std::vector<uint8_t> level(n);
  for (size_t i = 0; i < n; ++i) level[i] = static_cast<uint8_t>(i * 7 + i / 256);
  return level;
}

uint8_t complementOfSum(const std::vector<uint8_t>& bytes) {
  unsigned sum = 0;
  for (uint8_t b : bytes) sum += b;
  return static_cast<uint8_t>(~sum);
}

// The user data split at its NULs.
std::vector<std::string> textsOf(const std::vector<uint8_t>& userData) {
  std::vector<std::string> texts;
  std::string current;
  for (uint8_t b : userData) {
    if (b == 0) {
      texts.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(b);
    }
  }
  EXPECT_TRUE(current.empty()) << "user data does not end with a NUL";
  return texts;
}

class PlvTest : public ::testing::Test {
 protected:
  void SetUp() override { setPlvClockForTesting(kMay1st2006At134500); }
  void TearDown() override { setPlvClockForTesting(std::nullopt); }

  std::vector<uint8_t> write(const PlvLevel& level) {
    const std::string path = dir.file("level.plv");
    EXPECT_EQ(writePlv(path, level, forceFlag, std::nullopt), kResultSuccess);
    return kr::testing::readFile(path);
  }

  TempDir dir;
};

TEST_F(PlvTest, FirstVersionLevelWithDefaults) {
  const std::vector<uint8_t> level = levelBytes(2305);
  PlvLevel plv;
  plv.data = level;
  plv.gameVersion = 1;
  plv.levelNumber = 3;
  plv.fileName = "out/level3.plv";
  const std::vector<uint8_t> file = write(plv);

  ASSERT_GE(file.size(), 19u + 2305 + 4);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 7), "POP_LVL");
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 7, file.begin() + 18),
            (std::vector<uint8_t>{1, 1, 3, 9, 0, 0, 0, 0x01, 0x09, 0, 0}));
  EXPECT_EQ(file[18], complementOfSum(level));
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 19, file.begin() + 19 + 2305), level);
  const uint32_t u = readU32(&file[19 + 2305]);
  ASSERT_EQ(file.size(), 19u + 2305 + 4 + u);
  const std::vector<std::string> texts =
      textsOf(std::vector<uint8_t>(file.begin() + 19 + 2305 + 4, file.end()));
  const std::vector<std::string> expected = {
      "Editor Name",           "KR",
      "Editor Version",        "v1.2",
      "Level Author",          "KR user",
      "Level Title",           "",
      "Level Description",     "",
      "Original Filename",     "out/level3.plv",
      "Time Created",          "2006-05-01 13:45:00",
      "Time Last Modified",    "2006-05-01 13:45:00",
      "Original Level Number", "3",
  };
  EXPECT_EQ(texts, expected);
}

TEST_F(PlvTest, GivenTextsAndALargeLevelNumber) {
  const std::vector<uint8_t> level = levelBytes(12025);
  PlvLevel plv;
  plv.data = level;
  plv.gameVersion = 2;
  plv.levelNumber = 300;
  plv.fileName = "l.plv";
  plv.author = "Ann";
  plv.title = "The tower";
  plv.description = "Second floor";
  const std::vector<uint8_t> file = write(plv);
  ASSERT_GT(file.size(), 19u + 12025 + 4);
  EXPECT_EQ(file[7], 2);
  EXPECT_EQ(file[9], 44);  // 300 mod 256
  EXPECT_EQ(readU32(&file[14]), 12025u);
  const std::vector<std::string> texts =
      textsOf(std::vector<uint8_t>(file.begin() + 19 + 12025 + 4, file.end()));
  ASSERT_EQ(texts.size(), 18u);
  EXPECT_EQ(texts[5], "Ann");
  EXPECT_EQ(texts[7], "The tower");
  EXPECT_EQ(texts[9], "Second floor");
  EXPECT_EQ(texts[17], "300");
}

TEST_F(PlvTest, DateIsUtcAndFollowsTheClock) {
  EXPECT_EQ(getDate(), "2006-05-01 13:45:00");
  setPlvClockForTesting(0);
  EXPECT_EQ(getDate(), "1970-01-01 00:00:00");
  setPlvClockForTesting(951782400 - 1);  // the second before 2000-02-29
  EXPECT_EQ(getDate(), "2000-02-28 23:59:59");
}

TEST_F(PlvTest, DirectoryInTheWayGivesMinus9) {
  const std::vector<uint8_t> level = levelBytes(10);
  PlvLevel plv;
  plv.data = level;
  EXPECT_EQ(writePlv(dir.path(), plv, forceFlag, std::nullopt), kResultFileWriteDenied);
}

TEST_F(PlvTest, BytesThatAreNoPlvFileAreNotStored) {
  const std::vector<uint8_t> level = levelBytes(50);
  PlvLevel plv;
  plv.data = level;
  const std::vector<uint8_t> good = write(plv);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
      {"empty", {}},
      {"17 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 17)},
      {"cut inside the level", std::vector<uint8_t>(good.begin(), good.begin() + 19 + 49)},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 18)},
  };
  for (size_t i = 0; i < 7; ++i) {
    std::vector<uint8_t> bad = good;
    bad[i] ^= 0x20;
    cases.push_back({"magic byte " + std::to_string(i), bad});
  }
  std::vector<uint8_t> huge = good;
  writeU32(&huge[14], 0xFFFFFFFFu);
  cases.push_back({"level size past the end", huge});
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    ResourceInfo res;
    res.data = bytes;
    res.size = static_cast<long>(bytes.size());
    EXPECT_EQ(readPlv(res), 0);
  }
}

// Reads back the only entry of a first-version archive.
int readBackEntry(const std::string& path, int value, std::vector<uint8_t>& data) {
  uint16_t entries = 0;
  if (mReadBeginDatFile(entries, path) < 0) return -1000;
  ResourceInfo res;
  res.id = makeResourceId(value, "pop1", 0);
  const int result = mReadFileInDatFileId(res);
  data.assign(res.data.begin(), res.data.end());
  mReadCloseDatFile();
  return result;
}

// Stores the PLV file `plv` as entry `value` of a new archive; returns
// readPlv's result and what was printed on the output stream.
int storeInArchive(const std::string& datPath, const std::vector<uint8_t>& plv, int value,
                   std::string& printed) {
  EXPECT_EQ(mWriteBeginDatFile(datPath, forceFlag), 0);
  std::FILE* capture = std::tmpfile();
  setOutputStream(capture);
  ResourceInfo res;
  res.id = makeResourceId(value, "pop1", 0);
  res.flags = kPop1Flags;
  res.data = plv;
  res.size = static_cast<long>(plv.size());
  const int result = readPlv(res);
  setOutputStream(nullptr);
  EXPECT_EQ(mWriteCloseDatFile(false, forceFlag, std::nullopt), 0);
  std::rewind(capture);
  printed.clear();
  for (int c; (c = std::fgetc(capture)) != EOF;) printed += static_cast<char>(c);
  std::fclose(capture);
  return result;
}

TEST_F(PlvTest, WrittenLevelIsStoredWithItsChecksum) {
  const std::vector<uint8_t> level = levelBytes(2305);
  PlvLevel plv;
  plv.data = level;
  plv.levelNumber = 7;
  const std::vector<uint8_t> file = write(plv);
  const std::string datPath = dir.file("LEVELS.DAT");
  std::string printed;
  EXPECT_EQ(storeInArchive(datPath, file, 2000, printed), 1);
  EXPECT_EQ(printed, "");
  std::vector<uint8_t> stored;
  EXPECT_EQ(readBackEntry(datPath, 2000, stored), 0);
  EXPECT_EQ(stored, level);
}

TEST_F(PlvTest, AlteredLevelWarnsAndKeepsTheOldChecksum) {
  const std::vector<uint8_t> level = levelBytes(100);
  PlvLevel plv;
  plv.data = level;
  std::vector<uint8_t> file = write(plv);
  file[19 + 40] ^= 0x01;
  const std::string datPath = dir.file("LEVELS.DAT");
  std::string printed;
  EXPECT_EQ(storeInArchive(datPath, file, 2001, printed), 1);
  EXPECT_EQ(printed, "Warning: PLV file may be corrupt\n");
  std::vector<uint8_t> stored;
  EXPECT_EQ(readBackEntry(datPath, 2001, stored), kResultChecksum);
  std::vector<uint8_t> altered = level;
  altered[40] ^= 0x01;
  EXPECT_EQ(stored, altered);
}

TEST_F(PlvTest, LevelTheArchiveRefusesIsNotReportedStored) {
  const std::vector<uint8_t> level = levelBytes(70000);
  PlvLevel plv;
  plv.data = level;
  const std::vector<uint8_t> file = write(plv);
  const std::string datPath = dir.file("LEVELS.DAT");
  std::string printed;
  EXPECT_EQ(storeInArchive(datPath, file, 2002, printed), kResultResourceTooLarge);
  // Nothing was stored, so the empty archive was not written.
  EXPECT_FALSE(kr::testing::fileExists(datPath));
}

}  // namespace
}  // namespace kr
