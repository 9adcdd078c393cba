// Tests of the resource lookup: the conversions of the item handler, which
// tags yield resources, the tree walk and the index name translation.
#include "resdb/search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/object.h"
#include "common/result.h"
#include "objects/types.h"
#include "support/files.h"

namespace kr {
namespace {

using kr::testing::TempDir;
using kr::testing::writeFile;

// Building the string from the data pointer stops at the first zero byte, so the comparisons see
// only the code's text and not whatever follows it in the array. The array must therefore be
// terminated.
std::string indexOf(const ResourceId& id) { return std::string(id.index.data()); }

// GoogleTest builds a new fixture for each test, so tests share neither files nor parser state.
// The lookups within one test do share both, which is why lookUp has to reset what an earlier call
// left behind.
class ResourceLookup : public ::testing::Test {
 protected:
  // Looks `datName` up in a resources file holding `body` inside its root.
  std::vector<ResourceInfo> lookUp(const std::string& body, const std::string& datName,
                                   int* result = nullptr) {
    // Each call rewrites the same resources.xml, so a tree kept from the previous call would
    // answer for the wrong body. This has to come before the parse.
    xml.freeXmlCache();
    const std::string path = dir.file("resources.xml");
    // The root element lets a body hold several top-level elements, since an XML document may have
    // only one root. A body that is not well formed makes the whole file fail.
    writeFile(path, "<resources>\n" + body + "\n</resources>\n");
    ResourceList list = resourceListCreate(1);
    int rc = xml.xmlParseFileForResource(path, datName, list);
    // The code is handed out only on request, and the entries are returned whatever it is. A test
    // that expects a failure must therefore check both the code and the emptiness.
    if (result != nullptr) *result = rc;
    std::vector<ResourceInfo> found;
    // The entries are copied out because the list is local to this call. They come in the list's
    // own order, which need not be that of the XML.
    list.forEach([&](const ResourceInfo& info) { found.push_back(info); });
    return found;
  }

