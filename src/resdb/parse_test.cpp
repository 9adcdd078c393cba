// Tests of the resources XML reader: its scanning rules and errors,
// inheritance, path composition, whole-file loading and the one-file cache.
#include "resdb/parse.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "support/files.h"

namespace kr {
namespace {

using kr::testing::TempDir;
using kr::testing::writeFile;

// One row of the table below. A result of 0 also demands that a tree comes back, and any other
// code demands a null root, so the pairing of code and pointer is checked along with the code
// itself.
struct ParseCase {
  const char* what;
  std::string document;
  int result;
};

// Presets `result` to a number that no row expects, so a parse that returns without setting it
// cannot pass for success. The caller owns the returned tree.
std::unique_ptr<Tag> parse(const std::string& document, int& result) {
  result = 12345;
  return xmlParseText(document, result);
}

TEST(XmlReader, AcceptsAndRejectsDocuments) {
  // The longest value accepted. The limit counts stored characters, not written ones: 2999 x's
  // plus \n or &amp; make 3000 and pass, while 3000 x's plus &#65; make 3001 and fail.
  const std::string longValue(3000, 'x');
  const std::vector<ParseCase> cases = {
      {"bare root", "<resources></resources>", 0},
      {"empty root", "<resources/>", 0},
      {"empty root with blanks", "<resources / >", 0},
      {"blanks after < of both tags", "< resources >< /resources>", 0},
      {"blank after / of closing tag", "<resources></ resources>", kResultXmlParse},
      {"blanks before names", "<  resources value=\"1\" ></resources>", 0},
      {"attributes without blanks between", "<item value=\"1\"index=\"a\"/>", 0},
      {"attribute without value", "<item desc />", 0},
      {"attribute without value before >", "<item desc></item>", 0},
      {"attribute name ended by /", "<item desc/>", kResultXmlParse},
      {"question mark attribute", "<item ?=\"anything\"/>", 0},
      {"unknown attribute", "<item color=\"2\"/>", kResultXmlAttribute},
      {"unknown attribute without value", "<item colour></item>", kResultXmlAttribute},
      {"two question marks", "<item ?\?=\"1\"/>", kResultXmlAttribute},
      {"blank before =", "<item value =\"1\"/>", kResultXmlParse},
      {"blank after =", "<item value= \"1\"/>", kResultXmlParse},
      {"single quotes", "<item value='1'/>", kResultXmlParse},
      {"digit in attribute name", "<item value2=\"1\"/>", kResultXmlParse},
      {"colon in element name", "<a:b/>", kResultXmlParse},
      {"value runs to the end", "<item value=\"1/>", kResultXmlParse},
      {"escape at the end", "<item value=\"1\\", kResultXmlParse},
      {"slash not closing", "<item / x>", kResultXmlParse},
      {"end inside start tag", "<item value=\"1\"", kResultXmlParse},
      {"end right after name", "<item", kResultXmlParse},
      {"empty element name", "<>", kResultXmlParse},
      {"value of 3000 characters", "<item desc=\"" + longValue + "\"/>", 0},
      {"value of 3001 characters", "<item desc=\"" + longValue + "x\"/>", kResultXmlParse},
      {"escapes count once", "<item desc=\"" + std::string(2999, 'x') + "\\n\"/>", 0},
      {"references count once", "<item desc=\"" + std::string(2999, 'x') + "&amp;\"/>", 0},
      {"a reference past 3000", "<item desc=\"" + longValue + "&#65;\"/>", kResultXmlParse},
      {"closing tag in other case", "<folder><item/></Folder>", 0},
      {"closing tag of another element", "<folder></item>", kResultXmlParse},
      {"missing closing tag", "<folder><item/>", kResultXmlParse},
      {"missing closing tag, trailing text", "<folder>text", kResultXmlParse},
      {"declarations and comments", "<?xml version=\"1.0\"?>\n<!-- c -->\n<r><!-- c --></r>\n", 0},
      {"byte order mark", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<r/>\n", 0},
      {"comment holding > and <", "<r><!-- a > b <c/> --></r>", 0},
      {"comment without -->, ended by >", "<r><!-- old style ></r>", 0},
      {"unterminated comment", "<r></r><!-- c", kResultXmlParse},
      {"declarations only", "<?xml version=\"1.0\"?>\n<!-- nothing -->\n", kResultXmlParse},
      {"nothing at all", "", kResultXmlParse},
      {"only blanks", " \r\n\t", kResultXmlParse},
      {"text before the root", "hello <r/>", kResultXmlParse},
      {"closing tag first", "</r>", kResultXmlParse},
      {"second root", "<r/><r/>", kResultXmlParse},
      {"text then tag after root", "<r/>text<x/>", kResultXmlParse},
      {"closing tag after root", "<r></r></r>", kResultXmlParse},
      {"text after root", "<r/>\n trailing words", 0},
      {"comment after root", "<r/><!-- end -->", 0},
      {"0 byte ends the document", std::string("<r/>\0<x/>", 9), 0},
  };
  // EXPECT is used here rather than ASSERT, so one failing row does not hide the rows after it.
  for (const ParseCase& c : cases) {
    int result = 0;
    std::unique_ptr<Tag> root = parse(c.document, result);
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(root != nullptr, c.result == 0) << c.what;
  }
}

// Attribute names are matched without regard to case, and four fields are filled here through a
// synonym: itemtype sets type, levelnumber sets number, title sets name and external sets path.
// The element name, in contrast, is stored with its case as written.
TEST(XmlReader, StoresAttributesUnderTheirFields) {
  int result = 0;
  std::unique_ptr<Tag> root = parse(
      "<Item VALUE=\"7\" itemtype=\"image\" levelnumber=\"3\" title=\"t\" external=\"e\" "
      "Desc=\"d\" file=\"f\" palette=\"p\" paletteindex=\"pi\" paletteorder=\"po\" "
      "index=\"i\" order=\"o\" version=\"v\" flags=\"0x1\" colors=\"16\" ?=\"drop\"/>",
      result);
  ASSERT_EQ(result, 0);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->tag, "Item");
  EXPECT_EQ(root->value, "7");
  EXPECT_EQ(root->type, "image");
  EXPECT_EQ(root->number, "3");
  EXPECT_EQ(root->name, "t");
  // The slash comes from path composition, which joins an element's own path to its parent's with
  // a slash even when there is no parent.
  EXPECT_EQ(root->path, "/e");
  EXPECT_EQ(root->desc, "d");
  EXPECT_EQ(root->file, "f");
  EXPECT_EQ(root->palette, "p");
  EXPECT_EQ(root->paletteindex, "pi");
  EXPECT_EQ(root->paletteorder, "po");
  EXPECT_EQ(root->index, "i");
  EXPECT_EQ(root->order, "o");
  EXPECT_EQ(root->version, "v");
  EXPECT_EQ(root->flags, "0x1");
  EXPECT_EQ(root->colors, "16");
  EXPECT_EQ(root->child, nullptr);
  EXPECT_EQ(root->next, nullptr);
}

// Synonyms share one field, so a later synonym overwrites an earlier one just as a repeated name
// would. Composition must therefore work on the final text: external "a" followed by path "b"
// gives /b, with no trace of a.
TEST(XmlReader, LastOccurrenceOfAnAttributeOrSynonymWins) {
  int result = 0;
  std::unique_ptr<Tag> root =
      parse("<item value=\"1\" external=\"a\" path=\"b\" type=\"x\" itemtype=\"y\" desc />", result);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->path, "/b");
  EXPECT_EQ(root->type, "y");
  EXPECT_EQ(root->desc, "");  // present, empty
}

TEST(XmlReader, UnescapesValues) {
  // `written` is placed raw between the quotes of an attribute, and `stored` is what the field
  // must hold after decoding.
  struct Case {
    std::string written;
    std::string stored;
  };
  // Backslash escapes and & references are decoded in a single pass, and decoded output is not
  // scanned again: &amp;amp; yields &amp; and stops there. Raw string literals keep the C++
  // compiler from consuming the backslashes first. References that stay as written include zero,
  // the surrogate D800, 110000 (one past the last Unicode code point), an upper-case X, and a
  // number padded with 40 zeros, although its value would be 65. In the last row the final \x
  // stands right before the closing quote and must not swallow it.
  const std::vector<Case> cases = {
      {R"(a\"b)", "a\"b"},
      {R"(\q)", "q"},
      {R"(\\)", "\\"},
      {R"(\n\r\t)", "\n\r\t"},
      {"two\nlines", "two\nlines"},
      {"", ""},
      {R"(&amp;)", "&"},
      {R"(a\>b)", "a>b"},
      {"<tag>", "<tag>"},
      {"&lt;&gt;&quot;&apos;&amp;amp;", "<>\"'&amp;"},
      {"&#65;&#x42;&#x00043;&#xe9;&#x20AC;&#128512;", "ABC\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      // A backslash from a reference is no escape; a backslash escape makes
      // no reference.
      {"&#92;n&#92;&#34;", "\\n\\\""},
      {R"(\&amp;)", "&amp;"},
      // What is no reference stays as written, as in files of before.
      {"Tom & Jerry &unknown; &amp &#; &#x; &#xZ1; &#0; &#xD800; &#x110000; &#X41;",
       "Tom & Jerry &unknown; &amp &#; &#x; &#xZ1; &#0; &#xD800; &#x110000; &#X41;"},
      {"&#" + std::string(40, '0') + "65;", "&#" + std::string(40, '0') + "65;"},
      // \xHH is one byte of two hex digits; otherwise "x" as before.
      {R"(\x41\x0a\x7F\x01)", "A\n\x7F\x01"},
      {R"(\x4g\xZ1\x)", "x4gxZ1x"},
  };
  for (const Case& c : cases) {
    int result = 0;
    std::unique_ptr<Tag> root = parse("<item desc=\"" + c.written + "\"/>", result);
    // This has to be ASSERT because the next line dereferences the root; the first null therefore
    // ends the whole test.
    ASSERT_NE(root, nullptr) << c.written;
    EXPECT_EQ(root->desc, c.stored) << c.written;
  }
}

// Text between tags overrides the name attribute. Literal blanks before the text are dropped,
// those after it are kept, and a run of blanks alone leaves the name untouched, so that indented
// files keep their attributes.
TEST(XmlReader, TextContentBecomesTheName) {
  struct Case {
    const char* what;
    std::string document;
    // A null value demands that the name is absent, which differs from a name that is present but
    // empty.
    std::optional<std::string> name;
  };
  // Each piece of text replaces the one before it instead of being appended, so "one" and "two"
  // around a child give "two". Leading blanks are skipped before references are decoded: in "\n
  // &#32;x" the newline and the literal blank go, while the blank made by &#32; stays. A backslash
  // has no special meaning in text, unlike in attribute values.
  const std::vector<Case> cases = {
      {"text replaces the attribute", "<item name=\"x\">Title</item>", "Title"},
      {"trailing blanks are kept", "<item>\n  Title \n</item>", "Title \n"},
      {"last segment wins", "<folder>one<item/>two</folder>", "two"},
      {"indentation is no text", "<folder name=\"keep\">\n  <item/>\n</folder>\n", "keep"},
      {"references decoded, no backslash escapes", "<item>a\\n&amp;&lt;&#x41;&#32; & b</item>",
       "a\\n&<A  & b"},
      {"a reference makes a leading blank", "<item>\n &#32;x</item>", " x"},
      {"no text, no name", "<item></item>", std::nullopt},
  };
  for (const Case& c : cases) {
    int result = 0;
    std::unique_ptr<Tag> root = parse(c.document, result);
    ASSERT_NE(root, nullptr) << c.what;
    EXPECT_EQ(root->name, c.name) << c.what;
  }
}

// A reference names a code point, and the declared encoding decides its bytes: E9 becomes C3 A9 in
// UTF-8, which is also the default, but the single byte E9 in Latin-1. Bytes that stand in the
// document directly, such as the raw \xE9, pass through unchanged.
TEST(XmlReader, ReferencesAboveAsciiFollowTheDeclaredEncoding) {
  struct Case {
    const char* declaration;
    const char* written;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {"", "&#xE9;&#x263A;", "\xC3\xA9\xE2\x98\xBA"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "&#xE9;", "\xC3\xA9"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "&#xE9;&#255;\xE9", "\xE9\xFF\xE9"},
      {"<?xml version='1.0' encoding = 'latin1' ?>", "&#xE9;", "\xE9"},
      // Not a character of a Latin-1 document: kept as written.
      {"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>", "&#x263A;", "&#x263A;"},
      // Only a declaration at the very start counts.
      {"<!-- c --><?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "&#xE9;", "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    // Adds the row's text to each failure message below, including that of the ASSERT.
    SCOPED_TRACE(std::string(c.declaration) + c.written);
    int result = 0;
    // The same text is used both as attribute value and as element content, so both decoding
    // routes are held to one result.
    std::string doc =
        std::string(c.declaration) + "<item desc=\"" + c.written + "\">" + c.written + "</item>";
    std::unique_ptr<Tag> root = parse(doc, result);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->desc, c.stored);
    EXPECT_EQ(root->name, c.stored);
  }
}

// A comment waits for the next start tag and joins that element's `before` list, even across a
// DOCTYPE. If a closing tag comes first, it goes to the `end` list of the element being closed,
// and comments behind the root's closing tag go to the root's `after` list. Texts are kept
// exactly, blanks included.
TEST(XmlReader, KeepsCommentsWithTheElementThatFollows) {
  int result = 0;
  std::unique_ptr<Tag> root = parse(
      "<?xml version=\"1.0\"?>\n<!--top-->\n<!DOCTYPE resources>\n<!-- second -->\n"
      "<resources>\n"
      "  <!--folder a-->\n"
      "  <folder name=\"a\">\n"
      "    <item value=\"1\"/>\n"
      "    <!-- one > two -->\n"
      "    <item value=\"2\">Two<!--inside two--></item>\n"
      "    <!--end of a--><!--really-->\n"
      "  </folder>\n"
      "  <folder name=\"b\"/>\n"
      "  <!--end of resources-->\n"
      "</resources>\n"
      "<!--bottom-->\n",
      result);
  ASSERT_NE(root, nullptr) << result;
  using List = std::vector<std::string>;
  // An element without comments has a null `comments` pointer, so these helpers turn null into an
  // empty list and let every comparison be made the same way.
  auto before = [](const Tag* t) { return t->comments ? t->comments->before : List{}; };
  auto end = [](const Tag* t) { return t->comments ? t->comments->end : List{}; };
  auto after = [](const Tag* t) { return t->comments ? t->comments->after : List{}; };
  EXPECT_EQ(before(root.get()), (List{"top", " second "}));
  EXPECT_EQ(end(root.get()), (List{"end of resources"}));
  EXPECT_EQ(after(root.get()), (List{"bottom"}));
  const Tag* a = root->child.get();
  EXPECT_EQ(before(a), (List{"folder a"}));
  EXPECT_EQ(end(a), (List{"end of a", "really"}));
  const Tag* one = a->child.get();
  // The comment written behind this item belongs to the next sibling, not to this one.
  EXPECT_EQ(one->comments, nullptr);
  const Tag* two = one->next.get();
  EXPECT_EQ(before(two), (List{" one > two "}));
  // No child element follows this comment, so it lands in the item's own `end` list, and it does
  // not disturb the text "Two" in front of it.
  EXPECT_EQ(end(two), (List{"inside two"}));
  EXPECT_EQ(two->name, "Two");
  EXPECT_EQ(a->next->comments, nullptr);
}

// `child` leads to the first child and `next` to the following sibling, both null at the end of
// their chain. A self-closed element and one with a closing tag must link alike, hence a1 and a2
// are written differently.
TEST(XmlReader, BuildsChildrenAndSiblingsInDocumentOrder) {
  int result = 0;
  std::unique_ptr<Tag> root = parse(
      "<resources><folder name=\"a\"><item name=\"a1\"/><item name=\"a2\"></item></folder>"
      "<folder name=\"b\"/></resources>",
      result);
  ASSERT_NE(root, nullptr);
  const Tag* a = root->child.get();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->name, "a");
  ASSERT_NE(a->child, nullptr);
  EXPECT_EQ(a->child->name, "a1");
  ASSERT_NE(a->child->next, nullptr);
  EXPECT_EQ(a->child->next->name, "a2");
  EXPECT_EQ(a->child->next->next, nullptr);
  ASSERT_NE(a->next, nullptr);
  EXPECT_EQ(a->next->name, "b");
  EXPECT_EQ(a->next->child, nullptr);
  EXPECT_EQ(a->next->next, nullptr);
}

// Inheritance is resolved while parsing, so each tag carries its effective values. The resource
// lookup depends on this: it reads file, index, type and the rest from the item alone and does not
// look at its ancestors. Here file and colors come from the folder, and the other seven pass
// through it from the root.
TEST(XmlReader, InheritsTheNineAttributesFromTheNearestAncestor) {
  int result = 0;
  std::unique_ptr<Tag> root = parse(
      "<resources file=\"game1.dat\" palette=\"1\" paletteindex=\"pi\" paletteorder=\"po\" "
      "type=\"image\" index=\"shap\" order=\"2\" flags=\"3\" colors=\"16\" "
      "desc=\"d\" name=\"n\" value=\"9\" version=\"v\" number=\"4\">"
      "<folder file=\"game2.dat\" colors=\"256\">"
      "<item value=\"1\"/>"
      "<item value=\"2\" file=\"own.dat\"/>"
      "</folder></resources>",
      result);
  ASSERT_NE(root, nullptr);
  const Tag* folder = root->child.get();
  ASSERT_NE(folder, nullptr);
  const Tag* inherited = folder->child.get();
  ASSERT_NE(inherited, nullptr);
  EXPECT_EQ(inherited->file, "game2.dat");
  EXPECT_EQ(inherited->colors, "256");
  EXPECT_EQ(inherited->palette, "1");
  EXPECT_EQ(inherited->paletteindex, "pi");
  EXPECT_EQ(inherited->paletteorder, "po");
  EXPECT_EQ(inherited->type, "image");
  EXPECT_EQ(inherited->index, "shap");
  EXPECT_EQ(inherited->order, "2");
  EXPECT_EQ(inherited->flags, "3");
  // Never inherited.
  EXPECT_EQ(inherited->desc, std::nullopt);
  EXPECT_EQ(inherited->name, std::nullopt);
  EXPECT_EQ(inherited->version, std::nullopt);
  EXPECT_EQ(inherited->number, std::nullopt);
  // The folder is checked because the root has the value "9" and the folder none; the item has a
  // value of its own and could not show whether values are inherited.
  EXPECT_EQ(folder->value, std::nullopt);
  EXPECT_EQ(inherited->value, "1");
  ASSERT_NE(inherited->next, nullptr);
  EXPECT_EQ(inherited->next->file, "own.dat");
}

// A path is the parent's path, a slash, and the element's own path, which counts as empty when
// missing. Root: "" + "/" + "" = "/". Folder data: "/" + "/" + "data" = "//data". The pathless
// folder inside: "//data/". Its item kid.bmp: "//data//kid.bmp". The doubled slashes are part of
// the expected result.
TEST(XmlReader, ComposesPathsWithTheAncestors) {
  int result = 0;
  std::unique_ptr<Tag> root = parse(
      "<resources>"
      "<folder path=\"data\">"
      "<folder>"
      "<item value=\"1\" path=\"kid.bmp\"/>"
      "<item value=\"2\"/>"
      "<item/>"
      "</folder>"
      "<item value=\"3\" external=\"\"/>"
      "</folder>"
      "</resources>",
      result);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->path, "/");
  const Tag* data = root->child.get();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->path, "//data");
  const Tag* inner = data->child.get();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->path, "//data/");
  const Tag* kid = inner->child.get();
  ASSERT_NE(kid, nullptr);
  EXPECT_EQ(kid->path, "//data//kid.bmp");
  ASSERT_NE(kid->next, nullptr);
  EXPECT_EQ(kid->next->path, std::nullopt);  // a value and no path of its own
  ASSERT_NE(kid->next->next, nullptr);
  EXPECT_EQ(kid->next->next->path, "//data//");  // no value: a path all the same
  ASSERT_NE(inner->next, nullptr);
  // An empty external attribute still counts as a path of its own, so this item gets a composed
  // path although it has a value.
  EXPECT_EQ(inner->next->path, "//data/");

  std::unique_ptr<Tag> rooted = parse("<resources path=\"out\"><item value=\"1\" path=\"a\"/></resources>", result);
  ASSERT_NE(rooted, nullptr);
  EXPECT_EQ(rooted->path, "/out");
  ASSERT_NE(rooted->child, nullptr);
  EXPECT_EQ(rooted->child->path, "/out/a");
}

