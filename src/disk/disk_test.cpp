// Tests of the disk layer: paths, the overwrite question, atomic replacement
// with backups and abandoning, whole-file loads and directory walks.
#include "disk/disk.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <set>

#include "common/result.h"
#include "support/files.h"

namespace kr {
namespace {

using testing::TempDir;
using testing::fileExists;
using testing::listDir;
using testing::readFile;
using testing::readText;
using testing::writeFile;

const std::optional<std::string> kNoExtension;

mode_t modeOf(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

// Every test starts with fresh run-wide answers and a scripted keyboard;
// a test that expects no question leaves the script empty, and any read
// from it then fails the test.
class Disk : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_.setKeyReader([this] {
      if (keys_.empty()) {
        ADD_FAILURE() << "unexpected overwrite question";
        return int('n');
      }
      int key = keys_.front();
      keys_.pop_front();
      return key;
    });
  }

  // Writes `text` to `path` through the layer; returns writeOpen's success,
  // and what it printed on standard output in `printed`.
  bool writeThrough(const std::string& path, std::string_view text, OptionFlags flags,
                    std::string* printed = nullptr,
                    const std::optional<std::string>& extension = kNoExtension) {
    ::testing::internal::CaptureStdout();
    std::unique_ptr<OutputFile> file = disk_.writeOpen(path, flags);
    std::string out = ::testing::internal::GetCapturedStdout();
    if (printed) *printed = out;
    if (!file) return false;
    EXPECT_TRUE(file->write(text));
    EXPECT_EQ(writeClose(std::move(file), false, flags, extension), 0);
    return true;
  }

