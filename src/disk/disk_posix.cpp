// The disk layer on POSIX systems: directory creation, atomic file
// replacement with backups, confined paths, directory walks and the cleanup
// of temporary files on signals (what is the same on every system, the
// overwrite question among it, is in disk_common.cpp).
//
// Replacing a file: writeOpen finds the directory the file goes in and keeps
// it open; every later step (the temporary file, the backup, putting the new
// file in place) works relative to that open directory, so nothing done to
// the path in the meantime can redirect the write. The new content goes to
// an unnamed file of that directory (O_TMPFILE), which writeClose gives the
// target's name once it is complete: a new file is linked under its name
// directly; a file that exists is replaced by linking the new one under a
// temporary name ".<name>.kr-XXXXXX" and renaming that over the target,
// after the backup "<target>.<ext>" has been written the same way. The
// temporary name therefore lives only between two calls, and a crash or kill
// at any moment leaves the old file or the new one and, but for that
// instant, nothing else. Where the file system or the kernel refuses
// unnamed files (or /proc is missing, through which they are linked), the
// content goes to a named temporary file from the start.
//
// The names of the live temporary files are kept in a fixed table (their
// directory's descriptor and their name) so that a signal handler can remove
// them without allocating. A thread holds the cleanup signals back while a
// temporary name comes or goes; should the handler run meanwhile on another
// thread, it leaves ending the process to that thread, which does so as soon
// as the name is registered or gone (see SignalBlock).
//
// A confined path is found by the walk of place_posix.cpp, which ends with
// the open directory and the name in it; whole-file reads are in
// reading_posix.cpp.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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
#include "disk/disk.h"
#include "disk/internal.h"
#include "disk/place_posix.h"
#include "disk/reading_posix.h"

namespace kr {

namespace {

// ---- Registry of live temporary files, readable from a signal handler ----
//
// Process-wide by nature: a signal ends the whole process, so its handler
// must find the temporary files of every thread. A slot is claimed with a
// compare-and-swap (free -> claimed), its directory and name written, and only
// then, once the file exists, marked live; the handler removes the live ones
// and touches nothing else.

constexpr int kTempSlots = 32;
constexpr int kSlotFree = 0;
constexpr int kSlotClaimed = 1;
constexpr int kSlotLive = 2;

struct TempSlot {
  std::atomic<int> state{kSlotFree};
  std::atomic<int> directory{-1};
  char name[NAME_MAX + 1];
};
TempSlot tempSlots[kTempSlots];  // every thread's, for the handler (see above)
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads these");

// Threads between creating a temporary name and registering it, or between
// removing one and forgetting it; and the signal whose handler found any.
// Process-wide like the table: the handler, on whichever thread it runs,
// must know about every thread's names, and the signal ends the process.
std::atomic<int> namesInTransition{0};
std::atomic<int> deferredSignal{0};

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

void removeLiveTempFiles() {
  for (TempSlot& slot : tempSlots)
    if (slot.state.load() == kSlotLive) unlinkat(slot.directory.load(), slot.name, 0);
}

void restoreTerminal() {
  if (termiosChanged.load()) tcsetattr(STDIN_FILENO, TCSANOW, &savedTermios);
}

// Ends the process by a signal whose handler ran while this thread was
// making or removing a temporary name.
void endByDeferredSignal(int sig) {
  removeLiveTempFiles();
  restoreTerminal();
  signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
}

// Keeps the cleanup signals out of this thread while a temporary name comes
// into being or goes away, and tells a handler running on another thread
// meanwhile that it must not end the process yet: that would leave a name
// this thread has made but not registered. The handler then leaves the
// signal for this thread to act on when it is done. (The counter is raised
// before the flag is read and the handler sets the flag before it reads the
// counter, so one of the two always sees the other.)
class SignalBlock {
 public:
  SignalBlock() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kCleanupSignals) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
    namesInTransition.fetch_add(1);
    if (int sig = deferredSignal.load()) endByDeferredSignal(sig);
  }
  ~SignalBlock() {
    namesInTransition.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    if (int sig = deferredSignal.load()) endByDeferredSignal(sig);
  }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t saved_;
};

