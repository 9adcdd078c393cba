// The listing through the kr program: the exact lines it prints for a small
// archive (described, undescribed and broken entries, selections, raw, the
// DAT name override), its failures, that it writes nothing, and that -l is
// a mode of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "driver/commandline.h"
#include "support/archive_builder.h"
#include "support/files.h"
#include "support/kr_run.h"

namespace kr {
namespace {

using testing::ArchiveEntry;
using testing::runKr;
using testing::TempDir;
using testing::writeFile;

const std::string kBanner = bannerText();

class ListingProgram : public ::testing::Test {
 protected:
  // 10 is an image the XML types and places, 11 a sound it does not know,
  // 12 a resource whose checksum byte is wrong and that the XML only
  // describes; value 65535 is never listed.
  void SetUp() override {
    const uint8_t samples[] = {10, 20, 30, 40};
    ArchiveEntry broken(12, "pop1", {5, 5, 5});
    broken.checksum = 0x00;
    writeFile(dir.file("GAME.DAT"),
              testing::buildPop1Archive({ArchiveEntry(10, "pop1", testing::image16Resource(4, 2, 3)),
                                         ArchiveEntry(65535, "pop1", {1, 2}),
                                         ArchiveEntry(11, "pop1", testing::waveResource(samples)), broken}));
    writeFile(dir.file("resources.xml"),
              "<resources><folder file=\"GAME.DAT\" index=\"pop1\" path=\"res\">"
              "<item value=\"10\" type=\"image\" path=\"pics/ten.bmp\" desc=\"ten\"/>"
              "<item value=\"12\" desc=\"broken one\"/>"
              "</folder></resources>");
  }

  TempDir dir;
};

TEST_F(ListingProgram, LinesTotalsAndResults) {
  const std::string image = "10:pop1#0        image                   10 ok  /res/pics/ten.bmp\n";
  const std::string sound = "11:pop1#0        wave                     5 ok\n";
  const std::string broken = "12:pop1#0        binary                   3 bad \"broken one\"\n";
  struct Case {
    const char* args;
    std::string out;  // after the banner
    int status;
  };
  const Case cases[] = {
      {"-l GAME.DAT",
       "Listing 'GAME.DAT'\n" + image + sound + broken +
           "3 entries, 18 bytes, 1 with a bad checksum\nResult: 3 entries listed (3)\n\n",
       0},
      {"--list GAME.DAT@10,12",
       "Listing 'GAME.DAT@10,12'\n" + image + broken +
           "2 entries, 13 bytes, 1 with a bad checksum\nResult: 2 entries listed (2)\n\n",
       0},
      {"-l 'GAME.DAT@/res/*'",
       "Listing 'GAME.DAT@/res/*'\n" + image + "1 entry, 10 bytes\nResult: 1 entries listed (1)\n\n", 0},
      {"-lw GAME.DAT@10",
       "Listing 'GAME.DAT@10'\n10:pop1#0        autodetect              10 ok  /res/pics/ten.bmp\n"
       "1 entry, 10 bytes\nResult: 1 entries listed (1)\n\n",
       0},
      // Under another name the XML knows nothing of the file: every type
      // comes from the bytes.
      {"-l -tOTHER.DAT GAME.DAT@10,12",
       "Listing 'GAME.DAT@10,12'\n10:pop1#0        image                   10 ok\n"
       "12:pop1#0        binary                   3 bad\n"
       "2 entries, 13 bytes, 1 with a bad checksum\nResult: 2 entries listed (2)\n\n",
       0},
      {"-l GAME.DAT@99", "Listing 'GAME.DAT@99'\n0 entries, 0 bytes\nResult: Success (0)\n\n", 0},
      // Every file gets its heading, its lines and its result; the one that
      // failed gives the exit status.
      {"-l GAME.DAT@11 missing.dat",
       "Listing 'GAME.DAT@11'\n" + sound +
           "1 entry, 5 bytes\nResult: 1 entries listed (1)\n"
           "Listing 'missing.dat'\nResult: DAT file not found (-2)\n\n",
       254},
      {"-l -snothere.xml GAME.DAT", "Listing 'GAME.DAT'\nResult: Cannot open XML file (-13)\n\n", 243},
      {"-l GAME.DAT@1!0", "Listing 'GAME.DAT@1!0'\nResult: Input line syntax error (-17)\n\n", 239},
  };
  const testing::FileTree before = testing::snapshotTree(dir.path());
  for (const Case& c : cases) {
    const testing::KrRun run = runKr(dir.path(), c.args);
    EXPECT_EQ(run.out, kBanner + c.out) << c.args;
    EXPECT_EQ(run.err, "") << c.args;
    EXPECT_EQ(run.status, c.status) << c.args;
  }
  // A listing reads; it writes no file (no log of unknown resources either).
  EXPECT_EQ(testing::snapshotTree(dir.path()), before);
  EXPECT_TRUE(testing::hiddenEntries(dir.path()).empty());
}

TEST_F(ListingProgram, AnotherModeBesideItIsAUsageError) {
  for (const char* args : {"-l -xout GAME.DAT", "-xout --list GAME.DAT", "-l -m GAME.DAT", "-c -l GAME.DAT",
                           "-l --unknown GAME.DAT", "-l --xml-optimize=resources.xml"}) {
    const testing::KrRun run = runKr(dir.path(), args);
    EXPECT_EQ(run.out, kBanner + usageText()) << args;
    EXPECT_EQ(run.status, 2) << args;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
}

}  // namespace
}  // namespace kr
