// End-to-end test of XML optimisation: exporting an archive with a resources
// XML and again after `kr --xml-optimize` rewrote that XML gives the same
// files, with the same names and contents (so the same paths and types).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "resdb/parse.h"
#include "support/archive_builder.h"
#include "support/files.h"
#include "support/kr_run.h"
#include "support/xmllint.h"

namespace kr {
namespace {

using kr::testing::ArchiveEntry;

// Runs kr in `cwd` with empty standard input; returns its exit status.
int runKr(const std::string& cwd, const std::string& args) { return testing::runKr(cwd, args).status; }

// Maps each regular file's path, relative to root and with forward slashes, to its bytes. Relative
// keys let exports made into different directories be compared with ==, which catches missing,
// extra, renamed and changed files. Directories are not recorded, so an empty one makes no
// difference.
std::map<std::string, std::vector<uint8_t>> filesBelow(const std::string& root) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    files[std::filesystem::relative(e.path(), root).generic_string()] =
        testing::readFile(e.path().string());
  }
  return files;
}

TEST(XmlOptimizeProgram, ExportBeforeAndAfterOptimisingGivesTheSameFiles) {
  testing::TempDir dir;
  std::vector<ArchiveEntry> entries;
  entries.emplace_back(1, "pop1", testing::pop1PaletteResource());
  std::string mixed;
  // Images 10 to 17 and waves 30 to 37 alternate in the XML, which gives the optimiser types to
  // gather. Sizes and sample values change with i, so two resources that swapped names would show
  // up in the comparison.
  for (int i = 0; i < 8; ++i) {
    const std::string image = std::to_string(10 + i), wave = std::to_string(30 + i);
    entries.emplace_back(10 + i, "pop1",
                         testing::image16Resource(4 + 2 * i, 2, static_cast<uint8_t>(i)));
    std::vector<uint8_t> samples(static_cast<size_t>(5 + i), static_cast<uint8_t>(0x80 + i));
    entries.emplace_back(30 + i, "pop1", testing::waveResource(samples));
    // One image takes the monochrome palette.
    mixed += "<item value=\"" + image + "\" type=\"image\" path=\"i" + image + ".bmp\"" +
             (i == 5 ? " palette=\"monochrome\"" : "") + "/>\n";
    // In the XML this reads say \"hi\" \\o/, with backslash escapes, standing for say "hi" \o/.
    // Only waves 30 and 31 carry it, so the waves do not all share the same attributes.
    mixed += "<item value=\"" + wave + "\" type=\"wave\" path=\"w/" + wave + ".wav\"" +
             (i < 2 ? " desc=\"say \\\"hi\\\" \\\\o/\"" : "") + "/>\n";
  }
  // The three binaries differ in how they are described: 60 has a type in capitals and a text, 70
  // has no path, and 80 does not appear in the XML at all.
  entries.emplace_back(60, "pop1", std::vector<uint8_t>{9, 8, 7, 6, 5});
  entries.emplace_back(70, "pop1", std::vector<uint8_t>{1, 2, 3});
  entries.emplace_back(80, "pop1", std::vector<uint8_t>{4, 5, 6, 7});
  testing::writeFile(dir.file("GAME.DAT"), testing::buildPop1Archive(entries));

  const std::string xml =
      "<resources path=\"base\">\n"
      "<folder name=\"game\" file=\"GAME.DAT\" index=\"pop1\" path=\"res\" palette=\"1\" "
      "type=\"binary\">\n"
      "<item value=\"1\" type=\"palette-pop1-4bits\" path=\"pal.pal\"/>\n"
      "<folder path=\"m\">\n" +
      mixed +
      "</folder>\n"
      "<item value=\"60\" type=\"BINARY\" path=\"b.bin\">Named</item>\n"
      "<item value=\"70\" type=\"binary\"/>\n"
      "</folder>\n"
      "</resources>\n";
  testing::writeFile(dir.file("r.xml"), xml);

  ASSERT_EQ(runKr(dir.path(), "-f --resource=r.xml -xbefore GAME.DAT"), 0);
  // This rewrites r.xml in place, so the export into "before" has to come first.
  ASSERT_EQ(runKr(dir.path(), "--xml-optimize=r.xml"), 0);
  const std::string optimised = testing::readText(dir.file("r.xml"));
  // An optimiser that left the file alone would pass every comparison below; this and the search
  // for a wave folder show that it really regrouped the items.
  ASSERT_NE(optimised, xml);
  EXPECT_NE(optimised.find("<folder type=\"wave\">"), std::string::npos) << optimised;
  ASSERT_EQ(runKr(dir.path(), "-f --resource=r.xml -xafter GAME.DAT"), 0);

  // The 20 resources are the palette, eight images, eight waves and the entries 60, 70 and 80.
  const auto before = filesBelow(dir.file("before"));
  // 20 resources, the palette's companion file and the log of undescribed ones.
  EXPECT_EQ(before.size(), 22u);
  // The path is put together from every level: "base" from the root, "res" and "m" from the two
  // folders, "w/30.wav" from the item.
  EXPECT_TRUE(before.count("base/res/m/w/30.wav"));
  EXPECT_EQ(filesBelow(dir.file("after")), before) << optimised;

  // Optimising the optimised file describes the same again.
  ASSERT_EQ(runKr(dir.path(), "--xml-optimize=r.xml"), 0);
  // A directory of its own keeps files of the earlier exports from hiding one that is no longer
  // written.
  ASSERT_EQ(runKr(dir.path(), "-f --resource=r.xml -xagain GAME.DAT"), 0);
  EXPECT_EQ(filesBelow(dir.file("again")), before);
}

