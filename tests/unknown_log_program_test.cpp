// End-to-end tests of the log of undescribed resources ("unknown/unknown.xml"
// below the export directory): when an export writes it, what becomes of a
// file of that name that is no log, and how it holds index names and DAT
// paths made of any bytes.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "resdb/parse.h"
#include "support/archive_builder.h"
#include "support/files.h"
#include "support/kr_run.h"
#include "support/xmllint.h"

namespace kr {
namespace {

using testing::ArchiveEntry;
using testing::KrRun;
using testing::readText;
using testing::runKr;
using testing::writeFile;

constexpr const char* kResources =
    "<resources><folder file=\"GAME.DAT\" index=\"pop1\">"
    "<item value=\"1\" type=\"binary\" path=\"one.bin\"/>"
    "</folder><folder file=\"DESCRIBED.DAT\" index=\"pop1\">"
    "<item value=\"1\" type=\"binary\" path=\"described.bin\"/>"
    "</folder></resources>\n";

class UnknownLogProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // Entry 1 is described, entry 2 is not.
    writeFile(dir.file("GAME.DAT"), testing::buildPop1Archive({ArchiveEntry(1, "pop1", {1, 1, 1}),
                                                               ArchiveEntry(2, "pop1", {2, 2, 2})}));
    writeFile(dir.file("DESCRIBED.DAT"), testing::buildPop1Archive({ArchiveEntry(1, "pop1", {1, 1, 1})}));
    writeFile(dir.file("BAD.DAT"), std::string("no archive at all"));
    writeFile(dir.file("resources.xml"), std::string(kResources));
    writeFile(dir.file("broken.xml"), std::string("<resources><folder></resources>\n"));
  }

  KrRun run(const std::string& args) { return runKr(dir.path(), args); }

  // The log's version and the DAT files of its folders, as the reader sees
  // them; "(none)" when it cannot be read.
  std::string logOutline() {
    int result = 1;
    std::unique_ptr<Tag> tree = xmlParseFile(log, result);
    if (!tree) return "(none)";
    std::string out = std::string(tree->version.value_or("-"));
    for (const Tag* f = tree->child.get(); f; f = f->next.get())
      out += " " + std::string(f->file.value_or("-"));
    return out;
  }

  void earlier(const std::string& content) {
    std::filesystem::create_directories(dir.file("out/unknown"));
    writeFile(log, content);
  }

  testing::TempDir dir;
  const std::string log = dir.file("out/unknown/unknown.xml");
};

TEST_F(UnknownLogProgram, AnExportThatFailsBeforeItsFirstArchiveLeavesNoLog) {
  struct Case {
    const char* what;
    const char* args;
  };
  const Case cases[] = {
      {"an invalid archive", "-f -xout BAD.DAT"},
      {"an archive that is not there", "-f -xout MISSING.DAT"},
      {"a resources XML that does not parse", "-f --resource=broken.xml -xout GAME.DAT"},
      {"a resources XML that is not there", "-f --resource=none.xml -xout GAME.DAT"},
      {"only --unknown, of an invalid archive", "-f --unknown -xout BAD.DAT"},
  };
  const std::string earlierLog =
      "<resources version=\"build-4\"><folder name=\"unknown\" file=\"GAME.DAT\">"
      "<item value=\"9\" index=\"pop 1\" path=\"binary001.bin\"/></folder></resources>\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const KrRun first = run(c.args);
    EXPECT_NE(first.status, 0);
    // Not even the directories of the log are made.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out"))) << first.out << first.err;

    // An earlier log, or a file that is no log, stays as it was.
    for (const std::string& content : {earlierLog, std::string("not a log\n")}) {
      earlier(content);
      const KrRun again = run(c.args);
      EXPECT_EQ(readText(log), content);
      EXPECT_EQ(testing::listDir(dir.file("out/unknown")), std::vector<std::string>{"unknown.xml"});
      EXPECT_EQ(again.err.find("unknown.xml"), std::string::npos) << again.err;
      std::filesystem::remove_all(dir.file("out"));
    }
  }
}

TEST_F(UnknownLogProgram, AnExportThatGetsPastItsArchiveWritesTheLog) {
  // Nothing undescribed: the log is written all the same, with no folder.
  EXPECT_EQ(run("-f -xout DESCRIBED.DAT").status, 0);
  EXPECT_EQ(logOutline(), "build-1");
  // One archive failing among others that are exported.
  EXPECT_NE(run("-f -xout BAD.DAT GAME.DAT").status, 0);
  EXPECT_EQ(logOutline(), "build-2 GAME.DAT");
  EXPECT_TRUE(testing::fileExists(dir.file("out/unknown/GAME.DAT/binary001.bin")));
}

