// The disk layer: path normalising, directory creation, the overwrite
// question, atomic file replacement with backups, whole-file loads and
// directory walks.
//
// Replacing a file: writeOpen creates "<dir>/.<name>.XXXXXX" beside the
// target and all writes go there; writeClose either renames it over the
// target (after writing the backup "<target>.<ext>", itself replaced the same
// way) or removes it. The target therefore holds either its old or its new
// content at every moment. A file that does not exist yet is written into an
// unnamed file of the target's directory instead (O_TMPFILE) and linked under
// its name when complete: no temporary name ever appears, nothing is left
// behind by a crash, and the directory is changed once instead of three
// times, which makes writing many new files (an export) about as cheap as
// plain writes. Where unnamed files are not available, or the name has been
// taken meanwhile, the named temporary file is used. The names of the live temporary files are kept in
// a fixed table of preallocated buffers so that a signal handler can remove
// them without allocating.
#include "disk/disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <utility>

#include "common/result.h"

namespace kr {

namespace {

// ---- Module state -------------------------------------------------------

bool answeredAll = false;       // the user answered "all": ask nobody again
bool lastOpenDeclined = false;  // the user declined the last writeOpen
std::string old;                // last path whose directories were created
std::function<int()> keyReader;

// ---- Registry of live temporary files, readable from a signal handler ----

constexpr int kTempSlots = 32;
char tempSlotPath[kTempSlots][PATH_MAX];
volatile sig_atomic_t tempSlotLive[kTempSlots];

// Terminal settings to put back if a signal arrives while a key is awaited.
struct termios savedTermios;
volatile sig_atomic_t termiosChanged = 0;

// Besides the usual requests to stop, the signals the program's own writes
// can bring: a closed output pipe (SIGPIPE, "kr -v ... | head") and the
// file size limit (SIGXFSZ). Each of them ends the program by default.
const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};

// Keeps the cleanup signals out while a temporary file comes into being or
// goes away, so that the handler never misses a file that exists.
class SignalBlock {
 public:
  SignalBlock() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kCleanupSignals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~SignalBlock() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t saved_;
};

extern "C" void cleanupOnSignal(int sig) {
  int savedErrno = errno;
  for (int i = 0; i < kTempSlots; ++i)
    if (tempSlotLive[i]) unlink(tempSlotPath[i]);
  if (termiosChanged) tcsetattr(STDIN_FILENO, TCSANOW, &savedTermios);
  errno = savedErrno;
  // The handler was installed with SA_RESETHAND: the signal is blocked while
  // the handler runs and takes its default action as soon as it returns.
  raise(sig);
}

// A program that ends through exit() while a write is open never runs the
// OutputFile destructors: the files still registered are removed here.
extern "C" void cleanupAtExit() {
  for (int i = 0; i < kTempSlots; ++i)
    if (tempSlotLive[i]) {
      unlink(tempSlotPath[i]);
      tempSlotLive[i] = 0;
    }
}

// A temporary file beside `target`, opened for writing. `slot` is its place
// in the registry, -1 when the table was full (the file then is not
// registered, but it is still removed on every ordinary path).
struct TempFile {
  int fd = -1;
  int slot = -1;
  std::string path;        // empty for an unnamed file
  bool unnamed = false;    // an O_TMPFILE file, to be linked under the target's name
};

std::string directoryPart(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// An unnamed file in the directory of `target`, which must not exist yet.
bool createUnnamedTemp(const std::string& target, TempFile& temp) {
#ifdef O_TMPFILE
  std::string directory = directoryPart(target);
  if (directory.empty()) directory = ".";
  // The kernel applies the umask to 0666, as for any new file; reading is
  // needed should the content have to be copied to a named file at close.
  temp.fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  temp.unnamed = temp.fd >= 0;
  return temp.unnamed;
#else
  (void)target;
  (void)temp;
  return false;
#endif
}

bool createTemp(const std::string& target, TempFile& temp) {
  // A long file name is shortened in the temporary name so that the extra
  // characters never push it past the file system's name limit.
  std::string name(getFileNameFromPath(target));
  if (name.size() > 200) name.resize(200);
  std::string pattern = directoryPart(target) + "." + name + ".XXXXXX";

  static bool exitCleanupInstalled = false;
  if (!exitCleanupInstalled) exitCleanupInstalled = std::atexit(cleanupAtExit) == 0;

  SignalBlock block;
  int slot = -1;
  if (pattern.size() < PATH_MAX) {
    for (int i = 0; i < kTempSlots; ++i)
      if (!tempSlotLive[i]) {
        slot = i;
        break;
      }
  }
  if (slot >= 0) {
    char* buffer = tempSlotPath[slot];
    std::memcpy(buffer, pattern.c_str(), pattern.size() + 1);
    temp.fd = mkostemp(buffer, O_CLOEXEC);
    if (temp.fd < 0) return false;
    temp.path = buffer;
    temp.slot = slot;
    tempSlotLive[slot] = 1;
  } else {
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    temp.fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (temp.fd < 0) return false;
    temp.path = buffer.data();
  }
  return true;
}

// Ends a temporary file: renames it to `target`, or removes it when `target`
// is null. The file descriptor must be closed already.
bool finishTemp(TempFile& temp, const std::string* target) {
  SignalBlock block;
  bool ok = true;
  if (target != nullptr) {
    ok = rename(temp.path.c_str(), target->c_str()) == 0;
    if (!ok) unlink(temp.path.c_str());
  } else {
    unlink(temp.path.c_str());
  }
  if (temp.slot >= 0) tempSlotLive[temp.slot] = 0;
  temp.slot = -1;
  temp.path.clear();
  return ok;
}

mode_t defaultFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// What a replaced file had, so that its successor looks the same.
struct FileLook {
  bool existed = false;
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

void applyLook(int fd, const FileLook& look) {
  if (look.existed) {
    // Only possible for the owner or root; a failure just leaves the new
    // file owned by whoever writes it.
    if (fchown(fd, look.uid, look.gid) != 0) {
    }
    fchmod(fd, look.mode & 07777);
  } else {
    fchmod(fd, defaultFileMode());
  }
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Writes `bytes` as the whole content of `target`, replacing it atomically.
bool replaceWithBytes(const std::string& target, std::span<const uint8_t> bytes,
                      const FileLook& look) {
  TempFile temp;
  if (!createTemp(target, temp)) return false;
  applyLook(temp.fd, look);
  bool ok = writeAll(temp.fd, bytes.data(), bytes.size()) && fsync(temp.fd) == 0;
  ok = (close(temp.fd) == 0) && ok;
  temp.fd = -1;
  return finishTemp(temp, ok ? &target : nullptr) && ok;
}

int defaultKeyReader() {
  unsigned char key = '\n';
  if (isatty(STDIN_FILENO)) {
    struct termios saved;
    if (tcgetattr(STDIN_FILENO, &saved) == 0) {
      struct termios raw = saved;
      raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);  // ECHO stays: the key is shown
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      savedTermios = saved;
      termiosChanged = 1;
      tcsetattr(STDIN_FILENO, TCSANOW, &raw);
      ssize_t n;
      do n = read(STDIN_FILENO, &key, 1);
      while (n < 0 && errno == EINTR);
      tcsetattr(STDIN_FILENO, TCSANOW, &saved);
      termiosChanged = 0;
      return n == 1 ? key : '\n';
    }
  }
  ssize_t n;
  do n = read(STDIN_FILENO, &key, 1);
  while (n < 0 && errno == EINTR);
  return n == 1 ? key : '\n';
}

int readKey() { return keyReader ? keyReader() : defaultKeyReader(); }

}  // namespace

// ---- OutputFile -----------------------------------------------------------

struct OutputFile::State {
  std::string path;       // normalised target path, as the caller named it
  std::string writePath;  // the file actually replaced (a symlink's target)
  TempFile temp;
  FILE* file = nullptr;
  // The stream's buffer: exported files are mostly a few tens of kilobytes,
  // and one buffer of this size writes most of them in a single call. The
  // stream is always closed (closeStream, abandon) before the State goes.
  std::vector<char> buffer;
  FileLook look;
  bool failed = false;    // a write went wrong: the content must not be kept

  // Closes the stream; false when buffered data could not be written.
  bool closeStream(bool flushToDisk) {
    if (file == nullptr) return true;
    bool ok = fflush(file) == 0 && !ferror(file);
    if (ok && flushToDisk) ok = fsync(fileno(file)) == 0;
    ok = (fclose(file) == 0) && ok;
    file = nullptr;
    temp.fd = -1;
    return ok;
  }

  void abandon() {
    closeStream(false);
    if (!temp.path.empty()) finishTemp(temp, nullptr);
  }

  // Gives the complete unnamed file the target's name, then closes it. When
  // linking fails (no /proc, or the name was taken since writeOpen), the
  // content is copied to a named temporary file that replaces the target.
  bool linkUnnamed() {
    const int fd = fileno(file);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    bool ok = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, writePath.c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (!ok) ok = copyToNamedTemp(fd);
    return closeStream(false) && ok;
  }

  bool copyToNamedTemp(int fd) {
    TempFile named;
    if (!createTemp(writePath, named)) return false;
    applyLook(named.fd, look);
    std::vector<uint8_t> buffer(64 * 1024);
    bool ok = true;
    for (off_t at = 0;;) {
      const ssize_t n = pread(fd, buffer.data(), buffer.size(), at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      if (!writeAll(named.fd, buffer.data(), static_cast<size_t>(n))) {
        ok = false;
        break;
      }
      at += n;
    }
    ok = (close(named.fd) == 0) && ok;
    named.fd = -1;
    return finishTemp(named, ok ? &writePath : nullptr) && ok;
  }
};

OutputFile::OutputFile(std::unique_ptr<State> state) : state_(std::move(state)) {}

OutputFile::~OutputFile() {
  if (state_) state_->abandon();
}

bool OutputFile::write(std::span<const uint8_t> bytes) {
  if (!state_ || state_->file == nullptr) return false;
  if (bytes.empty()) return true;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), state_->file) == bytes.size();
  if (!ok) state_->failed = true;
  return ok;
}

bool OutputFile::write(std::string_view text) {
  return write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

bool OutputFile::printf(const char* format, ...) {
  if (!state_ || state_->file == nullptr) return false;
  va_list args;
  va_start(args, format);
  int n = std::vfprintf(state_->file, format, args);
  va_end(args);
  if (n < 0) state_->failed = true;
  return n >= 0;
}

long OutputFile::tell() const {
  if (!state_ || state_->file == nullptr) return -1;
  return std::ftell(state_->file);
}

bool OutputFile::seek(long position) {
  if (!state_ || state_->file == nullptr || position < 0) return false;
  return std::fseek(state_->file, position, SEEK_SET) == 0;
}

const std::string& OutputFile::path() const { return state_->path; }

// ---- Paths ------------------------------------------------------------------

std::string repairFolders(std::string_view path) {
  std::string result;
  result.reserve(path.size());
  size_t i = 0;
  while (i < path.size()) {
    char c = path[i];
    if (c == '/' || c == '\\') {
      result.push_back('/');
      while (i < path.size() && (path[i] == '/' || path[i] == '\\')) ++i;
    } else {
      result.push_back(c);
      ++i;
    }
  }
  return result;
}

int makebase(std::string_view path) {
  std::string normalised = repairFolders(path);
  size_t same = 0;
  while (same < normalised.size() && same < old.size() && normalised[same] == old[same]) ++same;
  int result = 0;
  for (size_t i = same; i < normalised.size(); ++i) {
    if (normalised[i] != '/' || i == 0) continue;
    std::string directory = normalised.substr(0, i);
    result = (mkdir(directory.c_str(), 0777) == 0 || errno == EEXIST) ? 0 : -1;
  }
  // A failed creation is not remembered, so the next file of that
  // directory tries again.
  old = result == 0 ? normalised : std::string();
  return result;
}

std::string_view getFileNameFromPath(std::string_view path) {
  size_t separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

int isDir(std::string_view path) {
  struct stat status;
  if (stat(repairFolders(path).c_str(), &status) != 0) return 2;
  return S_ISDIR(status.st_mode) ? 1 : 0;
}

// ---- Writing ------------------------------------------------------------------

std::unique_ptr<OutputFile> writeOpen(std::string_view path, OptionFlags optionFlags) {
  lastOpenDeclined = false;
  std::string normalised = repairFolders(path);
  struct stat status;
  // A directory in the way is looked for on the path as given; when that is
  // the normalised path, the lstat below answers it (a link is followed there).
  if (path != normalised && stat(std::string(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode))
    return nullptr;

  std::string name(getFileNameFromPath(normalised));
  if (name.empty()) return nullptr;

  auto state = std::make_unique<OutputFile::State>();
  state->path = normalised;
  state->writePath = normalised;

  const bool absent = lstat(normalised.c_str(), &status) != 0;
  if (absent) {
    makebase(normalised);
  } else {
    if (S_ISLNK(status.st_mode)) {
      // Replace the file the link points to, not the link itself.
      struct stat target;
      if (stat(normalised.c_str(), &target) == 0) {
        if (S_ISDIR(target.st_mode)) return nullptr;
        char resolved[PATH_MAX];
        if (realpath(normalised.c_str(), resolved) == nullptr) return nullptr;
        state->writePath = resolved;
        status = target;
      }
    } else if (S_ISDIR(status.st_mode)) {
      return nullptr;
    }
    // Renaming over a device, pipe or socket would replace that node
    // itself: only regular files (and dangling links) are written.
    if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) return nullptr;
    // Renaming needs only the directory's permission: a file its owner made
    // read-only would be replaced all the same, so it is refused here, as
    // opening it for writing would be.
    if (S_ISREG(status.st_mode) && faccessat(AT_FDCWD, state->writePath.c_str(), W_OK, AT_EACCESS) != 0)
      return nullptr;

    if (!(optionFlags & forceFlag) && !answeredAll) {
      std::fprintf(stdout, "File %s already exists. Replace? [Yes/no/all]:", name.c_str());
      std::fflush(stdout);
      int key = readKey();
      std::fputs("\n", stdout);
      std::fflush(stdout);
      if (key == 'n' || key == 'N') {
        lastOpenDeclined = true;
        return nullptr;
      }
      if (key == 'a' || key == 'A') answeredAll = true;
    }
    if (S_ISREG(status.st_mode)) {
      state->look.existed = true;
      state->look.mode = status.st_mode;
      state->look.uid = status.st_uid;
      state->look.gid = status.st_gid;
    }
  }

  auto create = [&] {
    return (absent && createUnnamedTemp(state->writePath, state->temp)) ||
           createTemp(state->writePath, state->temp);
  };
  if (!create()) {
    // The directories remembered as made may have been removed since (an
    // earlier export into the same place, deleted in between): make them
    // again and try once more.
    if (!absent) return nullptr;
    old.clear();
    if (makebase(normalised) != 0 || !create()) return nullptr;
  }
  state->file = fdopen(state->temp.fd, "wb");
  if (state->file == nullptr) {
    close(state->temp.fd);
    state->temp.fd = -1;
    finishTemp(state->temp, nullptr);
    return nullptr;
  }
  state->buffer.resize(1 << 16);
  setvbuf(state->file, state->buffer.data(), _IOFBF, state->buffer.size());
  return std::make_unique<OutputFile>(std::move(state));
}

bool writeOpenDeclined() { return lastOpenDeclined; }

int writeClose(std::unique_ptr<OutputFile> file, bool dontSave, OptionFlags optionFlags,
               const std::optional<std::string>& backupExtension) {
  if (!file || !file->state_) return 0;
  OutputFile::State& state = *file->state_;
  if (state.file == nullptr && state.temp.path.empty()) return 0;

  if (dontSave) {
    state.abandon();
    return 0;
  }

  // Content that replaces a file goes to the disk before the rename, so
  // that not even a power cut can trade the old file for a truncated one;
  // a new file has nothing to lose and skips the wait. An unnamed file stays
  // open until it is linked.
  bool flushed;
  if (state.temp.unnamed) {
    flushed = fflush(state.file) == 0 && !ferror(state.file);
  } else {
    applyLook(fileno(state.file), state.look);
    flushed = state.closeStream(state.look.existed);
  }
  if (!flushed || state.failed) {
    state.abandon();
    return -1;
  }

  if (optionFlags & backupFlag) {
    // The target is still untouched, so it holds exactly the previous
    // content; a file that did not exist gets an empty backup.
    std::vector<uint8_t> previous;
    bool readable = true;
    if (state.look.existed) readable = mLoadFileArray(state.writePath, previous) >= 0;
    std::string backupPath = state.path + "." + backupExtension.value_or("bak");
    struct stat status;
    bool blocked = stat(backupPath.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    if (!readable || blocked || !replaceWithBytes(backupPath, previous, state.look)) {
      // Without its backup the old content would be lost: keep it instead.
      state.abandon();
      return -2;
    }
  }

  bool placed = state.temp.unnamed ? state.linkUnnamed() : finishTemp(state.temp, &state.writePath);
  return placed ? 0 : -1;
}

int writeData(std::span<const uint8_t> data, std::string_view path, OptionFlags optionFlags,
              const std::optional<std::string>& backupExtension) {
  std::unique_ptr<OutputFile> file = writeOpen(path, optionFlags);
  if (!file) return 0;
  if (!data.empty() && !file->write(data)) {
    writeClose(std::move(file), true, optionFlags, backupExtension);
    return 0;
  }
  return writeClose(std::move(file), false, optionFlags, backupExtension) == 0 ? 1 : 0;
}

// ---- Reading --------------------------------------------------------------------

long mLoadFileArray(std::string_view path, std::vector<uint8_t>& data) {
  data.clear();
  std::string normalised = repairFolders(path);
  struct stat status;
  if (stat(normalised.c_str(), &status) != 0) return kResultFileNotFound;
  if (S_ISDIR(status.st_mode)) return kResultFileIsDirectory;
  int fd = open(normalised.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kResultFileReadDenied;

  long result = 0;
  try {
    // The size from the status is only a first guess: the file is read
    // until its end, whatever length it turns out to have.
    size_t guess = S_ISREG(status.st_mode) && status.st_size > 0
                       ? static_cast<size_t>(status.st_size) : 0;
    data.resize(guess + 1);
    size_t used = 0;
    for (;;) {
      if (used == data.size()) data.resize(data.size() * 2);
      ssize_t n = read(fd, data.data() + used, data.size() - used);
      if (n < 0) {
        if (errno == EINTR) continue;
        result = kResultFileReadDenied;
        break;
      }
      if (n == 0) break;
      used += static_cast<size_t>(n);
    }
    if (result == 0) {
      data.resize(used);
      // Only a file that shrank while it was read leaves much unused room;
      // giving back the one spare byte would copy the whole file.
      if (data.capacity() - used > used / 4 + 4096) data.shrink_to_fit();
      result = static_cast<long>(used);
    } else {
      data.clear();
    }
  } catch (const std::bad_alloc&) {
    data.clear();
    result = kResultMemory;
  } catch (const std::length_error&) {
    data.clear();
    result = kResultMemory;
  }
  close(fd);
  return result;
}

// ---- Directory walks --------------------------------------------------------------

namespace {

using DirectoryKey = std::pair<dev_t, ino_t>;

int walkDirectory(const std::string& path, bool recursive,
                  const std::function<void(const std::string&)>& callback,
                  std::set<DirectoryKey>& walking) {
  DIR* directory = opendir(path.c_str());
  if (directory == nullptr) return -1;
  struct stat self;
  bool selfKnown = fstat(dirfd(directory), &self) == 0;
  if (selfKnown) walking.insert({self.st_dev, self.st_ino});

  while (struct dirent* entry = readdir(directory)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string entryPath = path.empty() || path.back() != '/' ? path + "/" + std::string(name)
                                                               : path + std::string(name);
    struct stat status;
    // A link back to a directory being walked would never end: such a
    // directory is reported instead of walked again.
    if (recursive && stat(entryPath.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
        !walking.count({status.st_dev, status.st_ino})) {
      walkDirectory(entryPath, recursive, callback, walking);
    } else {
      callback(entryPath);
    }
  }
  closedir(directory);
  if (selfKnown) walking.erase({self.st_dev, self.st_ino});
  return 0;
}

}  // namespace

int recurseDirectory(std::string_view path, bool recursive,
                     const std::function<void(const std::string&)>& callback) {
  std::set<DirectoryKey> walking;
  return walkDirectory(repairFolders(path), recursive, callback, walking);
}

// ---- Run-wide settings ------------------------------------------------------------

void setKeyReader(std::function<int()> reader) { keyReader = std::move(reader); }

void resetDiskState() {
  answeredAll = false;
  old.clear();
}

void installTempFileCleanupOnSignals() {
  for (int sig : kCleanupSignals) {
    struct sigaction current;
    if (sigaction(sig, nullptr, &current) != 0) continue;
    // A signal the caller chose to ignore (nohup) stays ignored.
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = cleanupOnSignal;
    sigemptyset(&action.sa_mask);
    for (int other : kCleanupSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESETHAND;
    sigaction(sig, &action, nullptr);
  }
}

}  // namespace kr