void cleanupOnSignal(int sig) {
  int savedErrno = errno;
  deferredSignal.store(sig);
  removeLiveTempFiles();
  restoreTerminal();
  errno = savedErrno;
  // A name being made or removed on another thread: that thread ends the
  // process as soon as it is done.
  if (namesInTransition.load() > 0) return;
  // The handler was installed with SA_RESETHAND: the signal is blocked while
  // the handler runs and takes its default action as soon as it returns.
  raise(sig);
}

// A program that ends through exit() while a write is open never runs the
// OutputFile destructors: the files still registered are removed here.
void cleanupAtExit() {
  for (TempSlot& slot : tempSlots) {
    if (slot.state.load() != kSlotLive) continue;
    unlinkat(slot.directory.load(), slot.name, 0);
    slot.state.store(kSlotFree);
  }
}

int claimTempSlot(int directory, const std::string& name) {
  if (name.size() > NAME_MAX) return -1;
  for (int i = 0; i < kTempSlots; ++i) {
    int expected = kSlotFree;
    if (tempSlots[i].state.compare_exchange_strong(expected, kSlotClaimed)) {
      std::memcpy(tempSlots[i].name, name.c_str(), name.size() + 1);
      tempSlots[i].directory.store(directory);
      return i;
    }
  }
  return -1;
}

void releaseTempSlot(int& slot) {
  if (slot >= 0) tempSlots[slot].state.store(kSlotFree);
  slot = -1;
}

// ---- Temporary files ------------------------------------------------------------

// A temporary file in a directory (whose descriptor it borrows), open for
// writing. `slot` is its place in the registry, -1 when the table was full
// (the file then is not registered, but it is still removed on every
// ordinary path) or when it has no name.
struct TempFile {
  int fd = -1;
  int directory = -1;
  int slot = -1;
  std::string name;      // empty for an unnamed file
  bool unnamed = false;  // an O_TMPFILE file, to be linked under the target's name
};

// 1: an unnamed file was made; 0: this file system or kernel has none (a
// named one is to be used); -1: it failed, with `error`.
int createUnnamedTemp(int directory, TempFile& temp, int& error) {
#ifdef O_TMPFILE
  // The kernel applies the umask to 0666, as for any new file; reading is
  // needed should the content have to be copied to a named file at close.
  temp.fd = openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (temp.fd >= 0) {
    temp.directory = directory;
    temp.unnamed = true;
    return 1;
  }
  // A kernel without O_TMPFILE sees a directory opened for writing (EISDIR).
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return 0;
  error = errno;
  return -1;
#else
  (void)directory;
  (void)temp;
  (void)error;
  return 0;
#endif
}

// Gives what `make(name)` creates in `directory` (false, with errno, when
// it cannot) a fresh temporary name for `target`, registered; a name taken
// already is drawn again. Returns 0, or the error of the last attempt. The
// caller holds the signals back (SignalBlock).
template <class Make>
int makeRegistered(int directory, std::string_view target, TempFile& temp, Make make) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = temporaryName(target);
    int slot = claimTempSlot(directory, name);
    if (make(name)) {
      if (slot >= 0) tempSlots[slot].state.store(kSlotLive);
      temp.directory = directory;
      temp.slot = slot;
      temp.name = std::move(name);
      temp.unnamed = false;
      return 0;
    }
    const int failed = errno;
    releaseTempSlot(slot);
    if (failed != EEXIST) return failed;
  }
  return EEXIST;
}