// Nesting is limited to 1000 levels, while the number of siblings is not bound by that limit. Both
// shapes are also destroyed here, since a long chain of owning pointers could exhaust the stack on
// release.
TEST(XmlReader, LimitsNestingAndFreesLongChains) {
  auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<folder>";
    for (int i = 0; i < depth; ++i) text += "</folder>";
    return text;
  };
  int result = 0;
  std::unique_ptr<Tag> deep = parse(nested(1000), result);
  EXPECT_EQ(result, 0);
  ASSERT_NE(deep, nullptr);
  int depth = 0;
  // Every level has exactly one child, so following `child` alone counts the depth.
  for (const Tag* t = deep.get(); t != nullptr; t = t->child.get()) ++depth;
  EXPECT_EQ(depth, 1000);
  deep.reset();

  EXPECT_EQ(parse(nested(1001), result), nullptr);
  EXPECT_EQ(result, kResultXmlParse);
  // Far deeper than any stack could recurse: refused, not crashed.
  EXPECT_EQ(parse(nested(200000), result), nullptr);
  EXPECT_EQ(result, kResultXmlParse);

  std::string items = "<resources>";
  for (int i = 0; i < 200000; ++i) items += "<item value=\"1\"/>";
  items += "</resources>";
  std::unique_ptr<Tag> wide = parse(items, result);
  ASSERT_NE(wide, nullptr);
  int count = 0;
  for (const Tag* t = wide->child.get(); t != nullptr; t = t->next.get()) ++count;
  EXPECT_EQ(count, 200000);
  wide.reset();  // the sibling chain is freed without recursing
}