  std::deque<int> keys_;
  TempDir dir_;
  DiskSession disk_;
};

TEST(DiskPaths, RepairFoldersMergesSeparatorRuns) {
  const std::pair<const char*, const char*> cases[] = {
      {"out//x\\\\a.bmp", "out/x/a.bmp"}, {"a.bmp", "a.bmp"},     {"", ""},
      {"\\\\a", "/a"},                   {"a/\\/b\\", "a/b/"},   {"/x/y", "/x/y"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(repairFolders(path), expected) << path;
}

TEST(DiskPaths, FileNameIsThePartAfterTheLastSeparator) {
  const std::pair<const char*, const char*> cases[] = {
      {"/x.dat", "x.dat"}, {"x.dat", "x.dat"},       {"dir/", ""},
      {"a\\b.bmp", "b.bmp"}, {"a/b\\c/d.wav", "d.wav"}, {"", ""},
  };
  for (const auto& [path, expected] : cases)
    EXPECT_EQ(getFileNameFromPath(path), expected) << path;
}

TEST_F(Disk, IsDirTellsMissingDirectoryAndFile) {
  writeFile(dir_.file("f"), "x");
  EXPECT_EQ(isDir(dir_.file("missing")), 2);
  EXPECT_EQ(isDir(dir_.path()), 1);
  EXPECT_EQ(isDir(dir_.file("f")), 0);
  EXPECT_EQ(isDir(dir_.path() + "\\f"), 0);
}

TEST_F(Disk, MakebaseCreatesDirectoriesOnceForConsecutiveFiles) {
  EXPECT_EQ(disk_.makebase(dir_.file("out/d/a.bmp")), 0);
  EXPECT_EQ(isDir(dir_.file("out/d")), 1);
  EXPECT_FALSE(fileExists(dir_.file("out/d/a.bmp")));

  // The second file of the same directory remembers it was made: removed
  // behind the layer's back, it is not made again.
  ASSERT_EQ(rmdir(dir_.file("out/d").c_str()), 0);
  EXPECT_EQ(disk_.makebase(dir_.file("out/d/b.bmp")), 0);
  EXPECT_EQ(isDir(dir_.file("out/d")), 2);

  EXPECT_EQ(disk_.makebase(dir_.file("out\\e//c.bmp")), 0);
  EXPECT_EQ(isDir(dir_.file("out/e")), 1);
  disk_.reset();
  EXPECT_EQ(disk_.makebase(dir_.file("out/d/b.bmp")), 0);
  EXPECT_EQ(isDir(dir_.file("out/d")), 1);
}

TEST_F(Disk, WriteOpenMakesAgainADirectoryRemovedSinceItWasMade) {
  ASSERT_TRUE(writeThrough(dir_.file("out/d/a.bmp"), "first", forceFlag));
  std::filesystem::remove_all(dir_.file("out"));
  ASSERT_TRUE(writeThrough(dir_.file("out/d/b.bmp"), "second", forceFlag));
  EXPECT_EQ(readText(dir_.file("out/d/b.bmp")), "second");
}

TEST_F(Disk, MakebaseReportsAFileInTheWay) {
  writeFile(dir_.file("plain"), "x");
  EXPECT_NE(disk_.makebase(dir_.file("plain/sub/a.bmp")), 0);
}

TEST_F(Disk, WriteOpenCreatesDirectoriesAndWritesWithoutQuestion) {
  std::string printed;
  ASSERT_TRUE(writeThrough(dir_.path() + "\\out//x\\a.bmp", "content", 0, &printed));
  EXPECT_EQ(printed, "");
  EXPECT_EQ(readText(dir_.file("out/x/a.bmp")), "content");
  EXPECT_EQ(listDir(dir_.file("out/x")), std::vector<std::string>{"a.bmp"});
}

struct PromptCase {
  const char* name;
  int key;
  bool replaced;
  bool asksNext;
};

TEST_F(Disk, OverwriteQuestionAnswers) {
  const PromptCase cases[] = {
      {"n", 'n', false, true}, {"N", 'N', false, true}, {"a", 'a', true, false},
      {"A", 'A', true, false}, {"y", 'y', true, true},  {"Enter", '\n', true, true},
      {"end of input", -1, true, true}, {"other key", 'q', true, true},
  };
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.name);
    disk_.reset();
    TempDir dir;
    writeFile(dir.file("a.bmp"), "old a");
    writeFile(dir.file("b.bmp"), "old b");
    keys_ = {c.key};

    std::string printed;
    EXPECT_EQ(writeThrough(dir.file("a.bmp"), "new a", 0, &printed), c.replaced);
    EXPECT_EQ(printed, "File a.bmp already exists. Replace? [Yes/no/all]:\n");
    EXPECT_EQ(readText(dir.file("a.bmp")), c.replaced ? "new a" : "old a");

    if (c.asksNext) keys_ = {'y'};
    EXPECT_TRUE(writeThrough(dir.file("b.bmp"), "new b", 0, &printed));
    EXPECT_EQ(printed, c.asksNext ? "File b.bmp already exists. Replace? [Yes/no/all]:\n" : "");
    EXPECT_EQ(readText(dir.file("b.bmp")), "new b");
    EXPECT_TRUE(keys_.empty());
    EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"a.bmp", "b.bmp"}));
  }
}

TEST_F(Disk, ForceReplacesWithoutQuestion) {
  writeFile(dir_.file("a.bmp"), "old");
  std::string printed;
  ASSERT_TRUE(writeThrough(dir_.file("a.bmp"), "new", forceFlag, &printed));
  EXPECT_EQ(printed, "");
  EXPECT_EQ(readText(dir_.file("a.bmp")), "new");
}

