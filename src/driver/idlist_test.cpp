// Resource selections: compiling patterns, their syntax errors, testing
// resources, and the lifecycle of the process-wide list.
#include "driver/idlist.h"

#include <gtest/gtest.h>

#include "common/result.h"

namespace kr {
namespace {

// A path left as nullopt stands for a resource with no XML path, which differs from one whose path
// matches nothing.
struct Resource {
  int value;
  const char* index;
  int order;
  std::optional<std::string> path;
};

ResourceId idOf(const Resource& r) { return makeResourceId(r.value, r.index, r.order); }

// Position in this table is position in the expected strings. Value 1000 appears twice, so a bare
// value can select two entries, and the entry with value 0 shows what a pattern without leading
// digits selects.
const Resource kResources[] = {
    {1000, "shap", 0, "/folder/a.bmp"},     // 0
    {1001, "shpl", 1, "\\folder\\b.pal"},   // 1 (backslashes in the XML path)
    {1002, "pop1", 65535, std::nullopt},    // 2
    {0, "snd", 2, "/other/folder/c.wav"},   // 3
    {1000, "mid", 3, "/x/*star"},           // 4
};

// Which of kResources a selection accepts, as a string of 0 and 1.
std::string selectedBy(const std::string& fileString) {
  // Each call gets its own list, because parsing into a list that already holds a selection
  // returns -19.
  ItemMatchingList selection;
  // Parsing cuts the selection off its argument, so it works on a copy and the failure messages
  // can still show the whole file string.
  std::string text = fileString;
  EXPECT_EQ(selection.parseGivenPath(text), 0) << fileString;
  EXPECT_EQ(text, "f.dat") << fileString;
  std::string picks;
  for (const Resource& r : kResources)
    picks += selection.isInTheItemMatchingList(r.path, idOf(r)) ? '1' : '0';
  selection.freeItemMatchingList();
  return picks;
}

// Parts inside one pattern must all match, while patterns separated by commas are alternatives.
// For "1000:mid" the value accepts entries 0 and 4 and the index name leaves 4, giving "00001";
// "1000,1001" adds entry 1 to those two, giving "11001".
TEST(Selection, WhichResourcesEachSelectionAccepts) {
  struct Case {
    const char* fileString;
    const char* picks;
  };
  const Case cases[] = {
      {"f.dat", "11111"},
      {"f.dat@", "11111"},
      {"f.dat@1000,1001", "11001"},
      {"f.dat@!1000", "01110"},
      {"f.dat@:sha*", "11000"},       // shpl through its long name "shape palette"
      {"f.dat@:shape", "10000"},
      {"f.dat@:!sha*", "00111"},
      {"f.dat@#last", "00100"},
      {"f.dat@#!first", "01111"},
      {"f.dat@#second", "01000"},
      {"f.dat@#LAST", "00100"},
      {"f.dat@/folder/*", "11000"},
      {"f.dat@!/folder/*", "00111"},
      {"f.dat@\\folder\\*", "11000"},
      {"f.dat@*/folder/*", "00000"},  // not a path: a RESID of value 0 followed by a path
      {"f.dat@1000:mid", "00001"},
      {"f.dat@1000#0", "10000"},
      {"f.dat@abc", "00010"},         // a RESID of value 0
      {"f.dat@/x/&*star", "00001"},
      {"f.dat@/x/&*sta", "00000"},
      {"f.dat@70000", "00000"},
      {"f.dat@,", "11111"},
      {"f.dat@1001,,70000", "11111"},  // the empty middle pattern accepts everything
      {"f.dat@/folder/*/", "11000"},   // a trailing slash is removed first
  };
  for (const Case& c : cases) EXPECT_EQ(selectedBy(c.fileString), c.picks) << c.fileString;
}

TEST(Selection, CompiledParts) {
  struct Case {
    const char* text;
    int flags;
    int value;
    int order;
    std::optional<std::string> index;
    std::optional<std::string> path;
  };
  // Negation adds a bit beside the part's own bit instead of replacing it: "!7" gives 0x01 | 0x10
  // = 0x11. A bare ":" or "#" still sets its bit, though the text stays nullopt or the order 0.
  const Case cases[] = {
      {"12:shap#3", kMatchValue | kMatchIndex | kMatchOrder, 12, 3, "shap", std::nullopt},
      {"#first:x", kMatchIndex | kMatchOrder, 0, 0, "x", std::nullopt},
      {"/a:b#c", kMatchPath, 0, 0, std::nullopt, "/a:b#c"},
      {"\\a\\b", kMatchPath, 0, 0, std::nullopt, "/a/b"},
      {"!/a", kMatchPath | kMatchNotPath, 0, 0, std::nullopt, "/a"},
      {":!a!b", kMatchIndex | kMatchNotIndex, 0, 0, "a!b", std::nullopt},
      {":", kMatchIndex, 0, 0, std::nullopt, std::nullopt},
      {"#", kMatchOrder, 0, 0, std::nullopt, std::nullopt},
      {"5/p", kMatchValue | kMatchPath, 5, 0, std::nullopt, "/p"},
      {"!7", kMatchValue | kMatchNotValue, 7, 0, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // Declared inside the loop so that every case starts from the default fields and a value from
    // the previous pattern cannot hide an error.
    ResourceMatch rm;
    ASSERT_EQ(initRM(c.text, rm), 0) << c.text;
    EXPECT_EQ(rm.flags, c.flags) << c.text;
    EXPECT_EQ(rm.value, c.value) << c.text;
    EXPECT_EQ(rm.order, c.order) << c.text;
    EXPECT_EQ(rm.index, c.index) << c.text;
    EXPECT_EQ(rm.path, c.path) << c.text;
  }
}

TEST(Selection, SyntaxErrorsLeaveNoSelection) {
  // In "1,2,!:a" two valid patterns precede the bad one, which checks that patterns already
  // compiled are dropped as well.
  const char* bad[] = {"f.dat@1!000", "f.dat@1000:x:y", "f.dat@#1#2", "f.dat@!",
                       "f.dat@1,2,!:a", "f.dat@!!3"};
  // Shared by all the strings on purpose: a pattern left behind by a failed parse would turn the
  // next result into -19.
  ItemMatchingList selection;
  for (const char* fileString : bad) {
    std::string text = fileString;
    EXPECT_EQ(selection.parseGivenPath(text), kResultSyntax) << fileString;
    EXPECT_EQ(selection.itemMatchingListActive(), 0) << fileString;
    // The next file string compiles from a clean state.
    std::string next = "g.dat@5";
    EXPECT_EQ(selection.parseGivenPath(next), 0) << fileString;
    // Accepting 5 and refusing 6 shows that the new pattern is in force, since an empty list would
    // accept both.
    EXPECT_EQ(selection.isInTheItemMatchingList(std::nullopt, makeResourceId(5, "pop1", 0)), 1);
    EXPECT_EQ(selection.isInTheItemMatchingList(std::nullopt, makeResourceId(6, "pop1", 0)), 0);
    // Without this, the next bad string would be refused for the selection in force before its
    // syntax error could show.
    selection.freeItemMatchingList();
  }
}

TEST(Selection, Lifecycle) {
  ItemMatchingList selection;
  std::string plain = "dir/f.dat";
  EXPECT_EQ(selection.parseGivenPath(plain), 0);
  EXPECT_EQ(selection.itemMatchingListActive(), 0);

  // An empty selection after "@" compiles to one pattern that accepts everything, so the list
  // counts as active. Having no "@" selects the same resources but leaves it inactive, and
  // compile() chooses between partial and full import by that difference.
  std::string first = "f.dat@";
  ASSERT_EQ(selection.parseGivenPath(first), 0);
  EXPECT_NE(selection.itemMatchingListActive(), 0);
  std::string second = "g.dat@1";
  EXPECT_EQ(selection.parseGivenPath(second), kResultSelectionInForce);
  selection.freeItemMatchingList();
  EXPECT_EQ(selection.itemMatchingListActive(), 0);
  EXPECT_EQ(selection.parseGivenPath(second), 0);
  EXPECT_EQ(second, "g.dat");
  selection.freeItemMatchingList();
  // Selections of different runs are independent of one another.
  ItemMatchingList other;
  std::string third = "h.dat@7";
  ASSERT_EQ(other.parseGivenPath(third), 0);
  EXPECT_EQ(selection.itemMatchingListActive(), 0);
  // The freed list accepts 8 because it has no selection, while the other list, holding 7, refuses
  // it.
  EXPECT_EQ(selection.isInTheItemMatchingList(std::nullopt, makeResourceId(8, "pop1", 0)), 1);
  EXPECT_EQ(other.isInTheItemMatchingList(std::nullopt, makeResourceId(8, "pop1", 0)), 0);
}

TEST(Selection, PartsAreCutAt199Characters) {
  const std::string longIndex(250, 'a');
  ResourceMatch rm;
  // The colon is not part of the kept text, so 199 letters remain; the slash of a path is, which
  // leaves room for 198 letters after it.
  ASSERT_EQ(initRM(":" + longIndex, rm), 0);
  EXPECT_EQ(rm.index, std::string(kMatchPartLimit, 'a'));
  ASSERT_EQ(initRM("/" + longIndex, rm), 0);
  EXPECT_EQ(rm.path, "/" + std::string(kMatchPartLimit - 1, 'a'));
  // The value's digits beyond the limit are dropped too.
  ASSERT_EQ(initRM(std::string(198, '0') + "12", rm), 0);
  EXPECT_EQ(rm.value, 1);
}

}  // namespace
}  // namespace kr
