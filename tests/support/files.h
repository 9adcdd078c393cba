// Test support: scratch directories and whole-file reads and writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kr::testing {

// Paths are UTF-8 text with "/" separators, as the program takes them, on
// every system; these turn them into the standard library's paths and back
// (a plain std::string would be read in the local code page on Windows).
std::filesystem::path fsPath(const std::string& path);
std::string utf8Path(const std::filesystem::path& path);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
void writeFile(const std::string& path, std::string_view text);
std::vector<uint8_t> readFile(const std::string& path);  // empty when missing
std::string readText(const std::string& path);
// The line that follows the first line of `document` holding `text`, or
// "(none)".
std::string lineAfter(const std::string& document, const std::string& text);
bool fileExists(const std::string& path);
// Makes a symbolic link at `at` to `target` (text, as the link holds it;
// a directory link where `target` names a directory). False where the
// system cannot make one here: Windows without the right to, and wine,
// which makes none.
bool makeSymlink(const std::string& target, const std::string& at);

// Gives `from` the name `to`, replacing the file there, as another program
// would: rename on POSIX; on Windows MoveFileExW, or ReplaceFileW where
// the file is held open (as kr holds an archive it rebuilds).
void replaceFile(const std::string& from, const std::string& to);

// True when the program runs under wine, whose Windows differs from the
// real one in a few ways the tests name.
bool underWine();

// Names of the entries of a directory, sorted.
std::vector<std::string> listDir(const std::string& path);

// Every regular file below `root` (none when it does not exist), by path
// relative to it, leaving out hidden ones: the program's temporary files.
using FileTree = std::map<std::string, std::vector<uint8_t>>;
FileTree snapshotTree(const std::string& root);
// The hidden entries below `root`, relative to it.
std::vector<std::string> hiddenEntries(const std::string& root);

}  // namespace kr::testing