TEST_F(UnknownLogProgram, AFileThatIsNoLogIsKeptBesideIt) {
  const std::string warning = "kr: out/unknown/unknown.xml is not a log of undescribed resources; kept as ";
  struct Case {
    const char* what;
    std::string content;
  };
  const Case cases[] = {
      {"text", "my notes\n"},
      {"XML of another kind",
       "<?xml version=\"1.0\"?>\n<notes version=\"build-7\"><item value=\"2\"/></notes>\n"},
      {"XML cut short", "<resources version=\"build-7\"><folder>\n"},
      {"an empty file", ""},
  };
  // Each kept under the next free name: .old, then .old.1, .old.2 ...
  auto keptName = [](size_t i) {
    return i == 0 ? "unknown.xml.old" : "unknown.xml.old." + std::to_string(i);
  };
  std::vector<std::string> kept;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    earlier(c.content);
    const KrRun r = run("-f -xout GAME.DAT");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, warning + "out/unknown/" + keptName(kept.size()) + "\n");
    kept.push_back(c.content);
    EXPECT_EQ(logOutline(), "build-1 GAME.DAT");
    for (size_t i = 0; i < kept.size(); ++i)
      EXPECT_EQ(readText(dir.file("out/unknown/" + keptName(i))), kept[i]) << keptName(i);
  }

  // A log is merged into, not kept aside.
  const KrRun again = run("-f -xout GAME.DAT");
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(logOutline(), "build-2 GAME.DAT");
  EXPECT_FALSE(testing::fileExists(dir.file("out/unknown/unknown.xml.old.4")));
}

TEST_F(UnknownLogProgram, APipeInThePlaceOfTheLogIsNeitherReadNorReplaced) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: a FIFO in a directory";
#else
  std::filesystem::create_directories(dir.file("out/unknown"));
  ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
  const KrRun r = run("-f -xout GAME.DAT");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err,
            "kr: out/unknown/unknown.xml: Cannot open XML file: not a regular file (a FIFO); the log of "
            "undescribed resources is not written\n");
  EXPECT_TRUE(std::filesystem::is_fifo(log));
  EXPECT_TRUE(testing::fileExists(dir.file("out/unknown/GAME.DAT/binary001.bin")));
#endif
}

TEST_F(UnknownLogProgram, IndexNamesAndPathsOfAnyBytesReadBackUnchanged) {
  // Second-version index names with control bytes, one of them a tab.
  const std::string odd = "a\x01\tz";
  const std::vector<uint8_t> archive =
      testing::buildPop2Archive({ArchiveEntry(5, odd, {5, 5, 5}), ArchiveEntry(6, "\x1f", {6, 6})});
  writeFile(dir.file("ODD.DAT"), archive);
  writeFile(dir.file("resources.xml"), std::string("<resources></resources>\n"));
  const KrRun exported = run("-f -xout ODD.DAT");
  ASSERT_EQ(exported.status, 0) << exported.out << exported.err;
  std::string text = readText(log);
  EXPECT_NE(text.find("index=\"a\\x01&#9;z\""), std::string::npos) << text;
  EXPECT_NE(text.find("index=\"\\x1f\""), std::string::npos) << text;

  // Read as a resources XML, the log finds every resource again: an import
  // from it rebuilds the same archive.
  const KrRun imported = run("-f --resource=out/unknown/unknown.xml -mout/unknown ODD.DAT");
  EXPECT_EQ(imported.status, 0) << imported.out << imported.err;
  EXPECT_EQ(testing::readFile(dir.file("ODD.DAT")), archive);

#ifndef _WIN32
  // A DAT path with a control byte, as typed on the command line (Windows
  // holds no such name).
  const std::string folder = "d\x02";
  std::filesystem::create_directories(dir.file(folder));
  writeFile(dir.file(folder + "/ODD.DAT"), archive);
  ASSERT_EQ(run("-f -xout '" + folder + "/ODD.DAT'").status, 0);
  text = readText(log);
  EXPECT_NE(text.find("path=\"d\\x02/ODD.DAT\""), std::string::npos) << text;
  int result = 1;
  std::unique_ptr<Tag> tree = xmlParseFile(log, result);
  ASSERT_TRUE(tree && tree->child) << text;
  EXPECT_EQ(tree->child->path, "//" + folder + "/ODD.DAT");  // composed under the root
  std::vector<std::string> indexes;
  for (const Tag* item = tree->child->child.get(); item; item = item->next.get())
    indexes.push_back(std::string(item->value.value_or("-")) + " " + std::string(item->index.value_or("-")));
  std::sort(indexes.begin(), indexes.end());
  EXPECT_EQ(indexes, (std::vector<std::string>{"5 " + odd, "6 \x1f"}));
#endif

  // No byte that XML has no form for, anywhere in the file.
  for (char c : text) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') << text;
  if (testing::haveXmllint()) {
    const testing::XmllintRun check = testing::runXmllint({"--noout", log});
    EXPECT_EQ(check.status, 0) << check.err;
  }
}

}  // namespace
}  // namespace kr
