// Tests of moving a file aside under a free name, and back.
#include "disk/aside.h"

#include <gtest/gtest.h>

#include "support/files.h"

namespace kr {
namespace {

TEST(MoveAside, TakesTheFirstFreeNameAndNeverReplaces) {
  testing::TempDir dir;
  const std::string file = dir.file("log.xml");
  testing::writeFile(dir.file("log.xml.old.1"), std::string("taken"));
  for (const char* content : {"first", "second", "third"}) {
    testing::writeFile(file, std::string(content));
    ASSERT_TRUE(moveAside(file, ".old"));
  }
  EXPECT_EQ(testing::listDir(dir.path()),
            (std::vector<std::string>{"log.xml.old", "log.xml.old.1", "log.xml.old.2", "log.xml.old.3"}));
  EXPECT_EQ(testing::readText(dir.file("log.xml.old")), "first");
  EXPECT_EQ(testing::readText(dir.file("log.xml.old.1")), "taken");
  EXPECT_EQ(testing::readText(dir.file("log.xml.old.2")), "second");
  EXPECT_EQ(testing::readText(dir.file("log.xml.old.3")), "third");

  // The name it gives back is the one used; a missing file goes nowhere.
  testing::writeFile(file, std::string("fourth"));
  EXPECT_EQ(moveAside(dir.path() + "//log.xml", ".old"), dir.file("log.xml.old.4"));
  std::string why;
  EXPECT_EQ(moveAside(file, ".old", &why), std::nullopt);
  EXPECT_EQ(why, "No such file or directory");

  // Back only where the name is free.
  EXPECT_TRUE(moveBack(dir.file("log.xml.old.4"), file));
  EXPECT_EQ(testing::readText(file), "fourth");
  EXPECT_FALSE(moveBack(dir.file("log.xml.old"), file));
  EXPECT_EQ(testing::readText(file), "fourth");
  EXPECT_EQ(testing::readText(dir.file("log.xml.old")), "first");
}

}  // namespace
}  // namespace kr
