// Images through the kr program as a user edits them: every exported image
// re-saved the way everyday editors save it imports back to the same
// colours; PNG files in and out; a colour outside the palette refused with
// a line that says which file, which resource and why; and the palette of
// another archive for images that have none.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/result.h"
#include "formats/bmp.h"
#include "formats/png.h"
#include "objects/images.h"
#include "support/archive_builder.h"
#include "support/bytes.h"
#include "support/files.h"
#include "support/kr_run.h"
#include "support/pictures.h"

namespace kr {
namespace {

using testing::ArchiveEntry;
using testing::Bytes;
using testing::runKr;
using testing::TempDir;

// A first-version palette with 16 different colours.
Bytes palette16(int seed) {
  Bytes out(100, 0);
  out[3] = 16;
  for (size_t i = 4; i < 52; ++i)
    out[i] = static_cast<uint8_t>(1 + (i * 11 + static_cast<size_t>(seed)) % 63);
  return out;
}

// An uncompressed first-version image of every colour in a pattern.
Bytes picture16(int width, int height, int seed) {
  const int rowBytes = (width + 1) / 2;
  Bytes rows(static_cast<size_t>(rowBytes * height));
  for (size_t i = 0; i < rows.size(); ++i)
    rows[i] = static_cast<uint8_t>((i * 7 + static_cast<size_t>(seed)) * 37);
  return testing::imageResource(width, height, 4, rows);
}

Bytes picture256(int width, int height) {
  Bytes pixels(static_cast<size_t>(width * height));
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 13 + i / 7);
  return testing::image256Resource(width, height, pixels);
}

RasterImage pictureIn(const std::string& path) {
  RasterImage picture;
  std::string reason;
  EXPECT_EQ(img_decodePicture(testing::readFile(path), picture, reason), 0) << path << ": " << reason;
  return picture;
}

// Every file below `root`, images as their colours (whatever their format),
// the others as their bytes; all but the log of undescribed resources, which
// names the run that wrote it.
std::map<std::string, Bytes> contentOf(const std::string& root) {
  std::map<std::string, Bytes> out;
  for (const auto& [name, bytes] : testing::snapshotTree(root)) {
    if (name == "unknown/unknown.xml") continue;
    const bool image = name.ends_with(".bmp") || name.ends_with(".png");
    std::string key = image ? name.substr(0, name.size() - 4) : name;
    out[key] = image ? testing::coloursOf(pictureIn(root + "/" + name)) : bytes;
  }
  return out;
}

// True when the run succeeded and exported these counts of files, one
// archive after another.
bool exportedCounts(const testing::KrRun& run, std::initializer_list<int> counts) {
  if (run.status != 0) return false;
  size_t at = 0;
  for (int n : counts) {
    const std::string line =
        "Result: " + std::to_string(n) + " files successfully exported (" + std::to_string(n) + ")\n";
    at = run.out.find(line, at);
    if (at == std::string::npos) return false;
    at += line.size();
  }
  return true;
}

class ImagesProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::writeFile(dir_.file("resources.xml"), std::string_view("<resources>\n</resources>\n"));
    std::vector<ArchiveEntry> pop1 = {{750, "pop1", palette16(0)}};
    for (int i = 0; i < 6; ++i) pop1.emplace_back(751 + i, "pop1", picture16(9 + 3 * i, 4 + i, i));
    writeDat("GAME.DAT", testing::buildPop1Archive(pop1));
    std::vector<ArchiveEntry> pop2 = {{1, "pals", testing::pop2PaletteResource(256)}};
    for (int i = 0; i < 3; ++i) pop2.emplace_back(10 + i, "shap", picture256(11 + i, 5 + i));
    writeDat("PAL2.DAT", testing::buildPop2Archive(pop2));
  }
  void writeDat(const std::string& name, const Bytes& bytes) { testing::writeFile(dir_.file(name), bytes); }
  std::string path(const std::string& name) const { return dir_.file(name); }

  TempDir dir_;
};

