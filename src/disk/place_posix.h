// Where a file lies, on POSIX systems: the open directory and the name in it
// that the disk layer's reads and writes work relative to, and the walks
// that find it (confined below a root, or anywhere). Internal to the POSIX
// side of the disk layer, as are the small helpers its files share.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <string_view>
#include <utility>

#include "disk/disk.h"
#include "disk/internal.h"

namespace kr {

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Directories are opened only to work relative to them: O_PATH needs no
// permission to read them.
#ifdef O_PATH
constexpr int kDirectoryOpen = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kDirectoryOpen = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// "not a regular file (a FIFO)" and the like.
std::string notRegularReason(mode_t mode);

constexpr char kDirectoryInPlace[] = "a directory is in its place";

// A directory, open, and a name in it: where a file is read or written.
struct Place {
  Fd directory;
  std::string name;   // empty when the path names a directory
  std::string shown;  // how messages name the file
};

// What finding a file's place gave: nothing wrong, a system error, a
// refusal of the path by its confinement, or another problem in words.
struct Found {
  int error = 0;
  bool refused = false;
  std::string why;
  bool ok() const { return error == 0 && !refused && why.empty(); }
  std::string words() const { return why.empty() && error != 0 ? systemErrorText(error) : why; }
};

inline Found systemFailure(int error) { return Found{error, false, {}}; }
inline Found refusal(std::string why) { return Found{0, true, std::move(why)}; }
inline Found problem(std::string why) { return Found{0, false, std::move(why)}; }

// The directory a normalised path's file lies in, as a path to open.
std::string directoryToOpen(const std::string& path);

// Creates every directory of `path` that is missing (each attempt may fail;
// the open that follows tells).
void makeDirectories(const std::string& path);

// The place of `path` (normalised) below the root of `confinement`: walked
// from the open root one component at a time, each looked at without
// following it and opened with O_NOFOLLOW; a symbolic link is read and
// followed by hand, and only while it leads to a place inside the root. With
// `makeDirs`, missing directories are created (the root too). A missing last
// component is no failure; a path naming a directory leaves the name empty.
Found confinedPlace(const Confinement& confinement, const std::string& path, bool makeDirs, Place& place);

}  // namespace kr
