// Tests of the common-factor optimiser, inheritance fixing and the XML
// writer, on trees built in code and on files read back with the reader.
#include "resdb/tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <vector>

#include "common/memory.h"
#include "common/result.h"
#include "dat/reslist.h"
#include "objects/types.h"
#include "resdb/search.h"
#include "support/files.h"
#include "support/xmllint.h"

namespace kr {
namespace {

using Field = TagText Tag::*;
using Attrs = std::vector<std::pair<Field, std::string>>;

// Attributes not named in attrs stay unset, which differs from set to an empty string: tests
// further down give an empty name and expect it to be written out.
std::unique_ptr<Tag> node(const char* element, const Attrs& attrs = {}) {
  auto tag = std::make_unique<Tag>();
  tag->tag = element;
  for (const auto& [field, value] : attrs) (*tag).*field = value;
  return tag;
}

// Appends the children in order and returns the parent.
std::unique_ptr<Tag> withChildren(std::unique_ptr<Tag> parent,
                                  std::vector<std::unique_ptr<Tag>> children) {
  // The variable holds the address of the link to fill, not of the last tag, so a parent without
  // children and one that already has some take the same path.
  std::unique_ptr<Tag>* end = &parent->child;
  while (*end) end = &(*end)->next;
  // Each child must come without siblings of its own: the next round assigns to its next link, and
  // whatever hung there would be destroyed.
  for (auto& child : children) {
    *end = std::move(child);
    // This must follow the move, since it takes the address of the link inside the tag just
    // placed.
    end = &(*end)->next;
  }
  return parent;
}

// The pointers are borrowed from the tree and keep the order of the list. A split relinks
// children, so the tests fetch the list again after each optimising call instead of reusing one
// taken before it.
std::vector<const Tag*> childrenOf(const Tag& tag) {
  std::vector<const Tag*> out;
  for (const Tag* c = tag.child.get(); c; c = c->next.get()) out.push_back(c);
  return out;
}

// Works through a real file, so a test that compares the result covers the whole output byte for
// byte. The check is an EXPECT because an ASSERT can stand only in a function that returns void.
std::string written(const Tag& tree) {
  testing::TempDir dir;
  std::string path = dir.file("out.xml");
  EXPECT_EQ(xmlGenerateFile(path, &tree), 0);
  return testing::readText(path);
}

// The beginning of a file that is wholly UTF-8, as full comparisons expect it. Tests that involve
// ISO-8859-1 compare the declaration separately.
constexpr const char* kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE resources SYSTEM \"http://kestrand.invalid/standards/xml/resources/std1.dtd\">\n";

// --- common factor ---------------------------------------------------------

struct FactorCase {
  const char* what;
  // A pointer to the member, so that one table can hold rows for the palette and rows for the
  // file.
  Field field;
  const char* element;                  // of the tag being optimised
  std::optional<std::string> tagValue;  // its palette before
  std::vector<std::optional<std::string>> children;
  std::optional<std::string> tagAfter;
  std::vector<std::optional<std::string>> childrenAfter;
};

// The share must be strictly above two thirds. Three of four pass, since 3*3 = 9 is more than 2*4
// = 8; two of three do not, since 3*2 = 6 is not more than 2*3 = 6. Eight of ten pass as well (24
// against 20), so in the two rows with ten children it is the pair without a palette that decides,
// not the share.
TEST(TreeOptimize, CommonFactorMovesAValueHeldByMoreThanTwoThirds) {
  using O = std::optional<std::string>;
  const O none;
  // Where the tag's own 9 gives way to 3, all four children have a palette of their own, so none
  // of them was inheriting the 9 and none changes its meaning.
  const FactorCase cases[] = {
      {"three of four move",
       &Tag::palette,
       "folder",
       none,
       {"3", "3", "3", "5"},
       "3",
       {none, none, none, "5"}},
      {"two of three stay", &Tag::palette, "folder", none, {"3", "3", "5"}, none, {"3", "3", "5"}},
      {"all four move",
       &Tag::palette,
       "folder",
       none,
       {"7", "7", "7", "7"},
       "7",
       {none, none, none, none}},
      {"the tag's own value is replaced",
       &Tag::palette,
       "folder",
       "9",
       {"3", "3", "3", "5"},
       "3",
       {none, none, none, "5"}},
      // Children without a palette would start inheriting one: nothing moves.
      {"children without the attribute block a new value",
       &Tag::palette,
       "folder",
       none,
       {"4", "4", "4", "4", "4", "4", "4", "4", none, none},
       none,
       {"4", "4", "4", "4", "4", "4", "4", "4", none, none}},
      // ... unless they already inherit that very value from the tag.
      {"children without it already inherit it",
       &Tag::palette,
       "folder",
       "4",
       {"4", "4", "4", "4", "4", "4", "4", "4", none, none},
       "4",
       {none, none, none, none, none, none, none, none, none, none}},
      // An item is a resource itself: its own palette must not change.
      {"an item with children keeps its own value",
       &Tag::palette,
       "item",
       "9",
       {"3", "3", "3"},
       "9",
       {"3", "3", "3"}},
      {"a folder's file is kept when no child has it",
       &Tag::file,
       "folder",
       "w.dat",
       {"v.dat", "v.dat", "v.dat"},
       "w.dat",
       {"v.dat", "v.dat", "v.dat"}},
      {"a folder without a file takes the children's",
       &Tag::file,
       "folder",
       none,
       {"v.dat", "v.dat", "v.dat"},
       "v.dat",
       {none, none, none}},
      {"values compare byte for byte",
       &Tag::palette,
       "folder",
       none,
       {"a", "A", "a", "a"},
       "a",
       {none, "A", none, none}},
  };
  for (const FactorCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<Tag>> children;
    // The field is assigned after node() because its attribute list holds plain strings and has no
    // way to say that a value is absent.
    for (const auto& value : c.children) {
      auto child = node("item", {{&Tag::value, "1"}});
      (*child).*c.field = value;
      children.push_back(std::move(child));
    }
    auto tag = withChildren(node(c.element, {{&Tag::value, "1"}}), std::move(children));
    (*tag).*c.field = c.tagValue;
    xmlOptimizeCommonFactor(tag.get());
    EXPECT_EQ((*tag).*c.field, c.tagAfter);
    // Comparing the whole list also pins the number and the order of the children, so a child lost
    // or moved by the optimiser fails the row too.
    std::vector<std::optional<std::string>> after;
    for (const Tag* child : childrenOf(*tag)) after.push_back((*child).*c.field);
    EXPECT_EQ(after, c.childrenAfter);
  }
}

// With three of three children agreeing, the share is met for both lists of attributes, so what
// separates them is the choice of attribute alone. The value "x" is no sensible order or flags,
// which shows that the texts are compared without being interpreted.
TEST(TreeOptimize, EachOfTheEightAttributesIsFactoredAndOthersNever) {
  const Field moved[] = {&Tag::palette, &Tag::paletteindex, &Tag::paletteorder, &Tag::type,
                         &Tag::file,    &Tag::index,        &Tag::order,        &Tag::flags};
  // Two attributes are in neither list: value, which differs from item to item here, and path,
  // which the split tests cover.
  const Field kept[] = {&Tag::desc, &Tag::name, &Tag::version, &Tag::number, &Tag::colors};
  auto tag = node("folder");
  std::vector<std::unique_ptr<Tag>> children;
  for (int i = 0; i < 3; ++i) {
    auto child = node("item", {{&Tag::value, std::to_string(i)}});
    for (Field f : moved) (*child).*f = "x";
    for (Field f : kept) (*child).*f = "x";
    children.push_back(std::move(child));
  }
  tag = withChildren(std::move(tag), std::move(children));
  xmlOptimizeCommonFactor(tag.get());
  for (Field f : moved) {
    EXPECT_EQ((*tag).*f, "x");
    // Tests that the attribute is gone. An attribute left behind with an empty text would count as
    // set and fail.
    for (const Tag* child : childrenOf(*tag)) EXPECT_FALSE((*child).*f);
  }
  for (Field f : kept) {
    EXPECT_FALSE((*tag).*f);
    for (const Tag* child : childrenOf(*tag)) EXPECT_EQ((*child).*f, "x");
  }
}

// The two calls show the levels separately. The first starts at the root's first child and works
// through the sibling list, so both folders change while the root does not. The second starts at
// the root, where two of two folders agree (6 against 4) and the palette moves up once more.
TEST(TreeOptimize, DescendantsAreOptimisedBeforeTheirParentAndSiblingsToo) {
  // Two sibling folders, each of three items of palette 2: each folder takes
  // palette 2 from its items, then the root takes it from the two folders.
  auto folder = [] {
    std::vector<std::unique_ptr<Tag>> items;
    for (int i = 0; i < 3; ++i) items.push_back(node("item", {{&Tag::palette, "2"}}));
    return withChildren(node("folder", {{&Tag::palette, "2"}}), std::move(items));
  };
  std::vector<std::unique_ptr<Tag>> folders;
  folders.push_back(folder());
  folders.push_back(folder());
  auto root = withChildren(node("resources"), std::move(folders));
  xmlOptimizeCommonFactor(root->child.get());  // the root's own attributes stay
  // Checked between the calls: a first call that reached above its argument would already have set
  // the palette here.
  EXPECT_FALSE(root->palette);
  for (const Tag* f : childrenOf(*root)) {
    EXPECT_EQ(f->palette, "2");
    for (const Tag* item : childrenOf(*f)) EXPECT_FALSE(item->palette);
  }
  xmlOptimizeCommonFactor(root.get());
  EXPECT_EQ(root->palette, "2");
  for (const Tag* f : childrenOf(*root)) EXPECT_FALSE(f->palette);
}

// --- split -------------------------------------------------------------------

// A folder with path "/d" holding items named 0, 1, 2 ... with the given types
// and paths "/d/N.bin"; the items carry palette 1 and file g.dat like the folder.
std::unique_ptr<Tag> folderOfTypes(const std::vector<std::optional<std::string>>& types) {
  // An item's name is its original position, so names() can show afterwards where each item went.
  // The values are distinct too, which keeps the rule against reordering a resource described
  // twice from blocking a split.
  std::vector<std::unique_ptr<Tag>> items;
  for (size_t i = 0; i < types.size(); ++i) {
    auto item = node("item", {{&Tag::name, std::to_string(i)},
                              {&Tag::value, std::to_string(i)},
                              {&Tag::path, "/d/" + std::to_string(i) + ".bin"}});
    // Set apart from the others so that an empty optional leaves the item without a type.
    item->type = types[i];
    items.push_back(std::move(item));
  }
  return withChildren(node("folder", {{&Tag::path, "/d"}}), std::move(items));
}

// The count must not be negative: the conversion to size_t would turn -1 into a huge length.
std::vector<std::optional<std::string>> repeat(const char* value, int times) {
  return std::vector<std::optional<std::string>>(static_cast<size_t>(times), value);
}

std::vector<std::optional<std::string>> concat(
    std::initializer_list<std::vector<std::optional<std::string>>> parts) {
  std::vector<std::optional<std::string>> all;
  // The order of the parts fixes the item names. Seven images followed by seven waves make the
  // images 0 to 6 and the waves 7 to 13.
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Renders the order of the children as one string. A child without a name, such as a folder made
// by a split, shows as its element in brackets. A blank follows each entry, the last one included,
// hence the blank at the end of the expected strings.
std::string names(const Tag& tag) {
  std::string out;
  for (const Tag* c : childrenOf(tag)) out += (c->name ? std::string(*c->name) : "[" + std::string(*c->tag) + "]") + " ";
  return out;
}

// Two groups of seven average (7 + 7) / 2 = 7, the lowest average that splits. Neither type holds
// more than two thirds of the 14 items, so the type cannot simply move up to the tag instead. The
// new folders come in descending order of the value, "wave" before "image".
TEST(TreeOptimize, SplitIntoFoldersByValueInDescendingOrderWithChildrenReversed) {
  auto tag = folderOfTypes(concat({repeat("image", 7), repeat("wave", 7)}));
  xmlOptimizeCommonFactor(tag.get());
  std::vector<const Tag*> folders = childrenOf(*tag);
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0]->type, "wave");
  EXPECT_EQ(folders[1]->type, "image");
  EXPECT_EQ(names(*folders[0]), "13 12 11 10 9 8 7 ");
  EXPECT_EQ(names(*folders[1]), "6 5 4 3 2 1 0 ");
  for (const Tag* f : folders) {
    EXPECT_EQ(f->tag, "folder");
    // This is the tag's path "/d", a separator and an empty part of its own. Fixing later strips
    // it, so the written folder carries no path attribute.
    EXPECT_EQ(f->path, "/d/");
    for (const Tag* item : childrenOf(*f)) {
      // The type now stands on the new folder and the item inherits it from there.
      EXPECT_FALSE(item->type);
      // One more "/" so the path still composes under the new folder.
      EXPECT_EQ(item->path, "/d//" + std::string(*item->name) + ".bin");
    }
  }
}

// Without a path on the tag there is no common prefix to extend, so each item's path is deepened
// by itself. Items at even positions get a path without a separator ("x6"), those at odd positions
// one with a separator ("a/b5"), and each form has its own expected result below.
TEST(TreeOptimize, SplitUnderATagWithoutPathDeepensAtTheLastSeparator) {
  auto tag = folderOfTypes(concat({repeat("image", 7), repeat("wave", 7)}));
  // Cleared only here because the helper gives the folder and its items paths under "/d".
  tag->path.reset();
  int i = 0;
  for (Tag* c = tag->child.get(); c; c = c->next.get(), ++i)
    c->path = i % 2 ? "a/b" + std::to_string(i) : "x" + std::to_string(i);
  xmlOptimizeCommonFactor(tag.get());
  std::vector<const Tag*> folders = childrenOf(*tag);
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0]->path, "/");
  // Paths not composed under the tag's get the "/" before their last one.
  std::vector<const Tag*> items = childrenOf(*folders[1]);  // images 6 5 ... 0
  // Stops the test before the list is indexed if items are missing.
  ASSERT_EQ(items.size(), 7u);
  // A path without any separator gets the new one in front.
  EXPECT_EQ(items[0]->path, "/x6");
  EXPECT_EQ(items[1]->path, "a//b5");
}