TEST_F(ImagesProgram, EveryImageResavedByEverydayToolsImportsToTheSameColours) {
  ASSERT_TRUE(exportedCounts(runKr(dir_.path(), "-f -xout GAME.DAT PAL2.DAT"), {7, 4}));
  const std::map<std::string, Bytes> before = contentOf(path("out"));
  // Each image re-saved another way, each under the name the export gave it
  // (a PNG in a ".bmp" file is read by its content).
  using Save = Bytes (*)(const RasterImage&);
  const Save saves[] = {
      [](const RasterImage& p) {
        return testing::bmp8(p.width, p.height, testing::indexesOf(p), p.colors, false);
      },
      [](const RasterImage& p) {
        return testing::bmp8(p.width, p.height, testing::indexesOf(p), p.colors, true);
      },
      [](const RasterImage& p) { return testing::bmp24(p.width, p.height, testing::coloursOf(p)); },
      [](const RasterImage& p) { return testing::pngRgb(p.width, p.height, testing::coloursOf(p)); },
      [](const RasterImage& p) {
        const RasterImage moved = testing::reordered(p);
        Bytes file;
        encodePng(moved.pixels, moved.width, moved.height, moved.bitsPerPixel, moved.colorCount, moved.colors,
                  moved.bytesPerRow, file);
        return file;
      },
  };
  size_t turn = 0;
  for (const auto& [name, bytes] : testing::snapshotTree(path("out"))) {
    if (!name.ends_with(".bmp")) continue;
    const std::string file = path("out/" + name);
    testing::writeFile(file, saves[turn++ % std::size(saves)](pictureIn(file)));
  }
  ASSERT_GE(turn, 9u);
  const testing::KrRun imported =
      runKr(dir_.path(), "-f --resource=out/unknown/unknown.xml -mout/unknown GAME.DAT PAL2.DAT");
  EXPECT_EQ(imported.status, 0) << imported.out << imported.err;
  EXPECT_EQ(imported.err, "");
  ASSERT_TRUE(exportedCounts(runKr(dir_.path(), "-f -xagain GAME.DAT PAL2.DAT"), {7, 4}));
  EXPECT_EQ(contentOf(path("again")), before);
}

TEST_F(ImagesProgram, AColourOutsideThePaletteIsRefusedWithItsFileAndResource) {
  ASSERT_TRUE(exportedCounts(runKr(dir_.path(), "-f -xout GAME.DAT"), {7}));
  const std::string file = path("out/unknown/GAME.DAT/image003.bmp");
  const RasterImage picture = pictureIn(file);
  Bytes rgb = testing::coloursOf(picture);
  const size_t at = 3 * (static_cast<size_t>(picture.width) * 2 + 1);  // pixel (1, 2)
  rgb[at] = 255, rgb[at + 1] = 254, rgb[at + 2] = 253;
  testing::writeFile(file, testing::bmp24(picture.width, picture.height, rgb));
  const testing::KrRun run =
      runKr(dir_.path(), "-f --resource=out/unknown/unknown.xml -mout/unknown GAME.DAT@753");
  EXPECT_EQ(run.out.find("Result: 1 files with errors (1)"), run.out.rfind("Result:")) << run.out;
  EXPECT_EQ(
      run.err,
      "kr: GAME.DAT 753:pop1#0 out/unknown/GAME.DAT/image003.bmp: Colour not in the image's palette: colour "
      "(255, 254, 253) first at pixel (1, 2) (drawn with its palette in this archive); the old resource is "
      "kept\n");
  // The archive keeps the old image and everything else.
  ASSERT_TRUE(exportedCounts(runKr(dir_.path(), "-f -xagain GAME.DAT"), {7}));
  ASSERT_TRUE(exportedCounts(runKr(dir_.path(), "-f -xfirst GAME.DAT"), {7}));
  EXPECT_EQ(testing::snapshotTree(path("again/unknown/GAME.DAT")),
            testing::snapshotTree(path("first/unknown/GAME.DAT")));
  EXPECT_NE(testing::readFile(path("again/unknown/GAME.DAT/image003.bmp")), testing::readFile(file));
}

TEST_F(ImagesProgram, PngExportImportsBackWithNoOption) {
  ASSERT_TRUE(exportedCounts(runKr(dir_.path(), "-f -xbmp GAME.DAT PAL2.DAT"), {7, 4}));
  ASSERT_TRUE(exportedCounts(runKr(dir_.path(), "-f --png -xout GAME.DAT PAL2.DAT"), {7, 4}));
  const std::string image = path("out/unknown/GAME.DAT/image001.png");
  ASSERT_TRUE(looksLikePng(testing::readFile(image)));
  EXPECT_FALSE(testing::fileExists(path("out/unknown/GAME.DAT/image001.bmp")));
  const std::string log = testing::readText(path("out/unknown/unknown.xml"));
  EXPECT_NE(log.find("path=\"image001.png\""), std::string::npos) << log;
  EXPECT_EQ(log.find(".bmp"), std::string::npos) << log;
  // An XML naming a BMP file reads the PNG that took its place.
  const Bytes original = testing::readFile(path("GAME.DAT"));
  testing::writeFile(path("named.xml"),
                     std::string_view("<resources><item file=\"GAME.DAT\" index=\"pop1\" value=\"752\" "
                                      "type=\"image\" path=\"pics/two.bmp\"/></resources>\n"));
  ASSERT_TRUE(exportedCounts(runKr(dir_.path(), "-f --png --resource=named.xml -xnamed GAME.DAT"), {7}));
  EXPECT_TRUE(looksLikePng(testing::readFile(path("named/pics/two.png"))));
  EXPECT_EQ(runKr(dir_.path(), "-f --resource=named.xml -mnamed GAME.DAT@752").status, 0);
  // With the log as the XML, every resource comes back from its PNG file.
  const testing::KrRun imported =
      runKr(dir_.path(), "-f --resource=out/unknown/unknown.xml -mout/unknown GAME.DAT PAL2.DAT");
  EXPECT_EQ(imported.status, 0) << imported.err;
  ASSERT_TRUE(exportedCounts(runKr(dir_.path(), "-f -xagain GAME.DAT PAL2.DAT"), {7, 4}));
  EXPECT_EQ(contentOf(path("again")), contentOf(path("bmp")));
}

