// End-to-end tests of the kr program: they run the built binary on archives
// and resources XML files generated here, in a scratch directory, and check
// what it prints, its exit status and the files it leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include "common/result.h"
#include "dat/dat.h"
#include "driver/commandline.h"
#include "objects/compress.h"
#include "objects/images.h"
#include "support/archive_builder.h"
#include "support/files.h"
#include "support/kr_run.h"
#include "support/wav_files.h"

namespace kr {
namespace {

using kr::testing::ArchiveEntry;
using kr::testing::readFile;
using kr::testing::readText;
using kr::testing::TempDir;
using kr::testing::writeFile;

using kr::testing::KrRun;
using kr::testing::runKr;
using kr::testing::runKrWords;

const std::string kBanner = bannerText();

// Every file below `root` (relative name -> content).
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
  bool checksumOk;
  std::vector<uint8_t> data;
  bool operator==(const StoredEntry&) const = default;
};

std::vector<StoredEntry> readArchive(const std::string& path) {
  std::vector<StoredEntry> entries;
  DatReader reader;
  uint16_t count = 0;
  if (reader.mReadBeginDatFile(count, path) != 0) return entries;
  for (int i = 0; i < count; ++i) {
    ResourceInfo res;
    const int read = reader.mReadFileInDatFile(res, i);
    if (read == kResultNoEntry) break;
    entries.push_back({res.id.value, std::string(res.id.index.data()), res.id.order, res.flags,
                       read == 0, std::vector<uint8_t>(res.data.begin(), res.data.end())});
  }
  return entries;
}


// A 256-colour second-version image of 8x3 pixels through the body encoder.
std::vector<uint8_t> image256Resource() {
  std::vector<uint8_t> pixels(8 * 3);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  return testing::image256Resource(8, 3, pixels);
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

// Each mistake is one line on the error stream, before the usage text.
TEST_F(KrProgram, UsageErrorsSayWhatIsWrong) {
  struct Case {
    const char* args;
    const char* err;
  };
  const Case cases[] = {
      {"-z9 -x f.dat", "kr: -z: \"9\" is no compression level (1 to 8)\n"},
      {"-z fast -x f.dat", "kr: -z: \"fast\" is no compression level (1 to 8)\n"},
      {"-x -c f.dat", "kr: -c cannot be combined with -x\n"},
      {"--xml-optimize=r.xml --import", "kr: --xml-optimize cannot be combined with --import\n"},
      {"f.dat", "kr: say what to do: -x, -m, -c, -l or --xml-optimize\n"},
      {"-x f.dat -t", "kr: option requires an argument -- 't'\n"},
  };
  for (const Case& c : cases) {
    const KrRun run = runKr(dir.path(), c.args);
    EXPECT_EQ(run.err, c.err) << c.args;
    EXPECT_EQ(run.out, kBanner + usageText()) << c.args;
    EXPECT_EQ(run.status, 2) << c.args;
  }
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
  EXPECT_EQ(run.status, 0);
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
      // A mandatory value may be the next argument.
      {"-fxout -s nothere.xml sub/f.txt",
       "Exporting 'sub/f.txt' to 'out'\nResult: Cannot open XML file (-13)\n\n", 243},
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

TEST_F(KrProgram, NoPathMeansTheCurrentDirectory) {
  writeFile(dir.file("a.dat"), testing::buildPop1Archive({ArchiveEntry(1, "pop1", {9, 9, 9, 9})}));
  const KrRun run = runKr(dir.path(), "-c");
  EXPECT_EQ(run.out, kBanner + "Classifying './a.dat'\n"
                               "Result: Detected as Valid DAT file with undefined content (1)\n\n");
}

TEST_F(KrProgram, TheFirstFailureIsTheExitStatus) {
  writeFile(dir.file("a.dat"), testing::buildPop1Archive({ArchiveEntry(1, "pop1", {9, 9, 9, 9})}));
  const KrRun classified = runKr(dir.path(), "-c missing.dat a.dat");
  EXPECT_EQ(classified.out, kBanner +
                                "Classifying 'missing.dat'\nResult: DAT file not found (-2)\n"
                                "Classifying 'a.dat'\nResult: Detected as Valid DAT file with "
                                "undefined content (1)\n\n");
  EXPECT_EQ(classified.status, 254);
  EXPECT_EQ(runKr(dir.path(), "-c a.dat").status, 1);  // the classification code

  // 254 files exported is a success, not "DAT file not found".
  std::vector<ArchiveEntry> many;
  for (int value = 1; value <= 254; ++value) many.emplace_back(value, "pop1", std::vector<uint8_t>{9, 9, 9});
  writeFile(dir.file("many.dat"), testing::buildPop1Archive(many));
  writeFile(dir.file("resources.xml"), "<resources/>");
  writeFile(dir.file("text.txt"), "no archive");
  struct Case {
    const char* args;
    int status;
  };
  const Case cases[] = {
      {"-f -xout many.dat", 0},
      {"-f -xout missing.dat many.dat", 254},
      {"-f -xout many.dat text.txt a.dat missing.dat", 246},
      {"-f -mout text.txt@1 a.dat", 246},
      {"-f -mout a.dat", 0},
      {"--xml-optimize=missing.xml", 243},
  };
  for (const Case& c : cases) EXPECT_EQ(runKr(dir.path(), c.args).status, c.status) << c.args;
}

// -------------------------------------------------------------------------
// Export and import of archives holding every resource type.

// A first-version archive with a resource of every type, each described by
// the XML with its type and path.
struct Fixture {
  std::vector<ArchiveEntry> entries;
  std::string xmlItems;
};

Fixture everyTypePop1() {
  const uint8_t speaker[] = {10, 20, 30, 40, 50};
  const uint8_t samples[] = {10, 20, 30, 40};
  const uint8_t mono[] = {0xAA, 0x55};
  Fixture f;
  auto add = [&](int value, std::vector<uint8_t> data, const char* type, const char* path) {
    f.entries.emplace_back(value, "pop1", std::move(data));
    f.xmlItems += "<item value=\"" + std::to_string(value) + "\" type=\"" + type + "\" path=\"" +
                  path + "\"/>";
  };
  add(1, {9, 9, 9, 9, 9}, "binary", "data.bin");
  add(2, pop1Palette(), "palette-pop1-4bits", "main.pal");
  add(3, testing::image16Resource(4, 2, 3), "image", "pic.bmp");
  add(4, testing::levelResource(), "level", "level.plv");
  add(5, testing::midiResource(), "mini", "music.mid");
  add(6, testing::pcSpeakerResource(speaker), "pcspeaker", "beep.pcs");
  add(7, testing::waveResource(samples), "wave", "sound.wav");
  add(8, {'h', 'e', 'l', 'l', 'o'}, "text", "note.txt");
  add(9, testing::imageResource(8, 2, 1, mono), "image-mono", "mono.bmp");
  add(10, rawPalette(36, 1), "palette-pop1-guards", "guards.pal");
  add(11, rawPalette(6, 2), "palette-mono", "mono.pal");
  add(12, rawPalette(48, 3), "palette-pop2-4bits", "p4.pal");
  return f;
}

std::string xmlFor(const std::string& datName, const std::string& index, const std::string& items) {
  return "<resources><folder file=\"" + datName + "\" index=\"" + index + "\" path=\"" + "res" +
         "\">" + items + "</folder></resources>";
}

// Level files carry the time they were written: blank the values of their
// two time stamp fields so that two exports compare equal.
std::map<std::string, std::vector<uint8_t>> withoutTimeStamps(
    std::map<std::string, std::vector<uint8_t>> files) {
  for (auto& [name, content] : files) {
    if (!name.ends_with(".plv")) continue;
    for (const std::string field : {"Time Created", "Time Last Modified"}) {
      const std::string text(content.begin(), content.end());
      const size_t at = text.find(field + '\0');
      EXPECT_NE(at, std::string::npos) << name << " has no " << field;
      if (at == std::string::npos) continue;
      const size_t end = text.find('\0', at + field.size() + 1);
      for (size_t i = at + field.size() + 1; i < end && i < content.size(); ++i) content[i] = '#';
    }
  }
  return files;
}

// --quiet leaves the results and the reasons, nothing else.
TEST_F(KrProgram, QuietKeepsResultsAndReasons) {
  writeFile(dir.file("a.dat"), testing::buildPop1Archive(
                                   {ArchiveEntry(1, "pop1", {9, 9, 9, 9}), ArchiveEntry(2, "pop1", {8, 8})}));
  writeFile(dir.file("resources.xml"),
            xmlFor("a.dat", "pop1", "<item value=\"2\" type=\"image\" path=\"x.bmp\"/>"));
  const KrRun run = runKr(dir.path(), "--quiet -f -xout a.dat missing.dat");
  EXPECT_EQ(run.out, "Result: 1 files successfully exported (1)\nResult: DAT file not found (-2)\n");
  EXPECT_EQ(run.err, "kr: a.dat 2:pop1#0 out/res/x.bmp: Invalid image header or size\n");
  EXPECT_EQ(run.status, 254);
  EXPECT_EQ(runKr(dir.path(), "--quiet -c a.dat").out,
            "Result: Detected as Valid DAT file with undefined content (1)\n");
}

TEST_F(KrProgram, ExportWritesEveryTypeAndFullImportRoundTrips) {
  const Fixture f = everyTypePop1();
  const std::vector<uint8_t> original = testing::buildPop1Archive(f.entries);
  writeFile(dir.file("GAME.DAT"), original);
  writeFile(dir.file("resources.xml"), xmlFor("GAME.DAT", "pop1", f.xmlItems));

  const KrRun exported = runKr(dir.path(), "-f -xout GAME.DAT");
  // The image decoder reports the image it draws with the palette before it.
  EXPECT_EQ(exported.out, kBanner + "Exporting 'GAME.DAT' to 'out'\npaso por aqui\n"
                                    "Result: 12 files successfully exported (12)\n\n");
  EXPECT_EQ(exported.status, 0);
  std::filesystem::rename(dir.file("out"), dir.file("first"));
  const auto first = tree(dir.file("first"));
  for (const char* name : {"data.bin", "main.pal", "pic.bmp", "level.plv", "music.mid",
                           "beep.pcs", "sound.wav", "note.txt", "mono.bmp", "guards.pal",
                           "mono.pal", "p4.pal"}) {
    EXPECT_TRUE(first.count(std::string("res/") + name)) << name;
  }
  // Resources stored as they are come out unchanged.
  EXPECT_EQ(first.at("res/data.bin"), (std::vector<uint8_t>{9, 9, 9, 9, 9}));
  EXPECT_EQ(first.at("res/note.txt"), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(first.at("res/guards.pal"), rawPalette(36, 1));

  // Import the files into a new archive of the same name, then export again.
  std::filesystem::remove(dir.file("GAME.DAT"));
  const KrRun imported = runKr(dir.path(), "-f -v -mfirst GAME.DAT");
  EXPECT_EQ(imported.out, kBanner + "Importing 'GAME.DAT' from 'first'\n"
                                    "Importing done, 12 files imported ok, 0 files with error\n"
                                    "Result: Success (0)\n\n");
  EXPECT_EQ(imported.status, 0);
  const std::vector<StoredEntry> before = [&] {
    writeFile(dir.file("orig.dat"), original);
    return readArchive(dir.file("orig.dat"));
  }();
  const std::vector<StoredEntry> after = readArchive(dir.file("GAME.DAT"));
  ASSERT_EQ(after.size(), before.size());
  const KrRun again = runKr(dir.path(), "-f -xout GAME.DAT");
  EXPECT_EQ(again.out, exported.out);
  const auto second = tree(dir.file("out"));
  EXPECT_EQ(withoutTimeStamps(second), withoutTimeStamps(first));
  // The level itself is stored back byte for byte.
  auto level = [](const std::vector<StoredEntry>& entries) {
    for (const StoredEntry& e : entries) {
      if (e.value == 4) return e.data;
    }
    return std::vector<uint8_t>{};
  };
  EXPECT_EQ(level(after), level(before));
}

// A second-version archive whose data lie in another order than its index
// (sections by name, values ascending), so that order numbers tell them
// apart. Only two entries are described; the others get generated names.
struct Pop2Fixture {
  std::vector<ArchiveEntry> entries;
  std::string partialXml;  // describes shap 7 and the image
  std::string fullXml;     // describes every entry
};

Pop2Fixture pop2Archive() {
  const uint8_t samples[] = {1, 2, 3, 4};
  const uint8_t speaker[] = {10, 20, 30, 40, 50};
  Pop2Fixture f;
  f.entries = {
      ArchiveEntry(7, "shap", {7, 7, 7, 7, 7}),                   // order 0
      ArchiveEntry(2, "snd", testing::digitalSoundResource(11000, samples)),  // 1
      ArchiveEntry(3, "shap", {3, 3, 3, 3, 3, 3}),                // 2
      ArchiveEntry(1, "mid", testing::midiResource()),            // 3
      ArchiveEntry(5, "txt4", {5, 5, 5, 5, 5, 5, 5}),             // 4, bad checksum
      ArchiveEntry(9, "shap", {1, 2, 3, 4, 5, 6, 8}, 0x123456),   // 5
      ArchiveEntry(1, "shpl", testing::pop2PaletteResource(256)), // 6
      ArchiveEntry(4, "shap", image256Resource(), 0x10),          // 7
      ArchiveEntry(2, "shap", testing::image16Resource(4, 2, 3)), // 8
      ArchiveEntry(3, "lvl", std::vector<uint8_t>(12025, 0)),     // 9
      ArchiveEntry(4, "snd", testing::pcSpeakerResource(speaker)),// 10
  };
  f.entries[4].checksum = 0x42;
  const std::string image =
      "<item value=\"4\" index=\"shap\" order=\"7\" type=\"image-full\" palette=\"1\" "
      "paletteindex=\"shpl\" paletteorder=\"6\" flags=\"0x10\" path=\"pic.bmp\"/>";
  const std::string seven =
      "<item value=\"7\" index=\"shap\" order=\"0\" type=\"binary\" path=\"seven.bin\"/>";
  f.partialXml = xmlFor("GAME2.DAT", "shap", seven + image);
  f.fullXml = xmlFor(
      "GAME2.DAT", "shap",
      seven + image +
          "<item value=\"2\" index=\"snd\" order=\"1\" type=\"wave\" path=\"two.wav\"/>"
          "<item value=\"3\" order=\"2\" type=\"binary\" path=\"three.bin\"/>"
          "<item value=\"1\" index=\"mid\" order=\"3\" type=\"mini\" path=\"one.mid\"/>"
          "<item value=\"5\" index=\"txt4\" order=\"4\" type=\"binary\" path=\"five.bin\"/>"
          "<item value=\"9\" order=\"5\" type=\"binary\" flags=\"0x123456\" path=\"nine.bin\"/>"
          "<item value=\"1\" index=\"shpl\" order=\"6\" type=\"palette-pop2-320cols\" "
          "path=\"pal.pal\"/>"
          "<item value=\"2\" order=\"8\" type=\"image\" path=\"small.bmp\"/>"
          "<item value=\"3\" index=\"lvl\" order=\"9\" type=\"level\" path=\"level.plv\"/>"
          "<item value=\"4\" index=\"snd\" order=\"10\" type=\"pcspeaker\" path=\"beep.pcs\"/>");
  return f;
}

class KrPop2 : public KrProgram {
 protected:
  void SetUp() override {
    fixture = pop2Archive();
    original = testing::buildPop2Archive(fixture.entries);
    writeFile(dir.file("GAME2.DAT"), original);
    writeFile(dir.file("resources.xml"), fixture.partialXml);
    writeFile(dir.file("full.xml"), fixture.fullXml);
    before = readArchive(dir.file("GAME2.DAT"));
    ASSERT_EQ(before.size(), 11u);
  }

  std::string unknownFile(const std::string& exportDir, const std::string& name) {
    return dir.file(exportDir + "/unknown/GAME2.DAT/" + name);
  }

  Pop2Fixture fixture;
  std::vector<uint8_t> original;
  std::vector<StoredEntry> before;
};

TEST_F(KrPop2, GeneratedNamesDoNotDependOnTheSelection) {
  const KrRun all = runKr(dir.path(), "-f -xall GAME2.DAT");
  EXPECT_EQ(all.status, 0);
  // Undescribed entries are numbered per type in index order: shap 3, shap 9,
  // txt4 5 are the three binaries.
  EXPECT_EQ(readFile(unknownFile("all", "binary001.bin")), (std::vector<uint8_t>{3, 3, 3, 3, 3, 3}));
  EXPECT_EQ(readFile(unknownFile("all", "binary002.bin")), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 8}));
  EXPECT_EQ(readFile(unknownFile("all", "binary003.bin")), (std::vector<uint8_t>{5, 5, 5, 5, 5, 5, 5}));

  const KrRun one = runKr(dir.path(), "-f -xone GAME2.DAT@9");
  EXPECT_EQ(one.out, kBanner + "Exporting 'GAME2.DAT@9' to 'one'\n"
                               "Warning: Checksum error\n"
                               "Result: 1 files successfully exported (1)\n\n");
  EXPECT_EQ(readFile(unknownFile("one", "binary002.bin")), readFile(unknownFile("all", "binary002.bin")));
  EXPECT_FALSE(testing::fileExists(unknownFile("one", "binary001.bin")));

  const KrRun none = runKr(dir.path(), "-f -xnone GAME2.DAT@70000");
  EXPECT_EQ(none.out, kBanner + "Exporting 'GAME2.DAT@70000' to 'none'\nWarning: Checksum error\n"
                                "Result: Success (0)\n\n");
}

TEST_F(KrPop2, PartialImportReplacesExactlyTheSelectedResource) {
  ASSERT_EQ(runKr(dir.path(), "-f -xout GAME2.DAT").status, 0);
  const std::vector<uint8_t> edited = {42, 43, 44};
  writeFile(unknownFile("out", "binary002.bin"), edited);

  const KrRun run = runKr(dir.path(), "-f -v -mout GAME2.DAT@9");
  EXPECT_EQ(run.out, kBanner + "Importing 'GAME2.DAT@9' from 'out'\n"
                               "Warning: Ignoring checksum error\n"
                               "Importing done, 1 files imported ok, 0 files with error\n"
                               "Result: Success (0)\n\n");
  EXPECT_EQ(run.status, 0);
  // Same identities (order numbers included), flags and checksum state; only
  // shap 9 carries the edited bytes.
  std::vector<StoredEntry> expected = before;
  for (StoredEntry& e : expected) {
    if (e.value == 9) e.data = edited;
  }
  EXPECT_EQ(readArchive(dir.file("GAME2.DAT")), expected);

  // A selection that accepts nothing rewrites the archive as it was.
  writeFile(dir.file("GAME2.DAT"), original);
  const KrRun nothing = runKr(dir.path(), "-f -mout GAME2.DAT@70000");
  EXPECT_EQ(nothing.status, 0);
  EXPECT_EQ(readArchive(dir.file("GAME2.DAT")), before);
  EXPECT_EQ(readFile(dir.file("GAME2.DAT")), original);
}

TEST_F(KrPop2, FailedImportsLeaveTheArchiveWhole) {
  ASSERT_EQ(runKr(dir.path(), "-f -xout GAME2.DAT").status, 0);

  // The selected resource's file is missing: an error, and the entry keeps
  // its old bytes.
  std::filesystem::remove(unknownFile("out", "binary002.bin"));
  const KrRun missing = runKr(dir.path(), "-f -mout GAME2.DAT@9");
  EXPECT_EQ(missing.out, kBanner + "Importing 'GAME2.DAT@9' from 'out'\n"
                                   "Warning: Ignoring checksum error\n"
                                   "Result: 1 files with errors (1)\n\n");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(readArchive(dir.file("GAME2.DAT")), before);

  // A full import keeps the old bytes of an entry whose file is missing, and
  // says so; the others come from their files.
  ASSERT_EQ(runKr(dir.path(), "-f -sfull.xml -xfull GAME2.DAT").status, 0);
  std::filesystem::remove(dir.file("full/res/three.bin"));
  writeFile(dir.file("full/res/seven.bin"), std::vector<uint8_t>{70, 70});
  const KrRun oneMissing = runKr(dir.path(), "-f -sfull.xml -mfull GAME2.DAT");
  EXPECT_EQ(oneMissing.out, kBanner +
                                "Importing 'GAME2.DAT' from 'full'\n"
                                "Result: 1 files with errors (1)\n\n");
  EXPECT_EQ(oneMissing.err,
            "kr: GAME2.DAT 3:shap#2 full/res/three.bin: File not found: the old resource is kept\n");
  EXPECT_EQ(oneMissing.status, 1);
  const std::vector<StoredEntry> rebuilt = readArchive(dir.file("GAME2.DAT"));
  ASSERT_EQ(rebuilt.size(), before.size());
  for (size_t i = 0; i < rebuilt.size(); ++i) {
    if (rebuilt[i].value == 3 && rebuilt[i].index == "shap") {
      EXPECT_EQ(rebuilt[i], before[i]);
    }
    if (rebuilt[i].value == 7) {
      EXPECT_EQ(rebuilt[i].data, (std::vector<uint8_t>{70, 70}));
    }
  }

  // One that finds none of its files keeps every old record: the archive is
  // rebuilt as it was.
  std::filesystem::create_directories(dir.file("empty"));
  writeFile(dir.file("GAME2.DAT"), original);
  const KrRun empty = runKr(dir.path(), "-f -v -sfull.xml -mempty GAME2.DAT");
  EXPECT_EQ(empty.out, kBanner + "Importing 'GAME2.DAT' from 'empty'\n"
                                 "Importing done, 0 files imported ok, 11 files with error\n"
                                 "Result: 11 files with errors (11)\n\n");
  EXPECT_EQ(std::count(empty.err.begin(), empty.err.end(), '\n'), 11) << empty.err;
  EXPECT_EQ(readArchive(dir.file("GAME2.DAT")), before);

  // Without the old archive, the entry of a missing file is left out.
  std::filesystem::remove(dir.file("GAME2.DAT"));
  std::filesystem::create_directories(dir.file("one/res"));
  writeFile(dir.file("one/res/seven.bin"), std::vector<uint8_t>{7});
  const KrRun fresh = runKr(dir.path(), "-f -sfull.xml -mone GAME2.DAT");
  EXPECT_EQ(fresh.status, 1);
  EXPECT_NE(fresh.err.find("kr: GAME2.DAT 3:shap#2 one/res/three.bin: File not found: left out of the "
                           "archive\n"),
            std::string::npos)
      << fresh.err;
  const std::vector<StoredEntry> single = readArchive(dir.file("GAME2.DAT"));
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].value, 7);

