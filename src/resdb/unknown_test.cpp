// Tests of the log of undescribed resources: the version rule, removing a
// DAT file's entries, and whole runs that create, merge and replace the log.
#include "resdb/unknown.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "common/output.h"
#include "common/result.h"
#include "objects/types.h"
#include "support/files.h"
#include "support/xmllint.h"

namespace kr {
namespace {

// The rule works on the digits at the end of the text. No version and an empty one both start the
// count at build-1, text without trailing digits comes back as it was, and leading zeros are
// dropped, so "build-007" gives "build-8". The last case has more digits than a 64-bit integer can
// hold and must still carry through to one digit more.
TEST(UnknownVersion, RaisesTheTrailingNumber) {
  struct Case {
    std::optional<std::string> in;
    const char* out;
  };
  const Case cases[] = {
      {std::nullopt, "build-1"},
      {"", "build-1"},
      {"build-1", "build-2"},
      {"build-9", "build-10"},
      {"build-007", "build-8"},
      {"build-0", "build-1"},
      {"7", "8"},
      {"beta", "beta"},
      {"v2-rc", "v2-rc"},
      {"build-4294967295", "build-4294967296"},
      {"b99999999999999999999999", "b100000000000000000000000"},
  };
  // The input is printed on a failure; value_or keeps the missing version apart from the empty
  // one, which prints as nothing.
  for (const Case& c : cases) EXPECT_EQ(unknown_getVersion(c.in), c.out) << c.in.value_or("(none)");
}

// A small tree: root > [folder of a.dat > (item, item of b.dat > item), tag
// without a file > folder of A.DAT > item, item of c.dat].
std::unique_ptr<Tag> sampleTree() {
  // A null `file` leaves the attribute unset, which is not the same as an empty one. `desc` serves
  // only as the label that outline() prints.
  auto make = [](const char* element, const char* file, const char* desc) {
    auto t = std::make_unique<Tag>();
    t->tag = element;
    if (file) t->file = file;
    t->desc = desc;
    return t;
  };
  // Each tag owns its first child and its next sibling, so the tree is built by hanging tags on
  // parents that are still held here.
  auto root = make("resources", nullptr, "root");
  auto f1 = make("folder", "a.dat", "f1");
  f1->child = make("item", "a.dat", "a1");
  f1->child->next = make("folder", "b.dat", "fb");
  f1->child->next->child = make("item", "b.dat", "b1");
  f1->child->next->next = make("item", "a.dat", "a2");
  auto plain = make("folder", nullptr, "plain");
  plain->child = make("folder", "A.DAT", "f2");
  plain->child->child = make("item", "A.DAT", "a3");
  plain->next = make("item", "c.dat", "c1");
  // The sibling must be attached while `f1` still holds its folder: the next line moves `f1` into
  // the root and leaves it null.
  f1->next = std::move(plain);
  root->child = std::move(f1);
  return root;
}

// Writes a tag and its following siblings by `desc`, with children in parentheses. The untouched
// sample gives "root(f1(a1 fb(b1) a2) plain(f2(a3)) c1)". Each tag must have a `desc`, since it is
// dereferenced unchecked.
std::string outline(const Tag* tag) {
  std::string out;
  for (; tag; tag = tag->next.get()) {
    out += *tag->desc;
    if (tag->child) out += "(" + outline(tag->child.get()) + ")";
    if (tag->next) out += " ";
  }
  return out;
}

// Deleting a.dat takes f1 with a1 and a2, and f2 with a3, whose file A.DAT matches without regard
// to case. The tag "plain" names no file, so it stays, but its children are still searched.
TEST(UnknownLog, DeleteFileLiftsOtherFilesAndLooksEverywhere) {
  auto tree = sampleTree();
  treeDeleteFile("a.dat", *tree);
  // b.dat's folder takes its parent's place; the folder after a tag without
  // a file goes too; the root stays.
  EXPECT_EQ(outline(tree.get()), "root(fb(b1) plain c1)");
  // Neither call may change anything: "resources" is the element name of the root, not the file of
  // a tag, and no tag belongs to x.dat.
  treeDeleteFile("resources", *tree);
  treeDeleteFile("x.dat", *tree);
  EXPECT_EQ(outline(tree.get()), "root(fb(b1) plain c1)");
}

// Builds a resource id from a short index text. At most four characters are copied, so "pop1"
// fills the index completely; after a shorter text such as "x" the other characters keep the
// values a new ResourceId has.
ResourceId id(int value, const char* index, int order) {
  ResourceId r;
  r.value = value;
  r.order = order;
  for (size_t i = 0; i < 4 && index[i]; ++i) r.index[i] = index[i];
  return r;
}

// The attributes of one item as text, so that a number's exact spelling, such as "0x12a", can be
// compared too.
struct Item {
  std::string file, value, order, index, path, type, flags, desc;
};

struct Folder {
  std::string name, path, file, palette, paletteindex;
  std::vector<Item> items;
};

// Makes a missing attribute visible as "(none)", so that a comparison can tell it from an empty
// one.
std::string text(const std::optional<std::string>& s) { return s ? *s : "(none)"; }

// The log as the reader sees it: version and folders with their items.
std::string readLog(const std::string& path, std::vector<Folder>& folders) {
  // Starts at a value other than 0, so that a parser that never set the result would fail the
  // check below.
  int result = 1;
  std::unique_ptr<Tag> tree = xmlParseFile(path, result);
  EXPECT_EQ(result, 0);
  // Without a tree the version comes back empty, so the caller's comparison fails instead of a
  // null pointer being followed.
  if (!tree) return {};
  EXPECT_EQ(tree->tag, "resources");
  // Only two levels are read: whatever stands below the root counts as a folder, and whatever
  // stands below that as an item.
  for (const Tag* f = tree->child.get(); f; f = f->next.get()) {
    Folder folder{text(f->name),    text(f->path),         text(f->file),
                  text(f->palette), text(f->paletteindex), {}};
    for (const Tag* i = f->child.get(); i; i = i->next.get())
      folder.items.push_back({text(i->file), text(i->value), text(i->order), text(i->index),
                              text(i->path), text(i->type), text(i->flags), text(i->desc)});
    // Folders are added to what the vector already holds, so callers pass a fresh one for each
    // reading.
    folders.push_back(folder);
  }
  return text(tree->version);
}

// Gives each test its own directory and log. The member order matters: `log_` keeps a reference to
// `disk_` and must be destroyed before it, and `dir` comes first because the path in `log` is made
// from it and the directory must outlive the rest.
class UnknownLogRun : public ::testing::Test {
 protected:
  // A failed ASSERT_ leaves a test early, perhaps with the log active. It is ended here, while the
  // temporary directory still exists.
  void TearDown() override {
    if (log_.unknownLogActive()) log_.unknownLogStop();
  }
  int unknownLogStart(const std::string& file, OptionFlags flags, const std::optional<std::string>& ext) {
    return log_.unknownLogStart(file, flags, ext);
  }
  bool unknownLogActive() const { return log_.unknownLogActive(); }
  // Appends with the type named as the type table names type code `type`.
  int unknownLogAppend(std::string_view datName, std::string_view datPath, const ResourceId& id,
                       const ResourceId& paletteId, int type, int number, long flags, std::string_view file) {
    // The type code is the position in the table, unchecked, so tests must pass a valid one. In
    // the tests below 2 stands for image, 5 for level and 14 for wave.
    return log_.unknownLogAppend(datName, datPath, id, paletteId,
                                 resourceTypeNames()[static_cast<size_t>(type)].name, number, flags, file);
  }
  int unknownLogStop() { return log_.unknownLogStop(); }
  // An earlier log left by a previous run.
  void earlier(std::string_view text) {
    // Starting a log creates no directory, so it is made here. A directory that already exists is
    // no error, which lets a test call this repeatedly.
    std::filesystem::create_directories(dir.file("out/unknown"));
    testing::writeFile(log, text);
  }
  testing::TempDir dir;
  std::string log = dir.file("out/unknown/unknown.xml");
  DiskSession disk_;
  UnknownLog log_{disk_};
};

TEST_F(UnknownLogRun, FirstRunCreatesBuild1WithAFolderPerDatFile) {
  ASSERT_EQ(unknownLogStart(log, forceFlag, std::nullopt), 0);
  EXPECT_TRUE(unknownLogActive());
  // The index "SHPL" is looked up without regard to case: the palette index and the item's "shpl"
  // must both read back as "shape palette".
  EXPECT_EQ(unknownLogAppend("game1.dat", "dir/game1.dat", id(5, "shpl", 2), id(-1, "SHPL", 0), 2,
                             1, 0x12A, "image001.bmp"),
            0);
  // This joins the folder opened by game1.dat, so its own palette, 9 with index "x", is not
  // recorded: the folder keeps the palette -1 of its first resource. The number 1 is the caller's
  // running number, written into the description as given.
  EXPECT_EQ(unknownLogAppend("GAME1.DAT", "dir/GAME1.DAT", id(6, "xyz", 0), id(9, "x", 0), 14, 1, 0,
                             "wave001.wav"),
            0);
  EXPECT_EQ(unknownLogAppend("game2.dat", "game2.dat", id(7, "pop1", 0), id(3, "pop1", 0), 2, 1,
                             0x1000000, "image001.bmp"),
            0);
  ASSERT_EQ(unknownLogStop(), 0);
  EXPECT_FALSE(unknownLogActive());

  std::vector<Folder> folders;
  EXPECT_EQ(readLog(log, folders), "build-1");
  ASSERT_EQ(folders.size(), 2u);  // names differing only in case share one folder
  const Folder& f1 = folders[0];
  EXPECT_EQ(f1.name, "unknown");
  EXPECT_EQ(f1.path, "//dir/game1.dat");  // composed by the reader under the root
  EXPECT_EQ(f1.file, "game1.dat");
  EXPECT_EQ(f1.palette, "-1");
  EXPECT_EQ(f1.paletteindex, "shape palette");
  ASSERT_EQ(f1.items.size(), 2u);
  const Item& i1 = f1.items[0];
  EXPECT_EQ(i1.file, "game1.dat");
  EXPECT_EQ(i1.value, "5");
  EXPECT_EQ(i1.order, "2");
  EXPECT_EQ(i1.index, "shape palette");
  // The item stores only its file name; the reader puts the folder's path in front of it.
  EXPECT_EQ(i1.path, "//dir/game1.dat/image001.bmp");
  EXPECT_EQ(i1.type, "image");
  EXPECT_EQ(i1.flags, "0x12a");
  EXPECT_EQ(i1.desc, "Unknown image 1");
  EXPECT_EQ(f1.items[1].index, "xyz");  // outside the table: unchanged
  EXPECT_EQ(f1.items[1].desc, "Unknown wave 1");
  EXPECT_EQ(folders[1].file, "game2.dat");
  EXPECT_EQ(folders[1].paletteindex, "pop 1");
  EXPECT_EQ(folders[1].items[0].flags, "0x1000000");
}

// The first run leaves the folders a, b, c; the second records A.DAT, which replaces a.dat despite
// the case and is added at the end, giving b, c, A.
TEST_F(UnknownLogRun, SecondRunReplacesThatDatFileAndKeepsTheOthers) {
  ASSERT_EQ(unknownLogStart(log, forceFlag, std::nullopt), 0);
  unknownLogAppend("a.dat", "a.dat", id(1, "shap", 0), id(1, "shpl", 0), 2, 1, 0, "image001.bmp");
  unknownLogAppend("a.dat", "a.dat", id(2, "shap", 0), id(1, "shpl", 0), 2, 2, 0, "image002.bmp");
  unknownLogAppend("b.dat", "b.dat", id(3, "snd", 0), id(0, "snd", 0), 14, 1, 0, "wave001.wav");
  unknownLogAppend("c.dat", "c.dat", id(4, "txt4", 0), id(0, "txt4", 0), 13, 1, 0, "text001.txt");
  ASSERT_EQ(unknownLogStop(), 0);
  std::vector<Folder> first;
  readLog(log, first);

  ASSERT_EQ(unknownLogStart(log, forceFlag, std::nullopt), 0);
  unknownLogAppend("A.DAT", "A.DAT", id(9, "shap", 0), id(1, "shpl", 0), 5, 1, 0, "level001.plv");
  ASSERT_EQ(unknownLogStop(), 0);

  std::vector<Folder> second;
  EXPECT_EQ(readLog(log, second), "build-2");
  ASSERT_EQ(second.size(), 3u);
  // b.dat and c.dat are kept and read back the same; a.dat's new folder is last.
  for (size_t f = 0; f < 2; ++f) {
    // Offset by one because a.dat stood first in the earlier log: second[0] is compared with
    // first[1], and second[1] with first[2].
    EXPECT_EQ(second[f].file, first[f + 1].file);
    EXPECT_EQ(second[f].palette, first[f + 1].palette);
    EXPECT_EQ(second[f].paletteindex, first[f + 1].paletteindex);
    ASSERT_EQ(second[f].items.size(), 1u);
    const Item& a = second[f].items[0];
    const Item& b = first[f + 1].items[0];
    EXPECT_EQ(std::tie(a.file, a.value, a.order, a.index, a.path, a.type, a.flags, a.desc),
              std::tie(b.file, b.value, b.order, b.index, b.path, b.type, b.flags, b.desc));
  }
  EXPECT_EQ(second[2].file, "A.DAT");
  // One item, not three: the two images recorded for a.dat in the first run went with its old
  // folder.
  ASSERT_EQ(second[2].items.size(), 1u);
  EXPECT_EQ(second[2].items[0].desc, "Unknown level 1");

  // A third run that records nothing only raises the version.
  ASSERT_EQ(unknownLogStart(log, forceFlag, std::nullopt), 0);
  ASSERT_EQ(unknownLogStop(), 0);
  std::vector<Folder> third;
  EXPECT_EQ(readLog(log, third), "build-3");
  // Nothing was recorded for any DAT file, so no folder is replaced.
  EXPECT_EQ(third.size(), 3u);
}

// What the log says on the error stream while `run` runs.
std::string errorLines(const std::function<void()>& run) {
  FILE* capture = std::tmpfile();
  // The redirection is global to the process, so it must be undone before the file is closed;
  // otherwise later messages would go to a closed stream.
  setErrorStream(capture);
  run();
  setErrorStream(stderr);
  std::string text;
  // A stream that was just written must be repositioned before it is read, and this also goes back
  // to the first line.
  std::rewind(capture);
  // `c` is an int so that the byte 0xFF is not mistaken for EOF.
  for (int c; (c = std::fgetc(capture)) != EOF;) text += static_cast<char>(c);
  std::fclose(capture);
  return text;
}

// The cases share one directory and depend on their order. Each file that is no log takes the next
// free name, so the first, second and last cases end as .old, .old.1 and .old.2, while the two
// merged ones use up no name. The first has the right root but is malformed, so its build-7 is not
// carried on.
TEST_F(UnknownLogRun, MalformedOrVersionlessLogStartsAtBuild1) {
  // A file that is no log is kept beside it under the next free name; a
  // log without a version is a log.
  struct Case {
    const char* earlier;
    const char* version;
    const char* keptAs;  // null: merged, not kept
  };
  const Case cases[] = {
      {"<resources version=\"build-7\"><folder></resources>\n", "build-1", "unknown.xml.old"},
      {"not xml at all\n", "build-1", "unknown.xml.old.1"},
      {"<resources><item value=\"1\" /></resources>\n", "build-1", nullptr},
      {"<resources version=\"build-3\"></resources>\n", "build-4", nullptr},
      {"<notes version=\"build-7\"></notes>\n", "build-1", "unknown.xml.old.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.earlier);
    this->earlier(c.earlier);
    ASSERT_EQ(unknownLogStart(log, forceFlag, std::nullopt), 0);
    // An ASSERT_ inside the lambda ends only the lambda; the checks below still run when the stop
    // fails.
    const std::string said = errorLines([&] { ASSERT_EQ(unknownLogStop(), 0); });
    std::vector<Folder> folders;
    EXPECT_EQ(readLog(log, folders), c.version);
    if (c.keptAs) {
      const std::string kept = dir.file("out/unknown/") + c.keptAs;
      EXPECT_EQ(testing::readText(kept), c.earlier);
      EXPECT_EQ(said, "kr: " + log + " is not a log of undescribed resources; kept as " + kept + "\n");
    } else {
      EXPECT_EQ(said, "");
    }
  }
  EXPECT_FALSE(testing::fileExists(dir.file("out/unknown/unknown.xml.old.3")));
}

TEST_F(UnknownLogRun, NothingChangesOnDiskBeforeTheStopNorWhenAbandoned) {
  ASSERT_EQ(unknownLogStart(log, forceFlag, std::nullopt), 0);
  unknownLogAppend("a.dat", "a.dat", id(1, "shap", 0), id(1, "shpl", 0), 2, 1, 0, "image001.bmp");
  EXPECT_TRUE(log_.unknownLogRecorded());
  // Even the export directory must be absent, not just the log file: creating directories is left
  // to the stop as well.
  EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
  EXPECT_EQ(log_.unknownLogAbandon(), 0);
  EXPECT_FALSE(unknownLogActive());
  EXPECT_FALSE(std::filesystem::exists(dir.file("out")));

  // Nor is an earlier file touched, log or not.
  for (const char* content : {"<resources version=\"build-4\" />\n", "not a log\n"}) {
    earlier(content);
    ASSERT_EQ(unknownLogStart(log, forceFlag, std::nullopt), 0);
    unknownLogAppend("a.dat", "a.dat", id(1, "shap", 0), id(1, "shpl", 0), 2, 1, 0, "image001.bmp");
    EXPECT_EQ(log_.unknownLogAbandon(), 0);
    EXPECT_EQ(testing::readText(log), content);
    // The listing shows that no renamed copy appeared either, even for the content that is no log.
    EXPECT_EQ(testing::listDir(dir.file("out/unknown")), std::vector<std::string>{"unknown.xml"});
  }
}

TEST_F(UnknownLogRun, TheLogIsReadAtTheStopSoThatAnotherRunsEntriesStay) {
  ASSERT_EQ(unknownLogStart(log, forceFlag, std::nullopt), 0);
  unknownLogAppend("a.dat", "a.dat", id(1, "shap", 0), id(1, "shpl", 0), 2, 1, 0, "image001.bmp");
  // Another run writes its log meanwhile.
  earlier(
      "<resources version=\"build-5\">"
      "<folder name=\"unknown\" file=\"b.dat\"><item value=\"2\" index=\"shape\"/></folder>"
      "<folder name=\"unknown\" file=\"a.dat\"><item value=\"3\" index=\"shape\"/></folder>"
      "</resources>\n");
  ASSERT_EQ(unknownLogStop(), 0);
  std::vector<Folder> folders;
  // The version follows the file as the other run left it, so build-5 becomes build-6. Had the log
  // been read at the start, when there was no file, it would have been build-1 and b.dat would
  // have been lost.
  EXPECT_EQ(readLog(log, folders), "build-6");
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0].file, "b.dat");
  EXPECT_EQ(folders[1].file, "a.dat");
  ASSERT_EQ(folders[1].items.size(), 1u);
  // The recorded value 1 wins over the value 3 that the other run wrote for the same DAT file.
  EXPECT_EQ(folders[1].items[0].value, "1");
}

// Append, stop and abandon share one code on an inactive log. A second start is refused without
// disturbing the run in progress, which can still be stopped normally afterwards.
TEST_F(UnknownLogRun, ResultCodesWhenInactiveActiveOrUnwritable) {
  EXPECT_EQ(unknownLogAppend("a.dat", "a.dat", id(1, "x", 0), id(1, "x", 0), 1, 1, 0, "b.bin"),
            kResultXmlCannotWrite);
  EXPECT_EQ(unknownLogStop(), kResultXmlCannotWrite);
  EXPECT_EQ(log_.unknownLogAbandon(), kResultXmlCannotWrite);

  ASSERT_EQ(unknownLogStart(log, forceFlag, std::nullopt), 0);
  EXPECT_EQ(unknownLogStart(log, forceFlag, std::nullopt), kResultXmlAlreadyOpen);
  EXPECT_TRUE(unknownLogActive());
  EXPECT_EQ(unknownLogStop(), 0);

  // A directory in the way: the log stays inactive and records nothing.
  EXPECT_EQ(unknownLogStart(dir.path(), forceFlag, std::nullopt), kResultXmlCannotOpen);
  EXPECT_FALSE(unknownLogActive());
  EXPECT_EQ(unknownLogAppend("a.dat", "a.dat", id(1, "x", 0), id(1, "x", 0), 1, 1, 0, "b.bin"),
            kResultXmlCannotWrite);
}

// The old a.dat folder is removed, but the comment in front of it and the one after its last child
// move to the new A.DAT folder, which stands at the end. Comments on b.dat and on the root stay
// where they were.
TEST_F(UnknownLogRun, CommentsStayAndThoseOfAReplacedFolderGoWithItsNewFolder) {
  earlier(
      "<?xml version=\"1.0\"?>\n<!--the log-->\n<resources version=\"build-1\">\n"
      "<!--a's folder-->\n"
      "<folder name=\"unknown\" file=\"a.dat\"><item value=\"1\"/><!--end of a--></folder>\n"
      "<!--b's folder-->\n"
      "<folder name=\"unknown\" file=\"b.dat\"><!--b's item--><item value=\"2\"/></folder>\n"
      "</resources>\n");
  ASSERT_EQ(unknownLogStart(log, forceFlag, std::nullopt), 0);
  unknownLogAppend("A.DAT", "A.DAT", id(9, "shap", 0), id(1, "shpl", 0), 5, 1, 0, "level001.plv");
  ASSERT_EQ(unknownLogStop(), 0);

  int result = 1;
  std::unique_ptr<Tag> tree = xmlParseFile(log, result);
  ASSERT_EQ(result, 0) << testing::readText(log);
  using List = std::vector<std::string>;
  // A tag without comments yields an empty list, so the comparisons below need no null check.
  auto before = [](const Tag* t) { return t->comments ? t->comments->before : List{}; };
  auto end = [](const Tag* t) { return t->comments ? t->comments->end : List{}; };
  EXPECT_EQ(before(tree.get()), List{"the log"});
  const Tag* b = tree->child.get();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->file, "b.dat");
  EXPECT_EQ(before(b), List{"b's folder"});
  EXPECT_EQ(before(b->child.get()), List{"b's item"});
  const Tag* a = b->next.get();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->file, "A.DAT");
  EXPECT_EQ(before(a), List{"a's folder"});
  EXPECT_EQ(end(a), List{"end of a"});
}

