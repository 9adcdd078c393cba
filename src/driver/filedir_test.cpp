// DAT file selection: argument splitting, the export and import expansions,
// their errors, the duplicate rules and the order of the file list.
#include "driver/filedir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/result.h"
#include "disk/disk.h"
#include "objects/types.h"
#include "resdb/parse.h"
#include "support/files.h"

namespace kr {
namespace {

using kr::testing::TempDir;
using kr::testing::writeFile;

using Files = std::vector<std::pair<std::string, std::string>>;  // (file string, bare name)

Files drain(FileDirList& files) {
  Files out;
  std::optional<std::string> bare;
  while (std::optional<std::string> file = fileDirGetFile(files, bare)) out.emplace_back(*file, *bare);
  EXPECT_FALSE(bare.has_value());
  return out;
}

struct Expansion {
  int result;
  Files files;
};

Expansion expand(const std::vector<std::string>& arguments, bool import, bool recursive,
           const std::optional<std::string>& xml = std::nullopt, bool datOverride = false) {
  FileDirList options, files;
  fileDirClearOptions(options);
  for (const std::string& a : arguments) fileDirAddOption(options, a);
  Expansion run;
  ResourcesXml resources(resourceTypeNames());
  run.result = fileDirGetFiles(options, files, !import, !recursive, resources, xml, datOverride);
  run.files = drain(files);
  EXPECT_TRUE(options.pathStack.empty() && options.extraStack.empty());
  return run;
}

// The entries a directory walk reports, in its order.
std::vector<std::string> walkOrder(const std::string& dir, bool recursive) {
  std::vector<std::string> found;
  recurseDirectory(dir, recursive, [&](const std::string& e) { found.push_back(e); });
  return found;
}

TEST(FileDir, ArgumentSplitting) {
  struct Case {
    const char* argument;
    const char* path;
    const char* selection;
  };
  const Case cases[] = {
      {"dir/", "dir", ""},
      {"dir/@x", "dir", "@x"},
      {"dir\\", "dir\\", ""},
      {"a/b.dat", "a/b.dat", ""},
      {"f.dat@1000@x", "f.dat", "@1000@x"},
      {"f.dat@/a/", "f.dat", "@/a/"},
      {"", ".", ""},
      {"@5", ".", "@5"},
      {"/", "/", ""},
  };
  for (const Case& c : cases) {
    FileDirList list;
    fileDirAddOption(list, c.argument);
    ASSERT_EQ(list.pathStack.size(), 1u);
    ASSERT_EQ(list.extraStack.size(), 1u);
    EXPECT_EQ(list.pathStack[0], c.path) << c.argument;
    EXPECT_EQ(list.extraStack[0], c.selection) << c.argument;
  }
}

TEST(FileDir, Stacks) {
  std::vector<std::string> stack;
  EXPECT_EQ(filedir_push("a.DAT", stack, true), 0);
  EXPECT_EQ(filedir_push("A.dat", stack, true), -1);
  EXPECT_EQ(filedir_push("A.dat", stack, false), 0);
  EXPECT_EQ(filedir_pop(stack), "A.dat");
  EXPECT_EQ(filedir_pop(stack), "a.DAT");
  EXPECT_EQ(filedir_pop(stack), std::nullopt);
}

class FileDirTree : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = tmp.file("d");
    std::filesystem::create_directories(dir + "/sub");
    writeFile(dir + "/a.dat", "x");
    writeFile(dir + "/b.txt", "y");
    writeFile(dir + "/sub/c.dat", "z");
    writeFile(tmp.file("x.dat"), "x");
    xml = tmp.file("resources.xml");
    writeFile(*xml,
              "<resources><folder file=\"GAME1.DAT\"><item value=\"1\"/></folder>"
              "<item file=\"game2.dat\" value=\"2\"/><item file=\"game1.dat\" value=\"3\"/>"
              "</resources>");
  }
  TempDir tmp;
  std::string dir;
  std::optional<std::string> xml;
};