// None of the first two files ends in a newline, so the last tag must be read up to the very last
// byte of the file.
TEST(XmlReader, ReadsFilesWhole) {
  TempDir dir;
  int result = 0;

  writeFile(dir.file("no-newline.xml"), "<resources><item value=\"1\"/></resources>");
  std::unique_ptr<Tag> root = xmlParseFile(dir.file("no-newline.xml"), result);
  EXPECT_EQ(result, 0);
  ASSERT_NE(root, nullptr);
  ASSERT_NE(root->child, nullptr);
  EXPECT_EQ(root->child->value, "1");
  // Takes the owning pointer and leaves it null, which makes `root` ready for the next file.
  freeParsedStructure(root);
  EXPECT_EQ(root, nullptr);

  writeFile(dir.file("text-end.xml"), "<item>Title</item>");
  root = xmlParseFile(dir.file("text-end.xml"), result);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->name, "Title");

  // An empty file counts as one that cannot be opened, the same as a missing file or a directory,
  // whereas empty text handed straight to the parser gives kResultXmlParse.
  writeFile(dir.file("empty.xml"), "");
  EXPECT_EQ(xmlParseFile(dir.file("empty.xml"), result), nullptr);
  EXPECT_EQ(result, kResultXmlCannotOpen);
  EXPECT_EQ(xmlParseFile(dir.file("missing.xml"), result), nullptr);
  EXPECT_EQ(result, kResultXmlCannotOpen);
  EXPECT_EQ(xmlParseFile(dir.path(), result), nullptr);
  EXPECT_EQ(result, kResultXmlCannotOpen);

  writeFile(dir.file("bad.xml"), "<resources><item colour=\"1\"/></resources>\n");
  EXPECT_EQ(xmlParseFile(dir.file("bad.xml"), result), nullptr);
  EXPECT_EQ(result, kResultXmlAttribute);
}