TEST(TreeOptimize, SplitKeepsSmallGroupsAndChildrenWithoutTheValueInTheTag) {
  // 10 images, 8 waves, 3 texts: average 7. Texts stay (3 or fewer), as does
  // the child without a type; they come first, in reverse order.
  auto types = concat({repeat("image", 10), repeat("wave", 8), repeat("text", 3)});
  // The insertion shifts what follows: the images are now 0 to 3 and 5 to 10, the child without a
  // type is 4, the waves are 11 to 18 and the texts 19 to 21.
  types.insert(types.begin() + 4, std::nullopt);
  auto tag = folderOfTypes(types);
  xmlOptimizeCommonFactor(tag.get());
  EXPECT_EQ(names(*tag), "21 20 19 4 [folder] [folder] ");
  std::vector<const Tag*> children = childrenOf(*tag);
  EXPECT_EQ(children[0]->type, "text");
  EXPECT_FALSE(children[3]->type);
  // An item that stays in the tag keeps its depth, so its path gets no extra separator, unlike
  // those of the items that moved.
  EXPECT_EQ(children[3]->path, "/d/4.bin");
  EXPECT_EQ(children[4]->type, "wave");
  EXPECT_EQ(children[5]->type, "image");
  // Ten images in reverse, with a gap at 4 where the child without a type was.
  EXPECT_EQ(names(*children[5]), "10 9 8 7 6 5 3 2 1 0 ");
}

