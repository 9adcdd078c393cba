// PLV level files: the encoded bytes and text pairs, the time stamps, and the
// decoder that finds the level block.
#include "formats/plv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/coding.h"
#include "common/result.h"

namespace kr {
namespace {

// Checks PLV files byte by byte at fixed offsets, then the decoder on good, cut and altered copies
// of such files. Levels come from levelBytes, go through the fixture's write, which pins the time
// stamp so that the output is repeatable, and are compared with the header fields, the split text
// pairs or the block that decodePlv returns. The date tests call plvDate directly, up to both ends
// of its calendar.
constexpr std::time_t kMay1st2006At134500 = 1146491100;  // 2006-05-01 13:45:00 UTC

// The i / 256 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 and byte 256 is
// 1. A level shifted by 256 bytes would therefore not compare equal.
std::vector<uint8_t> levelBytes(size_t n) {
  std::vector<uint8_t> level(n);
  for (size_t i = 0; i < n; ++i) level[i] = static_cast<uint8_t>(i * 7 + i / 256);
  return level;
}

// Worked out here rather than with getChecksum, so that the encoder is not checked against itself.
// Bytes 1 and 2 add up to 3 and give 0xFC; no bytes give 0xFF.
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
      // Two NULs in a row yield an empty string, which is how an empty title or description shows
      // up.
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
  // Takes the record by value, so the caller's copy keeps its own time, but `data` still points at
  // the caller's level bytes, which must stay alive.
  std::vector<uint8_t> write(PlvLevel level) {
    level.written = kMay1st2006At134500;
    std::vector<uint8_t> file;
    // The ASSERT macros need a void function; with EXPECT a failure is recorded and the file is
    // still returned.
    EXPECT_EQ(encodePlv(level, file), kResultSuccess);
    return file;
  }
};

TEST_F(PlvTest, FirstVersionLevelWithDefaults) {
  const std::vector<uint8_t> level = levelBytes(2305);
  PlvLevel plv;
  plv.data = level;
  plv.gameVersion = 1;
  plv.levelNumber = 3;
  plv.fileName = "out/level3.plv";
  const std::vector<uint8_t> file = write(plv);

  // Stops the test before the offsets below could run past the end of a short file.
  ASSERT_GE(file.size(), 19u + 2305 + 4);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 7), "POP_LVL");
  // Game version 1, format version 1, level 3, then two little-endian sizes: 9 pairs and 2305 =
  // 0x0901 level bytes.
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 7, file.begin() + 18),
            (std::vector<uint8_t>{1, 1, 3, 9, 0, 0, 0, 0x01, 0x09, 0, 0}));
  EXPECT_EQ(file[18], complementOfSum(level));
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 19, file.begin() + 19 + 2305), level);
  const uint32_t u = readU32(&file[19 + 2305]);
  // An exact match, so nothing may follow the text pairs.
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
  // Pair k, counted from 0, has its key at 2k and its value at 2k + 1, so the author, pair 2, is
  // text 5.
  EXPECT_EQ(texts[5], "Ann");
  EXPECT_EQ(texts[7], "The tower");
  EXPECT_EQ(texts[9], "Second floor");
  // The text keeps the whole number that the header byte cuts to 44.
  EXPECT_EQ(texts[17], "300");
}

TEST(PlvDate, IsUtc) {
  EXPECT_EQ(plvDate(kMay1st2006At134500), "2006-05-01 13:45:00");
  EXPECT_EQ(plvDate(0), "1970-01-01 00:00:00");
  EXPECT_EQ(plvDate(951782400 - 1), "2000-02-28 23:59:59");  // the second before 2000-02-29
  EXPECT_EQ(plvDate(951782400 + 86400), "2000-03-01 00:00:00");  // past the leap day
  // Times before 1970 round down to the day before, not towards 1970.
  EXPECT_EQ(plvDate(-1), "1969-12-31 23:59:59");
  // 1969 has 365 days, so this is one second before it begins.
  EXPECT_EQ(plvDate(-86400 * 365 - 1), "1968-12-31 23:59:59");
}