  // An index that points past the end of the file: nothing is rewritten.
  std::vector<ArchiveEntry> broken = fixture.entries;
  broken[2].offset = 60000;
  const std::vector<uint8_t> torn = testing::buildPop2Archive(broken);
  writeFile(dir.file("GAME2.DAT"), torn);
  const KrRun bad = runKr(dir.path(), "-f -mout GAME2.DAT@9");
  EXPECT_EQ(bad.out, kBanner + "Importing 'GAME2.DAT@9' from 'out'\nResult: Invalid DAT file (-10)\n\n");
  EXPECT_EQ(readFile(dir.file("GAME2.DAT")), torn);
}

TEST_F(KrPop2, FullRoundTripOfEverySecondVersionType) {
  const KrRun exported = runKr(dir.path(), "-f -sfull.xml -xout GAME2.DAT");
  EXPECT_EQ(exported.status, 0);
  std::filesystem::rename(dir.file("out"), dir.file("first"));
  const auto first = tree(dir.file("first"));
  for (const char* name : {"pic.bmp", "pal.pal", "small.bmp", "level.plv", "beep.pcs", "two.wav",
                           "one.mid", "nine.bin"}) {
    EXPECT_TRUE(first.count(std::string("res/") + name)) << name;
  }

  std::filesystem::remove(dir.file("GAME2.DAT"));
  const KrRun imported = runKr(dir.path(), "-f -sfull.xml -mfirst GAME2.DAT");
  EXPECT_EQ(imported.out, kBanner + "Importing 'GAME2.DAT' from 'first'\nResult: Success (0)\n\n");
  // Every identity and flag word comes back; what is not an image keeps its
  // bytes (the checksum is made anew, so the bad one is repaired).
  const std::vector<StoredEntry> after = readArchive(dir.file("GAME2.DAT"));
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].value, before[i].value);
    EXPECT_EQ(after[i].index, before[i].index);
    EXPECT_EQ(after[i].order, before[i].order);
    EXPECT_EQ(after[i].flags, before[i].flags);
    EXPECT_TRUE(after[i].checksumOk);
    const bool image = after[i].index == "shap" && (after[i].value == 2 || after[i].value == 4);
    if (!image) {  // images are encoded anew
      EXPECT_EQ(after[i].data, before[i].data);
    }
  }
  const KrRun again = runKr(dir.path(), "-f -sfull.xml -xout GAME2.DAT");
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(withoutTimeStamps(tree(dir.file("out"))), withoutTimeStamps(first));
}