// Three ways to fall short. Six and six average 6. Seven, seven, five and one average 20 / 4 = 5,
// although two of the groups are large enough by themselves. Twenty of one type average 20 but
// form a single group, so there is nothing to separate and the type moves up to the folder.
TEST(TreeOptimize, NoSplitBelowAnAverageOfSeven) {
  for (auto types :
       {concat({repeat("image", 6), repeat("wave", 6)}),
        concat({repeat("image", 7), repeat("wave", 7), repeat("text", 5), repeat("level", 1)}),
        repeat("image", 20)}) {
    auto tag = folderOfTypes(types);
    // The names alone are enough to detect a split: it would put folders in the list and reverse
    // the items.
    std::string before = names(*tag);
    xmlOptimizeCommonFactor(tag.get());
    EXPECT_EQ(names(*tag), before);
  }
}

// In both halves two attributes could split the children, so the result tells which one was
// chosen.
TEST(TreeOptimize, SplitTakesTheBestAverageAndTheEarlierSlotOnATie) {
  // Types 7/7 and flags 7/7 tie: the type, the earlier slot, wins.
  auto tag = folderOfTypes(concat({repeat("image", 7), repeat("wave", 7)}));
  int i = 0;
  // Alternates the flags, beginning with "0x2" at position 0, so that they cut across the types
  // and each flags value is spread over all types.
  for (Tag* c = tag->child.get(); c; c = c->next.get(), ++i) c->flags = i % 2 ? "0x1" : "0x2";
  xmlOptimizeCommonFactor(tag.get());
  std::vector<const Tag*> children = childrenOf(*tag);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0]->type, "wave");
  // The seven waves hold "0x1" four times (7, 9, 11, 13) and "0x2" three times. Four of seven is
  // short of two thirds (12 against 14), so the flags stay on the items and the folder has none.
  EXPECT_FALSE(children[0]->flags);

  // Types 8/8/8 (average 8) lose to flags 12/12 (average 12).
  auto second = folderOfTypes(concat({repeat("image", 8), repeat("wave", 8), repeat("text", 8)}));
  i = 0;
  for (Tag* c = second->child.get(); c; c = c->next.get(), ++i) c->flags = i % 2 ? "0x1" : "0x2";
  xmlOptimizeCommonFactor(second.get());
  children = childrenOf(*second);
  ASSERT_EQ(children.size(), 2u);
  // The flags, too, come in descending order of their text.
  EXPECT_EQ(children[0]->flags, "0x2");
  EXPECT_EQ(children[1]->flags, "0x1");
  // Each flags folder holds four images, four waves and four texts. No type passes two thirds, and
  // groups averaging 4 are too small for a further split, so the types stay on the items.
  EXPECT_FALSE(children[0]->type);
  EXPECT_EQ(childrenOf(*children[0]).size(), 12u);
  for (const Tag* item : childrenOf(*children[0])) EXPECT_TRUE(item->type);
}