// GoogleTest builds a new fixture object for each test, so every test starts with an empty cache
// and its own directory.
class XmlCacheTest : public ::testing::Test {
 protected:
  TempDir dir;
  ::kr::XmlCache cache;
};

// The file is rewritten between calls, so the name that comes back tells whether it was read again
// or served from the cache.
TEST_F(XmlCacheTest, ParsesTheSameFileOnce) {
  const std::string a = dir.file("a.xml");
  writeFile(a, "<resources name=\"first\"/>\n");
  const Tag* tree = nullptr;
  ASSERT_EQ(cache.xmlParseStructure(a, tree), 0);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->name, "first");

  writeFile(a, "<resources name=\"second\"/>\n");
  const Tag* again = nullptr;
  ASSERT_EQ(cache.xmlParseStructure(a, again), 0);
  // The same address proves that the tree was kept, not merely rebuilt with equal contents. The
  // index by DAT file in ResourcesXml is reused on the strength of such an unchanged pointer,
  // together with the cache's generation.
  EXPECT_EQ(again, tree);
  EXPECT_EQ(again->name, "first");

  // After emptying the cache the file is read again.
  cache.freeXmlCache();
  // The earlier pointers are not used after the emptying; `tree` is fetched anew before it is
  // read.
  ASSERT_EQ(cache.xmlParseStructure(a, tree), 0);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->name, "second");
}