// -------------------------------------------------------------------------
// A sound archive as the game ships it, with no XML that describes it.

TEST_F(KrProgram, SoundArchiveExportsWavesAtTheirRatesAndImportsBackByteForByte) {
  auto samples = [](size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(128 + (i * 37) % 90 - 45);
    return out;
  };
  // Sizes of every remainder modulo 3, one sound at another rate, one entry
  // with a wrong checksum byte.
  struct Sound {
    int value;
    uint16_t rate;
    size_t samples;
  };
  const Sound sounds[] = {
      {10000, 11000, 1655}, {10002, 11000, 6201}, {10011, 11000, 1172}, {10023, 8200, 1039}};
  std::vector<ArchiveEntry> entries;
  for (const Sound& s : sounds)
    entries.emplace_back(s.value, "pop1", testing::digitalSoundResource(s.rate, samples(s.samples)));
  const std::vector<uint8_t> expected = testing::buildPop1Archive(entries);
  entries[2].checksum = static_cast<uint8_t>(testing::checksumOf(entries[2].data) + 1);
  writeFile(dir.file("SOUNDS.DAT"), testing::buildPop1Archive(entries));
  writeFile(dir.file("resources.xml"), std::string("<resources>\n</resources>\n"));

  const KrRun exported = runKr(dir.path(), "-f -xout SOUNDS.DAT");
  EXPECT_EQ(exported.out, kBanner + "Exporting 'SOUNDS.DAT' to 'out'\nWarning: Checksum error\n"
                                    "Result: 4 files successfully exported (4)\n\n");
  const auto files = tree(dir.file("out/unknown/SOUNDS.DAT"));
  ASSERT_EQ(files.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const std::string name = "wave00" + std::to_string(i + 1) + ".wav";
    ASSERT_TRUE(files.count(name)) << name;
    EXPECT_EQ(files.at(name), testing::soxWav(sounds[i].rate, samples(sounds[i].samples))) << name;
  }

  const KrRun imported = runKr(dir.path(), "-f --resource=out/unknown/unknown.xml -mout/unknown SOUNDS.DAT");
  EXPECT_EQ(imported.out, kBanner + "Importing 'SOUNDS.DAT' from 'out/unknown'\nResult: Success (0)\n\n");
  EXPECT_EQ(readFile(dir.file("SOUNDS.DAT")), expected);
}

