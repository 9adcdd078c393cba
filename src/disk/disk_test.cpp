// Tests of the disk layer: paths, the overwrite question, atomic replacement
// with backups and abandoning, whole-file loads and directory walks.
#include "disk/disk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#ifdef _WIN32
#include <io.h>
#else
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "common/result.h"
#include "disk/mapped.h"
#include "support/files.h"

namespace kr {
namespace {

namespace fs = std::filesystem;
using testing::fileExists;
using testing::fsPath;
using testing::hiddenEntries;
using testing::listDir;
using testing::makeSymlink;
using testing::readFile;
using testing::readText;
using testing::snapshotTree;
using testing::TempDir;
using testing::writeFile;

const std::optional<std::string> kNoExtension;

bool isLink(const std::string& path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(fsPath(path), ec));
}

void makeDirectory(const std::string& path) { ASSERT_TRUE(fs::create_directory(fsPath(path))) << path; }

#define SKIP_WITHOUT_LINKS(made) \
  if (!(made)) GTEST_SKIP() << "this system makes no symbolic links here (wine makes none)"

#ifdef _WIN32
#define POSIX_ONLY(reason) GTEST_SKIP() << "POSIX only: " << reason
#else
#define POSIX_ONLY(reason)

mode_t modeOf(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

// Runs `check` in a child process that is killed after `seconds`, so that
// a read that blocks fails the test instead of hanging it. Returns what the
// child returned, or -1 when it did not end by itself.
int inChildWithin(unsigned seconds, const std::function<int()>& check) {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(seconds);
    _exit(check());
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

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
                    const std::optional<std::string>& extension = kNoExtension,
                    const Confinement& confinement = {}) {
    ::testing::internal::CaptureStdout();
    std::unique_ptr<OutputFile> file = disk_.writeOpen(path, flags, confinement);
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

// What Windows cannot hold, by component; the rest is any name.
TEST(DiskPaths, NamesWindowsCannotHold) {
  const std::pair<const char*, const char*> refused[] = {
      {"CON", "the name \"CON\" is reserved for a device on Windows"},
      {"out/con.bmp", "the name \"con.bmp\" is reserved for a device on Windows"},
      {"Nul.tar.gz", "the name \"Nul.tar.gz\" is reserved for a device on Windows"},
      {"a/AUX /b", "the name \"AUX \" ends in a dot or a space, which Windows drops"},
      {"prn .txt", "the name \"prn .txt\" is reserved for a device on Windows"},
      {"COM1", "the name \"COM1\" is reserved for a device on Windows"},
      {"x\\lpt9.wav", "the name \"lpt9.wav\" is reserved for a device on Windows"},
      {"conin$", "the name \"conin$\" is reserved for a device on Windows"},
      {"dir./a.bmp", "the name \"dir.\" ends in a dot or a space, which Windows drops"},
      {"a.bmp ", "the name \"a.bmp \" ends in a dot or a space, which Windows drops"},
      {"a:b.bmp", "the name \"a:b.bmp\" holds ':', which Windows does not allow in names"},
      {"C:/x/y:z", "the name \"y:z\" holds ':', which Windows does not allow in names"},
      {"q?.bmp", "the name \"q?.bmp\" holds '?', which Windows does not allow in names"},
      {"s*", "the name \"s*\" holds '*', which Windows does not allow in names"},
      {"<a>", "the name \"<a>\" holds '<', which Windows does not allow in names"},
      {"p|q", "the name \"p|q\" holds '|', which Windows does not allow in names"},
      {"say\"hi\"", "the name \"say\"hi\"\" holds '\"', which Windows does not allow in names"},
      {"tab\there",
       "the name \"tab\there\" holds a control character, which Windows does not allow in names"},
  };
  for (const auto& [path, why] : refused) {
    SCOPED_TRACE(path);
    EXPECT_EQ(windowsNameProblem(path), std::optional<std::string>(why));
#ifdef _WIN32
    EXPECT_EQ(pathProblem(path), std::optional<std::string>(why));
#else
    EXPECT_EQ(pathProblem(path), std::nullopt);
#endif
  }
  for (const char* path :
       {"a.bmp", "C:/out/x.bmp", "c:", "./a/../b.bmp", "CONSOLE.bmp", "COM10", "LPT0", "com", "nul_x.bmp",
        "x.con", ".hidden", "caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac.wav", "a b.bmp", ""}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(windowsNameProblem(path), std::nullopt);
    EXPECT_EQ(pathProblem(path), std::nullopt);
  }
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
  ASSERT_TRUE(fs::remove(fsPath(dir_.file("out/d"))));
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
#ifdef _WIN32
    ASSERT_EQ(_pipe(fds, 64, _O_BINARY), 0);
#else
    ASSERT_EQ(pipe(fds), 0);
#endif
    const int size = static_cast<int>(strlen(c.input));
    ASSERT_EQ(write(fds[1], c.input, size), size);
    close(fds[1]);
    int savedStdin = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
    bool written = writeThrough(dir_.file("a.bmp"), "new", 0);
    char rest[8] = {};
    const int n = read(0, rest, sizeof rest - 1);
    dup2(savedStdin, 0);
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
  makeDirectory(dir_.file("a.bmp.bak"));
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
  makeDirectory(dir_.file("sub"));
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
  POSIX_ONLY("a directory's read-only attribute does not keep files from being made in it on Windows");
#ifndef _WIN32
  ASSERT_EQ(mkdir(dir_.file("ro").c_str(), 0777), 0);
  writeFile(dir_.file("ro/a.bmp"), "old");
  ASSERT_EQ(chmod(dir_.file("ro").c_str(), 0555), 0);
  if (access(dir_.file("ro").c_str(), W_OK) == 0) GTEST_SKIP() << "permissions are not enforced";
  EXPECT_FALSE(disk_.writeOpen(dir_.file("ro/a.bmp"), forceFlag));
  EXPECT_FALSE(disk_.writeOpen(dir_.file("ro/b.bmp"), forceFlag));
  EXPECT_EQ(readText(dir_.file("ro/a.bmp")), "old");
  EXPECT_EQ(listDir(dir_.file("ro")), std::vector<std::string>{"a.bmp"});
#endif
}

// A file its owner made read-only is not replaced (renaming over it would
// need only the directory's permission, or none of the file's attributes).
TEST_F(Disk, ReadOnlyFileIsNotReplaced) {
  writeFile(dir_.file("a.bmp"), "old");
  fs::permissions(fsPath(dir_.file("a.bmp")),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
#ifndef _WIN32
  // (Windows refuses by the attribute, whoever writes.)
  if (std::ofstream(fsPath(dir_.file("a.bmp")), std::ios::app))
    GTEST_SKIP() << "permissions are not enforced";
#endif
  EXPECT_FALSE(disk_.writeOpen(dir_.file("a.bmp"), forceFlag));
  EXPECT_EQ(disk_.lastFailure(), "Permission denied");
  EXPECT_EQ(readText(dir_.file("a.bmp")), "old");
  EXPECT_EQ(listDir(dir_.path()), std::vector<std::string>{"a.bmp"});
  fs::permissions(fsPath(dir_.file("a.bmp")), fs::perms::owner_write, fs::perm_options::add);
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
  POSIX_ONLY("Windows files have no permission bits");
#ifndef _WIN32
  mode_t savedMask = umask(022);
  writeFile(dir_.file("a.bmp"), "old");
  ASSERT_EQ(chmod(dir_.file("a.bmp").c_str(), 0640), 0);
  EXPECT_TRUE(writeThrough(dir_.file("a.bmp"), "new", forceFlag | backupFlag));
  EXPECT_TRUE(writeThrough(dir_.file("b.bmp"), "new", forceFlag));
  umask(savedMask);
  EXPECT_EQ(modeOf(dir_.file("a.bmp")), 0640u);
  EXPECT_EQ(modeOf(dir_.file("a.bmp.bak")), 0640u);
  EXPECT_EQ(modeOf(dir_.file("b.bmp")), 0644u);
#endif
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
  POSIX_ONLY("the file size limit (RLIMIT_FSIZE) makes writes fail");
#ifndef _WIN32
  disk_.noteFailure("stale");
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
  EXPECT_EQ(disk_.lastFailure(), "File too large");
  EXPECT_EQ(readText(dir_.file("a.dat")), "old content");
  EXPECT_EQ(listDir(dir_.path()), std::vector<std::string>{"a.dat"});
#endif
}

// A write that cannot happen says what the system said, not a guess.
// (On every system in the GNU C library's words.)
TEST_F(Disk, WriteFailuresSayWhatTheSystemSaid) {
  writeFile(dir_.file("plain"), "x");
  makeDirectory(dir_.file("sub"));
  std::vector<std::pair<std::string, std::string>> cases = {
      {dir_.file("plain/a.bmp"), "Not a directory"},
      {dir_.file(std::string(300, 'n') + "/a.bmp"), "File name too long"},
      {dir_.file(std::string(300, 'n')), "File name too long"},
      {dir_.file("sub"), "a directory is in its place"},
  };
#ifndef _WIN32
  ASSERT_EQ(symlink("gone", dir_.file("dangling").c_str()), 0);
  mkfifo(dir_.file("pipe").c_str(), 0600);
  cases.push_back({dir_.file("dangling/a.bmp"), "No such file or directory"});
  cases.push_back({dir_.file("pipe"), "not a regular file (a FIFO)"});
#endif
  for (const auto& [path, words] : cases) {
    SCOPED_TRACE(path);
    disk_.noteFailure("stale");
    EXPECT_FALSE(disk_.writeOpen(path, forceFlag));
    EXPECT_EQ(disk_.lastFailure(), words);
    EXPECT_FALSE(disk_.lastFailureRefusedPath());
  }
  // A write that succeeds leaves nothing to say.
  EXPECT_TRUE(writeThrough(dir_.file("fine.bmp"), "x", forceFlag));
  EXPECT_EQ(disk_.lastFailure(), "");
}

TEST_F(Disk, WritingThroughALinkReplacesItsTarget) {
  writeFile(dir_.file("real.bmp"), "old");
  SKIP_WITHOUT_LINKS(makeSymlink("real.bmp", dir_.file("link.bmp")));
  EXPECT_TRUE(writeThrough(dir_.file("link.bmp"), "new", forceFlag));
  EXPECT_EQ(readText(dir_.file("real.bmp")), "new");
  EXPECT_TRUE(isLink(dir_.file("link.bmp")));
}

// ---- Confinement ----------------------------------------------------------

// A root "out", with a directory "real" and a file in it, and beside the root
// "elsewhere" with a file that no write below the root may touch. In the
// cases "@OUT" and "@ELSEWHERE" stand for the absolute paths of the two.
class Confined : public Disk {
 protected:
  void SetUp() override {
    Disk::SetUp();
    fs::create_directories(root_ + "/real");
    fs::create_directories(outside_);
    writeFile(outside_ + "/target", "outside");
    writeFile(root_ + "/real/f.bmp", "old f");
    outsideBefore_ = snapshotTree(outside_);
  }

  std::string expand(std::string text) const {
    for (const auto& [key, value] : {std::pair{std::string("@OUT"), root_}, {"@ELSEWHERE", outside_}}) {
      for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    }
    return text;
  }
  // False where no link can be made (the test then skips).
  bool link(const std::string& at, const std::string& target) {
    return makeSymlink(expand(target), root_ + "/" + at);
  }
  std::string refusal(const std::string& link) const {
    return "a symbolic link on the way leads outside the export directory (" + root_ + "/" + expand(link) +
           ")";
  }
  // Nothing outside the root changed, and no temporary file is left anywhere.
  void expectOutsideUntouched() {
    EXPECT_EQ(snapshotTree(outside_), outsideBefore_);
    EXPECT_TRUE(hiddenEntries(dir_.path()).empty()) << hiddenEntries(dir_.path()).front();
  }

  const std::string root_ = dir_.file("out");
  const std::string outside_ = dir_.file("elsewhere");
  const Confinement confinement_{root_, "export directory"};
  testing::FileTree outsideBefore_;
};

struct ContainmentCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> links;  // below the root -> target
  std::string written;                                     // below the root
  std::optional<std::string> lands;                        // where the content goes; none: refused
  std::string refusedBy;                                   // the link a refusal names: "where -> target"
};

// Every way a link can lead: a write and a read through it either stay
// inside the root or are refused, naming the link.
TEST_F(Confined, LinksAreFollowedInsideAndRefusedOutside) {
  const ContainmentCase cases[] = {
      {"link to a file outside",
       {{"a.bmp", "../elsewhere/target"}},
       "a.bmp",
       std::nullopt,
       "a.bmp -> ../elsewhere/target"},
      {"link to a directory outside",
       {{"sub", "@ELSEWHERE"}},
       "sub/new.bmp",
       std::nullopt,
       "sub -> @ELSEWHERE"},
      {"dangling link outside",
       {{"d.bmp", "../elsewhere/none.bmp"}},
       "d.bmp",
       std::nullopt,
       "d.bmp -> ../elsewhere/none.bmp"},
      {"chain of links leading out",
       {{"c1", "c2"}, {"c2", "../elsewhere"}},
       "c1/x.bmp",
       std::nullopt,
       "c2 -> ../elsewhere"},
      {"link below a directory climbing out",
       {{"real/up", "../../elsewhere"}},
       "real/up/x.bmp",
       std::nullopt,
       "real/up -> ../../elsewhere"},
      {"absolute link into the root's parent",
       {{"p", "@OUT/.."}},
       "p/elsewhere/target",
       std::nullopt,
       "p -> @OUT/.."},
      {"link to a directory inside", {{"alias", "real"}}, "alias/new.bmp", "real/new.bmp", ""},
      {"absolute link inside", {{"abs", "@OUT/real"}}, "abs/new.bmp", "real/new.bmp", ""},
      {"link to a file inside", {{"l.bmp", "real/f.bmp"}}, "l.bmp", "real/f.bmp", ""},
      {"dangling link inside", {{"d.bmp", "real/none.bmp"}}, "d.bmp", "real/none.bmp", ""},
      {"chain of links inside", {{"k1", "k2"}, {"k2", "@OUT/real"}}, "k1/x.bmp", "real/x.bmp", ""},
      {"link out of the root and back in", {{"back", "../out/real"}}, "back/x.bmp", "real/x.bmp", ""},
      {"link up inside", {{"real/up", "../real"}}, "real/up/y.bmp", "real/y.bmp", ""},
      {"missing directories below a link inside",
       {{"alias", "real"}},
       "alias/new/deeper.bmp",
       "real/new/deeper.bmp",
       ""},
  };
  for (const ContainmentCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    fs::create_directories(root_ + "/real");
    writeFile(root_ + "/real/f.bmp", "old f");
    for (const auto& [at, target] : c.links) SKIP_WITHOUT_LINKS(link(at, target));
    const std::string path = root_ + "/" + c.written;

    const bool written = writeThrough(path, "new content", forceFlag, nullptr, kNoExtension, confinement_);
    std::vector<uint8_t> data;
    std::string why;
    const long read = mLoadFileArray(FileSource(path, confinement_, &why), data);
    if (c.lands) {
      EXPECT_TRUE(written) << disk_.lastFailure();
      EXPECT_EQ(readText(root_ + "/" + *c.lands), "new content");
      EXPECT_EQ(read, 11) << why;
      EXPECT_EQ(std::string(data.begin(), data.end()), "new content");
    } else {
      EXPECT_FALSE(written);
      EXPECT_EQ(disk_.lastFailure(), refusal(c.refusedBy));
      EXPECT_TRUE(disk_.lastFailureRefusedPath());
      EXPECT_EQ(read, kResultRefusedPath);
      EXPECT_EQ(why, refusal(c.refusedBy));
    }
    for (const auto& [at, target] : c.links) EXPECT_TRUE(isLink(root_ + "/" + at)) << at;
    expectOutsideUntouched();
  }
}

// A path that does not lie below the root at all, or climbs out of it by
// itself, is refused the same way.
TEST_F(Confined, PathsOutsideTheRootAreRefused) {
  for (const std::string& path : {outside_ + "/target", root_ + "/../elsewhere/target", root_ + "x/a.bmp"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(disk_.writeOpen(path, forceFlag, confinement_));
    EXPECT_EQ(disk_.lastFailure(), "the path leads outside the export directory");
    EXPECT_TRUE(disk_.lastFailureRefusedPath());
  }
  // The root itself is the user's: it may be a link, and it is made when
  // missing.
  SKIP_WITHOUT_LINKS(makeSymlink(outside_, dir_.file("via")));
  EXPECT_TRUE(writeThrough(dir_.file("via/made/x.bmp"), "x", forceFlag, nullptr, kNoExtension,
                           Confinement{dir_.file("via/made"), "export directory"}));
  EXPECT_EQ(readText(outside_ + "/made/x.bmp"), "x");
}

// The backup obeys the same rule: a link in its place is followed inside
// and refused outside, and a refused backup keeps the old file.
TEST_F(Confined, BackupsThroughLinksStayInside) {
  writeFile(root_ + "/b.bmp", "old b");
  SKIP_WITHOUT_LINKS(link("b.bmp.bak", "../elsewhere/target"));
  writeFile(root_ + "/c.bmp", "old c");
  SKIP_WITHOUT_LINKS(link("c.bmp.bak", "real/c.kept"));

  EXPECT_EQ(disk_.writeData(std::vector<uint8_t>{'n'}, root_ + "/b.bmp", forceFlag | backupFlag, kNoExtension,
                            confinement_),
            0);
  EXPECT_EQ(disk_.lastFailure(), refusal("b.bmp.bak -> ../elsewhere/target"));
  EXPECT_TRUE(disk_.lastFailureRefusedPath());
  EXPECT_EQ(readText(root_ + "/b.bmp"), "old b");

  EXPECT_EQ(disk_.writeData(std::vector<uint8_t>{'n'}, root_ + "/c.bmp", forceFlag | backupFlag, kNoExtension,
                            confinement_),
            1);
  EXPECT_EQ(readText(root_ + "/c.bmp"), "n");
  EXPECT_EQ(readText(root_ + "/real/c.kept"), "old c");
  EXPECT_TRUE(isLink(root_ + "/c.bmp.bak"));
  expectOutsideUntouched();
}

// What changes on the way after writeOpen cannot redirect the write: the
// file goes into the directory that was opened, and a link put at its name
// is replaced, not followed. Both with unnamed and with named temporary
// files.
TEST_F(Confined, LinksPlantedAfterTheOpenAreNotFollowed) {
  POSIX_ONLY("Windows holds the directories on the way open: none can be swapped for a link meanwhile");
#ifndef _WIN32
  struct Race {
    const char* name;
    std::string path;             // below the root
    std::function<void()> plant;  // between writeOpen and writeClose
    std::string lands;            // below the root
  };
  const Race races[] = {
      {"directory swapped for a link", "real/x.bmp",
       [&] {
         fs::rename(root_ + "/real", root_ + "/moved");
         ASSERT_TRUE(link("real", "@ELSEWHERE"));
       },
       "moved/x.bmp"},
      {"link put at a new file's name", "y.bmp", [&] { ASSERT_TRUE(link("y.bmp", "../elsewhere/target")); },
       "y.bmp"},
      {"existing file swapped for a link", "real/f.bmp",
       [&] {
         fs::remove(root_ + "/real/f.bmp");
         ASSERT_TRUE(link("real/f.bmp", "@ELSEWHERE/target"));
       },
       "real/f.bmp"},
  };
  for (const bool unnamed : {true, false}) {
    disk_.setUnnamedTemporaryFiles(unnamed);
    for (const Race& race : races) {
      SCOPED_TRACE(std::string(race.name) + (unnamed ? ", unnamed" : ", named"));
      fs::remove_all(root_);
      fs::create_directories(root_ + "/real");
      writeFile(root_ + "/real/f.bmp", "old f");
      std::unique_ptr<OutputFile> file = disk_.writeOpen(root_ + "/" + race.path, forceFlag, confinement_);
      ASSERT_TRUE(file) << disk_.lastFailure();
      EXPECT_TRUE(file->write(std::string_view("new content")));
      race.plant();
      EXPECT_EQ(writeClose(std::move(file), false, forceFlag, kNoExtension), 0) << disk_.lastFailure();
      EXPECT_FALSE(isLink(root_ + "/" + race.lands));
      EXPECT_EQ(readText(root_ + "/" + race.lands), "new content");
      expectOutsideUntouched();
    }
  }
#endif
}

// While a confined write is open, the directories on its way are held: one
// cannot be renamed away (and a link put in its place), so the file lands
// where it was opened.
TEST_F(Confined, DirectoriesOnTheWayStayWhileAWriteIsOpen) {
  std::unique_ptr<OutputFile> file = disk_.writeOpen(root_ + "/real/x.bmp", forceFlag, confinement_);
  ASSERT_TRUE(file) << disk_.lastFailure();
  EXPECT_TRUE(file->write(std::string_view("new content")));
  std::error_code ec;
  fs::rename(fsPath(root_ + "/real"), fsPath(root_ + "/moved"), ec);
#ifdef _WIN32
  // The open write holds the directory; wine does not keep a directory held
  // so from being renamed.
  if (!ec && testing::underWine())
    GTEST_SKIP() << "wine renames a directory held open without shared deletion";
  EXPECT_TRUE(ec) << "a directory held by an open write was renamed";
#endif
  const std::string lands = ec ? "real/x.bmp" : "moved/x.bmp";
  EXPECT_EQ(writeClose(std::move(file), false, forceFlag, kNoExtension), 0) << disk_.lastFailure();
  EXPECT_EQ(readText(root_ + "/" + lands), "new content");
  expectOutsideUntouched();
}

// ---- Files that are not regular ------------------------------------------------

// A FIFO, a device or a socket is refused before anything is read from it,
// by every whole-file read, and opening one does not wait for a writer.
TEST_F(Disk, OnlyRegularFilesAreRead) {
  POSIX_ONLY("FIFOs, sockets and /dev; see DeviceNamesAreNeitherReadNorWritten");
#ifndef _WIN32
  ASSERT_EQ(mkfifo(dir_.file("pipe").c_str(), 0600), 0);
  const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listening, 0);
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir_.file("socket");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const Confinement confinement{dir_.path(), "import directory"};
  const std::pair<std::string, std::string> files[] = {
      {dir_.file("pipe"), "not a regular file (a FIFO)"},
      {"/dev/zero", "not a regular file (a character device)"},
      {socketPath, "not a regular file (a socket)"},
  };
  for (const auto& [path, reason] : files) {
    SCOPED_TRACE(path);
    const std::function<int(const FileSource&)> readers[] = {
        [](const FileSource& source) {
          std::vector<uint8_t> data;
          return static_cast<int>(mLoadFileArray(source, data));
        },
        [](const FileSource& source) { return static_cast<int>(LoadedFile().open(source)); },
    };
    for (const auto& reader : readers) {
      for (const bool confined : {false, true}) {
        if (confined && path.rfind(dir_.path(), 0) != 0) continue;
        // 0: refused with the reason; 1: another code; 2: other words.
        EXPECT_EQ(inChildWithin(5,
                                [&] {
                                  std::string why;
                                  const int code = reader(confined ? FileSource(path, confinement, &why)
                                                                   : FileSource(path, {}, &why));
                                  return code != kResultFileReadDenied ? 1 : why != reason ? 2 : 0;
                                }),
                  0)
            << (confined ? "confined" : "anywhere");
      }
    }
  }
  close(listening);
  // Nor is one replaced: renaming over it would replace the node itself.
  EXPECT_FALSE(writeThrough(dir_.file("pipe"), "x", forceFlag | backupFlag));
  EXPECT_EQ(disk_.lastFailure(), "not a regular file (a FIFO)");
#endif
}

// Names that Windows gives to devices, and names it cannot hold, are
// refused there before anything is opened by them: a read never reads the
// device, a write never writes it nor another file. Elsewhere they are
// names like any other.
TEST_F(Disk, DeviceNamesAreNeitherReadNorWritten) {
  const Confinement confinement{dir_.path(), "import directory"};
  for (const std::string name :
       {"NUL", "con.bmp", "Aux", "COM1.txt", "lpt9", "a:b.bmp", "x?.bmp", "dot.", "blank "}) {
    SCOPED_TRACE(name);
    const std::optional<std::string> problem = windowsNameProblem(name);
    ASSERT_TRUE(problem);
    const std::string path = dir_.file(name);
    if (pathProblem(name)) {
      for (const bool confined : {false, true}) {
        std::string why;
        std::vector<uint8_t> data;
        const long read =
            mLoadFileArray(confined ? FileSource(path, confinement, &why) : FileSource(path, {}, &why), data);
        EXPECT_EQ(read, kResultRefusedPath);
        EXPECT_EQ(why, *problem);
        EXPECT_TRUE(data.empty());
        EXPECT_FALSE(writeThrough(path, "x", forceFlag, nullptr, kNoExtension,
                                  confined ? confinement : Confinement{}));
        EXPECT_EQ(disk_.lastFailure(), *problem);
        EXPECT_TRUE(disk_.lastFailureRefusedPath());
      }
      EXPECT_EQ(listDir(dir_.path()), std::vector<std::string>{});
    } else {
      EXPECT_TRUE(writeThrough(path, "x", forceFlag, nullptr, kNoExtension, confinement))
          << disk_.lastFailure();
      std::vector<uint8_t> data;
      EXPECT_EQ(mLoadFileArray(FileSource(path, confinement, nullptr), data), 1);
      EXPECT_EQ(listDir(dir_.path()), std::vector<std::string>{name});
      fs::remove(fsPath(path));
    }
  }
  // An archive is read the same way.
  std::string why;
  if (pathProblem("CON")) {
    EXPECT_EQ(LoadedFile().open(FileSource("CON", {}, &why)), kResultRefusedPath);
    EXPECT_EQ(why, windowsNameProblem("CON"));
  }
}

TEST_F(Disk, ManyFilesOpenAtOnceAllWorkAndLeaveNoTemporaryFile) {
  // More named temporary files than the signal handler's table holds: the
  // rest go unregistered.
  disk_.setUnnamedTemporaryFiles(false);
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
  POSIX_ONLY("the writing child is a fork of this test; signals end it");
#ifndef _WIN32
  // The child must be a fork of this very test, so that it writes into the
  // directory this test then lists.
  std::string savedStyle = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "fast");
  auto writeThenEnd = [this](bool bySignal, bool unnamed) {
    installTempFileCleanupOnSignals();
    disk_.setUnnamedTemporaryFiles(unnamed);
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
  // Unnamed files leave nothing by nature; named ones are removed.
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    EXPECT_EXIT(writeThenEnd(true, unnamed), ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(listDir(dir_.path()), std::vector<std::string>{"a.dat"});
    EXPECT_EXIT(writeThenEnd(false, unnamed), ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(listDir(dir_.path()), std::vector<std::string>{"a.dat"});
    EXPECT_EQ(readText(dir_.file("a.dat")), "old");
  }
  GTEST_FLAG_SET(death_test_style, savedStyle);
#endif
}

// A new file is written under no name at all until it is complete, so a
// crash can leave nothing behind; a name taken while the write is open is
// replaced, as a file that existed at writeOpen would be.
// (Windows has no unnamed files: there the new file has its hidden
// temporary name until then.)
TEST_F(Disk, NewFileHasNoNameUntilClosedAndANameTakenMeanwhileIsReplaced) {
#ifndef _WIN32
  mode_t savedMask = umask(022);
#endif
  std::unique_ptr<OutputFile> fresh = disk_.writeOpen(dir_.file("new.bmp"), 0);
  std::unique_ptr<OutputFile> raced = disk_.writeOpen(dir_.file("raced.bmp"), 0);
  ASSERT_TRUE(fresh && raced);
  EXPECT_TRUE(fresh->write(std::string_view("fresh content")));
  EXPECT_TRUE(raced->write(std::string_view("mine")));
#ifdef _WIN32
  EXPECT_EQ(listDir(dir_.path()).size(), 2u);
  for (const std::string& name : listDir(dir_.path())) EXPECT_TRUE(isTemporaryFileName(name)) << name;
#else
  EXPECT_EQ(listDir(dir_.path()), std::vector<std::string>{});
#endif
  writeFile(dir_.file("raced.bmp"), "someone else's");
  EXPECT_EQ(writeClose(std::move(fresh), false, 0, kNoExtension), 0);
  EXPECT_EQ(writeClose(std::move(raced), false, 0, kNoExtension), 0);
  EXPECT_EQ(listDir(dir_.path()), (std::vector<std::string>{"new.bmp", "raced.bmp"}));
  EXPECT_EQ(readText(dir_.file("new.bmp")), "fresh content");
  EXPECT_EQ(readText(dir_.file("raced.bmp")), "mine");
#ifndef _WIN32
  umask(savedMask);
  EXPECT_EQ(modeOf(dir_.file("new.bmp")), 0644u);
  EXPECT_EQ(modeOf(dir_.file("raced.bmp")), 0644u);
#endif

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

// A batch keeps the files that replace others until its commit, which puts
// them all in place; until then every target holds its old content.
TEST_F(Disk, ABatchPutsItsReplacementsInPlaceAtTheCommit) {
  const std::vector<std::string> names = {"a.bin", "sub/b.bin", "c.bin"};
  std::filesystem::create_directories(dir_.file("sub"));
  for (const std::string& name : names) writeFile(dir_.file(name), "old " + name);
  disk_.beginBatch();
  for (const std::string& name : names) ASSERT_TRUE(writeThrough(dir_.file(name), "new " + name, forceFlag));
  // A new file has nothing to lose: it is in place at once.
  ASSERT_TRUE(writeThrough(dir_.file("fresh.bin"), "fresh", forceFlag));
  EXPECT_EQ(readText(dir_.file("fresh.bin")), "fresh");
  // So is a file with a backup to write.
  writeFile(dir_.file("backed.bin"), "old backed");
  ASSERT_TRUE(writeThrough(dir_.file("backed.bin"), "new backed", forceFlag | backupFlag));
  EXPECT_EQ(readText(dir_.file("backed.bin")), "new backed");
  EXPECT_EQ(readText(dir_.file("backed.bin.bak")), "old backed");

  EXPECT_EQ(disk_.heldReplacements(), names.size());
  for (const std::string& name : names) EXPECT_EQ(readText(dir_.file(name)), "old " + name) << name;
  EXPECT_TRUE(disk_.commitBatch().empty());
  EXPECT_EQ(disk_.heldReplacements(), 0u);
  for (const std::string& name : names) EXPECT_EQ(readText(dir_.file(name)), "new " + name) << name;
  EXPECT_TRUE(hiddenEntries(dir_.path()).empty());

  // After the batch, a replacement is in place at its close again.
  EXPECT_TRUE(disk_.endBatch().empty());
  ASSERT_TRUE(writeThrough(dir_.file("a.bin"), "again", forceFlag));
  EXPECT_EQ(readText(dir_.file("a.bin")), "again");
}

TEST_F(Disk, ReplacementsKeptWhenTheSessionGoesAreAbandoned) {
  writeFile(dir_.file("a.bin"), "old");
  {
    DiskSession other;
    other.beginBatch();
    std::unique_ptr<OutputFile> file = other.writeOpen(dir_.file("a.bin"), forceFlag);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write(std::string_view("new")));
    ASSERT_EQ(writeClose(std::move(file), false, forceFlag, kNoExtension), 0);
    EXPECT_EQ(other.heldReplacements(), 1u);
  }
  EXPECT_EQ(readText(dir_.file("a.bin")), "old");
  EXPECT_TRUE(hiddenEntries(dir_.path()).empty());
}

TEST_F(Disk, LoadFileArrayCodes) {
  const std::vector<uint8_t> bytes = {'a', 0, 'b', 0xff, 0};
  writeFile(dir_.file("f.bin"), bytes);
  writeFile(dir_.file("empty"), "");
  makeDirectory(dir_.file("sub"));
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
  POSIX_ONLY("Windows files have no read permission bit");
#ifndef _WIN32
  writeFile(dir_.file("secret"), "x");
  ASSERT_EQ(chmod(dir_.file("secret").c_str(), 0), 0);
  if (access(dir_.file("secret").c_str(), R_OK) == 0) GTEST_SKIP() << "permissions are not enforced";
  std::vector<uint8_t> data;
  EXPECT_EQ(mLoadFileArray(dir_.file("secret"), data), kResultFileReadDenied);
  EXPECT_TRUE(data.empty());
#endif
}

class DiskWalk : public Disk {
 protected:
  void SetUp() override {
    Disk::SetUp();
    writeFile(dir_.file("a.dat"), "a");
    writeFile(dir_.file(".hidden"), "h");
    makeDirectory(dir_.file("sub"));
    writeFile(dir_.file("sub/b.dat"), "b");
    makeDirectory(dir_.file("sub/deeper"));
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
  SKIP_WITHOUT_LINKS(makeSymlink("..", dir_.file("sub/up")));
  std::vector<std::string> seen = walk(dir_.path(), true);
  EXPECT_EQ(sorted(seen),
            (std::vector<std::string>{dir_.file(".hidden"), dir_.file("a.dat"),
                                      dir_.file("sub/b.dat"), dir_.file("sub/deeper/c.dat"),
                                      dir_.file("sub/up")}));
}

// A walk finds what others put there: the layer's own temporary files (a
// write in progress among them) and FIFOs, devices and sockets, which would
// block or flood a reader, are passed over, walking subdirectories or not.
TEST_F(DiskWalk, TemporaryAndSpecialFilesArePassedOver) {
  writeFile(dir_.file(".a.dat.kr-Ab12Cd"), "left by a crash");
  writeFile(dir_.file("sub/.b.dat.kr-XyZ987"), "left by a crash");
  // Look-alikes the layer never makes are someone's files.
  writeFile(dir_.file(".a.dat.Ab12Cd"), "h");
  writeFile(dir_.file(".a.dat.kr-Ab12C"), "h");
#ifndef _WIN32
  ASSERT_EQ(mkfifo(dir_.file("pipe.dat").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(dir_.file("sub/pipe.dat").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", dir_.file("sub/zero.dat").c_str()), 0);
#endif
  disk_.setUnnamedTemporaryFiles(false);
  std::unique_ptr<OutputFile> inProgress = disk_.writeOpen(dir_.file("sub/deeper/c.dat"), forceFlag);
  ASSERT_TRUE(inProgress);
  const std::vector<std::string> temporary = hiddenEntries(dir_.file("sub/deeper"));
  ASSERT_EQ(temporary.size(), 1u);
  EXPECT_TRUE(isTemporaryFileName(temporary.front())) << temporary.front();

  EXPECT_EQ(sorted(walk(dir_.path(), true)),
            (std::vector<std::string>{dir_.file(".a.dat.Ab12Cd"), dir_.file(".a.dat.kr-Ab12C"),
                                      dir_.file(".hidden"), dir_.file("a.dat"), dir_.file("sub/b.dat"),
                                      dir_.file("sub/deeper/c.dat")}));
  EXPECT_EQ(sorted(walk(dir_.path(), false)),
            (std::vector<std::string>{dir_.file(".a.dat.Ab12Cd"), dir_.file(".a.dat.kr-Ab12C"),
                                      dir_.file(".hidden"), dir_.file("a.dat"), dir_.file("sub")}));
  EXPECT_EQ(writeClose(std::move(inProgress), true, 0, kNoExtension), 0);
}

TEST_F(DiskWalk, MissingDirectoryCannotBeWalked) {
  EXPECT_TRUE(walk(dir_.file("missing"), true, -1).empty());
  EXPECT_TRUE(walk(dir_.file("a.dat"), false, -1).empty());
}

}  // namespace
}  // namespace kr
