// End-to-end disk faults: the built kr exporting and importing where the
// disk refuses: a read-only directory or file, a directory where a file
// should be, and a full disk (a small tmpfs, when running as root). Each
// time the old files must be intact, no temporary file ".<name>.kr-XXXXXX"
// may remain, and the result line must tell what went wrong, the reason line
// on the error stream in the system's own words. Then hostile places: links
// that lead out of the export or import directory, and files that are no
// regular files where an archive, a resource file or the XML is read.
//
// Root writes into read-only directories, so as root the permission cases
// run the program as the user "nobody".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#ifndef _WIN32
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/files.h"
#include "support/kr_run.h"

namespace kr {
namespace {

namespace fs = std::filesystem;
using kr::testing::ArchiveEntry;
using kr::testing::readFile;
using kr::testing::readText;
using kr::testing::TempDir;
using kr::testing::writeFile;

using Tree = testing::FileTree;
using testing::hiddenEntries;
Tree snapshot(const std::string& root) { return testing::snapshotTree(root); }

constexpr int kCannotSwitchUser = 126;

#ifdef _WIN32
#define POSIX_ONLY(reason) GTEST_SKIP() << "POSIX only: " << reason
#else
#define POSIX_ONLY(reason)
#endif

struct KrRun {
  int status = -1;     // exit status, -1 when it did not exit
  int signal = 0;      // the signal that ended it
  std::string result;  // the "Result: ..." line, without its newline
};

// How to start the program beyond its arguments.
struct Start {
  long uid = -1;  // run as this user when not -1
  long gid = -1;
  std::string input;                // standard input; empty: none
  bool closedOutput = false;        // standard output a pipe nobody reads
  long fileSizeLimit = -1;          // bytes, when not -1
  unsigned timeoutSeconds = 0;      // ended by SIGALRM after this long, when not 0
};

// Runs kr in `cwd` with `args`; `capture` receives standard output (unless
// it goes to a closed pipe).
KrRun runKr(const std::string& cwd, const std::vector<std::string>& args, const std::string& capture,
            const Start& start = {}) {
  KrRun run;
#ifdef _WIN32
  // The same without the POSIX-only ways to start it. Both streams end up in
  // `capture`, the error stream's lines after the output's.
  std::vector<std::string> words = {testing::krBinary()};
  words.insert(words.end(), args.begin(), args.end());
  const std::string errors = capture + ".err";
  run.status = testing::runProcess(words, cwd, capture, errors, start.input);
  const std::string out = readText(capture);
  writeFile(capture, out + readText(errors));
  const size_t at = out.rfind("Result: ");
  if (at != std::string::npos) run.result = out.substr(at, out.find('\n', at) - at);
  // The exit status as a POSIX system gives it.
  if (run.status >= 0) run.status &= 0xFF;
  return run;
#else
  std::vector<std::string> words = {KR_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int pipeEnds[2] = {-1, -1};
  if (start.closedOutput) {
    if (pipe(pipeEnds) != 0) return run;
    close(pipeEnds[0]);
  }

  pid_t pid = fork();
  if (pid == 0) {
    int in = open(start.input.empty() ? "/dev/null" : start.input.c_str(), O_RDONLY);
    int out = start.closedOutput ? pipeEnds[1] : open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    // The runner's own dispositions must not shield the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    if (start.fileSizeLimit >= 0) {
      struct rlimit limit = {static_cast<rlim_t>(start.fileSizeLimit),
                             static_cast<rlim_t>(start.fileSizeLimit)};
      struct rlimit noCore = {0, 0};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || setrlimit(RLIMIT_CORE, &noCore) != 0) _exit(127);
    }
    if (start.uid != -1) {
      if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(start.gid)) != 0 ||
          setuid(static_cast<uid_t>(start.uid)) != 0)
        _exit(kCannotSwitchUser);
    }
    // The alarm outlives exec: a program that hangs ends by SIGALRM.
    if (start.timeoutSeconds != 0) alarm(start.timeoutSeconds);
    execv(argv[0], argv.data());
    // The program may lie where the other user cannot reach it.
    _exit(start.uid != -1 ? kCannotSwitchUser : 127);
  }
  if (start.closedOutput) close(pipeEnds[1]);
  if (pid < 0) return run;
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
  if (!start.closedOutput) {
    const std::string out = readText(capture);
    const size_t at = out.rfind("Result: ");
    if (at != std::string::npos) run.result = out.substr(at, out.find('\n', at) - at);
  }
  return run;