// -------------------------------------------------------------------------
// Export options: the log only, raw data, verbose error lines, refused paths
// and the DAT name override.

class KrExportOptions : public KrProgram {
 protected:
  void SetUp() override {
    const uint8_t samples[] = {1, 2, 3, 4};
    writeFile(dir.file("G.DAT"),
              testing::buildPop1Archive({ArchiveEntry(1, "pop1", {9, 9, 9, 9, 9}),
                                         ArchiveEntry(2, "pop1", testing::waveResource(samples)),
                                         ArchiveEntry(3, "pop1", {1, 1, 1, 1, 1, 1, 1, 1}),
                                         ArchiveEntry(65535, "pop1", {0, 0, 0, 0, 0}),
                                         ArchiveEntry(4, "pop1", {4, 4, 4, 4, 4, 4})}));
    // Item 3 claims to be an image but is not one; item 4's path leaves the
    // export directory.
    writeFile(dir.file("resources.xml"),
              xmlFor("G.DAT", "pop1",
                     "<item value=\"3\" type=\"image\" path=\"bad.bmp\"/>"
                     "<item value=\"4\" type=\"binary\" path=\"../../escaped.bin\"/>"));
  }
};

TEST_F(KrExportOptions, UnknownOnlyFillsTheLogAndWritesNoResource) {
  const KrRun run = runKr(dir.path(), "-f --unknown G.DAT");
  EXPECT_EQ(run.out, kBanner + "Exporting 'G.DAT' to '.'\nResult: Success (0)\n\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(testing::fileExists(dir.file("unknown/G.DAT/binary001.bin")));
  EXPECT_FALSE(testing::fileExists(dir.file("res/bad.bmp")));
  const std::string log = readText(dir.file("unknown/unknown.xml"));
  EXPECT_NE(log.find("binary001.bin"), std::string::npos) << log;
  EXPECT_NE(log.find("wave001.wav"), std::string::npos) << log;
}

TEST_F(KrExportOptions, RawWritesStoredBytesWithoutDetection) {
  const KrRun run = runKr(dir.path(), "-f -w -xraw G.DAT@2");
  EXPECT_EQ(run.out, kBanner + "Exporting 'G.DAT@2' to 'raw'\n"
                               "Result: 1 files successfully exported (1)\n\n");
  const uint8_t samples[] = {1, 2, 3, 4};
  // Raw entries are all of type 0, numbered over the whole archive: the
  // unselected entry 1 is the first.
  EXPECT_EQ(readFile(dir.file("raw/unknown/G.DAT/autodetect002.raw")),
            testing::waveResource(samples));
}

TEST_F(KrExportOptions, VerboseLinesForUndecodableAndRefusedResources) {
  const KrRun run = runKr(dir.path(), "-f -v -xout G.DAT");
  const std::string& out = run.out;
  // Neither the refused path nor the undecodable image is written or
  // counted.
  EXPECT_NE(out.find("Error in file escaped.bin (code -18)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Error in file bad.bmp (code "), std::string::npos) << out;
  EXPECT_NE(out.find("Result: 2 files successfully exported (2)\n"), std::string::npos) << out;
  EXPECT_FALSE(testing::fileExists(dir.file("escaped.bin")));
  EXPECT_FALSE(testing::fileExists(dir.file("res/bad.bmp")));
  EXPECT_TRUE(testing::fileExists(dir.file("out/unknown/G.DAT/binary001.bin")));
  EXPECT_TRUE(testing::fileExists(dir.file("out/unknown/G.DAT/wave001.wav")));
  // Nothing at all for the entry of value 65535.
  EXPECT_FALSE(testing::fileExists(dir.file("out/unknown/G.DAT/binary002.bin")));
  // Resources failed, the files were written.
  EXPECT_EQ(run.status, 1);

  // Without -v the output is silent about them; the error stream says why,
  // in index order, either way.
  const KrRun quiet = runKr(dir.path(), "-f -xquiet G.DAT");
  EXPECT_EQ(quiet.out, kBanner +
                           "Exporting 'G.DAT' to 'quiet'\n"
                           "Result: 2 files successfully exported (2)\n\n");
  EXPECT_EQ(quiet.status, 1);
  const std::string reasons =
      "kr: G.DAT 3:pop1#0 quiet/res/bad.bmp: Invalid image header or size\n"
      "kr: G.DAT 4:pop1#0 quiet/res/../../escaped.bin: Extraction error: the path leads outside the "
      "directory or the name format gives none\n";
  EXPECT_EQ(quiet.err, reasons);
  EXPECT_EQ(run.err, std::regex_replace(reasons, std::regex("quiet/"), "out/"));

  // A full import counts both described items as errors, each with its
  // reason; the archive exists, so both keep their old bytes, and the two
  // entries the XML does not describe are left out and counted.
  const std::vector<StoredEntry> old = readArchive(dir.file("G.DAT"));
  const KrRun imported = runKr(dir.path(), "-f -v -mout G.DAT");
  EXPECT_EQ(imported.out, kBanner + "Importing 'G.DAT' from 'out'\n"
                                    "Error in file escaped.bin (code -18)\n"
                                    "Importing done, 0 files imported ok, 2 files with error\n"
                                    "Result: 2 files with errors (2)\n\n");
  EXPECT_EQ(imported.err,
            "kr: G.DAT 3:pop1#0 out/res/bad.bmp: File reading permission denied: no such file; the old "
            "resource is kept\n"
            "kr: G.DAT 4:pop1#0 out/res/../../escaped.bin: Extraction error: the path leads outside the "
            "directory or the name format gives none; the old resource is kept\n"
            "kr: G.DAT: 2 entries of the old archive not described in the resources XML, left out of the "
            "new one\n");
  EXPECT_EQ(imported.status, 1);
  const std::vector<StoredEntry> kept = readArchive(dir.file("G.DAT"));
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], old[2]);
  EXPECT_EQ(kept[1], old[4]);
}

