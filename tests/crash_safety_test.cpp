// End-to-end crash safety: the built kr is started on a sizeable archive and
// killed by a signal at many moments of its run, and each time the files it
// was replacing must hold exactly their old or exactly their new content,
// with no temporary file ".<name>.kr-XXXXXX" left behind.
//
// SIGINT, SIGTERM, SIGHUP and SIGQUIT are caught: the program removes its live
// temporary files before it dies, so a leftover is a failure. SIGKILL cannot
// be caught: the one thing it may leave is such a temporary file (never a
// damaged target), which is removed before the next run. Windows has no
// signals to send: there the program is ended as by SIGKILL
// (TerminateProcess), which it cannot catch either.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/archive_builder.h"
#include "support/files.h"
#include "support/kr_run.h"
#include "support/process.h"

namespace kr {
namespace {

namespace fs = std::filesystem;
using kr::testing::ArchiveEntry;
using kr::testing::readFile;
using kr::testing::TempDir;
using kr::testing::writeFile;

using Tree = testing::FileTree;
using testing::hiddenEntries;
Tree snapshot(const std::string& root) { return testing::snapshotTree(root); }

struct Outcome {
  bool exited = false;  // ended on its own, with `status`
  int status = -1;
  int signal = 0;  // the signal that ended it, when it did not exit
  std::chrono::microseconds took{0};
};

// Runs kr in `cwd` with `args`, standard input from /dev/null and output
// discarded. When `sig` is not 0 it is sent after `delay`, whatever the
// program is doing by then.
#ifdef _WIN32
constexpr int SIGKILL = 9;

Outcome runKr(const std::string& cwd, const std::vector<std::string>& args, int sig = 0,
              std::chrono::microseconds delay = {}) {
  std::vector<std::string> words = {testing::krBinary()};
  words.insert(words.end(), args.begin(), args.end());
  const auto start = std::chrono::steady_clock::now();
  testing::ChildProcess child = testing::startProcess(words, cwd, "", "");
  Outcome outcome;
  if (!child.started()) return outcome;
  if (sig != 0) {
    std::this_thread::sleep_for(delay);
    child.stop();
  }
  const int status = child.wait();
  outcome.took =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  outcome.exited = status != testing::ChildProcess::kStoppedStatus;
  outcome.status = outcome.exited ? status : -1;
  outcome.signal = outcome.exited ? 0 : SIGKILL;
  return outcome;
}
#else
Outcome runKr(const std::string& cwd, const std::vector<std::string>& args, int sig = 0,
              std::chrono::microseconds delay = {}) {
  std::vector<std::string> words = {KR_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    // The test runner's own signal setup must not shield the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(s, SIG_DFL);
    struct rlimit noCore = {0, 0};  // SIGQUIT would dump one
    setrlimit(RLIMIT_CORE, &noCore);
    int null = open("/dev/null", O_RDWR);
    if (null < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Outcome outcome;
  if (pid < 0) return outcome;
  if (sig != 0) {
    std::this_thread::sleep_for(delay);
    kill(pid, sig);  // a child that has ended stays a zombie until waited for
  }
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  outcome.took =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  outcome.exited = WIFEXITED(raw);
  outcome.status = outcome.exited ? WEXITSTATUS(raw) : -1;
  outcome.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
  return outcome;
}
#endif

void removeHidden(const std::string& root) {
  for (const std::string& name : hiddenEntries(root)) fs::remove_all(fs::path(root) / name);
}

// Puts `root` back to exactly `files`.
void restore(const std::string& root, const Tree& files) {
  fs::remove_all(root);
  for (const auto& [name, bytes] : files) {
    fs::create_directories((fs::path(root) / name).parent_path());
    writeFile((fs::path(root) / name).string(), bytes);
  }
}

uint32_t nextRandom(uint32_t& seed) {
  seed = seed * 1103515245u + 12345u;
  return seed >> 8;
}

// A first-version archive of `count` resources, half 16-colour images of
// 320x40 pixels (so that import at level 7 spends a while compressing
// them), half binary data, all described with a path by the resources XML.
// `variant` changes every byte of content but no name or size.
struct Fixture {
  std::vector<uint8_t> archive;
  std::string xml;
};

Fixture makeFixture(int count, uint32_t variant) {
  Fixture f;
  std::vector<ArchiveEntry> entries;
  f.xml = "<resources><folder file=\"TEST.DAT\" index=\"pop1\">";
  uint32_t seed = 7 + variant * 7919;
  for (int i = 0; i < count; ++i) {
    const int value = 100 + i;
    const std::string v = std::to_string(value);
    if (i % 2 == 0) {
      const int width = 320, height = 40;
      std::vector<uint8_t> body(width / 2 * height);
      // Runs of a few colours: compressible, but not trivially.
      for (size_t k = 0; k < body.size(); ++k) body[k] = static_cast<uint8_t>((nextRandom(seed) % 5) * 0x11);
      entries.emplace_back(value, "pop1", kr::testing::imageResource(width, height, 4, body));
      f.xml += "<item value=\"" + v + "\" type=\"image\" path=\"img" + v + ".bmp\"/>";
    } else {
      std::vector<uint8_t> data(300 + 13 * i);
      for (uint8_t& b : data) b = static_cast<uint8_t>(nextRandom(seed));
      entries.emplace_back(value, "pop1", data);
      f.xml += "<item value=\"" + v + "\" type=\"binary\" path=\"bin" + v + ".bin\"/>";
    }
  }
  f.xml += "</folder></resources>";
  f.archive = kr::testing::buildPop1Archive(entries);
  return f;
}

// Resources in every fixture archive; also the count a whole export reports.
constexpr int kResources = 40;

#ifdef _WIN32
constexpr int kSignals[] = {SIGKILL};
#else
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGKILL, SIGHUP, SIGQUIT};
#endif
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

// The delay of run `i` of `runs`: spread evenly from 0 to a quarter more
// than an uninterrupted run takes.
std::chrono::microseconds delayFor(int i, int runs, std::chrono::microseconds whole) {
  return std::chrono::microseconds(whole.count() * 5 * i / (4 * (runs - 1)));
}

// Checks how an interrupted run ended and what temporary files it left in
// `root`; `isNew` tells whether the files it replaced hold the new content,
// `normalStatus` is the exit status of an undisturbed run.
void checkEnding(const Outcome& outcome, int sig, const std::string& root, bool isNew, int normalStatus,
                 const std::string& what) {
  if (outcome.exited) {
    EXPECT_EQ(outcome.status, normalStatus) << what << ": a run that ends on its own must succeed";
    EXPECT_TRUE(isNew) << what << ": a run that ended on its own must leave the new content";
  } else {
    EXPECT_EQ(outcome.signal, sig) << what;
  }
  std::vector<std::string> left = hiddenEntries(root);
  // A leftover is what SIGKILL may leave, and only as the temporary file of
  // a file being replaced; for the other signals it is a fault. Either way
  // it goes, so that every run is judged on its own.
  if (sig != SIGKILL) {
    EXPECT_TRUE(left.empty()) << what << ": temporary file left: " << left.front();
  }
  // The files replaced all exist before the run, save the backups ".bak".
  static const std::regex temporary(R"(\.((.+?)(\.bak)?)\.kr-[A-Za-z0-9]{6})");
  for (const std::string& name : left) {
    const fs::path path = fs::path(root) / name;
    std::smatch parts;
    const std::string file = path.filename().string();
    EXPECT_TRUE(std::regex_match(file, parts, temporary) && fs::is_regular_file(path) &&
                (fs::exists(path.parent_path() / parts[1].str()) ||
                 (parts[3].matched && fs::exists(path.parent_path() / parts[2].str()))))
        << what << ": " << name << " is not the temporary file of a file being replaced";
  }
  removeHidden(root);
}

std::string describe(int run, int sig, std::chrono::microseconds delay) {
  return "run " + std::to_string(run) + ", signal " + std::to_string(sig) + " after " +
         std::to_string(delay.count()) + "us";
}

class CrashSafety : public ::testing::Test {
 protected:
  // Writes the old archive and its XML, exports it into res/ and gives every
  // binary resource file new content, so that an import changes the archive.
  void prepareImport() {
    old = makeFixture(kResources, 0);
    writeFile(dat, old.archive);
    writeFile(work + "/resources.xml", old.xml);
    Outcome exported = runKr(work, {"-f", "-xres", "TEST.DAT"});
    ASSERT_TRUE(exported.exited && exported.status == 0) << "export status " << exported.status;
    for (const auto& e : fs::directory_iterator(work + "/res")) {
      if (e.path().extension() != ".bin") continue;
      std::vector<uint8_t> bytes = readFile(e.path().string());
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(~b);
      writeFile(e.path().string(), bytes);
    }
  }

  // Imports with `datArgument` (the archive, maybe with a selection) once
  // undisturbed, then `runs` times under signals: the archive must each time
  // be exactly the old one or exactly what the undisturbed run made. With
  // `backup` (-b), the backup is each time absent or exactly the old archive.
  void importUnderSignals(const std::string& datArgument, int runs, bool backup = false) {
    std::vector<std::string> args = {"-z7", "-f", "-mres", datArgument};
    if (backup) args.insert(args.begin(), "-b");
    const std::string bak = dat + ".bak";
    Outcome normal = runKr(work, args);
    ASSERT_TRUE(normal.exited && normal.status == 0) << "import status " << normal.status;
    const std::vector<uint8_t> fresh = readFile(dat);
    ASSERT_NE(fresh, old.archive);
    ASSERT_TRUE(hiddenEntries(work).empty());
    ASSERT_EQ(fs::exists(bak), backup);

    for (int i = 0; i < runs; ++i) {
      writeFile(dat, old.archive);
      fs::remove(bak);
      const int sig = kSignals[i % kSignalCount];
      const auto delay = delayFor(i, runs, normal.took);
      Outcome outcome = runKr(work, args, sig, delay);
      const std::vector<uint8_t> now = readFile(dat);
      const bool isNew = now == fresh;
      EXPECT_TRUE(isNew || now == old.archive)
          << describe(i, sig, delay) << ": the archive is damaged (" << now.size() << " bytes)";
      if (fs::exists(bak)) {
        EXPECT_EQ(readFile(bak), old.archive) << describe(i, sig, delay) << ": the backup is damaged";
      }
      if (isNew && backup) {
        EXPECT_TRUE(fs::exists(bak)) << describe(i, sig, delay) << ": the new archive has no backup";
      }
      checkEnding(outcome, sig, work, isNew, 0, describe(i, sig, delay));
    }
  }

  TempDir dir;
  std::string work = dir.path();
  std::string dat = dir.file("TEST.DAT");
  Fixture old;
};

TEST_F(CrashSafety, FullImportLeavesTheOldOrTheNewArchive) {
  prepareImport();
  importUnderSignals("TEST.DAT", 40);
}

TEST_F(CrashSafety, FullImportWithBackupKeepsTheBackupWhole) {
  prepareImport();
  importUnderSignals("TEST.DAT", 30, true);
}

// The selection takes binaries (changed) and images (recompressed at level
// 7) from the files; every other entry is copied from the old archive.
TEST_F(CrashSafety, PartialImportLeavesTheOldOrTheNewArchive) {
  prepareImport();
  std::string selection = "TEST.DAT@";
  for (int value = 100; value < 100 + kResources; value += 3) {
    if (value > 100) selection += ",";
    selection += std::to_string(value);
  }
  importUnderSignals(selection, 32);
}

// An export with -f over the files of an earlier export of other content:
// every file is the earlier one or the new one, never cut short.
TEST_F(CrashSafety, ExportOverExistingFilesLeavesOldOrNewFiles) {
  const Fixture first = makeFixture(kResources, 0), second = makeFixture(kResources, 1);
  writeFile(work + "/resources.xml", first.xml);
  const std::string out = work + "/res";
  const std::vector<std::string> args = {"-f", "-xres", "TEST.DAT"};
  writeFile(dat, first.archive);
  ASSERT_EQ(runKr(work, args).status, 0);
  const Tree before = snapshot(out);
  writeFile(dat, second.archive);
  Outcome normal = runKr(work, args);
  ASSERT_TRUE(normal.exited && normal.status == 0) << "export status " << normal.status;
  const Tree after = snapshot(out);
  ASSERT_EQ(after.size(), before.size());
  ASSERT_TRUE(hiddenEntries(out).empty());

  const int runs = 36;
  for (int i = 0; i < runs; ++i) {
    restore(out, before);
    const int sig = kSignals[i % kSignalCount];
    const auto delay = delayFor(i, runs, normal.took);
    Outcome outcome = runKr(work, args, sig, delay);
    const Tree now = snapshot(out);
    bool allNew = true;
    for (const auto& [name, bytes] : now) {
      const auto oldFile = before.find(name), newFile = after.find(name);
      ASSERT_TRUE(newFile != after.end()) << describe(i, sig, delay) << ": unexpected file " << name;
      const bool isNew = bytes == newFile->second;
      allNew = allNew && isNew;
      EXPECT_TRUE(isNew || (oldFile != before.end() && bytes == oldFile->second))
          << describe(i, sig, delay) << ": " << name << " is damaged (" << bytes.size() << " bytes)";
    }
    EXPECT_EQ(now.size(), before.size()) << describe(i, sig, delay) << ": a file went missing";
    checkEnding(outcome, sig, out, allNew, 0, describe(i, sig, delay));
  }
}

}  // namespace
}  // namespace kr
