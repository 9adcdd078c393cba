// Tests of the output file names: the format language and the paths of
// described and undescribed resources with their running numbers.
#include "resdb/stringformat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/object.h"
#include "disk/disk.h"
#include "objects/types.h"

namespace kr {
namespace {

// Widths fill on the left and do not cut, so "%3t" still gives "level", and zeros fill texts as
// well as numbers: "%08t" gives "000level". "%5%" accepts a width and ignores it. A minus sign is
// not part of the language, so "%-5v" fails as an unknown letter.
TEST(ParseFormat, AppliesDirectives) {
  struct Case {
    std::string format;
    // None means that the format was refused, which differs from the empty name that an empty
    // format gives. The limit is 199 characters: 194 letters and "00012" make 199 and pass, while
    // 195 letters make 200 and are refused.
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
    // A huge width is capped at 200 while its digits are read, so it cannot overflow: 198 blanks
    // and "12" fill the buffer to 200 and the name is refused. "%199v" gives 197 blanks and "12",
    // which just fits.
    EXPECT_EQ(parseformat(c.format, 12, "shpl", "level", "plv", 3, 0, std::string("desc"),
                          std::string("Name")),
              c.expected)
        << c.format;
  }
}

// The order serves as the number under test because it can take any int. Description and name are
// absent in all rows and must act as empty texts that still fill to their width.
TEST(ParseFormat, WritesNumbersAndAbsentTexts) {
  struct Case {
    std::string format;
    int order;
    std::string expected;
  };
  // For -5 the length counted is 2, sign included, so a width of 4 leaves two fill characters:
  // blanks go before the sign, zeros after it. The smallest int checks that the magnitude is
  // formed without signed overflow.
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

// The entry has no path, description or name, so it counts as undescribed until a test sets a
// path. The default value 1 is what "%v" prints in the tests below.
ResourceInfo resource(int type, int value = 1) {
  ResourceInfo info;
  info.type = type;
  info.id.value = value;
  str5lowercpy(info.id.index, "shap");
  return info;
}

// Names as an export makes them: each resource takes its running number,
// then its name.
class FileNames : public ::testing::Test {
 protected:
  // Each call for an undescribed resource uses up a number, so calling this twice with the same
  // resource gives two different names.
  std::optional<std::string> name(const ResourceInfo& res,
                                  const std::optional<std::string>& format = std::nullopt,
                                  std::string_view datName = "game1.dat",
                                  std::string_view directory = "out") {
    // The count comes before the name is made, so a resource whose format fails still takes its
    // number.
    const int number = numbers.countUndescribed(res);
    std::optional<ResourceFileName> made =
        getFileName(directory, res, datName, resourceTypeNames(), format, number);
    // A refused name becomes none. The generated name and the problem are dropped here, so tests
    // that need them call getFileName directly.
    if (!made) return std::nullopt;
    return made->path;
  }

  RunningNumbers numbers;
};

TEST_F(FileNames, DescribedResourcesGoToTheirPath) {
  ResourceInfo res = resource(kTypeImage);
  // Paths composed by the XML reader hold runs of separators: they come out
  // as one.
  res.path = "//data//sprite.bmp";
  EXPECT_EQ(name(res), "out/data/sprite.bmp");
  // Backslashes are separators too and come out as "/".
  res.path = "\\data\\sprite.bmp";
  EXPECT_EQ(name(res), "out/data/sprite.bmp");
  res.path = "data/sprite.bmp";
  EXPECT_EQ(name(res), "out/data/sprite.bmp");
  // Not counted: the first undescribed image is still number 1.
  EXPECT_EQ(name(resource(kTypeImage)), "out/unknown/game1.dat/image001.bmp");

  // An empty directory stands for ".", since joining it directly would give "/data/sprite.bmp", a
  // path from the root.
  EXPECT_EQ(name(res, std::nullopt, "game1.dat", ""), "./data/sprite.bmp");
}

// A path is refused when a whole component equals "..", even where the path as a whole would stay
// below the directory, as in "/data/..". Both kinds of slash split components, so "a\\..\\x" is
// refused as well.
TEST_F(FileNames, RefusesPathsLeadingOutOfTheDirectory) {
  struct Case {
    std::string path;
    bool refused;
  };
  // "...", "..x", "..data" and "c.." only contain two dots as part of a longer component, so they
  // are ordinary names and must pass.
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
      // The leading slash of the path meets the one after "out" and makes a run, so the expected
      // text goes through the same normalising step.
      EXPECT_EQ(*result, repairFolders("out/" + c.path)) << c.path;
    }
  }
  // The XML's description and name reach the name through the format.
  ResourceInfo res = resource(kTypeImage);
  res.desc = "../../escape";
  // "%d" copies the description unchanged, slashes included, so the check has to run on the
  // finished name and not only on the XML path.
  EXPECT_EQ(name(res, std::string("%d")), std::nullopt);
  res.desc = "..hidden";
  EXPECT_EQ(name(res, std::string("%d")), "out/unknown/game1.dat/..hidden");
}

// The order of the calls matters: the counters carry on from one expectation to the next, so
// inserting or removing a call shifts the numbers expected after it.
TEST_F(FileNames, NumbersUndescribedResourcesPerType) {
  EXPECT_EQ(name(resource(kTypeImage)), "out/unknown/game1.dat/image001.bmp");
  EXPECT_EQ(name(resource(kTypeImage)), "out/unknown/game1.dat/image002.bmp");
  EXPECT_EQ(name(resource(kTypeWave)), "out/unknown/game1.dat/wave001.wav");
  EXPECT_EQ(name(resource(kTypeBinary)), "out/unknown/game1.dat/binary001.bin");
  // A code outside the table is named and counted as binary.
  EXPECT_EQ(name(resource(20)), "out/unknown/game1.dat/binary002.bin");
  // Codes 20 and -1 share the counter of the binary type, which already stood at 1, so they get 2
  // and 3.
  EXPECT_EQ(name(resource(-1)), "out/unknown/game1.dat/binary003.bin");
  EXPECT_EQ(name(resource(kTypeAutodetect)), "out/unknown/game1.dat/autodetect001.raw");

  // Resources outside the selection still take their numbers; described ones do not.
  numbers.countUndescribed(resource(kTypeImage));
  ResourceInfo described = resource(kTypeImage);
  described.path = "/x.bmp";
  // A path gives 0 and leaves the image counter alone, so the next image is unaffected.
  EXPECT_EQ(numbers.countUndescribed(described), 0);
  // Images 1 and 2 were named above and the bare count took 3, which leaves 4.
  EXPECT_EQ(name(resource(kTypeImage)), "out/unknown/game1.dat/image004.bmp");

  // A failed format gives no name, but the number is used up.
  EXPECT_EQ(name(resource(kTypeImage), std::string("%q")), std::nullopt);
  // The refused "%q" took 5, so this image is 6; the 1 in front is the resource's value.
  EXPECT_EQ(name(resource(kTypeImage), std::string("%v-%n.%e")), "out/unknown/game1.dat/1-6.bmp");

  // Each DAT file starts again from 1, with running numbers of its own.
  numbers = RunningNumbers{};
  // Replacing the object clears all the counters. The DAT name by itself only selects the folder
  // and resets nothing.
  EXPECT_EQ(name(resource(kTypeImage), std::nullopt, "game2.dat"), "out/unknown/game2.dat/image001.bmp");
}

TEST_F(FileNames, TwoDatFilesEachNumberFromOne) {
  for (const char* dat : {"one.dat", "two.dat"}) {
    // Without this reset the second file would go on with image004.
    numbers = RunningNumbers{};
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(name(resource(kTypeImage), std::nullopt, dat),
                "out/unknown/" + std::string(dat) + "/image00" + std::to_string(i) + ".bmp");
    }
  }
}