TEST_F(ImagesProgram, ThePaletteOfAnotherArchive) {
  std::vector<ArchiveEntry> guards;
  for (int i = 0; i < 3; ++i) guards.emplace_back(800 + i, "pop1", picture16(8 + i, 5, i));
  guards.emplace_back(900, "pop1", palette16(9));
  writeDat("GUARDS.DAT", testing::buildPop1Archive(guards));
  writeDat("PALS.DAT", testing::buildPop1Archive({{750, "pop1", palette16(5)}, {760, "pop1", palette16(7)}}));
  // Item 802 names the archive's own palette 900: the XML wins.
  testing::writeFile(
      path("guards.xml"),
      std::string_view(
          "<resources><folder file=\"GUARDS.DAT\" index=\"pop1\" type=\"image\">"
          "<item value=\"800\" path=\"g0.bmp\"/><item value=\"801\" path=\"g1.bmp\"/>"
          "<item value=\"802\" path=\"g2.bmp\" palette=\"900\"/>"
          "<item value=\"900\" path=\"own.pal\" type=\"palette-pop1-4bits\"/></folder></resources>\n"));
  ASSERT_TRUE(exportedCounts(
      runKr(dir_.path(), "-f --resource=guards.xml --palette=PALS.DAT@760 -xout GUARDS.DAT"), {4}));
  auto tableOf = [&](const std::string& name) { return pictureIn(path("out/" + name)).colors; };
  // The 16 colours of palette16(seed), from 6 bits to 8.
  auto coloursOfPalette = [](int seed) {
    const Bytes palette = palette16(seed);
    Bytes colours;
    for (size_t i = 4; i < 52; ++i) colours.push_back(static_cast<uint8_t>(palette[i] * 4));
    return colours;
  };
  EXPECT_EQ(tableOf("g0.bmp"), coloursOfPalette(7));
  EXPECT_EQ(tableOf("g1.bmp"), coloursOfPalette(7));
  EXPECT_EQ(tableOf("g2.bmp"), coloursOfPalette(9));
  // Those colours are not the built-in ones: without the option the import
  // refuses the files, with it they come back.
  const testing::KrRun without = runKr(dir_.path(), "-f --resource=guards.xml -mout GUARDS.DAT@800");
  EXPECT_NE(without.err.find("800:pop1#0 out/g0.bmp: Colour not in the image's palette"), std::string::npos)
      << without.err;
  EXPECT_NE(without.err.find("(drawn with the built-in colours)"), std::string::npos) << without.err;
  EXPECT_EQ(runKr(dir_.path(), "-f --resource=guards.xml --palette=PALS.DAT@760 -mout GUARDS.DAT").status, 0);
  // A palette that cannot be had is a usage error that says why.
  struct Case {
    const char* option;
    const char* reason;
  };
  const Case cases[] = {
      {"--palette=NONE.DAT", "kr: --palette=NONE.DAT: cannot read NONE.DAT: DAT file not found\n"},
      {"--palette=PALS.DAT@9", "kr: --palette=PALS.DAT@9: PALS.DAT holds no resource 9\n"},
      {"--palette=GUARDS.DAT@801",
       "kr: --palette=GUARDS.DAT@801: resource 801 of GUARDS.DAT is no palette\n"},
      {"--palette=PALS.DAT@x", "kr: --palette=PALS.DAT@x: \"x\" is no resource number\n"},
  };
  for (const Case& c : cases) {
    const testing::KrRun run = runKr(dir_.path(), std::string("-f -xout ") + c.option + " GUARDS.DAT");
    EXPECT_EQ(run.status, 2) << c.option;
    EXPECT_EQ(run.err, c.reason) << c.option;
    EXPECT_NE(run.out.find("Usage:"), std::string::npos) << c.option;
  }
}

}  // namespace
}  // namespace kr
