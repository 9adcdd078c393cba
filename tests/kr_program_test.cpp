// End-to-end tests of the kr program: they run the built binary on archives
// and resources XML files generated here, in a scratch directory, and check
// what it prints, its exit status and the files it leaves.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "common/result.h"
#include "dat/dat.h"
#include "driver/commandline.h"
#include "objects/images.h"
#include "support/archive_builder.h"
#include "support/files.h"

namespace kr {
namespace {

using kr::testing::ArchiveEntry;
using kr::testing::readFile;
using kr::testing::readText;
using kr::testing::TempDir;
using kr::testing::writeFile;

struct KrRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs kr with `args` (words the shell splits) in `cwd`, standard input empty.
KrRun runKr(const std::string& cwd, const std::string& args) {
  const std::string out = cwd + "/.kr-out";
  const std::string err = cwd + "/.kr-err";
  const std::string command = "cd '" + cwd + "' && '" KR_BINARY "' " + args + " </dev/null >'" +
                              out + "' 2>'" + err + "'";
  const int raw = std::system(command.c_str());
  KrRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = readText(out);
  run.err = readText(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return run;
}

const std::string kBanner = bannerText();

// Every file below `root` (relative name -> content), leaving out the
// program's capture files.
std::map<std::string, std::vector<uint8_t>> tree(const std::string& root) {
  std::map<std::string, std::vector<uint8_t>> files;
  if (!std::filesystem::exists(root)) return files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    files[std::filesystem::relative(e.path(), root).generic_string()] = readFile(e.path().string());
  }
  return files;
}

// The entries of an archive as the reader sees them, in index order.
struct StoredEntry {
  int value;
  std::string index;
  int order;
  long flags;
  std::vector<uint8_t> data;
  bool operator==(const StoredEntry&) const = default;
};

std::vector<StoredEntry> readArchive(const std::string& path) {
  std::vector<StoredEntry> entries;
  uint16_t count = 0;
  if (mReadBeginDatFile(count, path) != 0) return entries;
  for (int i = 0; i < count; ++i) {
    ResourceInfo res;
    if (mReadFileInDatFile(res, i) == kResultNoEntry) break;
    entries.push_back({res.id.value, std::string(res.id.index.data()), res.id.order, res.flags,
                       std::vector<uint8_t>(res.data.begin(), res.data.end())});
  }
  mReadCloseDatFile();
  return entries;
}


// A 256-colour second-version image of 8x3 pixels through the body encoder.
std::vector<uint8_t> image256Resource() {
  std::vector<uint8_t> pixels(8 * 3);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> body;
  EXPECT_EQ(pop2compress(pixels, 8, 3, false, body), 0);
  std::vector<uint8_t> out = {3, 0, 8, 0, 1, 0xF3};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A first-version palette that content detection takes for one (a first
// colour whose red part is 0 would read as an image header).
std::vector<uint8_t> pop1Palette() {
  std::vector<uint8_t> out(100, 0);
  out[3] = 16;
  for (size_t i = 4; i < 52; ++i) out[i] = static_cast<uint8_t>(1 + (i * 11) % 63);
  return out;
}

std::vector<uint8_t> rawPalette(size_t size, uint8_t seed) {
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>((seed + i * 5) % 64);
  return out;
}

// -------------------------------------------------------------------------
// Usage, credits, CGI header and the error paths, byte for byte.

class KrProgram : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(KrProgram, UsageTextAndItsExitStatus) {
  struct Case {
    const char* args;
    int status;
  };
  const Case cases[] = {
      {"", 2},
      {"-h", 0},
      {"-?", 0},
      {"--help", 0},
      {"--help -x f.dat", 0},
      {"-x -c f.dat", 2},
      {"-m -x f.dat", 2},
      {"--xml-optimize=r.xml -x", 2},
      {"--bogus f.dat", 2},
      {"-c --datfile", 2},
  };
  for (const Case& c : cases) {
    const KrRun run = runKr(dir.path(), c.args);
    EXPECT_EQ(run.out, kBanner + usageText()) << c.args;
    EXPECT_EQ(run.status, c.status) << c.args;
  }
  // The CGI header comes first even when the options are wrong.
  const KrRun cgi = runKr(dir.path(), "-g -x f.dat");
  EXPECT_EQ(cgi.out, "Content-Type:text/html\n\nRunning as a cgi\n" + kBanner + usageText());
  EXPECT_EQ(cgi.status, 2);
  EXPECT_TRUE(tree(dir.path()).empty());
}

TEST_F(KrProgram, DiagnosticsNameTheProgramKr) {
  const KrRun unknown = runKr(dir.path(), "--bogus");
  EXPECT_EQ(unknown.err.rfind("kr: ", 0), 0u) << unknown.err;
  EXPECT_NE(unknown.err.find("--bogus"), std::string::npos);
  const KrRun missing = runKr(dir.path(), "-c --resource");
  EXPECT_EQ(missing.err.rfind("kr: ", 0), 0u) << missing.err;
  EXPECT_NE(missing.err.find("resource"), std::string::npos);
  EXPECT_EQ(runKr(dir.path(), "-h").err, "");
}

TEST_F(KrProgram, VersionPrintsCreditsAndTouchesNothing) {
  writeFile(dir.file("f.dat"), std::vector<uint8_t>{1, 2, 3});
  const KrRun run = runKr(dir.path(), "-xout --version -f f.dat");
  EXPECT_EQ(run.out, kBanner + creditsText());
  EXPECT_EQ(run.out.find("Authors: ", kBanner.size()), kBanner.size());
  EXPECT_EQ(run.status, 255);
  EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
}

TEST_F(KrProgram, FileDriverErrorLines) {
  struct Case {
    const char* args;
    std::string out;
    int status;
  };
  const Case cases[] = {
      {"-c missing.dat", "Classifying 'missing.dat'\nResult: DAT file not found (-2)\n\n", 254},
      {"-c sub", "Classifying 'sub/f.txt'\nResult: Invalid DAT file (-10)\n\n", 246},
      {"-r -m sub", "Result: Recursive flag must not be set when you import files (-21)\n", 235},
      {"-m -snothere.xml newdir", "Result: Cannot open XML file (-13)\n", 243},
      // A value must be attached: "-s r.xml" reads resources.xml and exports r.xml.
      {"-fxout -s r.xml", "Exporting 'r.xml' to 'out'\nResult: Cannot open XML file (-13)\n\n",
       243},
      {"-fxout -snothere.xml sub/f.txt",
       "Exporting 'sub/f.txt' to 'out'\nResult: Cannot open XML file (-13)\n\n", 243},
      {"-fxout -sr.xml f.dat@1!000",
       "Exporting 'f.dat@1!000' to 'out'\nResult: Input line syntax error (-17)\n\n", 239},
      {"-fx -sr.xml missing.dat@:shap",
       "Exporting 'missing.dat@:shap' to '.'\nResult: DAT file not found (-2)\n\n", 254},
  };
  std::filesystem::create_directories(dir.file("sub"));
  writeFile(dir.file("sub/f.txt"), "not an archive");
  writeFile(dir.file("r.xml"), "<resources/>");
  for (const Case& c : cases) {
    const KrRun run = runKr(dir.path(), c.args);
    EXPECT_EQ(run.out, kBanner + c.out) << c.args;
    EXPECT_EQ(run.status, c.status) << c.args;
  }
}

// -------------------------------------------------------------------------
// Classification of every kind of archive.

TEST_F(KrProgram, ClassifiesEveryKindOfArchive) {
  const std::vector<uint8_t> binary = {9, 9, 9, 9, 9};
  const uint8_t speaker[] = {10, 20, 30, 40, 50};
  const uint8_t samples[] = {10, 20, 30, 40};
  struct Case {
    int version;
    std::vector<uint8_t> payload;  // after one binary entry; empty for none
    int code;
    const char* name;
  };
  const Case cases[] = {
      {1, {}, 1, "Valid DAT file with undefined content"},
      {1, testing::image16Resource(4, 2, 3), 2, "Graphic DAT file without palette"},
      {1, testing::levelResource(), 5, "Levels file"},
      {1, testing::midiResource(), 6, "Midis file"},
      {1, testing::pcSpeakerResource(speaker), 7, "Internal PC Speaker DAT file"},
      {1, pop1Palette(), 8, "Graphic DAT file"},
      {1, testing::waveResource(samples), 14, "Waves/Digital sound file"},
      {2, {}, 11, "Pop2 valid DAT file"},
      {2, testing::image16Resource(4, 2, 3), 12, "Pop2 graphic DAT file"},
      {2, testing::levelResource(), 15, "Pop2 level file"},
      {2, testing::midiResource(), 16, "Pop2 midi DAT file"},
      {2, testing::pcSpeakerResource(speaker), 17, "Pop2 valid DAT file"},
      {2, pop1Palette(), 18, "Pop2 graphic DAT file"},
      {2, testing::pop2PaletteResource(256), 21, "Pop2 graphic DAT file"},
      {2, testing::waveResource(samples), 24, "Pop2 wav DAT file"},
  };
  for (const Case& c : cases) {
    std::vector<ArchiveEntry> entries = {ArchiveEntry(1, "shap", binary)};
    if (!c.payload.empty()) entries.emplace_back(2, "shap", c.payload);
    if (c.version == 1) {
      for (ArchiveEntry& e : entries) e.index = "pop1";
    }
    writeFile(dir.file("f.dat"), c.version == 1 ? testing::buildPop1Archive(entries)
                                                : testing::buildPop2Archive(entries));
    const KrRun run = runKr(dir.path(), "-c f.dat");
    EXPECT_EQ(run.out, kBanner + "Classifying 'f.dat'\nResult: Detected as " + c.name + " (" +
                           std::to_string(c.code) + ")\n\n")
        << c.code;
    EXPECT_EQ(run.status, c.code);
  }

  // The CGI form: the header first, always classifying.
  const KrRun cgi = runKr(dir.path(), "-g f.dat");
  EXPECT_EQ(cgi.out, "Content-Type:text/html\n\nRunning as a cgi\n" + kBanner +
                         "Classifying 'f.dat'\nResult: Detected as Pop2 wav DAT file (24)\n\n");
}

TEST_F(KrProgram, LastResultIsTheExitStatus) {
  writeFile(dir.file("a.dat"), testing::buildPop1Archive({ArchiveEntry(1, "pop1", {9, 9, 9, 9})}));
  const KrRun okLast = runKr(dir.path(), "-c missing.dat a.dat");
  EXPECT_EQ(okLast.out, kBanner +
                            "Classifying 'missing.dat'\nResult: DAT file not found (-2)\n"
                            "Classifying 'a.dat'\nResult: Detected as Valid DAT file with "
                            "undefined content (1)\n\n");
  EXPECT_EQ(okLast.status, 1);
  EXPECT_EQ(runKr(dir.path(), "-c a.dat missing.dat").status, 254);
}

}  // namespace
}  // namespace kr