// The cache holds one file, so loading b displaces a. The third call must therefore see "a2"; a
// cache with two entries would still answer "a1".
TEST_F(XmlCacheTest, AlternatingNamesParseEachTime) {
  const std::string a = dir.file("a.xml");
  const std::string b = dir.file("b.xml");
  writeFile(a, "<resources name=\"a1\"/>\n");
  writeFile(b, "<resources name=\"b\"/>\n");
  const Tag* tree = nullptr;
  ASSERT_EQ(cache.xmlParseStructure(a, tree), 0);
  EXPECT_EQ(tree->name, "a1");
  writeFile(a, "<resources name=\"a2\"/>\n");
  ASSERT_EQ(cache.xmlParseStructure(b, tree), 0);
  EXPECT_EQ(tree->name, "b");
  ASSERT_EQ(cache.xmlParseStructure(a, tree), 0);
  EXPECT_EQ(tree->name, "a2");
}

TEST_F(XmlCacheTest, RemembersFailuresAndComparesNamesExactly) {
  const std::string a = dir.file("a.xml");
  writeFile(a, "<resources>\n");
  // Starting from a non-null pointer shows that a failed call clears the output itself.
  const Tag sentinel;
  const Tag* tree = &sentinel;
  EXPECT_EQ(cache.xmlParseStructure(a, tree), kResultXmlParse);
  EXPECT_EQ(tree, nullptr);
  writeFile(a, "<resources/>\n");
  EXPECT_EQ(cache.xmlParseStructure(a, tree), kResultXmlParse);  // remembered
  EXPECT_EQ(tree, nullptr);

  // A different spelling of the same file is another name.
  const std::string spelled = dir.path() + "//a.xml";
  // Success here also shows that the rewritten file is readable, so the failure just above came
  // from the cache and not from the disk.
  EXPECT_EQ(cache.xmlParseStructure(spelled, tree), 0);
  EXPECT_NE(tree, nullptr);

  // An empty name is taken as a name that cannot be opened; it does not select the default file as
  // a null name does.
  EXPECT_EQ(cache.xmlParseStructure(std::string(), tree), kResultXmlCannotOpen);
  EXPECT_EQ(tree, nullptr);
}

