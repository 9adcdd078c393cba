// Runs that share a process: two exports of two archives at once, and an
// import beside an export, through the C++ entry points (a session each) and
// through the C interface (which makes one per call). Each must give exactly
// what it gives alone. CI runs these under ThreadSanitizer as well.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/output.h"
#include "common/result.h"
#include "driver/kr.h"
#include "kr/kr.h"
#include "support/archive_builder.h"
#include "support/bytes.h"
#include "support/files.h"

namespace kr {
namespace {

using testing::ArchiveEntry;
using testing::Bytes;
using testing::FileTree;
using testing::TempDir;

// Enough entries that each export decodes on helper threads too.
std::vector<ArchiveEntry> pop1Entries() {
  std::vector<ArchiveEntry> entries = {{700, "pop1", testing::pop1PaletteResource()}};
  for (int i = 0; i < 24; ++i)
    entries.emplace_back(701 + i, "pop1", testing::image16Resource(16 + i, 9, i % 16));
  entries.emplace_back(800, "pop1", testing::waveResource(Bytes(301, 130)));
  entries.emplace_back(801, "pop1", testing::midiResource());
  entries.emplace_back(802, "pop1", Bytes{9, 9, 9});
  return entries;
}

std::vector<ArchiveEntry> pop2Entries() {
  std::vector<ArchiveEntry> entries = {{1, "pals", testing::pop2PaletteResource(256)}};
  for (int i = 0; i < 20; ++i) {
    Bytes pixels(static_cast<size_t>(12 * (4 + i)), static_cast<uint8_t>(i * 11));
    entries.emplace_back(10 + i, "shap", testing::image256Resource(12, 4 + i, pixels));
  }
  entries.emplace_back(3, "snd", testing::waveResource(Bytes(40, 7)));
  return entries;
}

class SharedProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile("ONE.DAT", testing::buildPop1Archive(pop1Entries()));
    writeFile("TWO.DAT", testing::buildPop2Archive(pop2Entries()));
    // Names for a few resources, the rest under generated names.
    const std::string xml =
        "<resources>\n"
        "<folder file=\"ONE.DAT\" index=\"pop1\"><item value=\"700\" type=\"palette-pop1-4bits\" "
        "path=\"one/palette.pal\"/><item value=\"701\" type=\"image\" path=\"one/first.bmp\"/></folder>\n"
        "<folder file=\"TWO.DAT\" index=\"shap\" colors=\"256\" type=\"image\"><item value=\"10\" "
        "path=\"two/first.bmp\"/></folder>\n"
        "</resources>\n";
    testing::writeFile(path("resources.xml"), xml);
    quiet_ = std::tmpfile();
    krSetOutput(quiet_);
  }
  void TearDown() override {
    setOutputStream(nullptr);
    std::fclose(quiet_);
  }

  std::string path(const std::string& name) const { return dir_.file(name); }
  void writeFile(const std::string& name, const Bytes& bytes) const { testing::writeFile(path(name), bytes); }
  std::string xml() const { return path("resources.xml"); }

  // The C++ entry points, each call in a session of its own.
  int exportCpp(const std::string& dat, const std::string& out) const {
    Session session;
    return krExportDatOpt(session, path(dat), path(out), xml(), exportFlag | forceFlag, std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt);
  }
  // The C interface.
  int exportC(const std::string& dat, const std::string& out) const {
    return ::krExportDatOpt(path(dat).c_str(), path(out).c_str(), xml().c_str(),
                            KR_OPTION_EXPORT | KR_OPTION_FORCE, nullptr, nullptr, nullptr, nullptr);
  }

  // Runs the jobs one after another, then all at once; each job's result
  // and the files below each of `roots` must be the same both ways.
  // `reset` puts the files back between the two.
  void sameAloneAndTogether(const std::vector<std::function<int()>>& jobs,
                            const std::vector<std::string>& roots, const std::function<void()>& reset) {
    reset();
    std::vector<int> alone;
    for (const auto& job : jobs) alone.push_back(job());
    std::vector<FileTree> aloneFiles;
    for (const std::string& root : roots) aloneFiles.push_back(testing::snapshotTree(path(root)));

    reset();
    std::vector<int> together(jobs.size(), 12345);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < jobs.size(); ++i) threads.emplace_back([&, i] { together[i] = jobs[i](); });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(together, alone);
    for (size_t i = 0; i < roots.size(); ++i) {
      const FileTree files = testing::snapshotTree(path(roots[i]));
      EXPECT_FALSE(files.empty()) << roots[i];
      EXPECT_EQ(files, aloneFiles[i]) << roots[i];
    }
  }

  void removeAll(const std::vector<std::string>& names) const {
    for (const std::string& name : names) std::filesystem::remove_all(path(name));
  }

  TempDir dir_;
  FILE* quiet_ = nullptr;
};

TEST_F(SharedProcess, TwoExportsAtOnceGiveWhatEachGivesAlone) {
  const int pop1Count = static_cast<int>(pop1Entries().size());
  const int pop2Count = static_cast<int>(pop2Entries().size());
  sameAloneAndTogether({[&] { return exportCpp("ONE.DAT", "a"); }, [&] { return exportCpp("TWO.DAT", "b"); }},
                       {"a", "b"}, [&] {
                         removeAll({"a", "b"});
                       });
  EXPECT_EQ(exportCpp("ONE.DAT", "a"), pop1Count);
  EXPECT_EQ(exportCpp("TWO.DAT", "b"), pop2Count);
  sameAloneAndTogether({[&] { return exportC("ONE.DAT", "c"); }, [&] { return exportC("TWO.DAT", "d"); }},
                       {"c", "d"}, [&] {
                         removeAll({"c", "d"});
                       });
  // Both interfaces write the same files.
  EXPECT_EQ(testing::snapshotTree(path("c")), testing::snapshotTree(path("a")));
}

