// The small type and name facts the export and the import share.
#include "driver/export.h"

#include <gtest/gtest.h>

namespace kr {
namespace {

// Both sides of a PNG export rely on it: the export names the file ".png"
// in place of ".bmp", the import looks for the ".png" beside a ".bmp".
TEST(ExportNames, BmpExtensionInAnyCase) {
  EXPECT_TRUE(hasBmpExtension("out/image001.bmp"));
  EXPECT_TRUE(hasBmpExtension("out/IMAGE001.BMP"));
  EXPECT_TRUE(hasBmpExtension(".bMp"));
  EXPECT_FALSE(hasBmpExtension("bmp"));
  EXPECT_FALSE(hasBmpExtension("out/image001.bmpx"));
  EXPECT_FALSE(hasBmpExtension("out/image001_bmp"));
  EXPECT_FALSE(hasBmpExtension("out/image001.png"));
}

}  // namespace
}  // namespace kr