TEST(TreeOptimize, NoSplitReordersADatFileThatDescribesAResourceTwice) {
  // Which of two equal descriptions the lookup finds depends on the order of
  // the DAT file's descriptions: a split would change it. Another DAT
  // file's items, or the same value in another index, are no hindrance.
  struct Case {
    const char* what;
    // Written to item 13. Item 0, the first, is an image and item 13 a wave, so a split would part
    // them and, with the wave folder first, reverse their order.
    const char* lastValue;  // the first item's value is "0"
    const char* lastIndex;
    const char* lastFile;
    bool splits;
  };
  // The last row repeats the one before it in another spelling. The value 65536 counts as 0, its
  // remainder in 16 bits, "shap" counts as "shape", and the file name is compared without regard
  // to case. A plain comparison of the texts would miss that these describe one resource.
  const Case cases[] = {
      {"all values differ", "13", "shape", "g.dat", true},
      {"the same value in another index", "0", "screen", "g.dat", true},
      {"the same value in another file", "0", "shape", "h.dat", true},
      {"one resource described twice", "0", "shape", "g.dat", false},
      {"the same again, its index named short and its file in capitals", "65536", "shap", "G.DAT", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto tag = folderOfTypes(concat({repeat("image", 7), repeat("wave", 7)}));
    // The file and the index are set on the folder and inherited by the items, so the check for a
    // duplicate has to resolve inherited values: item 0 has neither attribute itself.
    tag->file = "g.dat";
    tag->index = "shape";
    Tag* last = tag->child.get();
    while (last->next) last = last->next.get();
    last->value = c.lastValue;
    // Wrapped in a string_view because comparing two char pointers would compare addresses. In
    // rows with the folder's own index or file nothing is set, and the last item inherits like the
    // rest.
    if (std::string_view(c.lastIndex) != "shape") last->index = c.lastIndex;
    if (std::string_view(c.lastFile) != "g.dat") last->file = c.lastFile;
    const std::string before = names(*tag);
    xmlOptimizeCommonFactor(tag.get());
    // A split leaves the two new folders; otherwise the 14 items stay in place. The types are even
    // at seven each, so the refusal cannot come from the size of the groups.
    EXPECT_EQ(childrenOf(*tag).size(), c.splits ? 2u : 14u);
    if (!c.splits) {
      EXPECT_EQ(names(*tag), before);
    }
  }
}

TEST(TreeOptimize, NoSplitNestsAFileDeeperThanTheReaderTakes) {
  // A folder of 14 items split 7/7 at the bottom of a deep nesting: where its
  // new folders would hold items one level too deep, it stays as it is.
  for (int folders : {998, 999}) {
    SCOPED_TRACE(folders);
    std::string xml = "<resources>";
    for (int i = 0; i < folders; ++i) xml += "<folder>";
    for (int i = 0; i < 14; ++i)
      xml += std::string("<item value=\"") + std::to_string(i) + "\" type=\"" +
             (i < 7 ? "image" : "wave") + "\" />";
    for (int i = 0; i < folders; ++i) xml += "</folder>";
    xml += "</resources>\n";
    testing::TempDir dir;
    testing::writeFile(dir.file("in.xml"), xml);
    // Starts at 1 so that a 0 afterwards shows that the reader stored its result. The other tests
    // that read a file do the same.
    int result = 1;
    std::unique_ptr<Tag> tree = xmlParseFile(dir.file("in.xml"), result);
    ASSERT_EQ(result, 0);
    xmlOptimizeCommonFactor(tree->child.get());
    resourceTreeFixInheritances(tree);
    ASSERT_EQ(xmlGenerateFile(dir.file("out.xml"), tree.get()), 0);
    // Reading the output back is the real check: a file nested too deep would be refused here,
    // whatever the tree in memory looked like.
    std::unique_ptr<Tag> back = xmlParseFile(dir.file("out.xml"), result);
    ASSERT_EQ(result, 0);
    // Begins at the root element, so one step for each folder ends at the innermost original
    // folder, whose children are either the new folders or the items.
    const Tag* bottom = back.get();
    for (int i = 0; i < folders; ++i) bottom = bottom->child.get();
    EXPECT_EQ(childrenOf(*bottom).size(), folders == 998 ? 2u : 14u);
  }
}

// Every comment of a tree in document order, each with the list it is in.
void collectComments(const Tag* tag, std::vector<std::string>& out) {
  // Walks the siblings in a loop and recurses into children only. The end comments come after the
  // recursion because they stand behind the last child, just before the closing tag. The prefix
  // keeps the kind of place, so a comment that turned from "before" into "after" would show as a
  // difference.
  for (; tag; tag = tag->next.get()) {
    if (tag->comments)
      for (const std::string& c : tag->comments->before) out.push_back("before " + c);
    collectComments(tag->child.get(), out);
    if (tag->comments) {
      for (const std::string& c : tag->comments->end) out.push_back("end " + c);
      for (const std::string& c : tag->comments->after) out.push_back("after " + c);
    }
  }
}

TEST(TreeOptimize, CommentsStayWithTheirElementsThroughASplit) {
  std::string xml =
      "<?xml version=\"1.0\"?>\n<!--top-->\n<resources>\n<!--the folder-->\n<folder path=\"d\">\n";
  // The commented items are spread over both groups: 3 and 5 are images, 10 is a wave. The comment
  // inside item 5 also makes it an element with a closing tag although it has no children.
  for (int i = 0; i < 14; ++i) {
    if (i == 3 || i == 10) xml += "<!--before " + std::to_string(i) + "-->\n";
    xml += "<item value=\"" + std::to_string(i) + "\" type=\"" + (i < 7 ? "image" : "wave") + "\"" +
           (i == 5 ? "><!--inside 5--></item>\n" : "/>\n");
  }
  xml += "<!--end of the folder-->\n</folder>\n<!--end of resources-->\n</resources>\n<!--bottom-->\n";
  testing::TempDir dir;
  testing::writeFile(dir.file("in.xml"), xml);
  int result = 1;
  std::unique_ptr<Tag> tree = xmlParseFile(dir.file("in.xml"), result);
  ASSERT_EQ(result, 0);
  std::vector<std::string> comments;
  // Taken before optimising, because the calls below change this same tree.
  collectComments(tree.get(), comments);
  xmlOptimizeCommonFactor(tree->child.get());
  resourceTreeFixInheritances(tree);
  ASSERT_EQ(xmlGenerateFile(dir.file("out.xml"), tree.get()), 0);
  const std::string out = testing::readText(dir.file("out.xml"));

  ASSERT_NE(out.find("<folder type=\"wave\">"), std::string::npos) << out;  // it was split
  // The comment outside the root element has to stay above it, without indentation.
  EXPECT_EQ(testing::lineAfter(out, "<!--top-->"), "<resources>") << out;
  EXPECT_EQ(testing::lineAfter(out, "<!--the folder-->"), "\t<folder path=\"d\">") << out;
  // The items moved into the new folders, their comments with them.
  EXPECT_EQ(testing::lineAfter(out, "<!--before 3-->"), "\t\t\t<item value=\"3\" />") << out;
  // Three tabs, because the item is now below both the original and a new folder. Its type is
  // missing since the new folder holds it.
  EXPECT_EQ(testing::lineAfter(out, "<!--before 10-->"), "\t\t\t<item value=\"10\" />") << out;
  EXPECT_NE(out.find("\t\t\t<item value=\"5\"><!--inside 5--></item>\n"), std::string::npos) << out;
  // The end of the folder is after the new folders.
  EXPECT_EQ(testing::lineAfter(out, "<!--end of the folder-->"), "\t</folder>") << out;
  EXPECT_EQ(testing::lineAfter(out, "<!--end of resources-->"), "</resources>") << out;
  // The last 14 bytes are exactly the comment and its line break. The substr cannot start before
  // the text, as the folder found above is longer than that by itself.
  EXPECT_EQ(out.substr(out.size() - 14), "<!--bottom-->\n");

  // Read back, every comment is there once, in the same kind of place.
  std::unique_ptr<Tag> back = xmlParseFile(dir.file("out.xml"), result);
  ASSERT_EQ(result, 0);
  std::vector<std::string> again;
  collectComments(back.get(), again);
  // The split reverses the items, so the comments come back in another order. Sorting both lists
  // removes that difference and still reveals a comment that was lost, doubled or put in another
  // kind of place.
  std::sort(comments.begin(), comments.end());
  std::sort(again.begin(), again.end());
  EXPECT_EQ(again, comments);
  // The eight are top, the folder, before 3, before 10, inside 5, end of the folder, end of
  // resources and bottom. The count guards against two lists that agree only because both are
  // short.
  EXPECT_EQ(comments.size(), 8u);
}

TEST(TreeWrite, CommentsAreMadeFitForXml) {
  auto root = node("resources");
  // XML allows neither two hyphens in a row within a comment nor one directly before its end. A
  // blank after the hyphen solves both: "---" becomes "- - - ". References have no meaning in a
  // comment, so <, > and & must stay as they are.
  tagComments(*root).before = {"a--b", "ends-", "---", "ctl\x01", " > < & "};
  EXPECT_EQ(written(*root), std::string(kHeader) +
                                "<!--a- -b-->\n"
                                "<!--ends- -->\n"
                                "<!--- - - -->\n"
                                "<!--ctl\\x01-->\n"
                                "<!-- > < & -->\n"
                                "<resources />\n");
}

// --- fixing ------------------------------------------------------------------

struct FixCase {
  const char* what;
  Field field;
  std::optional<std::string> parent;
  std::optional<std::string> child;
  // Empty where the attribute is expected to be removed from the item.
  std::optional<std::string> childAfter;
};

// An attribute may go only if the reader would supply the same meaning from the parent. For the
// type that includes a difference in case; for the others tested here the text has to be
// identical. The row for colors has equal values and still keeps them, so equality alone is not
// enough.
TEST(TreeFix, RemovesWhatIsInheritedAnyway) {
  using O = std::optional<std::string>;
  const FixCase cases[] = {
      {"equal palette", &Tag::palette, "3", "3", O()},
      {"different palette", &Tag::palette, "3", "4", "4"},
      {"parent without", &Tag::palette, O(), "4", "4"},
      {"type in another case", &Tag::type, "image", "IMAGE", O()},
      // The reader takes these case-sensitively, so both must stay.
      {"palette monochrome", &Tag::palette, "Monochrome", "monochrome", "monochrome"},
      {"index translated by case", &Tag::index, "Screen", "screen", "screen"},
      {"paletteindex by case", &Tag::paletteindex, "SHAPE", "shape", "shape"},
      {"file by case", &Tag::file, "GAME.DAT", "game.dat", "game.dat"},
      {"equal file", &Tag::file, "game.dat", "game.dat", O()},
      {"equal flags", &Tag::flags, "0x10", "0x10", O()},
      {"equal order", &Tag::order, "2", "2", O()},
      {"equal paletteorder", &Tag::paletteorder, "1", "1", O()},
      {"colors are never removed", &Tag::colors, "256", "256", "256"},
  };
  for (const FixCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto item = node("item", {{&Tag::value, "1"}});
    (*item).*c.field = c.child;
    std::vector<std::unique_ptr<Tag>> items;
    items.push_back(std::move(item));
    auto folder = node("folder");
    (*folder).*c.field = c.parent;
    std::vector<std::unique_ptr<Tag>> folders;
    folders.push_back(withChildren(std::move(folder), std::move(items)));
    // The root lacks the attribute, so the folder has nothing to lose against it and stays a valid
    // parent for the item under test.
    auto root = withChildren(node("resources"), std::move(folders));
    resourceTreeFixInheritances(root);
    EXPECT_EQ((*root->child->child).*c.field, c.childAfter);
  }
}

TEST(TreeFix, ChildrenAreFixedAgainstTheirParentsCompleteValues) {
  // Root, folder and item all of file g.dat: the item loses it against the
  // folder, the folder against the root, and the root keeps it.
  std::vector<std::unique_ptr<Tag>> items;
  items.push_back(node("item", {{&Tag::file, "g.dat"}, {&Tag::value, "1"}}));
  std::vector<std::unique_ptr<Tag>> folders;
  folders.push_back(withChildren(node("folder", {{&Tag::file, "g.dat"}}), std::move(items)));
  folders.push_back(node("folder", {{&Tag::file, "h.dat"}}));
  auto root = withChildren(node("resources", {{&Tag::file, "g.dat"}}), std::move(folders));
  // The order matters: if the folder lost its file first, the item's equal value would have
  // nothing left to match and would stay in the output.
  resourceTreeFixInheritances(root);
  EXPECT_EQ(root->file, "g.dat");
  EXPECT_FALSE(root->child->file);
  EXPECT_FALSE(root->child->child->file);
  // A different value has to stay, or the folder would inherit g.dat.
  EXPECT_EQ(root->child->next->file, "h.dat");
}

// The composed form is the parent's path, a separator and the tag's own path: "/" and "data" give
// "//data", and "sprite.bmp" below that gives "//data/sprite.bmp". Fixing removes the parent's
// part again. A folder whose path equals the root's, as in the last row, has none of its own.
TEST(TreeFix, PathsReturnToTheirWrittenForm) {
  struct PathCase {
    const char* rootPath;  // composed, as the reader leaves it
    const char* folderPath;
    const char* itemPath;
    // Decides what an empty remainder means. With "//data/" below "//data" nothing is left: a tag
    // with a value keeps an empty path, one without a value loses the attribute.
    bool itemHasValue;
    std::optional<std::string> rootAfter, folderAfter, itemAfter;
  };
  using O = std::optional<std::string>;
  const PathCase cases[] = {
      {"/", "//data", "//data/sprite.bmp", true, O(), "data", "sprite.bmp"},
      {"/", "//data", "//data/", false, O(), "data", O()},
      {"/", "//data", "//data/sub/x.bmp", true, O(), "data", "sub/x.bmp"},
      // An item's own empty path is still a path.
      {"/", "//data", "//data/", true, O(), "data", ""},
      // The root's own path is what the file describes below it: it stays.
      {"/base", "/base/data", "/base/data/x.bmp", true, "base", "data", "x.bmp"},
      {"/", "/", "//x.bmp", true, O(), O(), "x.bmp"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.itemPath);
    std::vector<std::unique_ptr<Tag>> items;
    items.push_back(node("item", {{&Tag::path, c.itemPath}}));
    if (c.itemHasValue) items.back()->value = "1";
    std::vector<std::unique_ptr<Tag>> folders;
    folders.push_back(withChildren(node("folder", {{&Tag::path, c.folderPath}}), std::move(items)));
    auto root = withChildren(node("resources", {{&Tag::path, c.rootPath}}), std::move(folders));
    // As with the other attributes, this depends on children being treated first: an item's own
    // part is found by comparing with the folder's path while that is still composed.
    resourceTreeFixInheritances(root);
    EXPECT_EQ(root->path, c.rootAfter);
    EXPECT_EQ(root->child->path, c.folderAfter);
    EXPECT_EQ(root->child->child->path, c.itemAfter);
  }
  std::unique_ptr<Tag> none;
  resourceTreeFixInheritances(none);  // a null tree does nothing
  EXPECT_FALSE(none);
}

// --- writer ------------------------------------------------------------------

TEST(TreeWrite, LayoutAttributeOrderAndLeaves) {
  std::vector<std::unique_ptr<Tag>> items;
  // The attributes are given in a jumbled order, with the name last, to show that the writer uses
  // an order of its own. Being a leaf, this item has its name written as text, while the folder's
  // name becomes an attribute.
  items.push_back(node("item", {{&Tag::colors, "16"},
                                {&Tag::flags, "0x1"},
                                {&Tag::number, "3"},
                                {&Tag::paletteorder, "po"},
                                {&Tag::paletteindex, "pi"},
                                {&Tag::order, "o"},
                                {&Tag::index, "shape"},
                                {&Tag::value, "7"},
                                {&Tag::palette, "p"},
                                {&Tag::desc, "d"},
                                {&Tag::type, "image"},
                                {&Tag::file, "f"},
                                {&Tag::path, "x.bmp"},
                                {&Tag::name, "Title"}}));
  items.push_back(node("item", {{&Tag::value, "8"}}));
  std::vector<std::unique_ptr<Tag>> folders;
  folders.push_back(withChildren(
      node("folder", {{&Tag::name, "Sprites"}, {&Tag::desc, "about"}, {&Tag::path, "data"}}),
      std::move(items)));
  // The list is built in a lambda because a vector of unique_ptr cannot be initialised from a
  // braced list, which would have to copy its elements.
  folders.push_back(withChildren(node("folder"), [] {
    std::vector<std::unique_ptr<Tag>> v;
    v.push_back(node("item", {{&Tag::value, "9"}}));
    return v;
  }()));
  auto root = withChildren(node("resources", {{&Tag::version, "build-1"}}), std::move(folders));

  // Each closing tag of an element with children is followed by an empty line here, the root's
  // included, while a leaf is not. The indentation is one tab for each level.
  EXPECT_EQ(written(*root),
            std::string(kHeader) +
                "<resources version=\"build-1\">\n"
                "\t<folder name=\"Sprites\" path=\"data\" desc=\"about\">\n"
                "\t\t<item path=\"x.bmp\" file=\"f\" type=\"image\" desc=\"d\" palette=\"p\" "
                "value=\"7\" index=\"shape\" order=\"o\" paletteindex=\"pi\" paletteorder=\"po\" "
                "number=\"3\" flags=\"0x1\" colors=\"16\">Title</item>\n"
                "\t\t<item value=\"8\" />\n"
                "\t</folder>\n"
                "\n"
                "\t<folder>\n"
                "\t\t<item value=\"9\" />\n"
                "\t</folder>\n"
                "\n"
                "</resources>\n"
                "\n");
}

TEST(TreeWrite, ValuesAreEscapedAsReferencesAndUnsafeTextBecomesAnAttribute) {
  auto root = withChildren(node("resources"), [] {
    // In an attribute, line breaks and tabs need references because a parser would otherwise turn
    // them into blanks. In text a tab can stay, but a carriage return would be read as a line
    // feed. A name becomes an attribute where text would not bring it back: with a blank at the
    // start, when empty, or with a control byte.
    std::vector<std::unique_ptr<Tag>> v;
    v.push_back(node("item", {{&Tag::desc, "say \"hi\" C:\\dir\\ <&> it's"}, {&Tag::name, " lead"}}));
    v.push_back(node("item", {{&Tag::name, "a<b&c>\\d\te\r"}}));
    v.push_back(node("item", {{&Tag::name, ""}}));
    v.push_back(node("item", {{&Tag::name, "bell\x07"}, {&Tag::desc, "\x01\x1f\x7f\n\r\t"}}));
    return v;
  }());
  EXPECT_EQ(written(*root),
            std::string(kHeader) +
                "<resources>\n"
                "\t<item name=\" lead\" desc=\"say &quot;hi&quot; C:&#92;dir&#92; &lt;&amp;&gt; it's\" />\n"
                "\t<item>a&lt;b&amp;c&gt;\\d\te&#13;</item>\n"
                "\t<item name=\"\" />\n"
                "\t<item name=\"bell\\x07\" desc=\"\\x01\\x1f\x7f&#10;&#13;&#9;\" />\n"
                "</resources>\n"
                "\n");
}

// Values that a careless writer gets wrong, one item each. A file of them
// holds no byte outside UTF-8 unless `latin1`.
std::vector<std::string> awkwardValues(bool latin1) {
  // Several values only look like escapes: "\x41" must come back as four characters and not as
  // "A", and "&amp;" must not be decoded once too often. Others hold what XML restricts or
  // normalises, such as "]]>", carriage returns and control bytes.
  std::vector<std::string> values = {"plain",         "a&b",
                                     "a<b",           "a>b",
                                     "q\"uote",       "it's",
                                     "back\\slash\\", "\\\"",
                                     "\\n",           "\\x41",
                                     "&amp;",         "&#92;",
                                     "line\nfeed",    "cr\r\nlf\r",
                                     "tab\there",     " lead",
                                     "trail ",        "]]>",
                                     "<!-- -->",      "",
                                     "a=\"b\" c",     "ctl\x01\x08\x0b\x1f",
                                     "del\x7f",       "caf\xC3\xA9 \xE2\x82\xAC"};
  // One byte sequence that is not UTF-8 changes the declared encoding of the whole file, so the
  // UTF-8 values above are then written under ISO-8859-1 as well.
  if (latin1) values.insert(values.end(), {"caf\xE9", "\x80\x9f\xa0\xff"});
  return values;
}

// Writes the awkward values as desc, path, value and name of one item each
// (a name as text where it can be); the root's version holds one too.
std::string writeAwkward(const testing::TempDir& dir, bool latin1) {
  // The items are in the order of awkwardValues(), and the tests rely on that to match item i with
  // value i.
  std::vector<std::unique_ptr<Tag>> items;
  for (const std::string& v : awkwardValues(latin1))
    items.push_back(node("item", {{&Tag::desc, v}, {&Tag::path, v}, {&Tag::value, v}, {&Tag::name, v}}));
  auto root = withChildren(node("resources", {{&Tag::version, "x\"y&z"}}), std::move(items));
  const std::string path = dir.file(latin1 ? "latin1.xml" : "utf8.xml");
  EXPECT_EQ(xmlGenerateFile(path, root.get()), 0);
  return path;
}

TEST(TreeWrite, EveryValueReadsBackUnchanged) {
  for (bool latin1 : {false, true}) {
    SCOPED_TRACE(latin1 ? "ISO-8859-1" : "UTF-8");
    testing::TempDir dir;
    const std::string file = writeAwkward(dir, latin1);
    const std::vector<std::string> values = awkwardValues(latin1);
    int result = 1;
    std::unique_ptr<Tag> back = xmlParseFile(file, result);
    // A failure prints the whole file, since the cause is some value in it that the reader did not
    // take.
    ASSERT_EQ(result, 0) << testing::readText(file);
    EXPECT_EQ(back->version, "x\"y&z");
    std::vector<const Tag*> read = childrenOf(*back);
    // Without this stop a missing item would lead to an index outside the list, and one missing in
    // the middle would shift the comparisons behind it.
    ASSERT_EQ(read.size(), values.size());
    for (size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(read[i]->desc, values[i]);
      EXPECT_EQ(read[i]->value, values[i]);
      // Holds for both written forms: the reader gives the same name whether it stood in the text
      // or in the attribute.
      EXPECT_EQ(read[i]->name, values[i]);
      EXPECT_EQ(read[i]->path, "//" + values[i]);  // composed under the root's "/"
    }
  }
}

// What a standard parser reads from the writer's form of `value`: the bytes
// XML has no form for as the text \xHH, and in an ISO-8859-1 file each byte
// above 0x7F as its character (given here in UTF-8, as xmllint prints).
std::string asStandardParserReads(std::string_view value, bool latin1) {
  std::string out;
  for (char ch : value) {
    // A char may be signed, and then a byte such as 0xE9 would be negative and be taken for a
    // control character below.
    const auto c = static_cast<unsigned char>(ch);
    // Tab, line feed and carriage return are left out because XML can express them and a parser
    // returns them as they were. The byte 0x7F is a permitted character and passes through too.
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      // Room for the backslash, the x, two digits and the closing zero.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
    } else if (latin1 && c >= 0x80) {
      // Encodes one Latin-1 byte as two of UTF-8. For 0xE9 the upper two bits give 0xC0 | 3 = 0xC3
      // and the lower six give 0x80 | 0x29 = 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += ch;
    }
  }
  return out;
}

