// Test support: running xmllint.
#include "support/xmllint.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "support/files.h"
#include "support/process.h"

namespace kr::testing {

namespace {

#ifdef _WIN32
constexpr char kPathSeparator = ';';
constexpr const char* kXmllint = "xmllint.exe";
#else
constexpr char kPathSeparator = ':';
constexpr const char* kXmllint = "xmllint";
#endif

// xmllint's path, found along PATH; empty when it is nowhere there.
std::string xmllintPath() {
  const char* path = std::getenv("PATH");
  // getenv returns null when PATH is unset, and a string_view must not be built from null; the
  // empty string skips the loop, so the result is empty.
  std::string_view dirs = path ? path : "";
  while (!dirs.empty()) {
    size_t separator = dirs.find(kPathSeparator);
    std::string dir(dirs.substr(0, separator));
    // "/a:/b" gives "/a" and leaves "/b"; the next pass finds no separator, so substr(0, npos)
    // takes the whole rest and the emptied view ends the loop.
    dirs = separator == std::string_view::npos ? std::string_view() : dirs.substr(separator + 1);
    // By POSIX custom an empty entry in PATH means the current directory.
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + kXmllint;
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(fsPath(candidate), ec);
    // The error_code overload of status does not throw, so an unreadable or missing entry just
    // moves the search on, as does a directory named like the program.
    if (ec || !std::filesystem::is_regular_file(status)) continue;
#ifndef _WIN32
    using std::filesystem::perms;
    if ((status.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) == perms::none)
      continue;
#endif
    return candidate;
  }
  return {};
}

}  // namespace

bool haveXmllint() { return !xmllintPath().empty(); }

XmllintRun runXmllint(const std::vector<std::string>& args) {
  XmllintRun run;
  const std::string program = xmllintPath();
  // The caller sees the default status of -1 and empty texts.
  if (program.empty()) return run;
  TempDir dir;
  const std::string out = dir.file("out"), err = dir.file("err");
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  run.status = runProcess(words, "", out, err);
  run.out = readText(out);
  run.err = readText(err);
  return run;
}

std::optional<std::string> xpathString(const std::string& file, const std::string& expression) {
  // Brackets around the value, so that whatever xmllint prints after it (a
  // line feed, in some versions) is told apart from the value's own bytes.
  XmllintRun run = runXmllint({"--xpath", "concat(\"[\"," + expression + ",\"]\")", file});
  // Text on the error stream counts as failure even when the exit status is 0.
  if (run.status != 0 || !run.err.empty()) return std::nullopt;
  // Searching from the end keeps brackets inside the value: "[a]b]\n" has last = 4, so substr(1,
  // 3) gives "a]b". An empty value prints "[]" and comes back as an empty string, not as none.
  size_t first = run.out.find('['), last = run.out.rfind(']');
  if (first != 0 || last == std::string::npos) return std::nullopt;
  return run.out.substr(1, last - 1);
}

}  // namespace kr::testing
