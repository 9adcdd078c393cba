// The archive lock on POSIX systems (flock on the archive itself, so no
// lock file is left behind) and file identities.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "disk/internal.h"
#include "disk/lock.h"

namespace kr {
namespace {

FileIdentity identityOf(const struct stat& st) {
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                      static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec),
                      static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

FileLock::~FileLock() {
  if (handle_ != kNone) close(static_cast<int>(handle_));  // closing releases the lock
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNone) close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, kNone);
  }
  return *this;
}

FileLock FileLock::exclusive(std::string_view path, std::string& warning,
                             const std::function<void()>& waiting) {
  warning.clear();
  const std::string name(path);
  bool announced = false;
  // A run that held the lock replaces the file before it lets go: the lock
  // then stands on the old file, so lock the new one. A bound keeps a file
  // replaced without end from holding the run forever.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Without blocking, so that a FIFO in the archive's place cannot hold
    // the run here.
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return FileLock{};
    struct stat locked {};
    if (fstat(fd, &locked) != 0 || !S_ISREG(locked.st_mode)) {
      close(fd);
      return FileLock{};
    }
    int r = flock(fd, LOCK_EX | LOCK_NB);
    if (r != 0 && errno == EWOULDBLOCK) {
      if (!announced && waiting) waiting();
      announced = true;
      do {
        r = flock(fd, LOCK_EX);
      } while (r != 0 && errno == EINTR);
    }
    if (r != 0) {
      warning =
          "it cannot be locked (" + systemErrorText(errno) + "); another program may change it meanwhile";
      close(fd);
      return FileLock{};
    }
    struct stat now {};
    if (stat(name.c_str(), &now) == 0 && sameFile(now, locked)) return FileLock{fd};
    close(fd);
  }
  warning = "it was replaced again and again while this run waited to lock it; going on without the lock";
  return FileLock{};
}

std::optional<FileIdentity> fileIdentity(std::string_view path) {
  struct stat st {};
  if (stat(std::string(path).c_str(), &st) != 0) return std::nullopt;
  return identityOf(st);
}

}  // namespace kr
