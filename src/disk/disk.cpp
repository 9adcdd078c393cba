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

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <utility>

#include "common/output.h"
#include "common/result.h"

namespace kr {

namespace {

// ---- Registry of live temporary files, readable from a signal handler ----
//
// Process-wide by nature: a signal ends the whole process, so its handler
// must find the temporary files of every thread. A slot is claimed with a
// compare-and-swap (free -> claimed), its name written, and only then marked
// live; the handler removes the live ones and touches nothing else.

constexpr int kTempSlots = 32;
constexpr int kSlotFree = 0;
constexpr int kSlotClaimed = 1;
constexpr int kSlotLive = 2;
char tempSlotPath[kTempSlots][PATH_MAX];
std::atomic<int> tempSlotState[kTempSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads these");

// Terminal settings to put back if a signal arrives while a key is awaited:
// the terminal belongs to the whole process, and so does this. The thread
// that asks the question sets them; the flag says whether they are to be
// put back.
struct termios savedTermios;
std::atomic<int> termiosChanged{0};

// Besides the usual requests to stop, the signals the program's own writes
// can bring: a closed output pipe (SIGPIPE, "kr -v ... | head") and the
// file size limit (SIGXFSZ). Each of them ends the program by default.
const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};

// Keeps the cleanup signals out of this thread while a temporary file comes
// into being or goes away, so that the handler never misses a file that
// exists.
class SignalBlock {
 public:
  SignalBlock() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kCleanupSignals) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
  }
  ~SignalBlock() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t saved_;
};

void removeLiveTempFiles() {
  for (int i = 0; i < kTempSlots; ++i)
    if (tempSlotState[i].load(std::memory_order_acquire) == kSlotLive) unlink(tempSlotPath[i]);
}

void cleanupOnSignal(int sig) {
  int savedErrno = errno;
  removeLiveTempFiles();
  if (termiosChanged.load(std::memory_order_acquire)) tcsetattr(STDIN_FILENO, TCSANOW, &savedTermios);
  errno = savedErrno;
  // The handler was installed with SA_RESETHAND: the signal is blocked while
  // the handler runs and takes its default action as soon as it returns.
  raise(sig);
}

// A program that ends through exit() while a write is open never runs the
// OutputFile destructors: the files still registered are removed here.
void cleanupAtExit() {
  for (int i = 0; i < kTempSlots; ++i) {
    if (tempSlotState[i].load(std::memory_order_acquire) != kSlotLive) continue;
    unlink(tempSlotPath[i]);
    tempSlotState[i].store(kSlotFree, std::memory_order_release);
  }
}

int claimTempSlot() {
  for (int i = 0; i < kTempSlots; ++i) {
    int expected = kSlotFree;
    if (tempSlotState[i].compare_exchange_strong(expected, kSlotClaimed, std::memory_order_acq_rel)) return i;
  }
  return -1;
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

  SignalBlock block;
  const int slot = pattern.size() < PATH_MAX ? claimTempSlot() : -1;
  if (slot >= 0) {
    char* buffer = tempSlotPath[slot];
    std::memcpy(buffer, pattern.c_str(), pattern.size() + 1);
    temp.fd = mkostemp(buffer, O_CLOEXEC);
    if (temp.fd < 0) {
      tempSlotState[slot].store(kSlotFree, std::memory_order_release);
      return false;
    }
    temp.path = buffer;
    temp.slot = slot;
    tempSlotState[slot].store(kSlotLive, std::memory_order_release);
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
  if (temp.slot >= 0) tempSlotState[temp.slot].store(kSlotFree, std::memory_order_release);
  temp.slot = -1;
  temp.path.clear();
  return ok;
}

// The process's file creation mask. Setting the mask to read it would
// change it for every thread for a moment, so it is read from the process
// status where the system offers it, once.
mode_t fileCreationMask() {
  static const mode_t mask = [] {
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
      char line[256];
      unsigned value = 0;
      bool found = false;
      while (!found && std::fgets(line, sizeof line, status) != nullptr)
        found = std::sscanf(line, "Umask: %o", &value) == 1;
      std::fclose(status);
      if (found) return static_cast<mode_t>(value);
    }
    const mode_t previous = umask(0);
    umask(previous);
    return previous;
  }();
  return mask;
}

mode_t defaultFileMode() { return 0666 & ~fileCreationMask(); }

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
      termiosChanged.store(1, std::memory_order_release);
      tcsetattr(STDIN_FILENO, TCSANOW, &raw);
      ssize_t n;
      do n = read(STDIN_FILENO, &key, 1);
      while (n < 0 && errno == EINTR);
      tcsetattr(STDIN_FILENO, TCSANOW, &saved);
      termiosChanged.store(0, std::memory_order_release);
      return n == 1 ? key : '\n';
    }
  }
  ssize_t n;
  do n = read(STDIN_FILENO, &key, 1);
  while (n < 0 && errno == EINTR);
  return n == 1 ? key : '\n';
}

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

int DiskSession::makebase(std::string_view path) {
  std::string normalised = repairFolders(path);
  size_t same = 0;
  while (same < normalised.size() && same < madeLast_.size() && normalised[same] == madeLast_[same]) ++same;
  int result = 0;
  for (size_t i = same; i < normalised.size(); ++i) {
    if (normalised[i] != '/' || i == 0) continue;
    std::string directory = normalised.substr(0, i);
    result = (mkdir(directory.c_str(), 0777) == 0 || errno == EEXIST) ? 0 : -1;
  }
  // A failed creation is not remembered, so the next file of that
  // directory tries again.
  madeLast_ = result == 0 ? normalised : std::string();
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

int DiskSession::readKey() { return keyReader_ ? keyReader_() : defaultKeyReader(); }

void DiskSession::reset() {
  answeredAll_ = false;
  madeLast_.clear();
}

std::unique_ptr<OutputFile> DiskSession::writeOpen(std::string_view path, OptionFlags optionFlags) {
  lastOpenDeclined_ = false;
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

    if (!(optionFlags & forceFlag) && !answeredAll_) {
      outPrintf("File %s already exists. Replace? [Yes/no/all]:", name.c_str());
      flushOutput();
      int key = readKey();
      outWrite("\n");
      flushOutput();
      if (key == 'n' || key == 'N') {
        lastOpenDeclined_ = true;
        return nullptr;
      }
      if (key == 'a' || key == 'A') answeredAll_ = true;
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
    madeLast_.clear();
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

int DiskSession::writeData(std::span<const uint8_t> data, std::string_view path, OptionFlags optionFlags,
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

// ---- Cleanup on interruption -------------------------------------------------

void installTempFileCleanupOnSignals() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    std::atexit(cleanupAtExit);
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
  });
}

}  // namespace kr
