// Test support: running a program with its arguments as separate words (no
// shell in between, so the same on every system), in a given directory,
// with standard input from a file and its output captured to files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kr::testing {

// A program started by startProcess, to be waited for.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // waits for the program when nobody did
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return handle_ != kNone; }
  // Waits for the program to end. Its exit status (0 to 255 on POSIX; the
  // full exit code on Windows), or -1 when it could not be started or did
  // not exit by itself (ended by a signal).
  int wait();
  // Ends the program at once, whatever it is doing, as a power cut would:
  // SIGKILL, or TerminateProcess with kStoppedStatus as its exit code. A
  // program that has ended already is left as it is.
  void stop();
  static constexpr int kStoppedStatus = 0xC0DE;

 private:
  friend ChildProcess startProcess(const std::vector<std::string>&, const std::string&, const std::string&,
                                   const std::string&, const std::string&);
  static constexpr intptr_t kNone = -1;
  intptr_t handle_ = kNone;  // process id, or process HANDLE
  int status_ = -1;
};

// Starts words[0] (a path: no search along PATH) with `words` as its
// arguments in the directory `cwd`. Standard input comes from `inPath` (the
// empty input when empty); standard output and error go to `outPath` and
// `errPath`, created afresh (thrown away when empty).
ChildProcess startProcess(const std::vector<std::string>& words, const std::string& cwd,
                          const std::string& outPath, const std::string& errPath,
                          const std::string& inPath = {});

// startProcess, then wait.
int runProcess(const std::vector<std::string>& words, const std::string& cwd, const std::string& outPath,
               const std::string& errPath, const std::string& inPath = {});

// Splits a command line into words as a POSIX shell does, quoting alone:
// blanks separate words; '...' keeps everything inside as it is; "..." too,
// but for a backslash before " or \; outside quotes a backslash keeps the
// next character. Nothing is expanded.
std::vector<std::string> shellWords(std::string_view text);

// The directory the running program lies in.
std::string programDirectory();

}  // namespace kr::testing