// Reading back with the own reader could hide a mistake that the reader and the writer share. An
// independent parser shows that the output is proper XML and carries the same values.
TEST(TreeWrite, AStandardParserReadsEveryValueBack) {
  if (!testing::haveXmllint()) GTEST_SKIP() << "xmllint is not installed";
  for (bool latin1 : {false, true}) {
    SCOPED_TRACE(latin1 ? "ISO-8859-1" : "UTF-8");
    testing::TempDir dir;
    const std::string file = writeAwkward(dir, latin1);
    const std::string text = testing::readText(file);
    // The declaration first, naming the encoding of what follows.
    EXPECT_EQ(text.rfind(std::string("<?xml version=\"1.0\" encoding=\"") +
                             (latin1 ? "ISO-8859-1" : "UTF-8") + "\"?>\n<!DOCTYPE resources ",
                         0),
              0u)
        << text;
    // With --noout the tool prints no document, so what it says is errors and warnings, and the
    // check below wants none.
    const testing::XmllintRun check = testing::runXmllint({"--noout", file});
    ASSERT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.err, "");
    EXPECT_EQ(testing::xpathString(file, "/resources/@version"), "x\"y&z");
    const std::vector<std::string> values = awkwardValues(latin1);
    for (size_t i = 0; i < values.size(); ++i) {
      SCOPED_TRACE(i);
      // XPath counts positions from 1.
      const std::string item = "/resources/item[" + std::to_string(i + 1) + "]";
      const std::string expected = asStandardParserReads(values[i], latin1);
      EXPECT_EQ(testing::xpathString(file, item + "/@desc"), expected);
      EXPECT_EQ(testing::xpathString(file, item + "/@value"), expected);
      // The name is the text where it can be, else the attribute.
      EXPECT_EQ(testing::xpathString(file, "concat(" + item + "/@name," + item + ")"), expected);
    }
  }
}

