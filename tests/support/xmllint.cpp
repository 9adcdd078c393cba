// Test support: running xmllint.
#include "support/xmllint.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "support/files.h"

extern char** environ;

namespace kr::testing {

bool haveXmllint() {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "";
  while (!dirs.empty()) {
    size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    if (dir.empty()) dir = ".";
    if (access((dir + "/xmllint").c_str(), X_OK) == 0) return true;
  }
  return false;
}

XmllintRun runXmllint(const std::vector<std::string>& args) {
  TempDir dir;
  const std::string out = dir.file("out"), err = dir.file("err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> words{"xmllint"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  XmllintRun run;
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "xmllint", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.out = readText(out);
  run.err = readText(err);
  return run;
}

std::optional<std::string> xpathString(const std::string& file, const std::string& expression) {
  // Brackets around the value, so that whatever xmllint prints after it (a
  // line feed, in some versions) is told apart from the value's own bytes.
  XmllintRun run = runXmllint({"--xpath", "concat(\"[\"," + expression + ",\"]\")", file});
  if (run.status != 0 || !run.err.empty()) return std::nullopt;
  size_t first = run.out.find('['), last = run.out.rfind(']');
  if (first != 0 || last == std::string::npos) return std::nullopt;
  return run.out.substr(1, last - 1);
}

}  // namespace kr::testing