TEST_F(KrProgram, ManyEntriesKeepTheirLinesInIndexOrder) {
  // Enough entries for the export to decode ahead on helper threads: the
  // decoders' lines, the verbose lines and the warnings must still come as
  // from one entry after the other.
  std::vector<ArchiveEntry> entries;
  std::string items;
  std::string expected;
  std::string reasons;  // on the error stream, in the same order
  const std::vector<uint8_t> monoSaysFourBits = testing::image16Resource(8, 2, 3);
  for (int k = 0; k < 48; ++k) {
    const std::string v = std::to_string(k + 1);
    switch (k % 4) {
      case 0:  // drawn in black and white after the decoder's line
        entries.emplace_back(k + 1, "pop1", monoSaysFourBits);
        items += "<item value=\"" + v + "\" type=\"image\" colors=\"2\" path=\"m" + v + ".bmp\"/>";
        expected += "error, monochrome palette fromat wrong\n";
        break;
      case 1:  // no image at all
        entries.emplace_back(k + 1, "pop1", std::vector<uint8_t>{1, 2, 3});
        items += "<item value=\"" + v + "\" type=\"image\" path=\"bad" + v + ".bmp\"/>";
        expected += "Error in file bad" + v + ".bmp (code -26)\n";
        reasons += "kr: G.DAT " + v + ":pop1#0 out/res/bad" + v + ".bmp: Invalid image header or size\n";
        break;
      case 2:  // a path leaving the export directory
        entries.emplace_back(k + 1, "pop1", std::vector<uint8_t>{7, 7});
        items += "<item value=\"" + v + "\" type=\"binary\" path=\"../x" + v + ".bin\"/>";
        expected += "Error in file x" + v + ".bin (code -18)\n";
        reasons +=
            "kr: G.DAT " + v + ":pop1#0 out/res/../x" + v +
            ".bin: Extraction error: the path leads outside the directory or the name format gives none\n";
        break;
      default: {  // stored with a wrong checksum byte
        ArchiveEntry entry(k + 1, "pop1", {static_cast<uint8_t>(k), 5, 5});
        entry.checksum = static_cast<uint8_t>(testing::checksumOf(entry.data) + 1);
        entries.push_back(entry);
        items += "<item value=\"" + v + "\" type=\"binary\" path=\"b" + v + ".bin\"/>";
        expected += "Warning: Checksum error\n";
      }
    }
  }
  writeFile(dir.file("G.DAT"), testing::buildPop1Archive(entries));
  writeFile(dir.file("resources.xml"), xmlFor("G.DAT", "pop1", items));

  const KrRun run = runKr(dir.path(), "-f -v -xout G.DAT");
  EXPECT_EQ(run.out, kBanner + "Exporting 'G.DAT' to 'out'\n" + expected +
                         "Result: 24 files successfully exported (24)\n\n");
  EXPECT_EQ(run.err, reasons);
  for (int k = 0; k < 48; k += 4) {
    EXPECT_TRUE(testing::fileExists(dir.file("out/res/m" + std::to_string(k + 1) + ".bmp"))) << k;
    EXPECT_EQ(readFile(dir.file("out/res/b" + std::to_string(k + 4) + ".bin")),
              (std::vector<uint8_t>{static_cast<uint8_t>(k + 3), 5, 5}));
  }
}

