// Test support: scratch directories and whole-file helpers.
#include "support/files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kr::testing {

// Moves test data between memory and disk for scratch directories, whole files, links and
// directory trees. Path text enters the standard library through fsPath, and names handed back to
// tests leave through utf8Path, so both directions agree on UTF-8 with "/" separators. Reading and
// probing functions mostly answer trouble with an empty or false result, while writeFile,
// replaceFile and the TempDir constructor throw. snapshotTree builds on readFile and shares its
// test for hidden names with hiddenEntries.
std::filesystem::path fsPath(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string utf8Path(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

TempDir::TempDir() {
  // A name nobody has, made by whoever makes it first: create_directory
  // fails for a name that is taken, by another test program too.
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device random;
  // Any failure, not just a taken name, moves on to the next attempt, so a base directory that
  // cannot be written to ends in the throw after 100 tries.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "kr-test-";
    // The remainder is 0 to 35, which covers the 36 characters and never reaches the literal's
    // closing NUL.
    for (int i = 0; i < 6; ++i) name += "abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36];
    std::error_code ec;
    if (std::filesystem::create_directory(base / name, ec)) {
      std::filesystem::permissions(base / name, std::filesystem::perms::owner_all, ec);
      path_ = utf8Path(base / name);
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch directory in " + utf8Path(base));
}

// Errors go into ec instead of being thrown, since an exception leaving a destructor would end the
// test program.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::permissions(fsPath(path_), std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  // Each entry gets its owner rights back before increment steps into it, so a directory that a
  // test made unreadable can be opened by the time the walk needs to.
  for (auto it = std::filesystem::recursive_directory_iterator(fsPath(path_), ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    // Forgets a failed permission change, so that the loop ends only on an error of the walk
    // itself.
    ec.clear();
  }
  std::filesystem::remove_all(fsPath(path_), ec);
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(fsPath(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // This covers a failed open as well: writing to a stream that never opened leaves it in a failed
  // state.
  if (!out) throw std::runtime_error("cannot write " + path);
}

void writeFile(const std::string& path, std::string_view text) {
  writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(fsPath(path), std::ios::binary);
  // A file that cannot be opened and a file with no bytes give the same result; use fileExists
  // where the difference matters.
  if (!in) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readText(const std::string& path) {
  std::vector<uint8_t> bytes = readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// With the document "a\nbc\nd" and the text "a", the newline is at 1, start becomes 2 and the next
// newline is at 4, so two characters, "bc", come back. On a last line without a newline the count
// is huge and substr cuts it to what is there.
std::string lineAfter(const std::string& document, const std::string& text) {
  const size_t at = document.find(text);
  if (at == std::string::npos) return "(none)";
  size_t start = document.find('\n', at);
  if (start == std::string::npos) return "(none)";
  ++start;
  return document.substr(start, document.find('\n', start) - start);
}

bool fileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(fsPath(path), ec);
}

bool makeSymlink(const std::string& target, const std::string& at) {
  std::error_code ec;
  const std::filesystem::path where = fsPath(at);
  const std::filesystem::path to = fsPath(target);
  // A relative target counts from the directory that holds the link, not from the current one. The
  // kind has to be known beforehand because Windows has separate file and directory links; a
  // target that does not exist gets a file link.
  const bool directory = std::filesystem::is_directory(to.is_absolute() ? to : where.parent_path() / to, ec);
  if (directory) {
    std::filesystem::create_directory_symlink(to, where, ec);
  } else {
    std::filesystem::create_symlink(to, where, ec);
  }
  // symlink_status looks at the link itself, so a link whose target is missing still counts as
  // made.
  return !ec && std::filesystem::is_symlink(std::filesystem::symlink_status(where, ec));
}

void replaceFile(const std::string& from, const std::string& to) {
#ifdef _WIN32
  const std::wstring source = fsPath(from).wstring(), target = fsPath(to).wstring();
  if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return;
  // The arguments run the other way round from MoveFileExW: the file being replaced comes first,
  // its replacement second.
  if (ReplaceFileW(target.c_str(), source.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                   nullptr))
    return;
  throw std::runtime_error("cannot replace " + to);
#else
  std::filesystem::rename(fsPath(from), fsPath(to));
#endif
}

bool underWine() {
#ifdef _WIN32
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // Wine's ntdll exports this function and the Windows one does not, so finding its address is the
  // test.
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

std::vector<std::string> listDir(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(fsPath(path), ec))
    names.push_back(utf8Path(entry.path().filename()));
  // The iterator gives entries in no specified order; sorting lets tests compare the list
  // directly. A directory that cannot be opened gives an empty list.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {
// Looks at the last component alone, so an ordinary file inside a hidden directory is not hidden
// and does appear in a snapshot.
bool isHidden(const std::filesystem::path& path) { return utf8Path(path.filename()).starts_with("."); }
}  // namespace

FileTree snapshotTree(const std::string& root) {
  FileTree files;
  std::error_code ec;
  // The iterator below is the throwing kind, so a missing root has to be answered here.
  if (!std::filesystem::exists(fsPath(root), ec)) return files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(fsPath(root))) {
    if (e.is_regular_file() && !isHidden(e.path()))
      files[utf8Path(std::filesystem::relative(e.path(), fsPath(root)))] = readFile(utf8Path(e.path()));
  }
  return files;
}

// Entries come in the order of the walk, unsorted, and directories count as well as files. Unlike
// snapshotTree, this throws when the root is missing.
std::vector<std::string> hiddenEntries(const std::string& root) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(fsPath(root))) {
    if (isHidden(e.path())) found.push_back(utf8Path(std::filesystem::relative(e.path(), fsPath(root))));
  }
  return found;
}

}  // namespace kr::testing