// The real key reader on a standard input that is not a terminal: one
// byte is read, and an input that has ended counts as Enter.
TEST_F(Disk, DefaultKeyReaderReadsOneByteFromAPipe) {
  disk_.setKeyReader(nullptr);
  struct Case {
    const char* input;
    bool replaced;
    const char* leftOver;
  };
  const Case cases[] = {{"nX", false, "X"}, {"", true, ""}, {"yes", true, "es"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    writeFile(dir_.file("a.bmp"), "old");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], c.input, strlen(c.input)), static_cast<ssize_t>(strlen(c.input)));
    close(fds[1]);
    int savedStdin = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    bool written = writeThrough(dir_.file("a.bmp"), "new", 0);
    char rest[8] = {};
    ssize_t n = read(STDIN_FILENO, rest, sizeof rest - 1);
    dup2(savedStdin, STDIN_FILENO);
    close(savedStdin);
    EXPECT_EQ(written, c.replaced);
    EXPECT_EQ(readText(dir_.file("a.bmp")), c.replaced ? "new" : "old");
    EXPECT_EQ(std::string(rest, n > 0 ? n : 0), c.leftOver);
  }
}

struct BackupCase {
  const char* name;
  bool existing;
  std::optional<std::string> extension;
  const char* backupName;
};

TEST_F(Disk, BackupHoldsThePreviousContent) {
  const BackupCase cases[] = {
      {"existing, default extension", true, std::nullopt, "a.bmp.bak"},
      {"existing, own extension", true, std::string("old"), "a.bmp.old"},
      {"new file", false, std::nullopt, "a.bmp.bak"},
  };
  const std::vector<uint8_t> previous = {'o', 0, 'l', 0xff, 'd'};
  for (const BackupCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.existing) writeFile(dir.file("a.bmp"), previous);
    // A stale backup from an earlier run is replaced.
    writeFile(dir.file(c.backupName), "stale");
    ASSERT_TRUE(writeThrough(dir.file("a.bmp"), "new", backupFlag | forceFlag, nullptr,
                             c.extension));
    EXPECT_EQ(readText(dir.file("a.bmp")), "new");
    EXPECT_EQ(readFile(dir.file(c.backupName)),
              c.existing ? previous : std::vector<uint8_t>{});
    EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"a.bmp", c.backupName}));
  }
}

TEST_F(Disk, NoBackupWithoutTheFlagAtClose) {
  writeFile(dir_.file("a.bmp"), "old");
  // The archive writer opens with backups on and closes with the user's flags.
  std::unique_ptr<OutputFile> file = disk_.writeOpen(dir_.file("a.bmp"), backupFlag | forceFlag);
  ASSERT_TRUE(file);
  file->write(std::string_view("new"));
  EXPECT_EQ(writeClose(std::move(file), false, forceFlag, kNoExtension), 0);
  EXPECT_EQ(listDir(dir_.path()), std::vector<std::string>{"a.bmp"});
}

TEST_F(Disk, BackupInTheWayKeepsTheOldFile) {
  writeFile(dir_.file("a.bmp"), "old");
  ASSERT_EQ(mkdir(dir_.file("a.bmp.bak").c_str(), 0777), 0);
  std::unique_ptr<OutputFile> file = disk_.writeOpen(dir_.file("a.bmp"), forceFlag);
  ASSERT_TRUE(file);
  file->write(std::string_view("new"));
  EXPECT_EQ(writeClose(std::move(file), false, backupFlag, kNoExtension), -2);
  EXPECT_EQ(readText(dir_.file("a.bmp")), "old");
  EXPECT_EQ(listDir(dir_.path()), (std::vector<std::string>{"a.bmp", "a.bmp.bak"}));
}

struct AbandonCase {
  const char* name;
  bool existing;
  bool writes;
  bool throughClose;  // writeClose with dontSave, or the OutputFile just goes away
  OptionFlags flags;
};

