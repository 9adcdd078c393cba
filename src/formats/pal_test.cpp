// JASC palette files: the encoded text, the decoder's tolerance and its
// refusals.
#include "formats/pal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/result.h"

namespace kr {
namespace {

// Checks the palette encoder and decoder against hand-written text, against each other and against
// broken input. Text cases pass through bytesOf, which borrows the characters, so the string must
// outlive the decode call. Both case tables compare the result code, the colour bytes and the
// count, and the refusal table also pins the exact wording of each reason.
std::span<const uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(PalWrite, TwoColoursGiveTheFiveCrLfLines) {
  const std::vector<uint8_t> colors = {0, 0, 0, 255, 255, 255};
  std::vector<uint8_t> file;
  ASSERT_EQ(encodePal(2, colors, file), kResultSuccess);
  const std::string text(file.begin(), file.end());
  EXPECT_EQ(text, "JASC-PAL\r\n0100\r\n2\r\n0 0 0\r\n255 255 255\r\n");
  // Line by line, breaks included: 10 + 6 + 3 + 7 + 13 = 39 bytes.
  EXPECT_EQ(text.size(), 39u);
}

TEST(PalWrite, RefusesBadArguments) {
  const std::vector<uint8_t> colors = {1, 2, 3};
  // Starts non-empty, so the check below shows that a refused call clears the output. The three
  // bytes hold one colour, but two are asked for.
  std::vector<uint8_t> file = {1};
  EXPECT_EQ(encodePal(2, colors, file), kResultFailure);
  EXPECT_TRUE(file.empty());
  EXPECT_EQ(encodePal(-1, colors, file), kResultFailure);
}

TEST(PalRoundTrip, EveryByteValueComesBack) {
  std::vector<uint8_t> colors(3 * 256);
  // Entry k gets red 22k, green 22k + 7 and blue 22k + 14, modulo 256. Over 256 entries the reds
  // take every even value and the greens every odd one, so no byte value is left out.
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
  // Reading ends once the announced count is met, so what follows has no effect: with a count of
  // 1, "1 2 3xyz" gives 1, 2, 3.
  const Case cases[] = {
      {"line feeds only", "JASC-PAL\n0100\n2\n0 0 0\n255 255 255\n", {0, 0, 0, 255, 255, 255}},
      {"carriage returns only", "JASC-PAL\r0100\r1\r1 2 3\r", {1, 2, 3}},
      {"tabs, runs and no final break", "JASC-PAL \t\n 0100\n\n  1\t 10\t\t20  \n\n30", {10, 20, 30}},
      {"no white space between the header lines", "JASC-PAL0100 1 4 5 6", {4, 5, 6}},
      {"signs", "JASC-PAL\n0100\n+2\n255 -0 +7\n0 1 +255\n", {255, 0, 7, 0, 1, 255}},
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

// Each problem refuses the file with -40 and says what is wrong.
TEST(PalRead, FormatProblemsGiveMinus40AndAReason) {
  struct Case {
    const char* what;
    std::string text;
    const char* reason;
  };
  const Case cases[] = {
      {"empty", "", "no JASC-PAL signature"},
      {"wrong signature", "JASC-PAM\n0100\n1\n1 2 3\n", "no JASC-PAL signature"},
      {"white space before the signature", " JASC-PAL\n0100\n1\n1 2 3\n", "no JASC-PAL signature"},
      {"lowercase signature", "jasc-pal\n0100\n1\n1 2 3\n", "no JASC-PAL signature"},
      {"wrong version", "JASC-PAL\n0200\n1\n1 2 3\n", "no version 0100 after the signature"},
      {"missing count", "JASC-PAL\n0100\n", "no colour count on line 3"},
      {"count not a number", "JASC-PAL\n0100\nsixteen\n", "no colour count on line 3"},
      {"sign without digits", "JASC-PAL\n0100\n- 1\n1 2 3\n", "no colour count on line 3"},
      {"count 0", paletteText(0, 1), "a colour count of 0 (1 to 1000)"},
      {"negative count", paletteText(-1, 1), "a colour count of -1 (1 to 1000)"},
      {"count 1001", paletteText(1001, 1001), "a colour count of 1001 (1 to 1000)"},
      {"16 announced, 15 given", paletteText(16, 15), "colour 15 of 16: its red is missing (line 19)"},
      {"colour line cut short", "JASC-PAL\n0100\n2\n1 2 3\n4 5\n",
       "colour 1 of 2: its blue is missing (line 6)"},
      {"letter inside a colour line", "JASC-PAL\n0100\n2\n1 2 3\n4 x 6\n",
       "colour 1 of 2: its green is missing (line 5)"},
      {"NUL inside a colour line", std::string("JASC-PAL\n0100\n1\n1 \0 3\n", 21),
       "colour 0 of 1: its green is missing (line 4)"},
      {"above 255", "JASC-PAL\n0100\n1\n99999 7 3\n",
       "colour 0 of 1: its red is 99999, outside 0 to 255 (line 4)"},
      {"below 0", "JASC-PAL\n0100\n2\n1 2 3\n4 -7 6\n",
       "colour 1 of 2: its green is -7, outside 0 to 255 (line 5)"},
      {"256", "JASC-PAL\n0100\n1\n0 0 256\n", "colour 0 of 1: its blue is 256, outside 0 to 255 (line 4)"},
      {"a very long number", "JASC-PAL\n0100\n1\n99999999999999999999999 0 1\n",
       "colour 0 of 1: its red is 99999999999999999999999, outside 0 to 255 (line 4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Stale values on purpose: a refusal must overwrite what the caller had there.
    std::vector<uint8_t> colors = {9};
    int count = 7;
    std::string reason;
    EXPECT_EQ(decodePal(bytesOf(c.text), colors, count, &reason), kResultJascSyntax);
    EXPECT_EQ(reason, c.reason);
    EXPECT_TRUE(colors.empty());
    EXPECT_EQ(count, 0);
  }
}

TEST(PalRead, ThousandColoursIsTheLimit) {
  std::vector<uint8_t> colors;
  int count = 0;
  // The largest accepted count; the table above refuses 1001 even with all its lines present.
  const std::string thousand = paletteText(1000, 1000);
  ASSERT_EQ(decodePal(bytesOf(thousand), colors, count), kResultSuccess);
  EXPECT_EQ(count, 1000);
  EXPECT_EQ(colors.size(), 3000u);
}

TEST(PalRead, EmptyFileIsNoPalette) {
  std::vector<uint8_t> colors;
  int count = 0;
  // A default span has a null data pointer, unlike the empty string in the table.
  EXPECT_EQ(decodePal(std::span<const uint8_t>(), colors, count), kResultJascSyntax);
}

}  // namespace
}  // namespace kr