#endif
}


// A first-version archive of three 16-colour images and three binary
// resources, each described with a path by the XML. `variant` changes the
// content but no name or size.
struct Fixture {
  std::vector<uint8_t> archive;
  std::string xml;
};

Fixture makeFixture(uint32_t variant) {
  Fixture f;
  std::vector<ArchiveEntry> entries;
  f.xml = "<resources><folder file=\"TEST.DAT\" index=\"pop1\">";
  uint32_t seed = 11 + variant * 977;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  for (int i = 0; i < 6; ++i) {
    const std::string v = std::to_string(10 + i);
    if (i % 2 == 0) {
      std::vector<uint8_t> body(64 / 2 * 40);
      for (uint8_t& b : body) b = next() & 0x77;
      entries.emplace_back(10 + i, "pop1", kr::testing::imageResource(64, 40, 4, body));
      f.xml += "<item value=\"" + v + "\" type=\"image\" path=\"img" + v + ".bmp\"/>";
    } else {
      std::vector<uint8_t> data(3000 + 500 * i);
      for (uint8_t& b : data) b = next();
      entries.emplace_back(10 + i, "pop1", data);
      f.xml += "<item value=\"" + v + "\" type=\"binary\" path=\"bin" + v + ".bin\"/>";
    }
  }
  f.xml += "</folder></resources>";
  f.archive = kr::testing::buildPop1Archive(entries);
  return f;
}

const std::string kWriteDenied = "Result: File writing permission denied (-9)";
const std::string kDatWriteDenied = "Result: DAT file writing permission denied (-5)";
const std::string kDatIsDirectory = "Result: Expected DAT file, but a directory was given (-3)";

// `work` holds the archive, its XML and the exported files in res/ (the
// import's sources); the program's output goes to a file outside it.
class DiskFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture = makeFixture(0);
    writeFile(dat, fixture.archive);
    writeFile(work + "/resources.xml", fixture.xml);
    ASSERT_EQ(runHere({"-f", "-xres", "TEST.DAT"}).status, 0);
    exported = snapshot(work + "/res");
    ASSERT_EQ(exported.size(), 7u);  // six resources and the unknown log
    // Content for an import that changes the archive.
    for (const auto& e : fs::directory_iterator(work + "/res")) {
      if (e.path().extension() != ".bin") continue;
      std::vector<uint8_t> bytes = readFile(e.path().string());
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(b ^ 0x5A);
      writeFile(e.path().string(), bytes);
    }
  }

  KrRun runHere(const std::vector<std::string>& args) { return runKr(work, args, capture); }

  // Runs as a user without root's power over permissions: nobody when the
  // tests run as root, else the tests' own user.
  KrRun krUnprivileged(const std::vector<std::string>& args) {
#ifdef _WIN32
    return runKr(work, args, capture);
#else
    if (geteuid() != 0) return runKr(work, args, capture);
    const struct passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) return {kCannotSwitchUser, 0, ""};
    // Everything the program reads must be readable by that user.
    fs::permissions(work, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    Start start;
    start.uid = nobody->pw_uid;
    start.gid = nobody->pw_gid;
    return runKr(work, args, capture, start);
#endif
  }

  TempDir dir, scratch;
  std::string work = dir.path();
  std::string dat = dir.file("TEST.DAT");
  std::string capture = scratch.file("out.txt");
  Fixture fixture;
  Tree exported;
};