TEST(TreeWrite, ANameTooLongForAnAttributeIsWrittenAsText) {
  // A parent's name, and a leaf's that starts with a blank (a reference made
  // it), both too long for an attribute.
  const std::string longName(3001, 'n');
  // What the reader should make of the item's text below: the reference for the blank, 3000
  // letters and two escaped characters, 3003 bytes in all.
  const std::string blankName = " " + std::string(3000, 'b') + "&<";
  testing::TempDir dir;
  // The folder's own name follows its child, so it is read as the text of an element that has
  // children. Normally the writer would use an attribute for both names, for the folder because of
  // its child and for the item because of the blank at the start.
  std::string xml = "<resources><folder>\n<item value=\"1\">&#32;" + std::string(3000, 'b') +
                    "&amp;&lt;</item>" + longName + "</folder></resources>\n";
  testing::writeFile(dir.file("in.xml"), xml);
  int result = 1;
  std::unique_ptr<Tag> tree = xmlParseFile(dir.file("in.xml"), result);
  ASSERT_EQ(result, 0);
  // Makes sure that the long name was read correctly in the first place, so that a failure further
  // down points to the writer.
  ASSERT_EQ(tree->child->child->name, blankName);
  ASSERT_EQ(xmlGenerateFile(dir.file("out.xml"), tree.get()), 0);
  std::unique_ptr<Tag> back = xmlParseFile(dir.file("out.xml"), result);
  ASSERT_EQ(result, 0) << testing::readText(dir.file("out.xml"));
  EXPECT_EQ(back->child->name, longName);
  EXPECT_EQ(back->child->child->value, "1");
  EXPECT_EQ(back->child->child->name, blankName);
}

