// Test support: starting programs without a shell. POSIX: posix_spawn, the
// working directory set by the spawn's own file action. Windows:
// CreateProcessW, with a command line quoted so that the C runtime of the
// program started splits it back into the same words.
#include "support/process.h"

#include <cerrno>
#include <filesystem>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts programs with their standard streams tied to files and collects how they ended.
// startProcess hands the process id or handle to a ChildProcess, whose wait blocks, stores the
// exit status and sets handle_ back to kNone, so that further waits return the stored status. A
// failed start leaves handle_ at kNone and the status at -1, and the same calls work on it. stop
// only ends the program; wait is still what collects it. The Windows and POSIX halves define the
// same functions, so a change in behaviour belongs in both.
extern char** environ;
#endif

namespace kr::testing {

// Blocks until the program ends, so one that never ends by itself needs stop first. Without the
// wait, a POSIX child would stay a zombie and a Windows handle would stay open.
ChildProcess::~ChildProcess() { wait(); }

// The source is left with kNone, so its destructor does not wait for a program it no longer owns.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : handle_(std::exchange(other.handle_, kNone)), status_(other.status_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The program held so far is collected first; overwriting its handle would leave nobody able
    // to wait for it.
    wait();
    handle_ = std::exchange(other.handle_, kNone);
    status_ = other.status_;
  }
  return *this;
}

int runProcess(const std::vector<std::string>& words, const std::string& cwd, const std::string& outPath,
               const std::string& errPath, const std::string& inPath) {
  return startProcess(words, cwd, outPath, errPath, inPath).wait();
}