#define SKIP_UNLESS_RAN(run)                                                                \
  do {                                                                                      \
    if ((run).status == kCannotSwitchUser)                                                  \
      GTEST_SKIP() << "cannot run kr as the user nobody, and root ignores read-only modes"; \
  } while (0)

// ---------------------------------------------------------------------------
// Read-only directories and files.

TEST_F(DiskFaults, ExportIntoAReadOnlyDirectoryFailsAndWritesNothing) {
  POSIX_ONLY("a directory without write permission");
#ifndef _WIN32
  const std::string ro = work + "/ro";
  fs::create_directory(ro);
  fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  KrRun run = krUnprivileged({"-f", "-xro", "TEST.DAT"});
  SKIP_UNLESS_RAN(run);
  EXPECT_EQ(run.result, kWriteDenied);
  EXPECT_EQ(run.status, 256 - 9);
  EXPECT_TRUE(fs::is_empty(ro)) << "something was written into the read-only directory";
#endif
}

TEST_F(DiskFaults, ImportIntoAReadOnlyDirectoryKeepsTheArchive) {
  POSIX_ONLY("a directory without write permission");
#ifndef _WIN32
  const std::string ro = work + "/ro";
  fs::create_directory(ro);
  writeFile(ro + "/TEST.DAT", fixture.archive);
  fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  for (const std::string& target : {std::string("ro/TEST.DAT"), std::string("ro/TEST.DAT@11,12")}) {
    KrRun run = krUnprivileged({"-f", "-mres", target});
    SKIP_UNLESS_RAN(run);
    EXPECT_EQ(run.result, kDatWriteDenied) << target;
    EXPECT_EQ(readFile(ro + "/TEST.DAT"), fixture.archive) << target;
    EXPECT_EQ(fs::directory_iterator(ro)->path().filename(), "TEST.DAT");
    EXPECT_EQ(std::distance(fs::directory_iterator(ro), fs::directory_iterator()), 1) << target;
  }
#endif
}

