// JASC palette files: the encoded text, the decoder's tolerance and its
// refusals.
#include "formats/pal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/result.h"

namespace kr {
namespace {

std::span<const uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(PalWrite, TwoColoursGiveTheFiveCrLfLines) {
  const std::vector<uint8_t> colors = {0, 0, 0, 255, 255, 255};
  std::vector<uint8_t> file;
  ASSERT_EQ(encodePal(2, colors, file), kResultSuccess);
  const std::string text(file.begin(), file.end());
  EXPECT_EQ(text, "JASC-PAL\r\n0100\r\n2\r\n0 0 0\r\n255 255 255\r\n");
  EXPECT_EQ(text.size(), 39u);
}

TEST(PalWrite, RefusesBadArguments) {
  const std::vector<uint8_t> colors = {1, 2, 3};
  std::vector<uint8_t> file = {1};
  EXPECT_EQ(encodePal(2, colors, file), kResultFailure);
  EXPECT_TRUE(file.empty());
  EXPECT_EQ(encodePal(-1, colors, file), kResultFailure);
}

TEST(PalRoundTrip, EveryByteValueComesBack) {
  std::vector<uint8_t> colors(3 * 256);
  for (size_t i = 0; i < colors.size(); ++i) colors[i] = static_cast<uint8_t>(i * 7 + i / 3);
  std::vector<uint8_t> file;
  ASSERT_EQ(encodePal(256, colors, file), kResultSuccess);
  std::vector<uint8_t> read;
  int count = 0;
  ASSERT_EQ(decodePal(file, read, count), kResultSuccess);
  EXPECT_EQ(count, 256);
  EXPECT_EQ(read, colors);
}

TEST(PalRead, AcceptsAnyWhiteSpaceWhereTheFormatHasLineBreaks) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<uint8_t> colors;
  };
  const Case cases[] = {
      {"line feeds only", "JASC-PAL\n0100\n2\n0 0 0\n255 255 255\n", {0, 0, 0, 255, 255, 255}},
      {"carriage returns only", "JASC-PAL\r0100\r1\r1 2 3\r", {1, 2, 3}},
      {"tabs, runs and no final break", "JASC-PAL \t\n 0100\n\n  1\t 10\t\t20  \n\n30",
       {10, 20, 30}},
      {"no white space between the header lines", "JASC-PAL0100 1 4 5 6", {4, 5, 6}},
      {"signs and low 8 bits", "JASC-PAL\n0100\n+2\n300 -1 +7\n256 511 -256\n",
       {44, 255, 7, 0, 255, 0}},
      {"long number", "JASC-PAL\n0100\n1\n99999999999999999999999 0 1\n", {0xFF, 0, 1}},
      {"lines after the colours", "JASC-PAL\n0100\n1\n1 2 3\n4 5 6\nnot a colour\n", {1, 2, 3}},
      {"text right after the last number", "JASC-PAL\n0100\n1\n1 2 3xyz", {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> colors;
    int count = 0;
    ASSERT_EQ(decodePal(bytesOf(c.text), colors, count), kResultSuccess);
    EXPECT_EQ(count, static_cast<int>(c.colors.size() / 3));
    EXPECT_EQ(colors, c.colors);
  }
}

std::string paletteText(int announced, int lines) {
  std::string text = "JASC-PAL\r\n0100\r\n" + std::to_string(announced) + "\r\n";
  for (int i = 0; i < lines; ++i) text += "1 2 3\r\n";
  return text;
}

TEST(PalRead, FormatProblemsGiveMinus40) {
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"wrong signature", "JASC-PAM\n0100\n1\n1 2 3\n"},
      {"white space before the signature", " JASC-PAL\n0100\n1\n1 2 3\n"},
      {"lowercase signature", "jasc-pal\n0100\n1\n1 2 3\n"},
      {"wrong version", "JASC-PAL\n0200\n1\n1 2 3\n"},
      {"missing count", "JASC-PAL\n0100\n"},
      {"count not a number", "JASC-PAL\n0100\nsixteen\n"},
      {"sign without digits", "JASC-PAL\n0100\n- 1\n1 2 3\n"},
      {"count 0", paletteText(0, 1)},
      {"negative count", paletteText(-1, 1)},
      {"count 1001", paletteText(1001, 1001)},
      {"16 announced, 15 given", paletteText(16, 15)},
      {"colour line cut short", "JASC-PAL\n0100\n2\n1 2 3\n4 5\n"},
      {"letter inside a colour line", "JASC-PAL\n0100\n2\n1 2 3\n4 x 6\n"},
      {"NUL inside a colour line", std::string("JASC-PAL\n0100\n1\n1 \0 3\n", 21)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> colors = {9};
    int count = 7;
    EXPECT_EQ(decodePal(bytesOf(c.text), colors, count), kResultJascSyntax);
    EXPECT_TRUE(colors.empty());
    EXPECT_EQ(count, 0);
  }
}

TEST(PalRead, ThousandColoursIsTheLimit) {
  std::vector<uint8_t> colors;
  int count = 0;
  const std::string thousand = paletteText(1000, 1000);
  ASSERT_EQ(decodePal(bytesOf(thousand), colors, count), kResultSuccess);
  EXPECT_EQ(count, 1000);
  EXPECT_EQ(colors.size(), 3000u);
}

TEST(PalRead, EmptyFileIsNoPalette) {
  std::vector<uint8_t> colors;
  int count = 0;
  EXPECT_EQ(decodePal(std::span<const uint8_t>(), colors, count), kResultJascSyntax);
}

}  // namespace
}  // namespace kr