TEST(PlvDate, ATimePastTheCalendarIsTheZeroDate) {
  EXPECT_EQ(plvDate(static_cast<std::time_t>(971890963199)), "32767-12-31 23:59:59");
  // One second past the last day, the fields keep their starting values, whose day 0 matches no
  // real date.
  EXPECT_EQ(plvDate(static_cast<std::time_t>(971890963200)), "1900-01-00 00:00:00");
  EXPECT_EQ(plvDate(static_cast<std::time_t>(-1096193779200)), "-32767-01-01 00:00:00");
  EXPECT_EQ(plvDate(static_cast<std::time_t>(-1096193779201)), "1900-01-00 00:00:00");
  EXPECT_EQ(plvDate(std::numeric_limits<std::time_t>::max()), "1900-01-00 00:00:00");
  EXPECT_EQ(plvDate(std::numeric_limits<std::time_t>::min()), "1900-01-00 00:00:00");
}

TEST_F(PlvTest, BytesThatAreNoPlvFileHaveNoLevel) {
  const std::vector<uint8_t> level = levelBytes(50);
  PlvLevel plv;
  plv.data = level;
  const std::vector<uint8_t> good = write(plv);
  struct Case {
    std::string what;
    std::vector<uint8_t> bytes;
    std::string reason;
  };
  const std::string noSignature = "not a PLV file (no PLV signature)";
  // The level needs 51 bytes after the 18-byte header: the checksum and 50 level bytes. Cut at 19
  // + 49 = 68, the file has 50 left, one too few, so the reason names 50 twice.
  std::vector<Case> cases = {
      {"empty", {}, noSignature},
      {"17 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 17),
       "the PLV file ends inside its header"},
      {"cut inside the level", std::vector<uint8_t>(good.begin(), good.begin() + 19 + 49),
       "the PLV file announces a level of 50 bytes and its checksum, but 50 bytes follow its header"},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 18),
       "the PLV file announces a level of 50 bytes and its checksum, but 0 bytes follow its header"},
  };
  for (size_t i = 0; i < 7; ++i) {
    std::vector<uint8_t> bad = good;
    bad[i] ^= 0x20;
    cases.push_back({"magic byte " + std::to_string(i), bad, noSignature});
  }
  std::vector<uint8_t> huge = good;
  // The largest size the field can hold. The decoder adds 19 to it in 64 bits; in 32 bits the sum
  // would wrap to 18 and pass as fitting.
  writeU32(&huge[14], 0xFFFFFFFFu);
  cases.push_back({"level size past the end", huge,
                   "the PLV file announces a level of 4294967295 bytes and its checksum, but " +
                       std::to_string(good.size() - 18) + " bytes follow its header"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string reason;
    EXPECT_FALSE(decodePlv(c.bytes, &reason));
    EXPECT_EQ(reason, c.reason);
  }
}

TEST_F(PlvTest, TheLevelBlockIsTheChecksumByteAndTheLevelAsWritten) {
  // A level of 0 bytes still has a block: the checksum byte alone.
  for (size_t n : {size_t{0}, size_t{100}, size_t{2305}}) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> level = levelBytes(n);
    PlvLevel plv;
    plv.data = level;
    std::vector<uint8_t> file = write(plv);
    // An edited level keeps the byte the file carries: it is no check here.
    if (n > 40) file[19 + 40] ^= 0x01;
    const std::optional<std::span<const uint8_t>> block = decodePlv(file);
    ASSERT_TRUE(block);
    ASSERT_EQ(block->size(), n + 1);
    EXPECT_EQ(block->front(), complementOfSum(level));
    // Changed only after the checksum comparison above, because the file's byte was computed from
    // the unedited level.
    if (n > 40) level[40] ^= 0x01;
    EXPECT_EQ(std::vector<uint8_t>(block->begin() + 1, block->end()), level);
    EXPECT_EQ(block->data(), file.data() + 18);  // borrowed from the file
  }
}

}  // namespace
}  // namespace kr