// An undescribed resource that cannot be decoded is an error of its own:
// not counted, and the log names no file for it.
TEST_F(KrProgram, TheLogNamesOnlyFilesWritten) {
  const std::vector<uint8_t> shortBody = {1, 2};  // 2 bytes of the 16 a raw 8x4 body needs
  writeFile(dir.file("G.DAT"),
            testing::buildPop1Archive({ArchiveEntry(1, "pop1", testing::imageResource(8, 4, 4, shortBody)),
                                       ArchiveEntry(2, "pop1", testing::image16Resource(8, 4, 3))}));
  writeFile(dir.file("resources.xml"), "<resources/>");
  const KrRun run = runKr(dir.path(), "-f -xout G.DAT");
  EXPECT_NE(run.out.find("Result: 1 files successfully exported (1)\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.err.rfind("kr: G.DAT 1:pop1#0 out/unknown/G.DAT/image001.bmp: ", 0), 0u) << run.err;
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(testing::fileExists(dir.file("out/unknown/G.DAT/image001.bmp")));
  EXPECT_TRUE(testing::fileExists(dir.file("out/unknown/G.DAT/image002.bmp")));
  const std::string log = readText(dir.file("out/unknown/unknown.xml"));
  EXPECT_EQ(log.find("image001.bmp"), std::string::npos) << log;
  EXPECT_NE(log.find("image002.bmp"), std::string::npos) << log;
}

TEST_F(KrExportOptions, DatNameOverrideChoosesTheDescriptions) {
  std::filesystem::copy_file(dir.file("G.DAT"), dir.file("copy.dat"));
  const KrRun run = runKr(dir.path(), "-f -tG.DAT -xout copy.dat");
  EXPECT_EQ(run.out, kBanner +
                         "Exporting 'copy.dat' to 'out'\n"
                         "Result: 2 files successfully exported (2)\n\n");
  // Named after the override, and described by G.DAT's items.
  EXPECT_TRUE(testing::fileExists(dir.file("out/unknown/G.DAT/binary001.bin")));
  EXPECT_FALSE(testing::fileExists(dir.file("out/unknown/copy.dat/binary001.bin")));
}

TEST_F(KrProgram, XmlOptimisationRewritesTheFile) {
  const std::string xml =
      "<resources><folder name=\"f\"><item value=\"1\" index=\"shap\" file=\"A.DAT\" type=\"image\"/>"
      "<item value=\"2\" index=\"shap\" file=\"A.DAT\" type=\"image\"/>"
      "<item value=\"3\" index=\"shap\" file=\"A.DAT\" type=\"image\"/></folder></resources>";
  writeFile(dir.file("r.xml"), xml);
  const KrRun run = runKr(dir.path(), "--xml-optimize=r.xml");
  EXPECT_EQ(run.out, kBanner + "Result: Success (0)\n");
  EXPECT_EQ(run.status, 0);
  const std::string written = readText(dir.file("r.xml"));
  EXPECT_NE(written, xml);
  // The shared attributes moved up: each appears once.
  EXPECT_EQ(written.find("file=\"A.DAT\""), written.rfind("file=\"A.DAT\"")) << written;

  const KrRun missing = runKr(dir.path(), "--xml-optimize=absent.xml");
  EXPECT_EQ(missing.out, kBanner + "Result: Cannot open XML file (-13)\n");
  EXPECT_EQ(missing.status, 243);
  EXPECT_FALSE(testing::fileExists(dir.file("absent.xml")));
}

// Names beyond ASCII, with blanks, on the command line, in the resources
// XML and on disk: the program reads and writes the very files named (on
// Windows its arguments and paths take the wide-character way).
TEST_F(KrProgram, NamesBeyondAsciiReachTheFilesWhole) {
  const std::string archive = "Spiel \xC3\xBC \xC3\xA7.dat";      // "Spiel ü ç.dat"
  const std::string exported = "Ausgabe \xC3\xB6";                // "Ausgabe ö"
  const std::string file = "Bilder \xC3\xA9/\xE2\x82\xAC b.bin";  // "Bilder é/€ b.bin"
  writeFile(dir.file(archive), testing::buildPop1Archive({ArchiveEntry(1, "pop1", {5, 6, 7})}));
  writeFile(dir.file("resources.xml"),
            xmlFor(archive, "pop1", "<item value=\"1\" type=\"binary\" path=\"" + file + "\"/>"));
  const KrRun out = runKrWords(dir.path(), {"--quiet", "-f", "-x" + exported, archive});
  EXPECT_EQ(out.out, "Result: 1 files successfully exported (1)\n") << out.err;
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(readFile(dir.file(exported + "/res/" + file)), (std::vector<uint8_t>{5, 6, 7}));

  writeFile(dir.file(exported + "/res/" + file), std::vector<uint8_t>{8, 9});
  const KrRun in = runKrWords(dir.path(), {"--quiet", "-f", "-m" + exported, archive});
  EXPECT_EQ(in.status, 0) << in.out << in.err;
  const std::vector<StoredEntry> entries = readArchive(dir.file(archive));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].data, (std::vector<uint8_t>{8, 9}));
}

