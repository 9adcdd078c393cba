// The archive lock on Windows and file identities. The lock is a byte range
// far past any real content of the archive itself (LockFileEx, exclusive):
// Windows enforces byte-range locks on reads and writes of that range, and
// none ever touches it, so readers are not kept out. The lock's handle
// shares reading, writing and deletion, so that the run holding it can
// still replace the file.
#include "disk/internal.h"
#include "disk/lock.h"
#include "disk/win32.h"

namespace kr {
namespace {

constexpr DWORD kLockOffsetLow = 0xFFFFFFFE;
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

bool lockRange(HANDLE file, bool wait) {
  OVERLAPPED at{};
  at.Offset = kLockOffsetLow;
  at.OffsetHigh = kLockOffsetHigh;
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY), 0, 1, 0, &at);
}

bool sameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

bool informationOf(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
  Handle look = openToLook(path);
  return look && GetFileType(look.get()) == FILE_TYPE_DISK && GetFileInformationByHandle(look.get(), &info);
}

}  // namespace

FileLock::~FileLock() {
  if (handle_ != kNone) CloseHandle(reinterpret_cast<HANDLE>(handle_));  // closing releases the lock
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNone) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = std::exchange(other.handle_, kNone);
  }
  return *this;
}

FileLock FileLock::exclusive(std::string_view path, std::string& warning,
                             const std::function<void()>& waiting) {
  warning.clear();
  const std::wstring name = systemPath(repairFolders(path));
  if (isDevicePath(name)) return FileLock{};
  bool announced = false;
  // A run that held the lock replaces the file before it lets go: the lock
  // then stands on the old file, so lock the new one. A bound keeps a file
  // replaced without end from holding the run forever.
  for (int attempt = 0; attempt < 100; ++attempt) {
    Handle file(CreateFileW(name.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                            nullptr));
    if (!file) return FileLock{};
    BY_HANDLE_FILE_INFORMATION locked;
    if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &locked) ||
        (locked.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      return FileLock{};
    bool ok = lockRange(file.get(), false);
    if (!ok && (GetLastError() == ERROR_LOCK_VIOLATION || GetLastError() == ERROR_IO_PENDING)) {
      if (!announced && waiting) waiting();
      announced = true;
      ok = lockRange(file.get(), true);
    }
    if (!ok) {
      warning = "it cannot be locked (" + win32ErrorText(GetLastError()) +
                "); another program may change it meanwhile";
      return FileLock{};
    }
    BY_HANDLE_FILE_INFORMATION now;
    if (informationOf(name, now) && sameFile(now, locked))
      return FileLock{reinterpret_cast<intptr_t>(file.release())};
  }
  warning = "it was replaced again and again while this run waited to lock it; going on without the lock";
  return FileLock{};
}

std::optional<FileIdentity> fileIdentity(std::string_view path) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!informationOf(systemPath(repairFolders(path)), info)) return std::nullopt;
  // FILETIME counts 100 ns from 1601; only equality matters here.
  const uint64_t written =
      static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 | info.ftLastWriteTime.dwLowDateTime;
  return FileIdentity{
      info.dwVolumeSerialNumber, static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow,
      static_cast<int64_t>(static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow),
      static_cast<int64_t>(written / 10000000), static_cast<int64_t>(written % 10000000) * 100};
}

}  // namespace kr