TEST(XmlOptimizeProgram, AFolderMovedByASplitKeepsThePathsInsideIt) {
  // Fourteen children, seven of each palette, split by palette: the folder
  // "f0" moves into a new folder, and its item must still export to f0/x.bin.
  testing::TempDir dir;
  std::vector<ArchiveEntry> entries;
  // The item has no type of its own and depends on the outer folder's "binary", while its path
  // depends on "f0"; both must survive the move.
  std::string children = "<folder path=\"f0\" palette=\"1\"><item value=\"20\" path=\"x.bin\"/></folder>\n";
  entries.emplace_back(20, "pop1", std::vector<uint8_t>{2, 0});
  for (int i = 1; i <= 13; ++i) {
    // The second byte is 1 here and 0 in entry 20, so entry 2, {2, 1}, cannot be mistaken for
    // entry 20, {2, 0}.
    entries.emplace_back(i, "pop1", std::vector<uint8_t>{static_cast<uint8_t>(i), 1});
    // Items 1 to 6 and the folder "f0" make seven children of palette 1; items 7 to 13 make seven
    // of palette 2.
    children += "<item value=\"" + std::to_string(i) + "\" path=\"r" + std::to_string(i) +
                ".bin\" palette=\"" + (i <= 6 ? "1" : "2") + "\"/>\n";
  }
  testing::writeFile(dir.file("GAME.DAT"), testing::buildPop1Archive(entries));
  const std::string xml =
      "<resources><folder file=\"GAME.DAT\" index=\"pop1\" type=\"binary\" path=\"res\">\n" + children +
      "</folder></resources>\n";
  testing::writeFile(dir.file("r.xml"), xml);

  ASSERT_EQ(runKr(dir.path(), "-f --resource=r.xml -xbefore GAME.DAT"), 0);
  ASSERT_EQ(runKr(dir.path(), "--xml-optimize=r.xml"), 0);
  const std::string optimised = testing::readText(dir.file("r.xml"));
  // Without this new folder there was no split, and the rest of the test would say nothing about
  // moved folders, hence ASSERT.
  ASSERT_NE(optimised.find("<folder palette=\"1\">"), std::string::npos) << optimised;
  ASSERT_EQ(runKr(dir.path(), "-f --resource=r.xml -xafter GAME.DAT"), 0);
  const auto before = filesBelow(dir.file("before"));
  // Pins the right path in the first export; the equality below then carries it over to the
  // second.
  EXPECT_TRUE(before.count("res/f0/x.bin"));
  EXPECT_EQ(filesBelow(dir.file("after")), before) << optimised;
}

// A resources XML as written before the writer made XML: backslash escapes,
// a raw "&", and comments all about.
constexpr const char* kOldStyleXml =
    "<!-- resources of the game -->\n"
    "<resources>\n"
    "<!-- the images -->\n"
    "<folder file=\"GAME.DAT\" index=\"pop1\" path=\"res\">\n"
    "<item value=\"1\" type=\"palette-pop1-4bits\" path=\"pal.pal\"/>\n"
    "<!-- the one image, \"A & B\" -->\n"
    "<item value=\"10\" type=\"image\" path=\"i.bmp\" desc=\"say \\\"hi\\\" A & B \\\\o/\"/>\n"
    "<!-- end of the images -->\n"
    "</folder>\n"
    "</resources>\n"
    "<!-- the end -->\n";