// Names Windows cannot hold (a device name, a trailing dot, a character it
// does not allow) are errors of their resources there, each with its
// reason, in the export and in the import: nothing is written under another
// name, no device is opened, and the other resources go through. Elsewhere
// they are names like any other.
TEST_F(KrProgram, NamesWindowsCannotHoldAreErrorsOfTheirResourcesThere) {
  const std::vector<std::string> odd = {"con.bin", "sub./x.bin", "a:b.bin", "what?.bin"};
  const std::vector<std::string> why = {
      "the name \"con.bin\" is reserved for a device on Windows",
      "the name \"sub.\" ends in a dot or a space, which Windows drops",
      "the name \"a:b.bin\" holds ':', which Windows does not allow in names",
      "the name \"what?.bin\" holds '?', which Windows does not allow in names"};
  std::string items = "<item value=\"1\" type=\"binary\" path=\"fine.bin\"/>";
  std::vector<ArchiveEntry> entries = {ArchiveEntry(1, "pop1", {1, 1})};
  for (size_t i = 0; i < odd.size(); ++i) {
    const int value = static_cast<int>(i) + 2;
    entries.emplace_back(value, "pop1", std::vector<uint8_t>{static_cast<uint8_t>(value), 9});
    items += "<item value=\"" + std::to_string(value) + "\" type=\"binary\" path=\"" + odd[i] + "\"/>";
  }
  writeFile(dir.file("W.DAT"), testing::buildPop1Archive(entries));
  writeFile(dir.file("resources.xml"), xmlFor("W.DAT", "pop1", items));
#ifdef _WIN32
  const bool refused = true;
#else
  const bool refused = false;
#endif

  const KrRun exported = runKr(dir.path(), "--quiet -f -xout W.DAT");
  std::string reasons;
  for (size_t i = 0; i < odd.size(); ++i) {
    reasons += "kr: W.DAT " + std::to_string(i + 2) + ":pop1#0 out/res/" + odd[i] +
               ": Extraction error: " + why[i] + "\n";
  }
  if (refused) {
    EXPECT_EQ(exported.status, 1);
    EXPECT_EQ(exported.out, "Result: 1 files successfully exported (1)\n") << exported.err;
    EXPECT_EQ(exported.err, reasons);
    EXPECT_EQ(tree(dir.file("out/res")), (std::map<std::string, std::vector<uint8_t>>{{"fine.bin", {1, 1}}}));
    EXPECT_EQ(testing::listDir(dir.file("out")), (std::vector<std::string>{"res", "unknown"}));
  } else {
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, "Result: 5 files successfully exported (5)\n");
    for (size_t i = 0; i < odd.size(); ++i)
      EXPECT_EQ(readFile(dir.file("out/res/" + odd[i])),
                (std::vector<uint8_t>{static_cast<uint8_t>(i + 2), 9}));
  }

  // The import reads none of them there (and keeps their old bytes).
  const std::vector<StoredEntry> old = readArchive(dir.file("W.DAT"));
  writeFile(dir.file("out/res/fine.bin"), std::vector<uint8_t>{7, 7, 7});
  const KrRun imported = runKr(dir.path(), "--quiet -f -mout W.DAT");
  std::vector<StoredEntry> now = readArchive(dir.file("W.DAT"));
  ASSERT_EQ(now.size(), old.size());
  EXPECT_EQ(now[0].data, (std::vector<uint8_t>{7, 7, 7}));
  for (size_t i = 1; i < now.size(); ++i) EXPECT_EQ(now[i].data, old[i].data) << i;
  if (refused) {
    EXPECT_EQ(imported.status, 1);
    EXPECT_EQ(imported.err, std::regex_replace(reasons, std::regex("\n"), "; the old resource is kept\n"));
  } else {
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.err, "");
  }
}

