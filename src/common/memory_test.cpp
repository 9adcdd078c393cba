/*
 * Pins the exact results of the string helpers and of the result-code texts. Each test calls the
 * functions directly with literal inputs and shares no state with the others, so they can run in
 * any order. The wildcard cases are rows of a table walked by one loop, so a new case needs only a
 * new row.
 */
#include "common/memory.h"

#include <gtest/gtest.h>

#include "common/result.h"

namespace kr {
namespace {

TEST(Memory, IndexNameCopyCutsAndLowers) {
  IndexName name;
  str5lowercpy(name, "SHAPE palette");
  EXPECT_STREQ(name.data(), "shap");
  str5lowercpy(name, "Sc");
  EXPECT_STREQ(name.data(), "sc");
  // The array still held "shap" from the first copy, so this shows that the bytes after a shorter
  // name are cleared too, not just ended by one NUL.
  EXPECT_EQ(name[3], '\0');
}

TEST(Memory, IndexNameTextEndsAtItsNul) {
  IndexName name;
  str5lowercpy(name, "Sc");
  EXPECT_EQ(indexNameText(name), "sc");
  str5lowercpy(name, "");
  EXPECT_EQ(indexNameText(name), "");
  // Five characters without a NUL are all of it, and nothing past them.
  const IndexName full = {'a', 'b', 'c', 'd', 'e'};
  EXPECT_EQ(indexNameText(full), "abcde");
}

TEST(Memory, EqualsIgnoreCase2ClearsBit0x20) {
  EXPECT_TRUE(equalsIgnoreCase2("GAME1.DAT", "game1.dat"));
  // 0x40 and 0x60 differ only in bit 0x20, so they pair up although neither is a letter.
  EXPECT_TRUE(equalsIgnoreCase2("@", "`"));
  EXPECT_FALSE(equalsIgnoreCase2("abc", "abcd"));
  EXPECT_FALSE(equalsIgnoreCase2("abc", "abd"));
}

struct WildcardCase {
  const char* text;
  const char* pattern;
  int expected;
};

// "*sip*" needs backtracking: in "mississippi" the "si" at offset 3 is followed by "s", so the
// match must be retried from offset 6.
TEST(Memory, MatchesInWildcards) {
  const WildcardCase cases[] = {
      {"shap", "shap", 1},       {"shap", "sha", 0},        {"shap", "sha*", 1},
      {"shape palette", "sha*", 1}, {"", "", 1},            {"", "*", 1},
      {"a", "", 0},              {"abc", "a?c", 1},         {"ac", "a?c", 0},
      {"abc", "a**c", 1},        {"/folder/x.bmp", "/folder/*", 1},
      {"\\folder\\x.bmp", "/folder/*", 1},  {"/other/x", "/folder/*", 0},
      {"a*b", "a&*b", 1},        {"axb", "a&*b", 0},        {"a&", "a&", 1},
      {"a?", "a&?", 1},          {"ab", "a&?", 0},          {"aXbXc", "*X*X*", 1},
      {"Shap", "shap", 0},       {"mississippi", "*sip*", 1}, {"mississippi", "*sipx*", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matchesIn(c.text, c.pattern), c.expected) << c.text << " vs " << c.pattern;
  }
}

TEST(Memory, GetOrderWords) {
  EXPECT_EQ(getOrder(std::optional<std::string>()), 0);
  EXPECT_EQ(getOrder("first"), 0);
  EXPECT_EQ(getOrder("SECOND"), 1);
  EXPECT_EQ(getOrder("Last"), 65535);
  EXPECT_EQ(getOrder("12"), 12);
  EXPECT_EQ(getOrder("-3"), -3);
  // An unknown word falls through to atoi, which gives 0 without leading digits, the same as
  // "first".
  EXPECT_EQ(getOrder("third"), 0);
}

TEST(Result, TextsAndNumbers) {
  EXPECT_EQ(resultText(0), "Success");
  EXPECT_EQ(resultText(-2), "DAT file not found");
  EXPECT_EQ(resultText(-22), "No files selected");
  EXPECT_EQ(resultText(-19), "-19");
  EXPECT_EQ(resultText(-23), "-23");
  // Every code the program can print has words of its own.
  EXPECT_EQ(resultText(-1), "Failure");
  EXPECT_EQ(resultText(-34), "Too many entries for a DAT file index");
  EXPECT_EQ(resultText(-40), "Invalid JASC palette file");
  for (int code = -1; code >= -35; --code) {
    if (code == -19 || code == -23) continue;
    EXPECT_NE(resultText(code), std::to_string(code)) << code;
  }
  // Numbers without a code of their own print as themselves.
  EXPECT_EQ(resultText(-36), "-36");
  // The table has 41 texts, for 0 down to -40, so -41 is the first code past its end.
  EXPECT_EQ(resultText(-41), "-41");
  EXPECT_EQ(resultText(5), "5");
}

}  // namespace
}  // namespace kr