// A file whose mode forbids writing stays as it is, in a directory where
// the program could create and rename files: replacing it by renaming
// would take away the protection its owner gave it.
TEST_F(DiskFaults, ReadOnlyFilesInAWritableDirectoryAreNotReplaced) {
  fs::permissions(work, fs::perms::all);
  const std::string res = work + "/res";
  fs::permissions(res, fs::perms::all);
  fs::permissions(dat, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
#ifndef _WIN32
  struct stat before;
  ASSERT_EQ(stat(dat.c_str(), &before), 0);
#endif

  KrRun run = krUnprivileged({"-f", "-mres", "TEST.DAT"});
  SKIP_UNLESS_RAN(run);
  EXPECT_EQ(run.result, kDatWriteDenied);
  EXPECT_EQ(readFile(dat), fixture.archive);
#ifndef _WIN32
  struct stat after;
  ASSERT_EQ(stat(dat.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the archive was replaced";
  EXPECT_EQ(after.st_uid, before.st_uid);
#endif

  // The same for an exported file: the others are written, the run fails.
  for (const auto& e : fs::recursive_directory_iterator(res)) fs::permissions(e.path(), fs::perms::all);
  const std::string kept = res + "/bin11.bin";
  const std::vector<uint8_t> keptBytes = readFile(kept);
  fs::permissions(kept, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  run = krUnprivileged({"-f", "-xres", "TEST.DAT"});
  EXPECT_EQ(run.result, kWriteDenied);
  EXPECT_EQ(readFile(kept), keptBytes);
  EXPECT_EQ(readFile(res + "/bin13.bin"), exported.at("bin13.bin"));
  EXPECT_TRUE(hiddenEntries(work).empty());
  // Windows removes no read-only file, not even for the scratch directory.
  fs::permissions(dat, fs::perms::owner_write, fs::perm_options::add);
  fs::permissions(kept, fs::perms::owner_write, fs::perm_options::add);
}

// Declining to overwrite is the user's choice, not a failed write: the
// files stay and the run reports its resources as usual.
TEST_F(DiskFaults, DeclinedOverwritesAreNotFailures) {
  const std::string answers = scratch.file("answers");
  writeFile(answers, std::string(7, 'n'));
  const Tree before = snapshot(work + "/res");
  Start start;
  start.input = answers;
  KrRun run = runKr(work, {"-xres", "TEST.DAT"}, capture, start);
  EXPECT_EQ(run.result, "Result: 6 files successfully exported (6)");
  EXPECT_EQ(snapshot(work + "/res"), before);
}

// ---------------------------------------------------------------------------
// A directory where a file should be.

TEST_F(DiskFaults, ADirectoryInPlaceOfAnExportedFileIsKeptAndTheRunFails) {
  const std::string res = work + "/res";
  fs::remove(res + "/img12.bmp");
  fs::create_directories(res + "/img12.bmp/inner");
  writeFile(res + "/img12.bmp/inner/keep", std::string("keep"));
  for (const bool verbose : {false, true}) {
    KrRun run = runHere(verbose ? std::vector<std::string>{"-f", "-v", "-xres", "TEST.DAT"}
                                : std::vector<std::string>{"-f", "-xres", "TEST.DAT"});
    EXPECT_EQ(run.result, kWriteDenied) << verbose;
    EXPECT_EQ(readText(res + "/img12.bmp/inner/keep"), "keep");
    EXPECT_EQ(readFile(res + "/img10.bmp"), exported.at("img10.bmp"));
    EXPECT_EQ(readFile(res + "/bin15.bin"), exported.at("bin15.bin"));
    EXPECT_TRUE(hiddenEntries(work).empty());
  }
  EXPECT_NE(readText(capture).find("Error in file img12.bmp (code -9)"), std::string::npos)
      << readText(capture);
}

// A first-version palette is exported as two files, the colours and the
// whole resource beside them ("%s.more"); either one missing fails the run.
TEST_F(DiskFaults, ADirectoryInPlaceOfAPaletteCompanionFailsTheExport) {
  writeFile(dat, kr::testing::buildPop1Archive({ArchiveEntry(7, "pop1", kr::testing::pop1PaletteResource())}));
  writeFile(work + "/resources.xml",
            std::string("<resources><item file=\"TEST.DAT\" index=\"pop1\" value=\"7\" "
                        "type=\"palette-pop1-4bits\" path=\"pal7.pal\"/></resources>"));
  ASSERT_EQ(runHere({"-f", "-xpal", "TEST.DAT"}).result, "Result: 1 files successfully exported (1)");
  const Tree whole = snapshot(work + "/pal");
  ASSERT_EQ(whole.count("pal7.pal.more"), 1u);
  for (const std::string blocked : {"pal7.pal.more", "pal7.pal"}) {
    fs::remove_all(work + "/pal");
    fs::create_directories(work + "/pal/" + blocked + "/inner");
    EXPECT_EQ(runHere({"-f", "-xpal", "TEST.DAT"}).result, kWriteDenied) << blocked;
    EXPECT_TRUE(fs::is_directory(work + "/pal/" + blocked + "/inner")) << blocked;
  }
}

// The converse: a file where the export directory should be.
TEST_F(DiskFaults, AFileInPlaceOfTheExportDirectoryIsKept) {
  writeFile(work + "/plain", std::string("plain"));
  for (const std::string directory : {"-xplain", "-xplain/sub"}) {
    EXPECT_EQ(runHere({"-f", directory, "TEST.DAT"}).result, kWriteDenied) << directory;
    EXPECT_EQ(readText(work + "/plain"), "plain") << directory;
  }
  EXPECT_TRUE(hiddenEntries(work).empty());
}

TEST_F(DiskFaults, ADirectoryInPlaceOfTheArchiveIsKeptAndNamed) {
  // A directory given on the command line is searched for the archives the
  // XML names (import) or that it holds (export); here the one it finds is
  // itself a directory.
  fs::create_directories(work + "/games/TEST.DAT");
  writeFile(work + "/games/TEST.DAT/keep", std::string("keep"));
  const std::vector<std::vector<std::string>> commands = {
      {"-f", "-mres", "games"},
      {"-f", "-mres", "games@11"},
      {"-f", "-xout", "games"},
  };
  for (const auto& args : commands) {
    KrRun run = runHere(args);
    EXPECT_EQ(run.result, kDatIsDirectory) << args[2];
    EXPECT_EQ(readText(work + "/games/TEST.DAT/keep"), "keep") << args[2];
    EXPECT_EQ(std::distance(fs::directory_iterator(work + "/games/TEST.DAT"), fs::directory_iterator()), 1)
        << args[2];
  }
}

// ---------------------------------------------------------------------------
// A full disk.

#ifndef _WIN32
// A tmpfs of `size` mounted on `path` while the object lives.
class SmallDisk {
 public:
  SmallDisk(const std::string& path, const std::string& size) : path_(path) {
    fs::create_directories(path);
    if (geteuid() == 0) mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  long freeBytes() const {
    struct statvfs s;
    return statvfs(path_.c_str(), &s) == 0 ? static_cast<long>(s.f_bavail * s.f_frsize) : -1;
  }
  // Fills the disk up to `leave` free bytes (or as far as it goes).
  void leaveFree(long leave) {
    const long fill = freeBytes() - leave;
    if (fill > 0) writeFile(path_ + "/filler", std::vector<uint8_t>(static_cast<size_t>(fill), 0xEE));
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

#define SKIP_UNLESS_MOUNTED(disk)                                                         \
  do {                                                                                    \
    if (!(disk).mounted())                                                                \
      GTEST_SKIP() << (geteuid() == 0 ? "mounting a small tmpfs failed"                   \
                                      : "a full disk needs root to mount a small tmpfs"); \
  } while (0)
#endif

TEST_F(DiskFaults, ImportOntoAFullDiskKeepsTheOldArchive) {
  POSIX_ONLY("a small tmpfs");
#ifndef _WIN32
  // What an import makes when there is room.
  ASSERT_EQ(runHere({"-f", "-mres", "TEST.DAT"}).status, 0);
  const std::vector<uint8_t> full = readFile(dat);
  writeFile(dat, fixture.archive);
  ASSERT_EQ(runHere({"-f", "-mres", "TEST.DAT@11,13"}).status, 0);
  const std::vector<uint8_t> partial = readFile(dat);
  ASSERT_NE(full, fixture.archive);
  ASSERT_NE(partial, fixture.archive);

  struct Case {
    std::string target;
    std::vector<uint8_t> made;
  };
  const Case cases[] = {{"disk/TEST.DAT", full}, {"disk/TEST.DAT@11,13", partial}};
  // Free room left beside the old archive: none, some, nearly enough.
  const long size = static_cast<long>(fixture.archive.size());
  for (const Case& c : cases) {
    for (long leave : {0L, size / 4, size - 4096}) {
      const std::string what = c.target + " with " + std::to_string(leave) + " bytes free";
      SmallDisk disk(work + "/disk", "64k");
      SKIP_UNLESS_MOUNTED(disk);
      writeFile(work + "/disk/TEST.DAT", fixture.archive);
      disk.leaveFree(leave);
      KrRun run = runHere({"-f", "-mres", c.target});
      EXPECT_EQ(run.result, kDatWriteDenied) << what;
      // The system's words, not a guess at a permission problem.
      EXPECT_NE(readText(capture).find("kr: disk/TEST.DAT: DAT file writing permission denied: "
                                       "No space left on device\n"),
                std::string::npos)
          << what << ": " << readText(capture);
      EXPECT_EQ(readFile(work + "/disk/TEST.DAT"), fixture.archive) << what;
      EXPECT_TRUE(hiddenEntries(work + "/disk").empty()) << what;
    }
    // With room enough the same import succeeds: the disk was the reason.
    SmallDisk disk(work + "/disk", "64k");
    SKIP_UNLESS_MOUNTED(disk);
    writeFile(work + "/disk/TEST.DAT", fixture.archive);
    EXPECT_EQ(runHere({"-f", "-mres", c.target}).result, "Result: Success (0)") << c.target;
    EXPECT_EQ(readFile(work + "/disk/TEST.DAT"), c.made) << c.target;
  }
#endif
}

// The disk fills at different moments of an export: every file written is
// complete, the others are absent, and a run that could not write all of
// them says so.
TEST_F(DiskFaults, ExportOntoAFullDiskWritesOnlyWholeFiles) {
  POSIX_ONLY("a small tmpfs");
#ifndef _WIN32
  long total = 0;
  for (const auto& [name, bytes] : exported) total += static_cast<long>(bytes.size());
  for (long leave : {0L, 4096L, total / 3, total / 2, 2 * total}) {
    const std::string what = std::to_string(leave) + " bytes free";
    SmallDisk disk(work + "/disk", "64k");
    SKIP_UNLESS_MOUNTED(disk);
    disk.leaveFree(leave);
    KrRun run = runHere({"-f", "-xdisk/out", "TEST.DAT"});
    const Tree now = snapshot(work + "/disk/out");
    for (const auto& [name, bytes] : now) {
      ASSERT_EQ(exported.count(name), 1u) << what << ": unexpected " << name;
      EXPECT_EQ(bytes, exported.at(name)) << what << ": " << name << " is cut short";
    }
    size_t resources = 0;
    for (const auto& [name, bytes] : now) resources += name.starts_with("unknown/") ? 0 : 1;
    EXPECT_EQ(run.result, resources == 6 ? "Result: 6 files successfully exported (6)" : kWriteDenied)
        << what << ", " << resources << " files written";
    if (resources < 6) {
      EXPECT_NE(readText(capture).find(": File writing permission denied: No space left on device\n"),
                std::string::npos)
          << what << ": " << readText(capture);
    }
    if (fs::exists(work + "/disk/out")) {
      EXPECT_TRUE(hiddenEntries(work + "/disk/out").empty()) << what;
    }
  }
#endif
}

// ---------------------------------------------------------------------------
// Links that lead outside the export or import directory.

// Links planted in the export directory: two files' names pointing at files
// elsewhere (one of them the archive itself, beside the directory) and the
// directory of the undescribed resources pointing at another directory.
// Nothing is written through them: each resource concerned fails with a
// line naming the link, so does the log, and every other file is written.
// An import through the same links reads none of them.
TEST_F(DiskFaults, LinksOutOfTheDirectoryAreRefused) {
  const std::string outside = scratch.file("outside");
  fs::create_directories(outside + "/dir");
  writeFile(outside + "/victim", std::string("keep me"));
  const std::string res = work + "/res";
  fs::remove(res + "/bin11.bin");
  if (!testing::makeSymlink(outside + "/victim", res + "/bin11.bin"))
    GTEST_SKIP() << "this system makes no symbolic links here (wine makes none)";
  fs::remove(res + "/bin13.bin");
  ASSERT_TRUE(testing::makeSymlink("../TEST.DAT", res + "/bin13.bin"));
  fs::remove_all(res + "/unknown");
  ASSERT_TRUE(testing::makeSymlink(outside + "/dir", res + "/unknown"));
  const std::string leads = "a symbolic link on the way leads outside the ";

  KrRun run = runHere({"-f", "-xres", "TEST.DAT"});
  EXPECT_EQ(run.result, "Result: 4 files successfully exported (4)");
  EXPECT_EQ(run.status, 1);
  const std::string said = readText(capture);
  for (const std::string& line :
       {"kr: TEST.DAT 11:pop1#0 res/bin11.bin: Extraction error: " + leads +
            "export directory (res/bin11.bin -> " + outside + "/victim)\n",
        "kr: TEST.DAT 13:pop1#0 res/bin13.bin: Extraction error: " + leads +
            "export directory (res/bin13.bin -> ../TEST.DAT)\n",
        "kr: res/unknown/unknown.xml: Cannot open XML file: " + leads + "export directory (res/unknown -> " +
            outside + "/dir); the log of undescribed resources is not written\n"}) {
    EXPECT_NE(said.find(line), std::string::npos) << line << said;
  }
  EXPECT_EQ(readText(outside + "/victim"), "keep me");
  EXPECT_TRUE(fs::is_empty(outside + "/dir"));
  EXPECT_EQ(readFile(dat), fixture.archive);
  for (const std::string name : {"img10.bmp", "img12.bmp", "img14.bmp", "bin15.bin"})
    EXPECT_EQ(readFile(res + "/" + name), exported.at(name)) << name;
  EXPECT_TRUE(hiddenEntries(work).empty());
  EXPECT_TRUE(hiddenEntries(outside).empty());

  run = runHere({"-f", "-mres", "TEST.DAT"});
  EXPECT_EQ(run.result, "Result: 2 files with errors (2)");
  const std::string imported = readText(capture);
  EXPECT_NE(
      imported.find("kr: TEST.DAT 11:pop1#0 res/bin11.bin: Extraction error: " + leads +
                    "import directory (res/bin11.bin -> " + outside + "/victim); the old resource is kept\n"),
      std::string::npos)
      << imported;
  EXPECT_NE(imported.find("kr: TEST.DAT 13:pop1#0 res/bin13.bin: Extraction error: " + leads +
                          "import directory (res/bin13.bin -> ../TEST.DAT); the old resource is kept\n"),
            std::string::npos)
      << imported;
  // The old bytes of both stay: an export of the new archive gives them back.
  ASSERT_EQ(runHere({"-f", "-xagain", "TEST.DAT"}).status, 0);
  EXPECT_EQ(readFile(work + "/again/bin11.bin"), exported.at("bin11.bin"));
  EXPECT_EQ(readFile(work + "/again/bin13.bin"), exported.at("bin13.bin"));
}

// ---------------------------------------------------------------------------
// Files that are no regular files, where an archive, the XML or a resource
// file is read: an error of that file with a reason, at once, never a wait
// for a writer or an endless read; a directory walk passes over them.

TEST_F(DiskFaults, FifosAndDevicesAreRefusedWithoutWaiting) {
  POSIX_ONLY("FIFOs and /dev");
#ifndef _WIN32
  ASSERT_EQ(mkfifo((work + "/pipe.dat").c_str(), 0600), 0);
  fs::create_directories(work + "/games/deeper");
  writeFile(work + "/games/deeper/TEST.DAT", fixture.archive);
  ASSERT_EQ(mkfifo((work + "/games/pipe.dat").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((work + "/games/deeper/pipe2.dat").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", work + "/games/zero.dat");
  // What a write of another run leaves there while it is in progress.
  writeFile(work + "/games/deeper/.TEST.DAT.kr-Ab12Cd", std::string("half an archive"));
  const std::string res = work + "/res";
  fs::remove(res + "/bin11.bin");
  ASSERT_EQ(mkfifo((res + "/bin11.bin").c_str(), 0600), 0);
  const std::string fifo = "not a regular file (a FIFO)";
  struct Case {
    std::vector<std::string> args;
    std::string result;
    std::string line;  // on the error stream
  };
  const Case cases[] = {
      {{"-c", "pipe.dat"},
       "Result: DAT file reading permission denied (-4)",
       "kr: pipe.dat: DAT file reading permission denied: " + fifo + "\n"},
      {{"-c", "/dev/zero"},
       "Result: DAT file reading permission denied (-4)",
       "kr: /dev/zero: DAT file reading permission denied: not a regular file (a character device)\n"},
      {{"-f", "-xout", "pipe.dat"},
       "Result: DAT file reading permission denied (-4)",
       "kr: pipe.dat: DAT file reading permission denied: " + fifo + "\n"},
      {{"-f", "-spipe.dat", "-xout", "TEST.DAT"},
       "Result: Cannot open XML file (-13)",
       "kr: pipe.dat: Cannot open XML file: " + fifo + "\n"},
      {{"-f", "-mres", "TEST.DAT"},
       "Result: 1 files with errors (1)",
       "kr: TEST.DAT 11:pop1#0 res/bin11.bin: File reading permission denied: " + fifo +
           "; the old resource is kept\n"},
      {{"-f", "-r", "-xout", "games"}, "Result: 6 files successfully exported (6)", ""},
  };
  Start start;
  start.timeoutSeconds = 10;
  for (const Case& c : cases) {
    const std::string what = c.args[c.args.size() - 2] + " " + c.args.back();
    KrRun run = runKr(work, c.args, capture, start);
    EXPECT_EQ(run.signal, 0) << what << ": the program did not end by itself";
    EXPECT_EQ(run.result, c.result) << what;
    const std::string said = readText(capture);
    if (!c.line.empty()) {
      EXPECT_NE(said.find(c.line), std::string::npos) << what << ": " << said;
    }
  }
  // The walk found the one archive and nothing else.
  const std::string said = readText(capture);
  EXPECT_NE(said.find("Exporting 'games/deeper/TEST.DAT' to 'out'"), std::string::npos) << said;
  EXPECT_EQ(said.find("pipe"), std::string::npos) << said;
  EXPECT_EQ(said.find("zero"), std::string::npos) << said;
  EXPECT_EQ(said.find(".kr-"), std::string::npos) << said;
#endif
}

// ---------------------------------------------------------------------------
// Signals the program's own writes bring: a file over the size limit, and
// output into a pipe whose reader has gone ("kr -v ... | head").

TEST_F(DiskFaults, AFileOverTheSizeLimitLeavesTheOldArchiveAndNoTemporaryFile) {
  POSIX_ONLY("the file size limit and SIGXFSZ");
#ifndef _WIN32
  // The old archive is readable whatever its size; the new one, written
  // whole before it is put in place, goes past the limit.
  Start start;
  start.fileSizeLimit = 8192;
  for (const std::string& target : {std::string("TEST.DAT"), std::string("TEST.DAT@11,13")}) {
    KrRun run = runKr(work, {"-f", "-mres", target}, capture, start);
    EXPECT_EQ(run.signal, SIGXFSZ) << target << ": status " << run.status;
    EXPECT_EQ(readFile(dat), fixture.archive) << target;
    EXPECT_TRUE(hiddenEntries(work).empty()) << target << ": " << hiddenEntries(work).front();
  }
#endif
}

TEST_F(DiskFaults, AClosedOutputPipeLeavesNoTemporaryFile) {
  POSIX_ONLY("SIGPIPE");
#ifndef _WIN32
  // Enough undecodable resources that the verbose lines overflow the output
  // buffer while the log of undescribed resources is still being written.
  std::vector<ArchiveEntry> entries;
  std::string xml = "<resources><folder file=\"TEST.DAT\" index=\"pop1\">";
  for (int value = 1; value <= 300; ++value) {
    entries.emplace_back(value, "pop1", std::vector<uint8_t>{1, 2, 3});
    xml += "<item value=\"" + std::to_string(value) + "\" type=\"image\" path=\"i" + std::to_string(value) +
           ".bmp\"/>";
  }
  xml += "</folder></resources>";
  writeFile(dat, kr::testing::buildPop1Archive(entries));
  writeFile(work + "/resources.xml", xml);
  Start start;
  start.closedOutput = true;
  KrRun run = runKr(work, {"-f", "-v", "-xres", "TEST.DAT"}, capture, start);
  EXPECT_EQ(run.signal, SIGPIPE) << "status " << run.status;
  EXPECT_TRUE(hiddenEntries(work).empty()) << hiddenEntries(work).front();
  EXPECT_EQ(snapshot(work + "/res").at("unknown/unknown.xml"), exported.at("unknown/unknown.xml"));
#endif
}

}  // namespace
}  // namespace kr
