// Runs that meet other programs: two imports into one archive at once must
// both land, and an archive that another program changes while an import
// reads it must not be replaced.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "common/output.h"
#include "common/result.h"
#include "dat/dat.h"
#include "driver/kr.h"
#include "support/archive_builder.h"
#include "support/files.h"
#include "support/kr_run.h"
#include "support/process.h"

namespace kr {
namespace {

using kr::testing::ArchiveEntry;
using kr::testing::readFile;
using kr::testing::TempDir;
using kr::testing::writeFile;

std::vector<uint8_t> storedData(const std::string& archive, int value) {
  DatReader reader;
  uint16_t count = 0;
  if (reader.mReadBeginDatFile(count, archive) != kResultSuccess) return {};
  ResourceInfo res;
  res.id.value = value;
  const char pop1[] = "pop1";
  std::copy(pop1, pop1 + 4, res.id.index.begin());
  if (reader.mReadFileInDatFileId(res) != kResultSuccess) return {};
  return std::vector<uint8_t>(res.data.begin(), res.data.end());
}

class Races : public ::testing::Test {
 protected:
  void SetUp() override {
    original = testing::buildPop1Archive(
        {ArchiveEntry(1, "pop1", {1, 1, 1, 1}), ArchiveEntry(2, "pop1", {2, 2, 2})});
    writeFile(archive, original);
    writeFile(dir.file("resources.xml"),
              "<resources><folder file=\"A.DAT\" index=\"pop1\" type=\"binary\"><item value=\"1\" "
              "path=\"one.bin\"/><item value=\"2\" path=\"two.bin\"/></folder></resources>");
    std::filesystem::create_directories(dir.file("in"));
    writeFile(dir.file("in/one.bin"), std::vector<uint8_t>{10, 10});
    writeFile(dir.file("in/two.bin"), std::vector<uint8_t>{20, 20, 20, 20, 20});
  }

  TempDir dir;
  std::string archive = dir.file("A.DAT");
  std::vector<uint8_t> original;
};

TEST_F(Races, TwoImportsIntoOneArchiveBothLand) {
  // Each run replaces one resource; without the lock one of the two changes
  // was lost most of the time.
  const std::string kr = testing::krBinary();
  for (int attempt = 0; attempt < 12; ++attempt) {
    writeFile(archive, original);
    testing::ChildProcess one =
        testing::startProcess({kr, "-f", "-min", "A.DAT@1"}, dir.path(), "", dir.file("one.err"));
    testing::ChildProcess two =
        testing::startProcess({kr, "-f", "-min", "A.DAT@2"}, dir.path(), "", dir.file("two.err"));
    ASSERT_TRUE(one.started() && two.started());
    EXPECT_EQ(one.wait(), 0) << testing::readText(dir.file("one.err"));
    EXPECT_EQ(two.wait(), 0) << testing::readText(dir.file("two.err"));
    EXPECT_EQ(storedData(archive, 1), (std::vector<uint8_t>{10, 10})) << "attempt " << attempt;
    EXPECT_EQ(storedData(archive, 2), (std::vector<uint8_t>{20, 20, 20, 20, 20})) << "attempt " << attempt;
  }
}

// The import asks before replacing the archive, after it has opened it for
// reading: the answer is where another program steps in.
TEST_F(Races, AnArchiveChangedWhileReadIsNotReplaced) {
  const std::vector<uint8_t> other =
      testing::buildPop1Archive({ArchiveEntry(1, "pop1", {7, 7, 7, 7}), ArchiveEntry(2, "pop1", {8, 8, 8})});
  ASSERT_EQ(other.size(), original.size());
  auto replace = [&] {
    writeFile(archive + ".new", other);
    testing::replaceFile(archive + ".new", archive);
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* selection;
  };
  const Case cases[] = {
      {"rewritten in place",
       [&] {
         writeFile(archive, other);
         // A later time, as a write a moment after would give.
         std::filesystem::last_write_time(archive,
                                          std::filesystem::last_write_time(archive) + std::chrono::hours(1));
       },
       "@1"},
      {"replaced by another file", replace, "@2"},
      {"cut short", [&] { std::filesystem::resize_file(archive, original.size() / 2); }, "@1"},
      {"replaced, full import", replace, ""},
  };
  FILE* quiet = std::tmpfile();
  setOutputStream(quiet);
  setErrorStream(quiet);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(archive, original);
    Session session;
    std::vector<uint8_t> changed;
    session.disk.setKeyReader([&] {
      c.change();
      changed = readFile(archive);
      return 'y';
    });
    const int result = krImportDatOpt(session, archive + c.selection, dir.file("in"),
                                      dir.file("resources.xml"), importFlag, std::nullopt, std::nullopt);
    EXPECT_EQ(result, kResultInvalidDat);
    ASSERT_FALSE(changed.empty());
    EXPECT_EQ(readFile(archive), changed) << "the other program's file was replaced";
  }
  // Untouched, the same import replaces the archive.
  writeFile(archive, original);
  Session session;
  session.disk.setKeyReader([] { return 'y'; });
  EXPECT_EQ(krImportDatOpt(session, archive + "@1", dir.file("in"), dir.file("resources.xml"), importFlag,
                           std::nullopt, std::nullopt),
            kResultSuccess);
  EXPECT_EQ(storedData(archive, 1), (std::vector<uint8_t>{10, 10}));
  setOutputStream(nullptr);
  setErrorStream(nullptr);
  std::fclose(quiet);
}

}  // namespace
}  // namespace kr
