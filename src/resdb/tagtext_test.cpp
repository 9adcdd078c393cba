// The compact optional text of parsed elements: absent and empty kept
// apart, texts on both sides of the in-place limit, and the copies, moves and
// assignments a tree's fields go through, including from the value itself.
#include "resdb/tagtext.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace kr {
namespace {

TEST(TagText, HoldsTextsOfEveryLengthAndTellsAbsentFromEmpty) {
  EXPECT_FALSE(TagText().has_value());
  EXPECT_EQ(TagText(), std::nullopt);
  EXPECT_EQ(std::optional<std::string>(TagText()), std::nullopt);
  for (size_t length : {0, 1, 14, 15, 16, 17, 300}) {
    std::string text(length, 'a');
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
    TagText t(text);
    ASSERT_TRUE(t.has_value()) << length;
    EXPECT_EQ(*t, text) << length;
    EXPECT_EQ(t->size(), length);
    EXPECT_EQ(t.value_or("x"), text);
    EXPECT_EQ(std::optional<std::string>(t), text);

    TagText copy(t);
    TagText moved(std::move(t));
    EXPECT_FALSE(t.has_value());  // NOLINT(bugprone-use-after-move): a moved-from text is absent
    EXPECT_EQ(copy, moved);
    EXPECT_EQ(*moved, text);
    copy.reset();
    EXPECT_FALSE(copy);
    EXPECT_EQ(copy.value_or("x"), "x");
  }
}

TEST(TagText, AssignmentReplacesAnyTextWithAnyOther) {
  const std::string shortText = "abc";
  const std::string longText(40, 'z');
  for (const auto& [before, after] : {std::pair{shortText, longText}, std::pair{longText, shortText},
                                      std::pair{longText, longText + "!"}, std::pair{shortText, std::string()}}) {
    TagText t(before);
    t = after;
    EXPECT_EQ(*t, after);
    TagText other(before);
    other = t;  // copy assignment over a text of another kind
    EXPECT_EQ(other, t);
    other = TagText();
    EXPECT_FALSE(other);
    other = std::optional<std::string>(after);
    EXPECT_EQ(*other, after);
    other = std::optional<std::string>();
    EXPECT_FALSE(other);
  }
}

TEST(TagText, AssigningFromItsOwnTextKeepsIt) {
  for (const std::string& text : {std::string("inline text"), std::string(64, 'q')}) {
    TagText t(text);
    t = *t;
    EXPECT_EQ(*t, text);
    t = t->substr(1);  // a part of its own storage
    EXPECT_EQ(*t, text.substr(1));
    TagText& same = t;
    t = same;
    EXPECT_EQ(*t, text.substr(1));
    t = std::move(same);
    EXPECT_EQ(*t, text.substr(1));
  }
}

TEST(TagText, ComparesWithTextsAndOptionalStrings) {
  const TagText image("image");
  EXPECT_TRUE(image == "image");
  EXPECT_FALSE(image == "Image");
  EXPECT_TRUE(image == std::string("image"));
  EXPECT_TRUE(image == std::optional<std::string>("image"));
  EXPECT_FALSE(image == std::optional<std::string>());
  EXPECT_FALSE(TagText() == "");
  EXPECT_TRUE(TagText() == std::optional<std::string>());
  EXPECT_TRUE(TagText("") == "");
  EXPECT_FALSE(TagText() == TagText(""));
}

}  // namespace
}  // namespace kr