TEST(XmlOptimizeProgram, KeepsTheCommentsWhereTheyStood) {
  testing::TempDir dir;
  testing::writeFile(dir.file("r.xml"), kOldStyleXml);
  ASSERT_EQ(runKr(dir.path(), "--xml-optimize=r.xml"), 0);
  const std::string out = testing::readText(dir.file("r.xml"));
  // rfind with position 0 can match only at the very start, so this is a test for a prefix.
  EXPECT_EQ(out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE resources SYSTEM ", 0), 0u)
      << out;
  // Each comment is checked by the line that follows it, since a comment belongs to what it stood
  // before even when the lines themselves are rewritten.
  EXPECT_EQ(testing::lineAfter(out, "<!-- resources of the game -->"), "<resources>") << out;
  // The folder is the same, but its attributes come out in the writer's order, path first, and the
  // line is indented with a tab.
  EXPECT_EQ(testing::lineAfter(out, "<!-- the images -->"),
            "\t<folder path=\"res\" file=\"GAME.DAT\" index=\"pop1\">")
      << out;
  EXPECT_NE(testing::lineAfter(out, "<!-- the one image, \"A & B\" -->").find("value=\"10\""),
            std::string::npos)
      << out;
  // No element follows this comment in its folder, so it must stay ahead of the closing tag and
  // not slip out of the folder.
  EXPECT_EQ(testing::lineAfter(out, "<!-- end of the images -->"), "\t</folder>") << out;
  // 17 is the length of the comment with its line feed, so nothing may follow it.
  EXPECT_EQ(out.substr(out.size() - 17), "<!-- the end -->\n") << out;

  // The old escapes were read, and the value is written so that it reads
  // back the same.
  int result = 1;
  std::unique_ptr<Tag> tree = xmlParseFile(dir.file("r.xml"), result);
  ASSERT_EQ(result, 0);
  // The tree starts at "resources", so this walks to the folder, its first item (1) and the next
  // one (10). The comment between the two items is no link in the chain.
  ASSERT_TRUE(tree->child && tree->child->child && tree->child->child->next);
  EXPECT_EQ(tree->child->child->next->desc, "say \"hi\" A & B \\o/");
}

TEST(XmlOptimizeProgram, TheFilesTheProgramWritesAreReadByAStandardParser) {
  if (!testing::haveXmllint()) GTEST_SKIP() << "xmllint is not installed";
  testing::TempDir dir;
  std::vector<ArchiveEntry> entries;
  entries.emplace_back(1, "pop1", testing::pop1PaletteResource());
  entries.emplace_back(10, "pop1", testing::image16Resource(4, 2, 1));
  entries.emplace_back(60, "pop1", std::vector<uint8_t>{9, 8, 7});  // described nowhere
  // The name holds characters that XML reserves; it ends up in the log's path attribute, where
  // they must be escaped. The command line below quotes it for the shell.
  std::filesystem::create_directories(dir.file("a & <b>"));
  testing::writeFile(dir.file("a & <b>/GAME.DAT"), testing::buildPop1Archive(entries));
  testing::writeFile(dir.file("r.xml"), kOldStyleXml);

  ASSERT_EQ(runKr(dir.path(), "-f --resource=r.xml -xout 'a & <b>/GAME.DAT'"), 0);
  // The optimiser must run before the check: r.xml starts with a raw "&" in an attribute, which a
  // standard parser rejects.
  ASSERT_EQ(runKr(dir.path(), "--xml-optimize=r.xml"), 0);
  for (const char* file : {"r.xml", "out/unknown/unknown.xml"}) {
    SCOPED_TRACE(file);
    // With --noout xmllint parses the file without printing it, so only its complaints and exit
    // status matter.
    const testing::XmllintRun check = testing::runXmllint({"--noout", dir.file(file)});
    EXPECT_EQ(check.status, 0) << check.err << testing::readText(dir.file(file));
    EXPECT_EQ(check.err, "");
  }
  // Being well formed is not enough: a value escaped twice would still parse. Reading it through
  // xmllint shows that another parser gets the original text, and a result of none fails the
  // comparison too.
  EXPECT_EQ(testing::xpathString(dir.file("out/unknown/unknown.xml"), "/resources/folder/@path"),
            "a & <b>/GAME.DAT");
  EXPECT_EQ(testing::xpathString(dir.file("r.xml"), "//item[@value=\"10\"]/@desc"), "say \"hi\" A & B \\o/");
}

}  // namespace
}  // namespace kr