TEST_F(UnknownLogRun, AStandardParserReadsTheLog) {
  if (!testing::haveXmllint()) GTEST_SKIP() << "xmllint is not installed";
  // A path as typed on a command line: markup characters and a Latin-1 byte.
  const std::string datPath = "dir & <co>/caf\xE9 \"1\" it's.dat";
  ASSERT_EQ(unknownLogStart(log, forceFlag, std::nullopt), 0);
  unknownLogAppend("it's.dat", datPath, id(5, "shpl", 2), id(1, "shpl", 0), 2, 1, 0, "image001.bmp");
  ASSERT_EQ(unknownLogStop(), 0);

  const std::string text = testing::readText(log);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  // The declared encoding matters: the lone byte 0xE9 in the path would be malformed in UTF-8.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!DOCTYPE resources ", 0), 0u)
      << text;
  const testing::XmllintRun check = testing::runXmllint({"--noout", log});
  ASSERT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(testing::xpathString(log, "/resources/@version"), "build-1");
  // The XPath result comes back in UTF-8, so the single byte 0xE9 reads as 0xC3 0xA9 here, while
  // the project's own reader, checked last, returns the original byte.
  EXPECT_EQ(testing::xpathString(log, "/resources/folder/@path"), "dir & <co>/caf\xC3\xA9 \"1\" it's.dat");
  EXPECT_EQ(testing::xpathString(log, "/resources/folder/@file"), "it's.dat");
  EXPECT_EQ(testing::xpathString(log, "/resources/folder/item/@desc"), "Unknown image 1");
  std::vector<Folder> folders;
  readLog(log, folders);
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].path, "//" + datPath);
}

TEST_F(UnknownLogRun, BackupOfTheEarlierLogWhenAsked) {
  earlier("<resources version=\"build-4\" />\n");
  // The extension is given without its dot, so the backup becomes unknown.xml.old. It must hold
  // the bytes from before the merge, and the earlier log is still merged, which raises build-4 to
  // build-5.
  ASSERT_EQ(unknownLogStart(log, forceFlag | backupFlag, std::string("old")), 0);
  ASSERT_EQ(unknownLogStop(), 0);
  EXPECT_EQ(testing::readText(log + ".old"), "<resources version=\"build-4\" />\n");
  std::vector<Folder> folders;
  EXPECT_EQ(readLog(log, folders), "build-5");
}

}  // namespace
}  // namespace kr
