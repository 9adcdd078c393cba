// Archives being rebuilt: the advisory lock that keeps two runs from
// rebuilding one archive at once, and the identity of a file on disk that
// tells whether another program changed it between reading and replacing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kr {

// An exclusive advisory lock on a file, held until destroyed. Every run of
// the program that rebuilds the file takes it first, so a second run waits
// for the first to put its new file in place, then locks and reads that new
// file: both changes land. Programs that do not ask for the lock are not
// kept out. POSIX: flock on the file. Windows: a mutex named after the
// file's final path, so that no handle on the file keeps it from being
// replaced (see lock_windows.cpp). REQUIRES: destroyed on the thread that
// took it.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Locks the file at `path`, waiting while another run holds it;
  // `waiting` is called once before the wait. A file replaced while this
  // run waited is locked afresh under its new content. No lock is held for
  // a missing file or one that is not a regular file (nothing to protect,
  // or the reader refuses it), and none where the file system does not
  // lock: then `warning` says why and the run goes on without it.
  static FileLock exclusive(std::string_view path, std::string& warning,
                            const std::function<void()>& waiting = {});

  bool held() const { return handle_ != kNone; }

 private:
  static constexpr intptr_t kNone = -1;
  explicit FileLock(intptr_t handle) : handle_(handle) {}
  intptr_t handle_ = kNone;  // the locked file: a descriptor, or a Windows HANDLE
};

// What identifies a file's content on disk without reading it: a file
// replaced (another inode), written (another modification time) or cut
// short (another size) has another identity.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path`; none when it cannot be queried.
std::optional<FileIdentity> fileIdentity(std::string_view path);

}  // namespace kr