TEST_F(Disk, AbandonedWriteLeavesTheOldStateExactly) {
  const AbandonCase cases[] = {
      {"existing, dontSave", true, true, true, forceFlag},
      {"existing, dontSave, backups on", true, true, true, forceFlag | backupFlag},
      {"existing, dropped", true, true, false, forceFlag},
      {"existing, no writes, dontSave", true, false, true, forceFlag},
      {"new, dontSave", false, true, true, 0},
      {"new, no writes, dontSave", false, false, true, backupFlag},
      {"new, dropped", false, true, false, 0},
  };
  const std::vector<uint8_t> previous = {0, 1, 2, 'x', 0, 0xfe};
  for (const AbandonCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.existing) writeFile(dir.file("a.dat"), previous);
    {
      std::unique_ptr<OutputFile> file = disk_.writeOpen(dir.file("a.dat"), c.flags);
      ASSERT_TRUE(file);
      if (c.writes) {
        EXPECT_TRUE(file->write(std::string_view("half a new archive")));
      }
      if (c.throughClose) {
        EXPECT_EQ(writeClose(std::move(file), true, c.flags, kNoExtension), 0);
      }
    }
    if (c.existing) {
      EXPECT_EQ(readFile(dir.file("a.dat")), previous);
      EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"a.dat"});
    } else {
      EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{});
    }
  }
}

TEST_F(Disk, DirectoryInTheWayIsNotWrittenNorAsked) {
  ASSERT_EQ(mkdir(dir_.file("sub").c_str(), 0777), 0);
  for (const std::string& path : {dir_.file("sub"), dir_.path() + "\\sub", dir_.file("sub/")}) {
    SCOPED_TRACE(path);
    std::string printed;
    EXPECT_FALSE(writeThrough(path, "x", 0, &printed));
    EXPECT_EQ(printed, "");
  }
  EXPECT_EQ(isDir(dir_.file("sub")), 1);
  EXPECT_EQ(listDir(dir_.path()), std::vector<std::string>{"sub"});
  EXPECT_EQ(listDir(dir_.file("sub")), std::vector<std::string>{});
}

TEST_F(Disk, ReadOnlyDirectoryGivesNoFile) {
  ASSERT_EQ(mkdir(dir_.file("ro").c_str(), 0777), 0);
  writeFile(dir_.file("ro/a.bmp"), "old");
  ASSERT_EQ(chmod(dir_.file("ro").c_str(), 0555), 0);
  if (access(dir_.file("ro").c_str(), W_OK) == 0) GTEST_SKIP() << "permissions are not enforced";
  EXPECT_FALSE(disk_.writeOpen(dir_.file("ro/a.bmp"), forceFlag));
  EXPECT_FALSE(disk_.writeOpen(dir_.file("ro/b.bmp"), forceFlag));
  EXPECT_EQ(readText(dir_.file("ro/a.bmp")), "old");
  EXPECT_EQ(listDir(dir_.file("ro")), std::vector<std::string>{"a.bmp"});
}

TEST_F(Disk, PathTooLongGivesNoFile) {
  std::string path = dir_.file(std::string(5000, 'd') + "/a.bmp");
  EXPECT_FALSE(disk_.writeOpen(path, forceFlag));
  EXPECT_EQ(listDir(dir_.path()), std::vector<std::string>{});
  // A file name near the system's limit still gets its temporary file.
  std::string longName(250, 'n');
  EXPECT_EQ(disk_.writeData(std::vector<uint8_t>{1}, dir_.file(longName), forceFlag, kNoExtension), 1);
  EXPECT_EQ(listDir(dir_.path()), std::vector<std::string>{longName});
}

TEST_F(Disk, PermissionBitsOfTheReplacedFileAreKept) {
  mode_t savedMask = umask(022);
  writeFile(dir_.file("a.bmp"), "old");
  ASSERT_EQ(chmod(dir_.file("a.bmp").c_str(), 0640), 0);
  EXPECT_TRUE(writeThrough(dir_.file("a.bmp"), "new", forceFlag | backupFlag));
  EXPECT_TRUE(writeThrough(dir_.file("b.bmp"), "new", forceFlag));
  umask(savedMask);
  EXPECT_EQ(modeOf(dir_.file("a.bmp")), 0640u);
  EXPECT_EQ(modeOf(dir_.file("a.bmp.bak")), 0640u);
  EXPECT_EQ(modeOf(dir_.file("b.bmp")), 0644u);
}

