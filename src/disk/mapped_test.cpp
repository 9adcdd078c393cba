// Tests of files read in place: what is mapped and what is read, and a file
// cut short under its mapping.
#include "disk/mapped.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#ifndef _WIN32
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>

#include "common/result.h"
#include "support/files.h"

namespace kr {
namespace {

using testing::TempDir;
using testing::writeFile;

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  return bytes;
}

std::vector<uint8_t> contentOf(const LoadedFile& file) {
  return {file.bytes().begin(), file.bytes().end()};
}

TEST(LoadedFile, OpensFilesAndReportsWhatCannotBeOpened) {
  TempDir dir;
  const std::vector<uint8_t> big = pattern(3 * 4096 + 5);
  writeFile(dir.file("big"), big);
  writeFile(dir.file("empty"), std::vector<uint8_t>{});
  LoadedFile file;
  EXPECT_EQ(file.open(dir.path() + "\\big"), static_cast<long>(big.size()));
  EXPECT_EQ(contentOf(file), big);
  EXPECT_FALSE(file.damaged());

  // Opening again releases the first file; moving hands the bytes over.
  EXPECT_EQ(file.open(dir.file("empty")), 0);
  EXPECT_TRUE(file.bytes().empty());
  ASSERT_EQ(file.open(dir.file("big")), static_cast<long>(big.size()));
  LoadedFile moved = std::move(file);
  EXPECT_TRUE(file.bytes().empty());
  EXPECT_EQ(contentOf(moved), big);

  EXPECT_EQ(file.open(dir.file("missing")), kResultFileNotFound);
  EXPECT_EQ(file.open(dir.path()), kResultFileIsDirectory);
  EXPECT_TRUE(file.bytes().empty());
  // Not a regular file: never read, whatever it would give. (Windows
  // names its devices, and the name is refused before it is opened.)
#ifdef _WIN32
  const char* devices[] = {"NUL", "CON"};
  const int code = kResultRefusedPath;
#else
  const char* devices[] = {"/dev/null", "/dev/zero"};
  const int code = kResultFileReadDenied;
#endif
  for (const char* device : devices) {
    std::string why;
    EXPECT_EQ(file.open(FileSource(device, {}, &why)), code) << device;
#ifdef _WIN32
    EXPECT_EQ(why, windowsNameProblem(device)) << device;
#else
    EXPECT_EQ(why, "not a regular file (a character device)") << device;
#endif
    EXPECT_TRUE(file.bytes().empty());
  }
}

// Without the handler nothing is mapped: a file cut short under a mapping
// would end the process. The program installs it before any archive opens.
TEST(LoadedFile, IsReadNotMappedUntilTheHandlerIsInstalled) {
  TempDir dir;
  const std::string path = dir.file("file");
  const std::vector<uint8_t> bytes = pattern(4 * 4096);
  writeFile(path, bytes);
  if (busErrorHandlerInstalled()) GTEST_SKIP() << "an earlier test of this process installed the handler";
#ifndef _WIN32
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGBUS, nullptr, &before), 0);
#endif
  LoadedFile file;
  ASSERT_EQ(file.open(path), static_cast<long>(bytes.size()));
  std::filesystem::resize_file(testing::fsPath(path), 4096);
  // A copy: cutting the file changes nothing of what was read.
  EXPECT_EQ(contentOf(file), bytes);
  EXPECT_FALSE(file.damaged());
#ifndef _WIN32
  // Opening installed nothing.
  struct sigaction after {};
  ASSERT_EQ(sigaction(SIGBUS, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
#endif
}

TEST(LoadedFile, AFileCutShortReadsZerosInsteadOfKillingTheReader) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: Windows reads archives instead of mapping them";
#else
  installBusErrorHandler();
  TempDir dir;
  const std::string path = dir.file("shrinking");
  const std::vector<uint8_t> bytes = pattern(4 * 4096);
  writeFile(path, bytes);
  LoadedFile file;
  ASSERT_EQ(file.open(path), static_cast<long>(bytes.size()));
  EXPECT_EQ(file.bytes()[3 * 4096], bytes[3 * 4096]);
  ASSERT_EQ(truncate(path.c_str(), 4096), 0);

  EXPECT_EQ(file.bytes()[0], bytes[0]);  // the page still in the file
  EXPECT_FALSE(file.damaged());
  EXPECT_EQ(file.bytes()[2 * 4096 + 10], 0);
  EXPECT_TRUE(file.damaged());
  EXPECT_EQ(file.bytes().back(), 0);

  // A fresh open sees the file as it is now.
  ASSERT_EQ(file.open(path), 4096);
  EXPECT_FALSE(file.damaged());
#endif
}

#ifndef _WIN32

// The child's exit codes: 101 and 102 for a failed set-up, 103 when the
// access came back at all.
bool endedByTheBusError(int status) {
  if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGBUS || WTERMSIG(status) == SIGABRT;
  // A sanitizer's own handler, reached through ours, reports and exits.
  return WIFEXITED(status) && WEXITSTATUS(status) != 0 && (WEXITSTATUS(status) < 101 || WEXITSTATUS(status) > 103);
}

TEST(LoadedFileDeathTest, ABusErrorOutsideTheMappingsStillEndsTheProgram) {
  TempDir dir;
  const std::string ours = dir.file("ours");
  const std::string other = dir.file("other");
  writeFile(ours, pattern(4096));
  writeFile(other, pattern(2 * 4096));
  EXPECT_EXIT(
      {
        installBusErrorHandler();
        LoadedFile file;
        if (file.open(ours) != 4096) _exit(101);
        const int fd = ::open(other.c_str(), O_RDONLY);
        auto* foreign = static_cast<volatile uint8_t*>(mmap(nullptr, 2 * 4096, PROT_READ, MAP_PRIVATE, fd, 0));
        if (truncate(other.c_str(), 0) != 0) _exit(102);
        const uint8_t byte = foreign[4096];  // a volatile read: always made
        (void)byte;
        _exit(103);
      },
      endedByTheBusError, "");
}
#else
TEST(LoadedFileDeathTest, ABusErrorOutsideTheMappingsStillEndsTheProgram) {
  GTEST_SKIP() << "POSIX only: bus errors and the handler that catches them";
}
#endif

}  // namespace
}  // namespace kr
