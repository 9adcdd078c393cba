// Test support: running the built kr program in a directory, with standard
// input empty, and what it printed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"

namespace kr::testing {

struct KrRun {
  int status = -1;
  std::string out;
  std::string err;
};

// The program under test. On Windows it is the kr.exe beside the test
// program (the path the build knows may be one of the build machine's, as
// when the tests run under an emulator).
inline std::string krBinary() {
#ifdef _WIN32
  return programDirectory() + "/kr.exe";
#else
  return KR_BINARY;
#endif
}

// Runs kr with `args` in `cwd`. Its output is captured beside `cwd`, so
// that it never shows in a listing of it.
inline KrRun runKrWords(const std::string& cwd, const std::vector<std::string>& args) {
  const std::string out = cwd + ".kr-out";
  const std::string err = cwd + ".kr-err";
  std::vector<std::string> words{krBinary()};
  words.insert(words.end(), args.begin(), args.end());
  KrRun run;
  run.status = runProcess(words, cwd, out, err);
  run.out = readText(out);
  run.err = readText(err);
  std::error_code ec;
  std::filesystem::remove(out, ec);
  std::filesystem::remove(err, ec);
  return run;
}

// The same, with the arguments as a shell would split `args` (quotes, no
// expansions).
inline KrRun runKr(const std::string& cwd, const std::string& args) {
  return runKrWords(cwd, shellWords(args));
}

}  // namespace kr::testing