TEST_F(XmlCacheTest, DefaultsToResourcesXml) {
  // The default name is relative to the working directory: run in a scratch one.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(testing::fsPath(dir.path()));
  writeFile("resources.xml", "<resources name=\"default\"/>\n");
  const Tag* tree = nullptr;
  EXPECT_EQ(cache.xmlParseStructure(std::nullopt, tree), 0);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->name, "default");
  // The default and its explicit spelling are the same cache entry.
  writeFile("resources.xml", "<resources name=\"changed\"/>\n");
  const Tag* same = nullptr;
  EXPECT_EQ(cache.xmlParseStructure(std::string("resources.xml"), same), 0);
  // The same tree comes back although the file has changed, so the null name must have been stored
  // as "resources.xml" and compared in that form.
  EXPECT_EQ(same, tree);
  cache.freeXmlCache();
  // The working directory belongs to the whole process, so it is put back for the tests that run
  // afterwards.
  std::filesystem::current_path(previous);
}

// Each cache object keeps its own state: the second one reads the changed file while the first
// still holds the old tree, and emptying the second leaves the first tree readable.
TEST_F(XmlCacheTest, TwoCachesKeepTheirOwnTrees) {
  const std::string a = dir.file("a.xml");
  writeFile(a, "<resources name=\"first\"/>\n");
  const Tag* first = nullptr;
  ASSERT_EQ(cache.xmlParseStructure(a, first), 0);
  writeFile(a, "<resources name=\"second\"/>\n");
  ::kr::XmlCache other;
  const Tag* second = nullptr;
  ASSERT_EQ(other.xmlParseStructure(a, second), 0);
  EXPECT_EQ(first->name, "first");
  EXPECT_EQ(second->name, "second");
  other.freeXmlCache();
  EXPECT_EQ(first->name, "first");
}

}  // namespace
}  // namespace kr