TEST(TreeWrite, FileThatCannotBeWrittenGives16AndLeavesWhatIsThere) {
  testing::TempDir dir;
  auto root = node("resources");
  testing::writeFile(dir.file("plain"), std::string_view("keep"));
  // A directory in the way, and a path below a plain file.
  EXPECT_EQ(xmlGenerateFile(dir.path(), root.get()), kResultXmlCannotWrite);
  EXPECT_EQ(xmlGenerateFile(dir.file("plain/x.xml"), root.get()), kResultXmlCannotWrite);
  // A failed attempt must not have touched the file that stood in the way.
  EXPECT_EQ(testing::readText(dir.file("plain")), "keep");

  // An existing file is replaced whole.
  testing::writeFile(dir.file("r.xml"), std::string(5000, 'z'));
  EXPECT_EQ(xmlGenerateFile(dir.file("r.xml"), root.get()), 0);
  EXPECT_EQ(testing::readText(dir.file("r.xml")), std::string(kHeader) + "<resources />\n");
}

TEST(TreeWrite, DeclaresUtf8OnlyWhenAllOfTheFileIs) {
  struct Case {
    const char* what;
    std::string text;
    bool utf8;
  };
  // The rows that fail include sequences with the right outline but a forbidden value: 0xC0 0xAF
  // spells "/" in two bytes where one is enough, 0xED 0xA0 0x80 is the surrogate U+D800, and
  // U+FFFF is encoded correctly but is no XML character. A check of lead and continuation bytes
  // alone would accept them.
  const Case cases[] = {
      {"ASCII", "plain", true},
      {"two-byte", "caf\xC3\xA9", true},
      {"four-byte", "\xF0\x9F\x98\x80", true},
      {"highest character", "\xF4\x8F\xBF\xBD", true},
      {"Latin-1 byte", "caf\xE9", false},
      {"overlong", "\xC0\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"U+FFFF", "\xEF\xBF\xBF", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"cut short", "\xE2\x82", false},
      {"stray continuation", "\x80", false},
  };
  // The text in a value, an element name or a comment deep in the tree.
  using Place = std::function<void(Tag&, const std::string&)>;
  // One entry for each kind of text that ends up in the file, since a single stray byte in any of
  // them would make a UTF-8 declaration wrong.
  const std::pair<const char*, Place> places[] = {
      {"value", [](Tag& t, const std::string& text) { t.desc = text; }},
      {"element", [](Tag& t, const std::string& text) { t.tag = text; }},
      {"comment", [](Tag& t, const std::string& text) { tagComments(t).end.push_back(text); }},
  };
  for (const Case& c : cases) {
    for (const auto& [where, place] : places) {
      SCOPED_TRACE(std::string(c.what) + " in " + where);
      std::vector<std::unique_ptr<Tag>> items;
      items.push_back(node("item", {{&Tag::value, "1"}}));
      items.push_back(node("item", {{&Tag::value, "2"}}));
      std::vector<std::unique_ptr<Tag>> folders;
      // The folder holds valid UTF-8 in each run, so a single bad sequence elsewhere has to
      // outweigh it and change the declaration for the whole file.
      folders.push_back(withChildren(node("folder", {{&Tag::desc, "caf\xC3\xA9"}}), std::move(items)));
      auto root = withChildren(node("resources"), std::move(folders));
      // The second item of a nested folder, so the writer has to look past the first child and
      // below the first level before it writes the declaration.
      place(*root->child->child->next, c.text);
      const std::string out = written(*root);
      // A search that may only match at position 0, which makes it a test of how the text begins.
      EXPECT_EQ(out.rfind(c.utf8 ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 : "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n",
                          0),
                0u)
          << out;
      EXPECT_NE(out.find(c.text), std::string::npos);  // the bytes as they are
    }
  }
}

// --- the promise: optimising never changes what a file describes --------------

// A varied resources file: nested folders, a root path, inherited and own
// values, types in mixed case, palettes that must stay case-sensitive, items
// without some attributes, a folder big enough to split, names as text and as
// attributes, and values holding quotes and backslashes.
std::string variedXml() {
  // The second folder is a trap for the optimiser: five of its seven items have palette 4, which
  // is more than two thirds (15 against 14), but the other two have none and would start to
  // inherit it. Its file name is in capitals while the lookup below asks for it in small letters.
  std::string xml =
      "<?xml version=\"1.0\" ?>\n"
      "<resources path=\"base\" version=\"build-3\">\n"
      " <folder name=\"first\" path=\"data\" file=\"game1.dat\" palette=\"10\" type=\"image\" "
      "paletteindex=\"shape palette\" index=\"shape\">\n"
      "  <item value=\"1\" path=\"a.bmp\" type=\"image\" desc=\"say \\\"hi\\\"\">One</item>\n"
      "  <item value=\"2\" path=\"b.bmp\" type=\"IMAGE\" title=\"C:\\\\x\\\\\" />\n"
      "  <item value=\"3\" path=\"sub/c.bmp\" type=\"image\" palette=\"monochrome\" />\n"
      "  <item value=\"4\" type=\"Image\" flags=\"0x10\" colors=\"2\" />\n"
      "  <folder path=\"deeper\" palette=\"Monochrome\" index=\"screen\">\n"
      "   <item value=\"5\" path=\"e.bmp\" index=\"Screen\" palette=\"monochrome\" />\n"
      "   <item value=\"6\" path=\"f.bmp\" index=\"screen\" order=\"first\" />\n"
      "  </folder>\n"
      " </folder>\n"
      " <folder file=\"GAME2.DAT\" index=\"sound\">\n"
      "  <item value=\"1\" path=\"s1.wav\" type=\"wave\" palette=\"4\" />\n"
      "  <item value=\"2\" path=\"s2.wav\" type=\"wave\" palette=\"4\" />\n"
      "  <item value=\"3\" path=\"s3.wav\" type=\"wave\" palette=\"4\" />\n"
      "  <item value=\"4\" path=\"s4.wav\" type=\"wave\" palette=\"4\" />\n"
      "  <item value=\"5\" path=\"s5.wav\" type=\"wave\" palette=\"4\" />\n"
      "  <item value=\"6\" path=\"s6.wav\" type=\"wave\" />\n"
      "  <item value=\"7\" path=\"s7.wav\" type=\"wave\" />\n"
      " </folder>\n"
      " <folder path=\"big\" file=\"game3.dat\" index=\"piece\">\n";
  // Sixteen items, seven of type level and nine binary, some without a path
  // and with paths one level deep, for the split.
  for (int i = 0; i < 16; ++i) {
    xml += "  <item value=\"" + std::to_string(100 + i) + "\"";
    if (i % 5 != 0)
      xml += " path=\"" + std::string(i % 3 ? "" : "lv/") + "r" + std::to_string(i) + ".bin\"";
    xml += std::string(" type=\"") + (i < 7 ? "level" : "binary") + "\" number=\"" +
           std::to_string(i) + "\" />\n";
  }
  xml +=
      " </folder>\n"
      " <item value=\"9\" file=\"game4.dat\" index=\"text4\" path=\"t.txt\" type=\"text\" />\n"
      "</resources>\n";
  return xml;
}

// What one tag with a value describes, inherited attributes included. Those are filled in by the
// reader, so an attribute that moved from an item to its folder gives the same record as before.
struct Described {
  std::string tag;
  std::optional<std::string> file, value, index, order, palette, paletteindex, paletteorder, type,
      flags, number, colors, desc, name, path;
  // Used for sorting only, while equality covers all members. Two records with the same key could
  // come out in either order; in the test file the DAT file and the value already tell all records
  // apart.
  auto key() const { return std::tie(file, index, value, order, tag); }
  bool operator==(const Described&) const = default;
};

// A split adds a separator to the paths of the items it moves, so "/base/big//r1.bin" and
// "/base/big/r1.bin" have to compare equal. The test for an empty result protects the call of
// back().
std::string collapsed(const std::string& path) {
  std::string out;
  for (char c : path)
    if (c != '/' || out.empty() || out.back() != '/') out += c;
  return out;
}

void describe(const Tag* tag, std::vector<Described>& out) {
  // Tags without a value, such as folders, describe no resource and give no record, but their
  // children are still visited.
  for (; tag; tag = tag->next.get()) {
    if (tag->value) {
      // The values have to follow the order of the members. Nearly all have the same type, so two
      // that were swapped would still compile.
      Described d{std::string(*tag->tag), tag->file,         tag->value,        tag->index, tag->order,
                  tag->palette, tag->paletteindex, tag->paletteorder, tag->type,  tag->flags,
                  tag->number,  tag->colors,       tag->desc,         tag->name,  tag->path};
      // The reader compares these without regard to case; the disk layer
      // takes a run of separators as one.
      if (d.type) d.type = strToLower(*d.type);
      if (d.path) d.path = collapsed(*d.path);
      out.push_back(d);
    }
    describe(tag->child.get(), out);
  }
}

std::vector<Described> describedBy(const std::string& path) {
  int result = 1;
  std::unique_ptr<Tag> tree = xmlParseFile(path, result);
  EXPECT_EQ(result, 0) << path;
  std::vector<Described> out;
  if (tree) describe(tree.get(), out);
  // A split changes the order in the file, so the records are sorted before they are compared.
  std::sort(out.begin(), out.end(),
            [](const Described& a, const Described& b) { return a.key() < b.key(); });
  return out;
}

std::string optimised(const std::string& in, const std::string& out) {
  int result = 1;
  std::unique_ptr<Tag> tree = xmlParseFile(in, result);
  EXPECT_EQ(result, 0);
  // The failure is already recorded, and the calls below need a tree to work on.
  if (!tree) return {};
  // Starts below the root element, so the root's own attributes stay as they were. Fixing has to
  // come next: the tree still holds inherited values and composed paths, which would otherwise be
  // written on each tag.
  xmlOptimizeCommonFactor(tree->child.get());
  resourceTreeFixInheritances(tree);
  EXPECT_EQ(xmlGenerateFile(out, tree.get()), 0);
  return testing::readText(out);
}

// The resources that the lookup of one DAT file finds, one line each.
std::vector<std::string> lookedUp(const std::string& xml, const char* datName) {
  // Goes through the lookup itself and not through the tree, so it also covers how the attributes
  // are interpreted, for example a palette text turned into its value, index and order.
  ResourceList list = resourceListCreate(1);
  ResourcesXml resources(resourceTypeNames());
  EXPECT_EQ(resources.xmlParseFileForResource(xml, datName, list), 0);
  std::vector<std::string> out;
  for (ResourceInfo* r = list.firstCursor(); r; r = list.nextCursor()) {
    char line[160];
    // The fixed buffer takes the numbers and the two index names. Description, name and path can
    // be long and are therefore appended as strings outside it.
    std::snprintf(line, sizeof line, "%d %s %d pal %d %s %d type %d number %d flags %ld ",
                  r->id.value, r->id.index.data(), r->id.order, r->paletteId.value,
                  r->paletteId.index.data(), r->paletteId.order, r->type, r->number, r->flags);
    out.push_back(line + r->desc.value_or("-") + " " + r->name.value_or("-") + " " +
                  (r->path ? collapsed(*r->path) : "-"));
  }
  // The lines hold copies of the texts, so the list is no longer needed at this point.
  list.drop();
  return out;
}

TEST(TreePromise, OptimisingNeverChangesWhatTheFileDescribes) {
  testing::TempDir dir;
  testing::writeFile(dir.file("in.xml"), variedXml());
  std::vector<Described> before = describedBy(dir.file("in.xml"));
  // Six in the first folder and its inner one, seven sounds, sixteen pieces and the single text
  // make 30. The number also proves that the comparisons below are not between empty lists.
  ASSERT_EQ(before.size(), 30u);

  std::string once = optimised(dir.file("in.xml"), dir.file("once.xml"));
  EXPECT_EQ(describedBy(dir.file("once.xml")), before) << once;

  // Optimises its own output, which already has new folders and values moved up. The text may
  // change again, but the description must not.
  std::string twice = optimised(dir.file("once.xml"), dir.file("twice.xml"));
  EXPECT_EQ(describedBy(dir.file("twice.xml")), before) << twice;

  // The lookups of every DAT file find the same resources.
  for (const char* dat : {"game1.dat", "game2.dat", "game3.dat", "game4.dat"}) {
    SCOPED_TRACE(dat);
    std::vector<std::string> found = lookedUp(dir.file("in.xml"), dat);
    // Two lookups that find nothing would be equal as well, so the first has to find something.
    EXPECT_FALSE(found.empty());
    EXPECT_EQ(lookedUp(dir.file("once.xml"), dat), found);
    EXPECT_EQ(lookedUp(dir.file("twice.xml"), dat), found);
  }

  // The optimiser did work: the big folder was split and values moved up.
  EXPECT_NE(once.find("<folder type=\"binary\">"), std::string::npos) << once;
  EXPECT_NE(once.find("<resources path=\"base\""), std::string::npos) << once;
  // Guards against a pass that keeps the meaning by doing nothing, or by writing the inherited
  // values out on each tag.
  EXPECT_LT(once.size(), testing::readText(dir.file("in.xml")).size());
}

}  // namespace
}  // namespace kr