TEST_F(Disk, SeekBackPatchesAPlaceholder) {
  std::unique_ptr<OutputFile> file = disk_.writeOpen(dir_.file("x.dat"), 0);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->path(), dir_.file("x.dat"));
  EXPECT_TRUE(file->write(std::string_view("HHHH")));
  EXPECT_TRUE(file->printf("%s-%03d", "body", 7));
  EXPECT_EQ(file->tell(), 12);
  EXPECT_TRUE(file->seek(0));
  EXPECT_TRUE(file->write(std::span<const uint8_t>(std::vector<uint8_t>{0x0c, 0, 0, 0})));
  EXPECT_EQ(file->tell(), 4);
  EXPECT_EQ(writeClose(std::move(file), false, 0, kNoExtension), 0);
  EXPECT_EQ(readFile(dir_.file("x.dat")),
            (std::vector<uint8_t>{0x0c, 0, 0, 0, 'b', 'o', 'd', 'y', '-', '0', '0', '7'}));
}

TEST_F(Disk, FailedWriteIsNotPutInPlace) {
  writeFile(dir_.file("a.dat"), "old content");
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 16;
  void (*savedHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  std::unique_ptr<OutputFile> file = disk_.writeOpen(dir_.file("a.dat"), forceFlag);
  ASSERT_TRUE(file);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  file->write(std::string_view(std::string(64 * 1024, 'x')));
  int result = writeClose(std::move(file), false, forceFlag, kNoExtension);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, savedHandler);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(readText(dir_.file("a.dat")), "old content");
  EXPECT_EQ(listDir(dir_.path()), std::vector<std::string>{"a.dat"});
}