TEST_F(SharedProcess, AnImportBesideAnExportGivesWhatEachGivesAlone) {
  // The files the import reads: an export of ONE.DAT, one image repainted.
  ASSERT_EQ(exportCpp("ONE.DAT", "files"), static_cast<int>(pop1Entries().size()));
  const std::string edited = path("files/one/first.bmp");
  Bytes bmp = testing::readFile(edited);
  ASSERT_GT(bmp.size(), 150u);
  bmp[bmp.size() - 5] ^= 0x11;
  testing::writeFile(edited, bmp);
  const Bytes original = testing::buildPop1Archive(pop1Entries());
  auto reset = [&] {
    removeAll({"out", "rebuilt"});
    std::filesystem::create_directories(path("rebuilt"));
    writeFile("rebuilt/ONE.DAT", original);
  };
  // The import runs in a directory of its own, so that each run has one
  // archive to rebuild and one to export.
  auto importJob = [&](bool c) {
    return [&, c] {
      // Every entry, each replaced in place from its file.
      const std::string dat = path("rebuilt/ONE.DAT") + "@";
      if (c) {
        return ::krImportDatOpt(dat.c_str(), path("files").c_str(), xml().c_str(),
                                KR_OPTION_IMPORT | KR_OPTION_FORCE, "ONE.DAT", nullptr);
      }
      Session session;
      return krImportDatOpt(session, dat, path("files"), xml(), importFlag | forceFlag,
                            std::string("ONE.DAT"), std::nullopt);
    };
  };
  sameAloneAndTogether({importJob(false), [&] { return exportCpp("TWO.DAT", "out"); }}, {"rebuilt", "out"},
                       reset);
  // The rebuilt archive holds the repainted image.
  EXPECT_NE(testing::readFile(path("rebuilt/ONE.DAT")), original);
  sameAloneAndTogether({importJob(true), [&] { return exportC("TWO.DAT", "out"); }}, {"rebuilt", "out"},
                       reset);
}

// Encoding on helper threads changes nothing: the same archive and the same
// lines, in the same order, as encoding one entry after another.
TEST_F(SharedProcess, AnImportOnHelperThreadsGivesWhatASerialOneGives) {
  ASSERT_EQ(exportCpp("ONE.DAT", "files"), static_cast<int>(pop1Entries().size()));
  // Errors among the files: one missing, one cut short, one no BMP at all.
  std::filesystem::remove(path("files/unknown/ONE.DAT/image003.bmp"));
  std::filesystem::resize_file(path("files/unknown/ONE.DAT/image007.bmp"), 40);
  testing::writeFile(path("files/unknown/ONE.DAT/image011.bmp"), Bytes{'n', 'o'});
  auto streamText = [](FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    return text;
  };
  struct Outcome {
    int result;
    Bytes archive;
    std::string out, err;
  };
  auto import = [&](unsigned helpers) {
    writeFile("ONE.DAT", testing::buildPop1Archive(pop1Entries()));
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    setOutputStream(out);
    setErrorStream(err);
    Session session;
    session.helpers = helpers;
    session.encode.compressionLevel = 7;
    // Every entry, each replaced in place from its file.
    const int result = krImportDatOpt(session, path("ONE.DAT") + "@", path("files"), xml(),
                                      importFlag | forceFlag | verboseFlag, std::nullopt, std::nullopt);
    Outcome outcome{result, testing::readFile(path("ONE.DAT")), streamText(out), streamText(err)};
    setOutputStream(quiet_);
    setErrorStream(nullptr);
    std::fclose(out);
    std::fclose(err);
    return outcome;
  };
  const Outcome serial = import(0);
  const Outcome parallel = import(5);
  EXPECT_EQ(serial.result, 3);
  EXPECT_EQ(parallel.result, serial.result);
  EXPECT_EQ(parallel.archive, serial.archive);
  EXPECT_EQ(parallel.out, serial.out);
  EXPECT_EQ(parallel.err, serial.err);
  EXPECT_NE(serial.err.find("image003.bmp"), std::string::npos) << serial.err;
  EXPECT_LT(serial.err.find("image003.bmp"), serial.err.find("image007.bmp"));
  EXPECT_LT(serial.err.find("image007.bmp"), serial.err.find("image011.bmp"));
}

// What a host program may hand the C interface by mistake gets a code.
TEST_F(SharedProcess, TheCInterfaceAnswersBadArgumentsWithCodes) {
  EXPECT_EQ(::krExportDatOpt(nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
            kResultDatNotFound);
  EXPECT_EQ(::krImportDatOpt(nullptr, nullptr, nullptr, 0, nullptr, nullptr), kResultDatNotFound);
  EXPECT_EQ(::krClassifyDat(nullptr), kResultDatNotFound);
  EXPECT_EQ(::krClassifyDat(dir_.path().c_str()), kResultDatIsDirectory);
  EXPECT_EQ(::krExportDatOpt(dir_.path().c_str(), path("x").c_str(), xml().c_str(), KR_OPTION_EXPORT, nullptr,
                             nullptr, nullptr, nullptr),
            kResultDatIsDirectory);
  // A stream whose file is gone only loses the lines.
  FILE* closed = std::tmpfile();
  ::close(fileno(closed));
  ::krSetOutput(closed);
  EXPECT_EQ(exportC("ONE.DAT", "e"), static_cast<int>(pop1Entries().size()));
  ::krSetOutput(nullptr);
  std::fclose(closed);
  EXPECT_EQ(::krSetOutput(quiet_), quiet_);
}

}  // namespace
}  // namespace kr