// A named temporary file beside `target` in `directory`, registered.
bool createNamedTemp(int directory, std::string_view target, TempFile& temp, int& error) {
  SignalBlock block;
  int fd = -1;
  const int failed = makeRegistered(directory, target, temp, [&](const std::string& name) {
    fd = openat(directory, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    return fd >= 0;
  });
  if (failed != 0) {
    error = failed;
    return false;
  }
  temp.fd = fd;
  return true;
}

// Removes a named temporary file (its descriptor closed or not).
void discardNamedTemp(TempFile& temp) {
  if (temp.name.empty()) return;
  SignalBlock block;
  unlinkat(temp.directory, temp.name.c_str(), 0);
  releaseTempSlot(temp.slot);
  temp.name.clear();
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

bool writeAll(int fd, const uint8_t* data, size_t size, int& error) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool installTemp(TempFile& temp, const Place& place, bool replacing, const FileLook& look, int& error);

// Closes a named temporary file whose content is written (`ok`) and puts it
// in place, or removes it when its content failed.
bool closeAndInstallNamed(TempFile& temp, bool ok, const Place& place, bool replacing, const FileLook& look,
                          int& error) {
  if (close(temp.fd) != 0 && ok) {
    error = errno;
    ok = false;
  }
  temp.fd = -1;
  if (!ok) {
    discardNamedTemp(temp);
    return false;
  }
  return installTemp(temp, place, replacing, look, error);
}

// Copies an unnamed file whose linking failed into a named temporary file
// and puts that in place.
bool copyToNamedTemp(TempFile& unnamed, const Place& place, bool replacing, const FileLook& look,
                     int& error) {
  TempFile named;
  if (!createNamedTemp(place.directory.get(), place.name, named, error)) return false;
  applyLook(named.fd, look);
  std::vector<uint8_t> buffer(64 * 1024);
  bool ok = true;
  for (off_t at = 0;;) {
    const ssize_t n = pread(unnamed.fd, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) error = errno;
      ok = n == 0;
      break;
    }
    if (!writeAll(named.fd, buffer.data(), static_cast<size_t>(n), error)) {
      ok = false;
      break;
    }
    at += n;
  }
  if (ok && replacing && fsync(named.fd) != 0) {
    error = errno;
    ok = false;
  }
  return closeAndInstallNamed(named, ok, place, replacing, look, error);
}

// Renames a named temporary file over `place`'s name, or removes it when
// that fails; either way its name is forgotten.
bool renameIntoPlace(TempFile& temp, const Place& place, int& error) {
  const int directory = place.directory.get();
  SignalBlock block;
  const bool ok = renameat(directory, temp.name.c_str(), directory, place.name.c_str()) == 0;
  if (!ok) {
    error = errno;
    unlinkat(directory, temp.name.c_str(), 0);
  }
  releaseTempSlot(temp.slot);
  temp.name.clear();
  return ok;
}

// Gives a complete temporary file the name of `place`. A named one is
// renamed over it. An unnamed one (its descriptor still open) is linked
// under that name when nothing is there (`replacing` false, and the name
// still free), else under a temporary name which is then renamed over the
// target. On failure the temporary name is gone and `error` says why.
bool installTemp(TempFile& temp, const Place& place, bool replacing, const FileLook& look, int& error) {
  if (!temp.unnamed) return renameIntoPlace(temp, place, error);
  const int directory = place.directory.get();
  const std::string self = "/proc/self/fd/" + std::to_string(temp.fd);
  if (!replacing) {
    if (linkat(AT_FDCWD, self.c_str(), directory, place.name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    // No /proc to link through: the content goes to a named file.
    if (errno == ENOENT) return copyToNamedTemp(temp, place, replacing, look, error);
    if (errno != EEXIST) {
      error = errno;
      return false;
    }
    // The name was taken since writeOpen: replaced, as a file that existed
    // then would be.
  }
  int failed = 0;
  {
    SignalBlock block;
    TempFile linked;
    failed = makeRegistered(directory, place.name, linked, [&](const std::string& name) {
      return linkat(AT_FDCWD, self.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    });
    if (failed == 0) return renameIntoPlace(linked, place, error);
  }
  if (failed == ENOENT) return copyToNamedTemp(temp, place, replacing, look, error);
  error = failed;
  return false;
}

// Writes `bytes` as the whole content of `place`, replacing it atomically.
bool replaceWithBytes(const Place& place, std::span<const uint8_t> bytes, const FileLook& look,
                      bool replacing, bool unnamedAllowed, int& error) {
  TempFile temp;
  const int unnamed = unnamedAllowed ? createUnnamedTemp(place.directory.get(), temp, error) : 0;
  if (unnamed < 0) return false;
  if (unnamed == 0 && !createNamedTemp(place.directory.get(), place.name, temp, error)) return false;
  applyLook(temp.fd, look);
  bool ok = writeAll(temp.fd, bytes.data(), bytes.size(), error);
  if (ok && fsync(temp.fd) != 0) {
    error = errno;
    ok = false;
  }
  if (temp.unnamed) {
    ok = ok && installTemp(temp, place, replacing, look, error);
    close(temp.fd);
    return ok;
  }
  return closeAndInstallNamed(temp, ok, place, replacing, look, error);
}

}  // namespace

int defaultKeyReader() {
  struct termios saved;
  const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    struct termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);  // ECHO stays: the key is shown
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    savedTermios = saved;
    termiosChanged.store(1, std::memory_order_release);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  unsigned char key = '\n';
  ssize_t n;
  do n = read(STDIN_FILENO, &key, 1);
  while (n < 0 && errno == EINTR);
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    termiosChanged.store(0, std::memory_order_release);
  }
  return n == 1 ? key : '\n';
}

namespace {

// Reads the regular file `name` of `directory` whole, not following a link.
bool readAllAt(int directory, const std::string& name, std::vector<uint8_t>& data, int& error) {
  Fd fd(openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status;
  if (!fd || fstat(fd.get(), &status) != 0) {
    error = errno;
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    error = EINVAL;
    return false;
  }
  fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return readWholeFile(fd.get(), static_cast<uint64_t>(status.st_size), data, error) >= 0;
}

}  // namespace

// ---- OutputFile -----------------------------------------------------------

struct OutputFile::State : OutputStream {
  Place place;  // the file actually replaced (a link's target)
  TempFile temp;
  FileLook look;
  bool unnamedAllowed = true;

  // Closes the stream; false when buffered data could not be written.
  bool closeStream(bool flushToDisk) {
    if (file == nullptr) return true;
    bool ok = fflush(file) == 0 && !ferror(file);
    if (!ok) noteError(errno);
    if (ok && flushToDisk && fsync(fileno(file)) != 0) {
      noteError(errno);
      ok = false;
    }
    if (fclose(file) != 0 && ok) {
      noteError(errno);
      ok = false;
    }
    file = nullptr;
    temp.fd = -1;
    return ok;
  }

  void abandon() {
    closeStream(false);
    discardNamedTemp(temp);
  }
};

OutputFile::OutputFile(std::unique_ptr<State> state) : state_(std::move(state)) {}

OutputFile::~OutputFile() {
  if (state_) state_->abandon();
}

OutputStream& streamOf(OutputFile::State& state) { return state; }

// ---- Paths ------------------------------------------------------------------

PathKind pathKind(std::string_view path) {
  struct stat status;
  if (stat(repairFolders(path).c_str(), &status) != 0) return PathKind::none;
  return S_ISDIR(status.st_mode)   ? PathKind::directory
         : S_ISREG(status.st_mode) ? PathKind::regular
                                   : PathKind::special;
}

std::optional<std::string> pathProblem(std::string_view) { return std::nullopt; }

bool makeOneDirectory(const std::string& path) { return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST; }

// ---- Writing ------------------------------------------------------------------

namespace {

// The directory of a path that is not confined, open: made first when it is
// missing and `makeDirs` is set (through the session's memory of what it
// made last, then afresh, in case a directory was removed since).
Found freePlace(DiskSession* session, const std::string& normalised, bool makeDirs, Place& place) {
  const std::string directory = directoryToOpen(normalised);
  Fd fd(open(directory.c_str(), kDirectoryOpen));
  if (!fd && errno == ENOENT && makeDirs) {
    if (session != nullptr) session->makebase(normalised);
    fd.reset(open(directory.c_str(), kDirectoryOpen));
    if (!fd && errno == ENOENT) {
      makeDirectories(directory);
      fd.reset(open(directory.c_str(), kDirectoryOpen));
    }
  }
  if (!fd) return systemFailure(errno);
  place.directory = std::move(fd);
  place.name = std::string(getFileNameFromPath(normalised));
  place.shown = normalised;
  return {};
}

// Writes the backup of `state`'s target: its content before this write, or
// nothing when it did not exist. Returns false with the reason.
bool writeBackup(OutputFile::State& state, const std::optional<std::string>& backupExtension, Found& why) {
  const std::string backupPath = state.path + "." + backupExtension.value_or("bak");
  Place place;
  why = state.root.empty() ? freePlace(nullptr, backupPath, false, place)
                           : confinedPlace(state.confinement(), backupPath, false, place);
  if (!why.ok()) return false;
  if (place.name.empty()) {
    why = problem(kDirectoryInPlace);
    return false;
  }
  struct stat status;
  const bool exists = fstatat(place.directory.get(), place.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists) {
    struct stat target = status;
    // Outside a confinement a link there is replaced itself; inside one the
    // walk has followed it, so a link now is one put there meanwhile.
    if (S_ISLNK(status.st_mode) && !state.root.empty()) {
      why = problem("a symbolic link was put in the place of the backup " + place.shown);
      return false;
    }
    if (S_ISLNK(status.st_mode) && fstatat(place.directory.get(), place.name.c_str(), &target, 0) != 0)
      target = status;
    if (S_ISDIR(target.st_mode)) {
      why = problem("a directory is in the place of the backup " + place.shown);
      return false;
    }
    if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
      why = problem("the backup " + place.shown + " is " + notRegularReason(status.st_mode));
      return false;
    }
  }
  // The target is still untouched, so it holds exactly the previous
  // content; a file that did not exist gets an empty backup.
  std::vector<uint8_t> previous;
  int error = 0;
  if (state.look.existed && !readAllAt(state.place.directory.get(), state.place.name, previous, error)) {
    why = systemFailure(error);
    return false;
  }
  if (!replaceWithBytes(place, previous, state.look, exists, state.unnamedAllowed, error)) {
    why = systemFailure(error);
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<OutputFile> DiskSession::writeOpen(std::string_view path, OptionFlags optionFlags,
                                                   const Confinement& confinement) {
  lastOpenDeclined_ = false;
  noteFailure({});
  const bool confined = !confinement.root.empty();
  std::string normalised = repairFolders(path);
  struct stat status;
  // A directory in the way is looked for on the path as given; when that is
  // the normalised path, the look below answers it (a link is followed there).
  if (!confined && path != normalised && stat(std::string(path).c_str(), &status) == 0 &&
      S_ISDIR(status.st_mode))
    return refuse(kDirectoryInPlace);

  if (getFileNameFromPath(normalised).empty()) return refuse(kDirectoryInPlace);

  auto state = std::make_unique<OutputFile::State>();
  state->target(this, normalised, confinement);
  const Found found = confined ? confinedPlace(confinement, normalised, true, state->place)
                               : freePlace(this, normalised, true, state->place);
  if (!found.ok()) return refuse(found.words(), found.refused);
  Place& place = state->place;
  if (place.name.empty()) return refuse(kDirectoryInPlace);

  const bool absent = fstatat(place.directory.get(), place.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0;
  if (absent && errno != ENOENT) return refuse(systemErrorText(errno));
  if (!absent) {
    if (S_ISLNK(status.st_mode)) {
      // The confined walk follows a link in the last place; one there now
      // was put there since.
      if (confined) return refuse("a symbolic link was put in its place");
      // Replace the file the link points to, not the link itself.
      struct stat target;
      if (fstatat(place.directory.get(), place.name.c_str(), &target, 0) == 0) {
        if (S_ISDIR(target.st_mode)) return refuse(kDirectoryInPlace);
        char resolved[PATH_MAX];
        if (realpath(normalised.c_str(), resolved) == nullptr) return refuse(systemErrorText(errno));
        Place real;
        const Found again = freePlace(nullptr, resolved, false, real);
        if (!again.ok()) return refuse(again.words());
        state->place = std::move(real);
        status = target;
      }
    } else if (S_ISDIR(status.st_mode)) {
      return refuse(kDirectoryInPlace);
    }
    // Renaming over a device, pipe or socket would replace that node
    // itself: only regular files (and dangling links) are written.
    if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) return refuse(notRegularReason(status.st_mode));
    // Renaming needs only the directory's permission: a file its owner made
    // read-only would be replaced all the same, so it is refused here, as
    // opening it for writing would be.
    if (S_ISREG(status.st_mode) &&
        faccessat(place.directory.get(), place.name.c_str(), W_OK, AT_EACCESS) != 0)
      return refuse(systemErrorText(errno));

    if (!mayReplace(normalised, optionFlags)) return nullptr;
    if (S_ISREG(status.st_mode)) {
      state->look.existed = true;
      state->look.mode = status.st_mode;
      state->look.uid = status.st_uid;
      state->look.gid = status.st_gid;
    }
  }
  state->replacing = !absent;

  int error = 0;
  state->unnamedAllowed = unnamedAllowed_;
  const int unnamed =
      unnamedAllowed_ ? createUnnamedTemp(state->place.directory.get(), state->temp, error) : 0;
  if (unnamed < 0) return refuse(systemErrorText(error));
  if (unnamed == 0 && !createNamedTemp(state->place.directory.get(), state->place.name, state->temp, error))
    return refuse(systemErrorText(error));
  state->file = fdopen(state->temp.fd, "wb");
  if (state->file == nullptr) {
    const int failed = errno;
    close(state->temp.fd);
    state->temp.fd = -1;
    discardNamedTemp(state->temp);
    return refuse(systemErrorText(failed));
  }
  state->useBuffer();
  return std::make_unique<OutputFile>(std::move(state));
}

int writeClose(std::unique_ptr<OutputFile> file, bool dontSave, OptionFlags optionFlags,
               const std::optional<std::string>& backupExtension) {
  if (!file || !file->state_) return 0;
  OutputFile::State& state = *file->state_;
  if (state.file == nullptr && state.temp.name.empty()) return 0;

  if (dontSave) {
    state.abandon();
    // Abandoned because a write failed: the session learns why.
    if (state.failed && state.error != 0) state.tellSession(systemErrorText(state.error));
    return 0;
  }

  // Content that replaces a file goes to the disk before it takes the
  // file's name, so that not even a power cut can trade the old file for a
  // truncated one; a new file has nothing to lose and skips the wait. An
  // unnamed file stays open until it is linked.
  applyLook(fileno(state.file), state.look);
  DiskSession* session = state.session;
  if (session != nullptr && session->keepsForCommit(state.replacing, optionFlags)) {
    // Kept, open, for the batch's one wait on the disk.
    if (state.failed || fflush(state.file) != 0 || ferror(state.file)) {
      if (!state.failed) state.noteError(errno);
      state.abandon();
      state.tellSession(state.failureWords());
      return -1;
    }
    // The content starts on its way to the disk now, so that the commit's
    // wait is short.
    sync_file_range(fileno(state.file), 0, 0, SYNC_FILE_RANGE_WRITE);
    session->held_.push_back(std::move(file));
    return 0;
  }
  bool flushed;
  if (state.temp.unnamed) {
    flushed = fflush(state.file) == 0 && !ferror(state.file);
    if (!flushed) state.noteError(errno);
    if (flushed && state.replacing && fsync(fileno(state.file)) != 0) {
      state.noteError(errno);
      flushed = false;
    }
  } else {
    flushed = state.closeStream(state.replacing);
  }
  if (!flushed || state.failed) {
    state.abandon();
    state.tellSession(state.failureWords());
    return -1;
  }

  if (optionFlags & backupFlag) {
    Found why;
    if (!writeBackup(state, backupExtension, why)) {
      // Without its backup the old content would be lost: keep it instead.
      state.abandon();
      state.tellSession(why.words(), why.refused);
      return -2;
    }
  }

  int error = 0;
  const bool placed = installTemp(state.temp, state.place, state.replacing, state.look, error);
  if (state.temp.unnamed) state.closeStream(false);
  if (!placed) {
    state.tellSession(systemErrorText(error));
    return -1;
  }
  return 0;
}

namespace {

// The most files a batch keeps: 256, or fewer when the process may open
// few files (each kept file holds its own descriptor and the replaced one's).
size_t mostHeld() {
  static const size_t most = [] {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return size_t{256};
    const rlim_t spare = limit.rlim_cur > 128 ? (limit.rlim_cur - 128) / 2 : 0;
    return static_cast<size_t>(std::min<rlim_t>(256, spare));
  }();
  return most;
}

}  // namespace

bool DiskSession::batchFull() const { return held_.size() >= mostHeld(); }

std::vector<DiskSession::HeldFailure> DiskSession::commitBatch() {
  std::vector<HeldFailure> failures;
  if (held_.empty()) return failures;
  // One flush of each file system the kept files lie on makes all of them
  // durable; where that fails, each file is flushed on its own.
  std::vector<dev_t> synced;
  std::vector<dev_t> unsynced;
  for (const std::unique_ptr<OutputFile>& file : held_) {
    struct stat st {};
    if (fstat(fileno(file->state_->file), &st) != 0) continue;
    if (std::find(synced.begin(), synced.end(), st.st_dev) != synced.end() ||
        std::find(unsynced.begin(), unsynced.end(), st.st_dev) != unsynced.end())
      continue;
    (syncfs(fileno(file->state_->file)) == 0 ? synced : unsynced).push_back(st.st_dev);
  }
  std::vector<int> replaced;  // open, so that letting go of them waits until the end
  replaced.reserve(held_.size());
  for (std::unique_ptr<OutputFile>& file : held_) {
    OutputFile::State& state = *file->state_;
    const int old = openat(state.place.directory.get(), state.place.name.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (old >= 0) replaced.push_back(old);
    struct stat st {};
    const bool onSynced = fstat(fileno(state.file), &st) == 0 &&
                          std::find(synced.begin(), synced.end(), st.st_dev) != synced.end();
    bool ok = onSynced || fsync(fileno(state.file)) == 0;
    if (!ok) state.noteError(errno);
    int error = state.error;
    if (ok && !state.temp.unnamed) ok = state.closeStream(false);
    if (ok) ok = installTemp(state.temp, state.place, state.replacing, state.look, error);
    if (state.temp.unnamed) state.closeStream(false);
    if (!ok) {
      state.abandon();
      failures.push_back(
          {state.path, error != 0 ? systemErrorText(error) : std::string("the file could not be written")});
    }
  }
  held_.clear();
  if (releasing_.valid()) releasing_.wait();
  releasing_ = std::async(std::launch::async, [replaced = std::move(replaced)] {
    // Signals are for the thread that runs the session.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (int fd : replaced) close(fd);
  });
  return failures;
}

// ---- Directory walks --------------------------------------------------------------

namespace {

using DirectoryKey = std::pair<dev_t, ino_t>;

int walkDirectory(const std::string& path, bool recursive,
                  const std::function<void(const std::string&)>& callback, std::set<DirectoryKey>& walking) {
  DIR* directory = opendir(path.c_str());
  if (directory == nullptr) return -1;
  struct stat self;
  bool selfKnown = fstat(dirfd(directory), &self) == 0;
  if (selfKnown) walking.insert({self.st_dev, self.st_ino});

  while (struct dirent* entry = readdir(directory)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // A write of this or another run in progress: never an archive.
    if (isTemporaryFileName(name)) continue;
    std::string entryPath =
        path.empty() || path.back() != '/' ? path + "/" + std::string(name) : path + std::string(name);
    struct stat status;
    const bool known = stat(entryPath.c_str(), &status) == 0;
    // Nothing but files and directories is ever read: a FIFO would block
    // the reader, a device give endless bytes.
    if (known && !S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode)) continue;
    // A link back to a directory being walked would never end: such a
    // directory is reported instead of walked again.
    if (recursive && known && S_ISDIR(status.st_mode) && !walking.count({status.st_dev, status.st_ino})) {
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