std::vector<std::string> shellWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from word being empty, so that a pair of quotes with nothing inside still makes a
  // word: a '' b gives three words, the second one empty.
  bool inWord = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(std::move(word));
      // A string that was moved from holds an unspecified value, so it is cleared before the next
      // word.
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\'') {
      const size_t end = text.find('\'', i + 1);
      // Quoted text joins whatever touches it: a'b c'd is the single word "ab cd". Without a
      // closing quote, the rest of the text is taken.
      word += text.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1);
      i = end == std::string_view::npos ? text.size() : end;
    } else if (c == '"') {
      // Stops with i on the closing quote, which the outer loop then steps over.
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        // A backslash before any other character stays in the word, as in "a\n", which keeps both
        // the backslash and the n.
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) ++i;
        word += text[i];
      }
    } else if (c == '\\' && i + 1 < text.size()) {
      // A backslash that is the very last character has nothing to keep, and so is added as itself
      // by the branch below.
      word += text[++i];
    } else {
      word += c;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

#ifdef _WIN32

namespace {

std::wstring wide(const std::string& text) {
  // MultiByteToWideChar fails for a length of 0, so empty text is answered here.
  if (text.empty()) return {};
  // The first call only measures. As the length is passed explicitly, no closing NUL is counted or
  // written.
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// The quoting the C runtime undoes: a word without blanks or quotes as it
// is; any other in quotes, with the backslashes before a quote (or before
// the closing one) doubled and each quote escaped.
void appendQuoted(std::wstring& line, const std::wstring& word) {
  if (!line.empty()) line += L' ';
  // An empty word has to go through the quoting below, or it would vanish from the command line.
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += word;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // One backslash before a quote becomes 1 * 2 + 1 = 3: two that stand for the backslash and one
    // that escapes the quote.
    if (c == L'"') backslashes = backslashes * 2 + 1;
    // Before any other character the backslashes are written as counted, since they are only
    // special in front of a quote.
    line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

HANDLE openInherited(const std::string& path, bool forWriting) {
  // The TRUE makes the handle inheritable; without it, the program started could not use it as a
  // standard stream.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const std::wstring name = path.empty() ? L"NUL" : wide(path);
  // Sharing in all three ways lets others read, write or delete the file while the program still
  // has it open.
  return CreateFileW(name.c_str(), forWriting ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     forWriting ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ChildProcess startProcess(const std::vector<std::string>& words, const std::string& cwd,
                          const std::string& outPath, const std::string& errPath, const std::string& inPath) {
  ChildProcess child;
  if (words.empty()) return child;
  std::wstring line;
  for (const std::string& word : words) appendQuoted(line, wide(word));
  HANDLE in = openInherited(inPath, false);
  HANDLE out = openInherited(outPath, true);
  HANDLE err = openInherited(errPath, true);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION info{};
  const std::wstring program = wide(words[0]);
  const std::wstring directory = wide(cwd);
  // The program is started only when all three streams opened. CreateProcessW may write into the
  // command line, so it gets the string's own buffer.
  const bool ok = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
                  CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 directory.empty() ? nullptr : directory.c_str(), &startup, &info);
  // The program has its own inherited copies, so these are closed whether or not it started; left
  // open, they would keep the output files in use.
  for (HANDLE h : {in, out, err})
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!ok) return child;
  // Only the process handle is needed later; wait closes that one.
  CloseHandle(info.hThread);
  child.handle_ = reinterpret_cast<intptr_t>(info.hProcess);
  return child;
}

int ChildProcess::wait() {
  if (handle_ == kNone) return status_;
  HANDLE process = reinterpret_cast<HANDLE>(handle_);
  DWORD code = 0;
  status_ = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code)
                ? static_cast<int>(code)
                : -1;
  CloseHandle(process);
  handle_ = kNone;
  return status_;
}

void ChildProcess::stop() {
  // The handle stays, so that wait can still read the exit code and close it.
  if (handle_ != kNone) TerminateProcess(reinterpret_cast<HANDLE>(handle_), kStoppedStatus);
}

std::string programDirectory() {
  // Room for the longest path Windows allows; the string is then cut to the length reported.
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  const std::u8string directory = std::filesystem::path(path).parent_path().generic_u8string();
  return std::string(directory.begin(), directory.end());
}

#else

ChildProcess startProcess(const std::vector<std::string>& words, const std::string& cwd,
                          const std::string& outPath, const std::string& errPath, const std::string& inPath) {
  ChildProcess child;
  if (words.empty()) return child;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These actions run in the child, in the order added, and put the files at descriptors 0, 1 and
  // 2.
  posix_spawn_file_actions_addopen(&actions, 0, inPath.empty() ? "/dev/null" : inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.empty() ? "/dev/null" : outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.empty() ? "/dev/null" : errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // After the opens, so that relative output paths name the caller's files.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // argv needs writable characters, which the const words cannot give. The copy is complete before
  // pointers into it are taken, and it outlives the spawn.
  std::vector<std::string> copy = words;
  std::vector<char*> argv;
  for (std::string& w : copy) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns an error number instead of setting errno; on any error the child stays as
  // not started.
  if (spawned == 0) child.handle_ = pid;
  return child;
}

int ChildProcess::wait() {
  if (handle_ == kNone) return status_;
  int raw = 0;
  pid_t pid;
  // A signal arriving in this process can interrupt the wait, which is then simply repeated.
  do pid = waitpid(static_cast<pid_t>(handle_), &raw, 0);
  while (pid < 0 && errno == EINTR);
  // An exit with 3 gives 3; a program ended by a signal, as after stop, has not exited and gives
  // -1.
  status_ = pid >= 0 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  handle_ = kNone;
  return status_;
}

void ChildProcess::stop() {
  // An ended program keeps its process id until wait collects it, and wait then clears handle_, so
  // the signal cannot reach an unrelated process that got the same id.
  if (handle_ != kNone) kill(static_cast<pid_t>(handle_), SIGKILL);
}

std::string programDirectory() {
  std::error_code ec;
  // This link names the running program on Linux; where it cannot be read, the current directory
  // stands in.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : self.parent_path().string();
}

#endif

}  // namespace kr::testing