  TempDir dir;
  ResourcesXml xml{resourceTypeNames()};
};

// Each row gives the attributes of one item and all the fields they must produce, so a row also
// shows that an attribute leaves the other fields at their defaults.
TEST_F(ResourceLookup, ConvertsTheItemAttributes) {
  struct Case {
    std::string attributes;  // of an item of game1.dat in index shap unless given
    // The type name is matched without regard to case, and an unknown one such as "picture" gives
    // 0, the same as none. For "image" the colors choose the code: 256 gives 4, 16 gives 2 and 2
    // gives 3. "level" stays 5 even with colors="2".
    int type;
    // Values are reduced to 16 bits: 70000 - 65536 = 4464, and -1 becomes 65535. Text without a
    // number gives 0 and still yields an entry.
    int value;
    // The long name is translated first, with exact case, and the result is then lowered and cut
    // to four characters. So "screen" becomes "scr", but "Screen" finds no translation and ends as
    // "scre".
    std::string index;
    int order;
    // Only the exact word "monochrome" gives -1; with a capital it is read as a number and gives
    // 0. Numbers wrap at 16 bits here too, so 65537 becomes 1.
    int paletteValue;
    // Without a paletteindex this is taken from the index text as written, lowered and cut but not
    // translated: "text4" gives "text" here while the index itself is "txt4". A paletteindex of
    // its own is translated, so "shape palette" gives "shpl".
    std::string paletteIndex;
    int paletteOrder;
    // Both number and levelnumber end up in this field. It keeps 8 bits, so 258 - 256 = 2.
    int number;
    // The prefix selects the base, as with strtol and base 0: "0x10" is 16 and "010" is octal 8.
    // Leading blanks and a sign are accepted, and an empty text gives 0.
    long flags;
  };
  const std::vector<Case> cases = {
      {"value=\"70000\" index=\"shap\"", 0, 4464, "shap", 0, 0, "shap", 0, 0, 0},
      {"value=\"-1\" index=\"shap\"", 0, 65535, "shap", 0, 0, "shap", 0, 0, 0},
      {"value=\"abc\" index=\"shap\"", 0, 0, "shap", 0, 0, "shap", 0, 0, 0},
      {"value=\"1\" index=\"shap\" type=\"IMAGE\" colors=\"256\"", 4, 1, "shap", 0, 0, "shap", 0, 0, 0},
      {"value=\"1\" index=\"shap\" type=\"image\" colors=\"2\"", 3, 1, "shap", 0, 0, "shap", 0, 0, 0},
      {"value=\"1\" index=\"shap\" type=\"image\" colors=\"16\"", 2, 1, "shap", 0, 0, "shap", 0, 0, 0},
      {"value=\"1\" index=\"shap\" type=\"image-mono\"", 3, 1, "shap", 0, 0, "shap", 0, 0, 0},
      {"value=\"1\" index=\"shap\" type=\"level\" colors=\"2\"", 5, 1, "shap", 0, 0, "shap", 0, 0, 0},
      {"value=\"1\" index=\"shap\" type=\"Wave\"", 14, 1, "shap", 0, 0, "shap", 0, 0, 0},
      {"value=\"1\" index=\"shap\" type=\"autodetect\"", 0, 1, "shap", 0, 0, "shap", 0, 0, 0},
      {"value=\"1\" index=\"shap\" type=\"picture\"", 0, 1, "shap", 0, 0, "shap", 0, 0, 0},
      {"value=\"1\" index=\"shape\"", 0, 1, "shap", 0, 0, "shap", 0, 0, 0},
      {"value=\"1\" index=\"SHAPE\"", 0, 1, "shap", 0, 0, "shap", 0, 0, 0},
      {"value=\"1\" index=\"screen\"", 0, 1, "scr", 0, 0, "scre", 0, 0, 0},
      {"value=\"1\" index=\"Screen\"", 0, 1, "scre", 0, 0, "scre", 0, 0, 0},
      {"value=\"1\" index=\"text4\"", 0, 1, "txt4", 0, 0, "text", 0, 0, 0},
      {"value=\"1\" index=\"shape palette\"", 0, 1, "shpl", 0, 0, "shap", 0, 0, 0},
      {"value=\"1\" index=\"shap\" order=\"last\"", 0, 1, "shap", 65535, 0, "shap", 0, 0, 0},
      {"value=\"1\" index=\"shap\" order=\"7\"", 0, 1, "shap", 7, 0, "shap", 0, 0, 0},
      {"value=\"1\" index=\"shap\" palette=\"monochrome\"", 0, 1, "shap", 0, -1, "shap", 0, 0, 0},
      {"value=\"1\" index=\"shap\" palette=\"Monochrome\"", 0, 1, "shap", 0, 0, "shap", 0, 0, 0},
      {"value=\"1\" index=\"shap\" palette=\"65537\" paletteindex=\"shape palette\" "
       "paletteorder=\"second\"",
       0, 1, "shap", 0, 1, "shpl", 1, 0, 0},
      {"value=\"1\" index=\"shap\" paletteindex=\"CUSTOM\"", 0, 1, "shap", 0, 0, "cust", 0, 0, 0},
      {"value=\"1\" index=\"shap\" number=\"258\"", 0, 1, "shap", 0, 0, "shap", 0, 2, 0},
      {"value=\"1\" index=\"shap\" levelnumber=\"12\"", 0, 1, "shap", 0, 0, "shap", 0, 12, 0},
      {"value=\"1\" index=\"shap\" flags=\"0x10\"", 0, 1, "shap", 0, 0, "shap", 0, 0, 16},
      {"value=\"1\" index=\"shap\" flags=\"010\"", 0, 1, "shap", 0, 0, "shap", 0, 0, 8},
      {"value=\"1\" index=\"shap\" flags=\" -5\"", 0, 1, "shap", 0, 0, "shap", 0, 0, -5},
      {"value=\"1\" index=\"shap\" flags=\"\"", 0, 1, "shap", 0, 0, "shap", 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<ResourceInfo> found = lookUp("<item file=\"game1.dat\" " + c.attributes + "/>", "game1.dat");
    // The assertion guards found[0] below. When it fails it ends the whole test, so the remaining
    // rows are not tried.
    ASSERT_EQ(found.size(), 1u) << c.attributes;
    const ResourceInfo& r = found[0];
    EXPECT_EQ(r.type, c.type) << c.attributes;
    EXPECT_EQ(r.id.value, c.value) << c.attributes;
    EXPECT_EQ(indexOf(r.id), c.index) << c.attributes;
    EXPECT_EQ(r.id.order, c.order) << c.attributes;
    EXPECT_EQ(r.paletteId.value, c.paletteValue) << c.attributes;
    EXPECT_EQ(indexOf(r.paletteId), c.paletteIndex) << c.attributes;
    EXPECT_EQ(r.paletteId.order, c.paletteOrder) << c.attributes;
    EXPECT_EQ(r.number, c.number) << c.attributes;
    EXPECT_EQ(r.flags, c.flags) << c.attributes;
    // A lookup only describes the resource. Size and data stay empty in its entries.
    EXPECT_EQ(r.size, 0) << c.attributes;
    EXPECT_TRUE(r.data.empty()) << c.attributes;
  }
}

// The first rows are valid variants that must be found; most others take away or spoil one
// condition at a time, so a wrong count points at the rule that changed.
TEST_F(ResourceLookup, SkipsTagsThatAreNotItemsOfTheFile) {
  struct Case {
    const char* what;
    std::string body;
    size_t found;
  };
  // File and index may come from an enclosing element, but the value must stand on the item
  // itself. Flags followed by anything, even a blank, drop the item, as do flags of blanks only,
  // whereas empty flags are accepted as 0. In the last row values 1, 2 and 3 inherit through
  // folders and through another item, and 4 brings its own file, which makes four.
  const std::vector<Case> cases = {
      {"item", "<item file=\"game1.dat\" value=\"1\" index=\"shap\"/>", 1},
      {"element name in other case", "<ITEM file=\"game1.dat\" value=\"1\" index=\"shap\"/>", 1},
      {"file in other case, inherited",
       "<folder file=\"GAME1.DAT\" index=\"shap\"><item value=\"1\"/></folder>", 1},
      {"other file", "<item file=\"game2.dat\" value=\"1\" index=\"shap\"/>", 0},
      {"file with a directory", "<item file=\"data/game1.dat\" value=\"1\" index=\"shap\"/>", 0},
      {"no file", "<item value=\"1\" index=\"shap\"/>", 0},
      {"no value", "<item file=\"game1.dat\" index=\"shap\"/>", 0},
      {"value inherited is no value",
       "<folder file=\"game1.dat\" value=\"1\" index=\"shap\"><item/></folder>", 0},
      {"no index", "<item file=\"game1.dat\" value=\"1\"/>", 0},
      {"a folder", "<folder file=\"game1.dat\" value=\"1\" index=\"shap\"/>", 0},
      {"trailing characters in flags",
       "<item file=\"game1.dat\" value=\"1\" index=\"shap\" flags=\"12ab\"/>", 0},
      {"flags of blanks only", "<item file=\"game1.dat\" value=\"1\" index=\"shap\" flags=\" \"/>", 0},
      {"flags with blank after", "<item file=\"game1.dat\" value=\"1\" index=\"shap\" flags=\"1 \"/>", 0},
      {"nested items",
       "<folder file=\"game1.dat\" index=\"shap\"><item value=\"1\"><item value=\"2\"/></item>"
       "<folder><item value=\"3\"/></folder></folder><item file=\"game1.dat\" value=\"4\" index=\"x\"/>",
       4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lookUp(c.body, "game1.dat").size(), c.found) << c.what;
  }
}

TEST_F(ResourceLookup, CopiesTheTexts) {
  std::vector<ResourceInfo> found = lookUp(
      "<folder file=\"game1.dat\" index=\"shap\" path=\"data\">"
      "<item value=\"1\" path=\"kid.bmp\" desc=\"the kid\">Kid</item>"
      "<item value=\"2\"/>"
      "</folder>",
      "game1.dat");
  ASSERT_EQ(found.size(), 2u);
  // The two entries are told apart by their value, so the test holds for either list order.
  const ResourceInfo* described = found[0].id.value == 1 ? &found[0] : &found[1];
  const ResourceInfo* bare = found[0].id.value == 1 ? &found[1] : &found[0];
  // The path joins the folder's part and the item's part. The doubled separator at the front is
  // expected here; getFileName reduces such runs when it makes the file name.
  EXPECT_EQ(described->path, "//data/kid.bmp");
  EXPECT_EQ(described->desc, "the kid");
  EXPECT_EQ(described->name, "Kid");
  // The folder has a path, but an item without one of its own gets none rather than "//data". This
  // matters for naming: a resource without a path is numbered as undescribed.
  EXPECT_EQ(bare->path, std::nullopt);
  EXPECT_EQ(bare->desc, std::nullopt);
  EXPECT_EQ(bare->name, std::nullopt);
}

TEST_F(ResourceLookup, ReturnsTheParseFailureAndAddsNothing) {
  int result = 0;
  // Apart from the attribute "color", where the known one is "colors", this item would be found.
  // One unknown attribute thus fails the file instead of being skipped.
  EXPECT_TRUE(lookUp("<item file=\"game1.dat\" value=\"1\" index=\"shap\" color=\"2\"/>", "game1.dat",
                     &result)
                  .empty());
  EXPECT_EQ(result, kResultXmlAttribute);
  // The item is left open, so the closing tag of the root does not match it.
  EXPECT_TRUE(lookUp("<item file=\"game1.dat\" value=\"1\" index=\"shap\">", "game1.dat", &result).empty());
  EXPECT_EQ(result, kResultXmlParse);

  ResourceList list = resourceListCreate(1);
  // lookUp writes its file before parsing, so the missing file needs a direct call with a path
  // that was not written.
  EXPECT_EQ(xml.xmlParseFileForResource(dir.file("missing.xml"), "game1.dat", list), kResultXmlCannotOpen);
  EXPECT_TRUE(list.empty());
}

// The names spell out the visiting order in one string, which checks both which tags are visited
// and when.
TEST(XmlRunOverTree, VisitsTagsWithAFileInDocumentOrder) {
  int result = 0;
  // Here b takes its file from a, and d from c, while e and x have none on themselves or above
  // them.
  std::unique_ptr<Tag> root = xmlParseText(
      "<r name=\"r\">"
      "<a name=\"a\" file=\"f\"><b name=\"b\"/><c name=\"c\" file=\"g\"><d name=\"d\"/></c></a>"
      "<e name=\"e\"><x name=\"x\"/></e>"
      "<f name=\"f\" file=\"h\"/>"
      "</r>",
      result);
  ASSERT_NE(root, nullptr);
  std::string visited;
  // The callback dereferences the name, so each visited tag must have one; that is why all the
  // elements carry a name.
  xmlRunOverTree(root.get(), [&](const Tag& t) { visited += *t.name; });
  EXPECT_EQ(visited, "abcdf");  // r, e and x have no file

  // A starting tag's following siblings are not visited.
  visited.clear();
  // The walk starts at a, so e and f are left out as its siblings. Siblings further down are still
  // followed: c comes after b.
  xmlRunOverTree(root->child.get(), [&](const Tag& t) { visited += *t.name; });
  EXPECT_EQ(visited, "abcd");

  visited.clear();
  // A null start is allowed and leads to no call of the callback.
  xmlRunOverTree(nullptr, [&](const Tag& t) { visited += *t.name; });
  EXPECT_EQ(visited, "");
}

// Only an exact match is translated, and any other text comes back unchanged. That covers another
// case ("Shape"), a trailing blank ("shape "), the empty text and a name already in the target
// form, such as "shpl" going from long to short.
TEST(Translate, MapsBetweenLongNamesAndCodes) {
  struct Case {
    const char* text;
    TranslateDirection direction;
    const char* expected;
  };
  // Some codes are not the first four letters of the long name, for example "scr", "snd", "strl"
  // and "seqs", so cutting the name cannot replace the table.
  const std::vector<Case> cases = {
      {"pop 1", TranslateDirection::kLongToShort, "pop1"},
      {"custom", TranslateDirection::kLongToShort, "cust"},
      {"frame", TranslateDirection::kLongToShort, "fram"},
      {"cga palette", TranslateDirection::kLongToShort, "palc"},
      {"svga palette", TranslateDirection::kLongToShort, "pals"},
      {"tga palette", TranslateDirection::kLongToShort, "palt"},
      {"piece", TranslateDirection::kLongToShort, "piec"},
      {"screen", TranslateDirection::kLongToShort, "scr"},
      {"shape", TranslateDirection::kLongToShort, "shap"},
      {"shape palette", TranslateDirection::kLongToShort, "shpl"},
      {"string", TranslateDirection::kLongToShort, "strl"},
      {"sound", TranslateDirection::kLongToShort, "snd"},
      {"sequence", TranslateDirection::kLongToShort, "seqs"},
      {"text4", TranslateDirection::kLongToShort, "txt4"},
      {"Shape", TranslateDirection::kLongToShort, "Shape"},
      {"shpl", TranslateDirection::kLongToShort, "shpl"},
      {"shape ", TranslateDirection::kLongToShort, "shape "},
      {"", TranslateDirection::kLongToShort, ""},
      {"shpl", TranslateDirection::kShortToLong, "shape palette"},
      {"scr", TranslateDirection::kShortToLong, "screen"},
      {"pop1", TranslateDirection::kShortToLong, "pop 1"},
      {"txt4", TranslateDirection::kShortToLong, "text4"},
      {"SHPL", TranslateDirection::kShortToLong, "SHPL"},
      {"zzzz", TranslateDirection::kShortToLong, "zzzz"},
      {"shape", TranslateDirection::kShortToLong, "shape"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(translate(c.text, c.direction), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace kr