// The number is passed in by the caller, so the same number gives the same name however often it
// is asked for.
TEST_F(FileNames, MakingANameIsAQuery) {
  const ResourceInfo image = resource(kTypeImage, 5);
  for (int i = 0; i < 3; ++i) {
    std::optional<ResourceFileName> made =
        getFileName("out", image, "game1.dat", resourceTypeNames(), std::nullopt, 4);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->path, "out/unknown/game1.dat/image004.bmp");
    // The generated name is the bare result of the format, without the directory, "unknown" or the
    // DAT name.
    EXPECT_EQ(made->generated, "image004.bmp");
  }
  // Asking did not count anything: the first image is still number 1.
  EXPECT_EQ(name(image), "out/unknown/game1.dat/image001.bmp");
  ResourceInfo described = image;
  described.path = "/known.bmp";
  // The number 0 is what countUndescribed returns for a described resource; it does not appear in
  // the path.
  std::optional<ResourceFileName> made =
      getFileName("out", described, "game1.dat", resourceTypeNames(), std::nullopt, 0);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->path, "out/known.bmp");
  // With an XML path the format is not applied, so there is no generated name.
  EXPECT_FALSE(made->generated);
}

TEST(Extensions, FollowTheTypeCodes) {
  struct Case {
    int type;
    const char* extension;
    const char* name;
  };
  // These texts are what "%t" and "%e" print, so changing one renames exported files. Codes 15 and
  // -1 lie outside the table on either side and fall back to binary, while 0 has a row of its own
  // and must not.
  const std::vector<Case> cases = {{0, "raw", "autodetect"},
                                   {1, "bin", "binary"},
                                   {2, "bmp", "image"},
                                   {4, "bmp", "image-full"},
                                   {5, "plv", "level"},
                                   {6, "mid", "mini"},
                                   {7, "pcs", "pcspeaker"},
                                   {8, "pal", "palette-pop1-4bits"},
                                   {12, "pal", "palette-pop2-4bits"},
                                   {13, "txt", "text"},
                                   {14, "wav", "wave"},
                                   {15, "bin", "binary"},
                                   {-1, "bin", "binary"}};
  for (const Case& c : cases) {
    EXPECT_EQ(typeNameOf(resourceTypeNames(), c.type).extension, c.extension) << c.type;
    EXPECT_EQ(typeNameOf(resourceTypeNames(), c.type).name, c.name) << c.type;
  }
}

}  // namespace
}  // namespace kr