// -z reaches the compressor: a full import at level L stores each image as
// the compressor gives its pixels at level L.
TEST_F(KrProgram, CompressionLevelOfAnImport) {
  const int width = 32, height = 8, bytesPerRow = width / 2;
  std::vector<uint8_t> pixels(static_cast<size_t>(bytesPerRow * height));
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * i / 7) % 5 * 0x11);
  writeFile(dir.file("IMG.DAT"), testing::buildPop1Archive({ArchiveEntry(
                                     1, "pop1", testing::imageResource(width, height, 4, pixels))}));
  writeFile(dir.file("resources.xml"),
            xmlFor("IMG.DAT", "pop1", "<item value=\"1\" type=\"image\" path=\"i.bmp\"/>"));
  ASSERT_EQ(runKr(dir.path(), "-f -xout IMG.DAT").status, 0);

  std::map<int, std::vector<uint8_t>> stored;
  for (int level : {1, 3, 7, 8}) {
    ASSERT_EQ(runKr(dir.path(), "-f -z" + std::to_string(level) + " -mout IMG.DAT").status, 0);
    const std::vector<StoredEntry> entries = readArchive(dir.file("IMG.DAT"));
    ASSERT_EQ(entries.size(), 1u);
    stored[level] = entries[0].data;

    std::vector<uint8_t> expected;
    const int method = mCompressGraphic(pixels, expected, 6, bytesPerRow, height, level);
    ASSERT_GE(stored[level].size(), 6u);
    EXPECT_EQ(stored[level][5] & 0x0F, method) << level;
    EXPECT_EQ(std::vector<uint8_t>(stored[level].begin() + 6, stored[level].end()),
              std::vector<uint8_t>(expected.begin() + 6, expected.end()))
        << level;
  }
  // The levels chosen here give different encodings, so each stored one
  // shows that its own level was in force.
  EXPECT_NE(stored[1], stored[7]);
}

}  // namespace
}  // namespace kr
