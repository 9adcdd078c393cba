// The entry points: the selection compiles per call, the DAT name comes from
// the path when none is given, and the short entries put the output back on
// standard output. (What the C interface makes of null arguments is tested
// in tests/threads_test.cpp and tests/c_api.)
#include "driver/kr.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/output.h"
#include "common/result.h"
#include "kr/kr.h"
#include "resdb/parse.h"
#include "support/archive_builder.h"
#include "support/files.h"

namespace kr {
namespace {

using kr::testing::ArchiveEntry;
using kr::testing::TempDir;
using kr::testing::writeFile;

// Gives each test an archive of two entries, of which the XML describes only value 1, so that both
// the described and the unknown case occur.
class EntryPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir.file("data"));
    writeFile(dir.file("data/GAME1.DAT"),
              testing::buildPop1Archive({ArchiveEntry(1, "pop1", {1, 2, 3, 4, 5}),
                                         ArchiveEntry(2, "pop1", {6, 7, 8, 9, 10})}));
    xml = dir.file("resources.xml");
    writeFile(*xml,
              "<resources><item file=\"game1.dat\" index=\"pop1\" value=\"1\" type=\"binary\" "
              "path=\"one.bin\"/></resources>");
    out = std::tmpfile();
    ::krSetOutput(out);
  }
  void TearDown() override {
    // The output is moved off the temporary file before that is closed, so no later test writes to
    // a closed stream.
    setOutputStream(stdout);
    std::fclose(out);
  }

  TempDir dir;
  Session session;
  std::optional<std::string> xml;
  FILE* out = nullptr;
};

// The XML says "game1.dat" and the path "data/GAME1.DAT": the lookup must drop the folder and
// ignore case. The entry without a description lands under "unknown".
TEST_F(EntryPoints, ExportLooksTheFileUpByItsBareName) {
  const std::string target = dir.file("out");
  EXPECT_EQ(krExportDatOpt(session, dir.file("data/GAME1.DAT"), target, xml, exportFlag | forceFlag,
                           std::nullopt, std::nullopt, std::nullopt, std::nullopt),
            2);
  EXPECT_EQ(testing::readFile(target + "/one.bin"), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(testing::fileExists(target + "/unknown/GAME1.DAT/binary001.bin"));
}

// All rows share one session, so the last two also show that earlier failures leave nothing behind
// that spoils a later call.
TEST_F(EntryPoints, EachCallCompilesItsOwnSelection) {
  const std::string target = dir.file("out");
  const std::string dat = dir.file("data/GAME1.DAT");
  struct Case {
    std::string fileString;
    std::optional<std::string> xmlFile;
    int result;
  };
  // The codes also fix the order of the steps: a bad selection, then an unreadable XML, then a
  // missing archive.
  const Case cases[] = {
      {dat + "@1!0", xml, kResultSyntax},
      {dat + "@2", dir.file("absent.xml"), kResultXmlCannotOpen},
      {dir.file("data/NONE.DAT@2"), xml, kResultDatNotFound},
      {dat + "@2", xml, 1},
      {dat + "@", xml, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(krExportDatOpt(session, c.fileString, target, c.xmlFile, exportFlag | forceFlag, std::nullopt,
                             std::nullopt, std::nullopt, std::nullopt),
              c.result)
        << c.fileString;
    // Only the signs are compared, because export counts successes and import counts errors: "@2"
    // gives 1 on export. The import reads the files that the export just above wrote.
    EXPECT_EQ(
        krImportDatOpt(session, c.fileString, target, c.xmlFile, importFlag, std::nullopt, std::nullopt) < 0,
        c.result < 0)
        << c.fileString;
  }
}

TEST_F(EntryPoints, ShortEntriesWriteToStandardOutput) {
  // Confirms that the redirection from `SetUp` is in force; without it the next check could pass
  // with nothing changed.
  EXPECT_EQ(outputStream(), out);
  ::krExportDat(dir.file("data/NONE.DAT").c_str(), dir.file("out").c_str(), xml->c_str());
  EXPECT_EQ(outputStream(), stdout);
  ::krSetOutput(out);
  ::krImportDat(dir.file("data/NONE.DAT@1").c_str(), dir.file("out").c_str(), xml->c_str());
  // The "@1" makes this a partial import, which needs an existing archive. The stream must change
  // even though the import itself cannot succeed.
  EXPECT_EQ(outputStream(), stdout);
}

}  // namespace
}  // namespace kr