TEST_F(Disk, WritingThroughALinkReplacesItsTarget) {
  writeFile(dir_.file("real.bmp"), "old");
  ASSERT_EQ(symlink("real.bmp", dir_.file("link.bmp").c_str()), 0);
  EXPECT_TRUE(writeThrough(dir_.file("link.bmp"), "new", forceFlag));
  EXPECT_EQ(readText(dir_.file("real.bmp")), "new");
  struct stat status;
  ASSERT_EQ(lstat(dir_.file("link.bmp").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
}

TEST_F(Disk, ManyFilesOpenAtOnceAllWorkAndLeaveNoTemporaryFile) {
  // More than the signal handler's table holds: the rest go unregistered.
  std::vector<std::unique_ptr<OutputFile>> files;
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    names.push_back("f" + std::to_string(100 + i));
    files.push_back(disk_.writeOpen(dir_.file(names.back()), 0));
    ASSERT_TRUE(files.back());
    files.back()->printf("%d", i);
  }
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(writeClose(std::move(files[i]), i % 2 == 1, 0, kNoExtension), 0);
  std::vector<std::string> kept;
  for (int i = 0; i < 40; i += 2) kept.push_back(names[i]);
  EXPECT_EQ(listDir(dir_.path()), kept);
  EXPECT_EQ(readText(dir_.file("f120")), "20");
}

// A program stopped by a signal, or ending through exit() with writes
// still open, leaves the old file and no temporary file.
TEST_F(Disk, EndingTheProgramMidWriteLeavesNoTemporaryFile) {
  // The child must be a fork of this very test, so that it writes into the
  // directory this test then lists.
  std::string savedStyle = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "fast");
  auto writeThenEnd = [this](bool bySignal) {
    installTempFileCleanupOnSignals();
    std::unique_ptr<OutputFile> first = disk_.writeOpen(dir_.file("a.dat"), forceFlag);
    std::unique_ptr<OutputFile> second = disk_.writeOpen(dir_.file("b.dat"), forceFlag);
    if (first && second) {
      first->write(std::string_view("half"));
      if (bySignal) raise(SIGTERM);
      std::exit(3);
    }
    std::exit(0);
  };
  writeFile(dir_.file("a.dat"), "old");
  EXPECT_EXIT(writeThenEnd(true), ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(listDir(dir_.path()), std::vector<std::string>{"a.dat"});
  EXPECT_EXIT(writeThenEnd(false), ::testing::ExitedWithCode(3), "");
  EXPECT_EQ(listDir(dir_.path()), std::vector<std::string>{"a.dat"});
  EXPECT_EQ(readText(dir_.file("a.dat")), "old");
  GTEST_FLAG_SET(death_test_style, savedStyle);
}

// A new file is written under no name at all until it is complete, so a
// crash can leave nothing behind; a name taken while the write is open is
// replaced, as a file that existed at writeOpen would be.
TEST_F(Disk, NewFileHasNoNameUntilClosedAndANameTakenMeanwhileIsReplaced) {
  mode_t savedMask = umask(022);
  std::unique_ptr<OutputFile> fresh = disk_.writeOpen(dir_.file("new.bmp"), 0);
  std::unique_ptr<OutputFile> raced = disk_.writeOpen(dir_.file("raced.bmp"), 0);
  ASSERT_TRUE(fresh && raced);
  EXPECT_TRUE(fresh->write(std::string_view("fresh content")));
  EXPECT_TRUE(raced->write(std::string_view("mine")));
  EXPECT_EQ(listDir(dir_.path()), std::vector<std::string>{});
  writeFile(dir_.file("raced.bmp"), "someone else's");
  EXPECT_EQ(writeClose(std::move(fresh), false, 0, kNoExtension), 0);
  EXPECT_EQ(writeClose(std::move(raced), false, 0, kNoExtension), 0);
  umask(savedMask);
  EXPECT_EQ(listDir(dir_.path()), (std::vector<std::string>{"new.bmp", "raced.bmp"}));
  EXPECT_EQ(readText(dir_.file("new.bmp")), "fresh content");
  EXPECT_EQ(readText(dir_.file("raced.bmp")), "mine");
  EXPECT_EQ(modeOf(dir_.file("new.bmp")), 0644u);
  EXPECT_EQ(modeOf(dir_.file("raced.bmp")), 0644u);

  // Abandoned, a new file leaves nothing; with a backup asked for, it gets
  // the empty backup beside it.
  std::unique_ptr<OutputFile> dropped = disk_.writeOpen(dir_.file("dropped.bmp"), 0);
  ASSERT_TRUE(dropped);
  dropped->write(std::string_view("x"));
  EXPECT_EQ(writeClose(std::move(dropped), true, 0, kNoExtension), 0);
  EXPECT_TRUE(writeThrough(dir_.file("backed.bmp"), "b", backupFlag));
  EXPECT_EQ(listDir(dir_.path()),
            (std::vector<std::string>{"backed.bmp", "backed.bmp.bak", "new.bmp", "raced.bmp"}));
  EXPECT_EQ(readText(dir_.file("backed.bmp")), "b");
  EXPECT_EQ(readText(dir_.file("backed.bmp.bak")), "");
}

TEST_F(Disk, WriteDataWritesExactlyTheBytes) {
  const std::vector<uint8_t> bytes = {0, 'a', 0, 0xff};
  EXPECT_EQ(disk_.writeData(bytes, dir_.file("d/x.bin"), 0, kNoExtension), 1);
  EXPECT_EQ(readFile(dir_.file("d/x.bin")), bytes);
  EXPECT_EQ(disk_.writeData({}, dir_.file("empty.bin"), 0, kNoExtension), 1);
  EXPECT_TRUE(fileExists(dir_.file("empty.bin")));
  EXPECT_TRUE(readFile(dir_.file("empty.bin")).empty());
  EXPECT_EQ(disk_.writeData(bytes, dir_.file("d"), forceFlag, kNoExtension), 0);
  keys_ = {'n'};
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(disk_.writeData({}, dir_.file("d/x.bin"), 0, kNoExtension), 0);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(readFile(dir_.file("d/x.bin")), bytes);
  EXPECT_EQ(listDir(dir_.file("d")), std::vector<std::string>{"x.bin"});
}

TEST_F(Disk, LoadFileArrayCodes) {
  const std::vector<uint8_t> bytes = {'a', 0, 'b', 0xff, 0};
  writeFile(dir_.file("f.bin"), bytes);
  writeFile(dir_.file("empty"), "");
  ASSERT_EQ(mkdir(dir_.file("sub").c_str(), 0777), 0);
  struct Case {
    std::string path;
    long result;
    std::vector<uint8_t> data;
  };
  const Case cases[] = {
      {dir_.file("f.bin"), 5, bytes},
      {dir_.path() + "\\\\f.bin", 5, bytes},
      {dir_.file("empty"), 0, {}},
      {dir_.file("missing"), kResultFileNotFound, {}},
      {dir_.file("sub"), kResultFileIsDirectory, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<uint8_t> data = {9, 9};
    EXPECT_EQ(mLoadFileArray(c.path, data), c.result);
    EXPECT_EQ(data, c.data);
  }
}

TEST_F(Disk, LoadFileArrayOfAnUnreadableFile) {
  writeFile(dir_.file("secret"), "x");
  ASSERT_EQ(chmod(dir_.file("secret").c_str(), 0), 0);
  if (access(dir_.file("secret").c_str(), R_OK) == 0) GTEST_SKIP() << "permissions are not enforced";
  std::vector<uint8_t> data;
  EXPECT_EQ(mLoadFileArray(dir_.file("secret"), data), kResultFileReadDenied);
  EXPECT_TRUE(data.empty());
}

class DiskWalk : public Disk {
 protected:
  void SetUp() override {
    Disk::SetUp();
    writeFile(dir_.file("a.dat"), "a");
    writeFile(dir_.file(".hidden"), "h");
    ASSERT_EQ(mkdir(dir_.file("sub").c_str(), 0777), 0);
    writeFile(dir_.file("sub/b.dat"), "b");
    ASSERT_EQ(mkdir(dir_.file("sub/deeper").c_str(), 0777), 0);
    writeFile(dir_.file("sub/deeper/c.dat"), "c");
  }

  std::vector<std::string> walk(const std::string& path, bool recursive, int expected = 0) {
    std::vector<std::string> seen;
    EXPECT_EQ(recurseDirectory(path, recursive, [&](const std::string& p) { seen.push_back(p); }),
              expected);
    return seen;
  }

  std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST_F(DiskWalk, WithoutRecursionSubdirectoriesAreReportedLikeFiles) {
  std::vector<std::string> seen = walk(dir_.path(), false);
  EXPECT_EQ(sorted(seen),
            (std::vector<std::string>{dir_.file(".hidden"), dir_.file("a.dat"), dir_.file("sub")}));
}

TEST_F(DiskWalk, RecursionWalksSubdirectories) {
  EXPECT_EQ(sorted(walk(dir_.path(), true)),
            (std::vector<std::string>{dir_.file(".hidden"), dir_.file("a.dat"),
                                      dir_.file("sub/b.dat"), dir_.file("sub/deeper/c.dat")}));
}

TEST_F(DiskWalk, ALinkBackToAWalkedDirectoryEnds) {
  ASSERT_EQ(symlink("..", dir_.file("sub/up").c_str()), 0);
  std::vector<std::string> seen = walk(dir_.path(), true);
  EXPECT_EQ(sorted(seen),
            (std::vector<std::string>{dir_.file(".hidden"), dir_.file("a.dat"),
                                      dir_.file("sub/b.dat"), dir_.file("sub/deeper/c.dat"),
                                      dir_.file("sub/up")}));
}

TEST_F(DiskWalk, MissingDirectoryCannotBeWalked) {
  EXPECT_TRUE(walk(dir_.file("missing"), true, -1).empty());
  EXPECT_TRUE(walk(dir_.file("a.dat"), false, -1).empty());
}

}  // namespace
}  // namespace kr
