// Test support: running the built kr program (KR_BINARY, set by the test
// target) in a directory, with standard input empty, and what it printed.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/files.h"

namespace kr::testing {

struct KrRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs kr with `args` (words the shell splits) in `cwd`. Its output is
// captured beside `cwd`, so that it never shows in a listing of it.
inline KrRun runKr(const std::string& cwd, const std::string& args) {
  const std::string out = cwd + ".kr-out";
  const std::string err = cwd + ".kr-err";
  const std::string command =
      "cd '" + cwd + "' && '" KR_BINARY "' " + args + " </dev/null >'" + out + "' 2>'" + err + "'";
  const int raw = std::system(command.c_str());
  KrRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = readText(out);
  run.err = readText(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return run;
}

}  // namespace kr::testing
