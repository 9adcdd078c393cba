// Tests of the output file names: the format language and the paths of
// described and undescribed resources with their running numbers.
#include "resdb/stringformat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/object.h"
#include "disk/disk.h"
#include "resdb/parse.h"
#include "resdb/search.h"
#include "resdb/unknown.h"
#include "support/files.h"

namespace kr {
namespace {

TEST(ParseFormat, AppliesDirectives) {
  struct Case {
    std::string format;
    std::optional<std::string> expected;
  };
  // value 12, index "shpl", type "level", extension "plv", number 3, order 0,
  // description "desc", name "Name".
  const std::vector<Case> cases = {
      {"%t%03n.%e", "level003.plv"},
      {"%5v", "   12"},
      {"%05v", "00012"},
      {"%1v", "12"},
      {"%v", "12"},
      {"%3t", "level"},
      {"%8t", "   level"},
      {"%08t", "000level"},
      {"%o", "0"},
      {"%3o", "  0"},
      {"%%", "%"},
      {"%5%", "%"},
      {"100%%", "100%"},
      {"%i/%I", "shpl/shape palette"},
      {"%d-%m", "desc-Name"},
      {"%6m", "  Name"},
      {"dir/sub/%n", "dir/sub/3"},
      {"plain", "plain"},
      {"", ""},
      {"%010n", "0000000003"},
      {"%", std::nullopt},
      {"abc%", std::nullopt},
      {"%0", std::nullopt},
      {"%05", std::nullopt},
      {"%12", std::nullopt},
      {"%x", std::nullopt},
      {"%V", std::nullopt},
      {"%-5v", std::nullopt},
      {"%D", std::nullopt},
      {std::string(199, 'a'), std::string(199, 'a')},
      {std::string(200, 'a'), std::nullopt},
      {std::string(194, 'a') + "%05v", std::string(194, 'a') + "00012"},
      {std::string(195, 'a') + "%05v", std::nullopt},
      {std::string(195, 'a') + "%6v", std::nullopt},
      {"%99999999999999999999v", std::nullopt},
      {"%199v", std::string(197, ' ') + "12"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseformat(c.format, 12, "shpl", "level", "plv", 3, 0, std::string("desc"),
                          std::string("Name")),
              c.expected)
        << c.format;
  }
}

TEST(ParseFormat, WritesNumbersAndAbsentTexts) {
  struct Case {
    std::string format;
    int order;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"%o", -5, "-5"},         {"%4o", -5, "  -5"},  {"%04o", -5, "-005"},
      {"%o", 65535, "65535"},   {"%o", -2147483647 - 1, "-2147483648"},
      {"[%d][%m][%3d]", 0, "[][][   ]"},
      {"%I", 0, "zzzz"},  // a code without a long name stays as it is
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseformat(c.format, 0, "zzzz", "binary", "bin", 0, c.order, std::nullopt,
                          std::nullopt),
              c.expected)
        << c.format;
  }
}

ResourceInfo resource(int type, int value = 1) {
  ResourceInfo info;
  info.type = type;
  info.id.value = value;
  str5lowercpy(info.id.index, "shap");
  return info;
}

class FileNames : public ::testing::Test {
 protected:
  void SetUp() override { resetTypeCounters(); }
  void TearDown() override { resetTypeCounters(); }

  std::optional<std::string> name(const ResourceInfo& res,
                                  const std::optional<std::string>& format = std::nullopt) {
    return getFileName("out", res, "dir/GAME1.DAT", "game1.dat", exportFlag, format);
  }
};

TEST_F(FileNames, DescribedResourcesGoToTheirPath) {
  ResourceInfo res = resource(kTypeImage);
  // Paths composed by the XML reader hold runs of separators: they come out
  // as one.
  res.path = "//data//sprite.bmp";
  EXPECT_EQ(name(res), "out/data/sprite.bmp");
  res.path = "\\data\\sprite.bmp";
  EXPECT_EQ(name(res), "out/data/sprite.bmp");
  res.path = "data/sprite.bmp";
  EXPECT_EQ(name(res), "out/data/sprite.bmp");
  // Not counted: the first undescribed image is still number 1.
  EXPECT_EQ(name(resource(kTypeImage)), "out/unknown/game1.dat/image001.bmp");

  EXPECT_EQ(getFileName("", res, "GAME1.DAT", "game1.dat", exportFlag, std::nullopt),
            "./data/sprite.bmp");
}

TEST_F(FileNames, RefusesPathsLeadingOutOfTheDirectory) {
  struct Case {
    std::string path;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"//..//etc/passwd", true}, {"/../x", true},        {"a/../../x", true},
      {"a\\..\\x", true},         {"..", true},           {"/data/..", true},
      {"/data/...", false},       {"/data/..x/y", false}, {"/..data/y", false},
      {"/a.b/c..", false},
  };
  for (const Case& c : cases) {
    ResourceInfo res = resource(kTypeImage);
    res.path = c.path;
    std::optional<std::string> result = name(res);
    EXPECT_EQ(!result.has_value(), c.refused) << c.path;
    if (result) {
      EXPECT_EQ(*result, repairFolders("out/" + c.path)) << c.path;
    }
  }
  // The XML's description and name reach the name through the format.
  ResourceInfo res = resource(kTypeImage);
  res.desc = "../../escape";
  EXPECT_EQ(name(res, std::string("%d")), std::nullopt);
  res.desc = "..hidden";
  EXPECT_EQ(name(res, std::string("%d")), "out/unknown/game1.dat/..hidden");
}