TEST_F(FileDirTree, ExportListsEveryEntryOfADirectory) {
  Expansion flat = expand({dir + "@:shap"}, false, false);
  EXPECT_EQ(flat.result, 0);
  Files expected;
  const std::vector<std::string> found = walkOrder(dir, false);
  ASSERT_EQ(found.size(), 3u);  // a.dat, b.txt and the subdirectory itself
  for (auto it = found.rbegin(); it != found.rend(); ++it)
    expected.emplace_back(*it + "@:shap", std::string(getFileNameFromPath(*it)));
  EXPECT_EQ(flat.files, expected);

  Expansion deep = expand({dir}, false, true);
  EXPECT_EQ(deep.result, 0);
  std::vector<std::string> names;
  for (const auto& f : deep.files) names.push_back(f.second);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.dat", "b.txt", "c.dat"}));
}

TEST_F(FileDirTree, ExportOrderAndDuplicates) {
  const std::vector<std::string> found = walkOrder(dir, false);
  // Named files keep command-line order; a directory's entries come out
  // reversed at its place; a missing file is listed as it is.
  Expansion run = expand({"missing.dat@1", dir, "x.dat"}, false, false);
  EXPECT_EQ(run.result, 0);
  Files expected{{"missing.dat@1", "missing.dat"}};
  for (auto it = found.rbegin(); it != found.rend(); ++it)
    expected.emplace_back(*it, std::string(getFileNameFromPath(*it)));
  expected.emplace_back("x.dat", "x.dat");
  EXPECT_EQ(run.files, expected);

  // A file named twice is listed twice; a directory walked twice adds its
  // entries once.
  EXPECT_EQ(expand({"x.dat", "x.dat"}, false, false).files.size(), 2u);
  EXPECT_EQ(expand({dir, dir + "/"}, false, false).files.size(), found.size());
}

TEST_F(FileDirTree, ImportExpansions) {
  // A missing path that the XML does not name is a directory to fill with
  // every DAT file of the XML, each once (GAME1.DAT and game1.dat are one).
  Expansion fresh = expand({"newdir@5"}, true, false, xml);
  EXPECT_EQ(fresh.result, 0);
  EXPECT_EQ(fresh.files, (Files{{"newdir/game2.dat@5", "game2.dat"},
                                {"newdir/GAME1.DAT@5", "GAME1.DAT"}}));

  // A missing path that the XML names is a DAT file to create.
  Expansion known = expand({"out/game2.DAT"}, true, false, xml);
  EXPECT_EQ(known.result, 0);
  EXPECT_EQ(known.files, (Files{{"out/game2.DAT", "game2.DAT"}}));

  // One directory and one DAT file are accepted together.
  Expansion mixed = expand({tmp.file("x.dat"), dir}, true, false, xml);
  EXPECT_EQ(mixed.result, 0);
  EXPECT_EQ(mixed.files.size(), 3u);

  // With -t a missing path is a DAT file and the XML is not read at all.
  Expansion overridden = expand({"nowhere/z.dat"}, true, false, tmp.file("absent.xml"), true);
  EXPECT_EQ(overridden.result, 0);
  EXPECT_EQ(overridden.files, (Files{{"nowhere/z.dat", "z.dat"}}));
}

TEST_F(FileDirTree, ImportErrors) {
  struct Case {
    std::vector<std::string> arguments;
    bool recursive;
    std::optional<std::string> xmlFile;
    int result;
  };
  const Case cases[] = {
      {{dir}, true, xml, kResultRecursiveImport},
      {{dir, tmp.path()}, false, xml, kResultDirectoryAndFiles},
      {{dir, "notinxml"}, false, xml, kResultDirectoryAndFiles},
      {{}, false, xml, kResultNoFiles},
      {{"missing.dat"}, false, tmp.file("absent.xml"), kResultXmlCannotOpen},
      {{dir}, false, tmp.file("absent.xml"), kResultXmlCannotOpen},
  };
  for (const Case& c : cases) {
    Expansion run = expand(c.arguments, true, c.recursive, c.xmlFile);
    EXPECT_EQ(run.result, c.result) << c.arguments.size();
    EXPECT_TRUE(run.files.empty());
  }
}

}  // namespace
}  // namespace kr