TEST_F(FileNames, NumbersUndescribedResourcesPerType) {
  EXPECT_EQ(name(resource(kTypeImage)), "out/unknown/game1.dat/image001.bmp");
  EXPECT_EQ(name(resource(kTypeImage)), "out/unknown/game1.dat/image002.bmp");
  EXPECT_EQ(name(resource(kTypeWave)), "out/unknown/game1.dat/wave001.wav");
  EXPECT_EQ(name(resource(kTypeBinary)), "out/unknown/game1.dat/binary001.bin");
  // A code outside the table is named and counted as binary.
  EXPECT_EQ(name(resource(20)), "out/unknown/game1.dat/binary002.bin");
  EXPECT_EQ(name(resource(-1)), "out/unknown/game1.dat/binary003.bin");
  EXPECT_EQ(name(resource(kTypeAutodetect)), "out/unknown/game1.dat/autodetect001.raw");

  // Resources outside the selection still take their numbers; described ones do not.
  countUndescribed(resource(kTypeImage));
  ResourceInfo described = resource(kTypeImage);
  described.path = "/x.bmp";
  countUndescribed(described);
  EXPECT_EQ(name(resource(kTypeImage)), "out/unknown/game1.dat/image004.bmp");

  // A failed format gives no name, but the number is used up.
  EXPECT_EQ(name(resource(kTypeImage), std::string("%q")), std::nullopt);
  EXPECT_EQ(name(resource(kTypeImage), std::string("%v-%n.%e")), "out/unknown/game1.dat/1-6.bmp");

  // Each DAT file starts again from 1.
  resetTypeCounters();
  EXPECT_EQ(getFileName("out", resource(kTypeImage), "GAME2.DAT", "game2.dat", exportFlag, std::nullopt),
            "out/unknown/game2.dat/image001.bmp");
}

TEST_F(FileNames, TwoDatFilesEachNumberFromOne) {
  for (const char* dat : {"one.dat", "two.dat"}) {
    resetTypeCounters();
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(getFileName("out", resource(kTypeImage), dat, dat, exportFlag, std::nullopt),
                "out/unknown/" + std::string(dat) + "/image00" + std::to_string(i) + ".bmp");
    }
  }
}

TEST_F(FileNames, RecordsUndescribedResourcesInTheLog) {
  kr::testing::TempDir dir;
  const std::string log = dir.file("unknown.xml");
  ASSERT_EQ(unknownLogStart(log, forceFlag, std::nullopt), 0);
  EXPECT_EQ(name(resource(kTypeImage, 5)), "out/unknown/game1.dat/image001.bmp");
  ResourceInfo described = resource(kTypeImage, 6);
  described.path = "/known.bmp";
  EXPECT_EQ(name(described), "out/known.bmp");
  ResourceInfo wave = resource(kTypeWave, 7);
  wave.flags = 0x12;
  EXPECT_EQ(name(wave), "out/unknown/game1.dat/wave001.wav");
  ASSERT_EQ(unknownLogStop(), 0);

  freeXmlCache();
  ResourceList list = resourceListCreate(1);
  ASSERT_EQ(xmlParseFileForResource(log, "game1.dat", list), 0);
  freeXmlCache();
  std::vector<std::string> logged;
  list.forEach([&](const ResourceInfo& r) {
    logged.push_back(std::to_string(r.id.value) + " " + std::to_string(r.type) + " " +
                     std::to_string(r.flags) + " " + r.path.value_or("-"));
  });
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_NE(logged[0].find("5 2 0 "), std::string::npos) << logged[0];
  EXPECT_NE(logged[0].find("image001.bmp"), std::string::npos) << logged[0];
  EXPECT_NE(logged[1].find("7 14 18 "), std::string::npos) << logged[1];
  EXPECT_NE(logged[1].find("wave001.wav"), std::string::npos) << logged[1];
}

TEST(Extensions, FollowTheTypeCodes) {
  struct Case {
    int type;
    const char* extension;
  };
  const std::vector<Case> cases = {{0, "raw"},  {1, "bin"},  {2, "bmp"},  {4, "bmp"},
                                   {5, "plv"},  {6, "mid"},  {7, "pcs"},  {8, "pal"},
                                   {12, "pal"}, {13, "txt"}, {14, "wav"}, {15, "bin"},
                                   {-1, "bin"}};
  for (const Case& c : cases) EXPECT_STREQ(getExtension(c.type), c.extension) << c.type;
}

}  // namespace
}  // namespace kr
