// The archive lock on Windows and file identities.
//
// A lock on the archive itself (LockFileEx) would need a handle open on it
// for the whole run, and Windows replaces no file held open in one rename:
// MoveFileExW refuses, and ReplaceFileW, which does not, takes the old file
// away before it puts the new one in its place, so that another reader can
// find no archive at all for a moment. The lock is therefore a mutex named
// after the archive's final path (every link resolved, case folded, as
// Windows compares names): every run that rebuilds the archive takes it,
// the system lets go of it when the process ends however it ends, and
// nothing is left on the disk.
#include "disk/internal.h"
#include "disk/lock.h"
#include "disk/win32.h"

namespace kr {
namespace {

bool informationOf(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
  Handle look = openToLook(path);
  return look && GetFileType(look.get()) == FILE_TYPE_DISK && GetFileInformationByHandle(look.get(), &info);
}

// "Local\kr-archive-" and a hash of the final path of the regular file at
// `path`; empty when there is none.
std::wstring lockName(const std::wstring& path) {
  Handle look = openToLook(path);
  BY_HANDLE_FILE_INFORMATION info;
  if (!look || GetFileType(look.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(look.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return {};
  std::wstring final = finalPath(look.get());
  if (final.empty()) return {};
  CharUpperBuffW(final.data(), static_cast<DWORD>(final.size()));
  uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
  for (const wchar_t c : final) {
    hash = (hash ^ static_cast<uint16_t>(c)) * 0x100000001b3ull;
  }
  wchar_t digits[17];
  for (int i = 15; i >= 0; --i, hash >>= 4) digits[i] = L"0123456789abcdef"[hash & 15];
  digits[16] = L'\0';
  return std::wstring(L"Local\\kr-archive-") + digits;
}

void letGo(intptr_t handle) {
  ReleaseMutex(reinterpret_cast<HANDLE>(handle));
  CloseHandle(reinterpret_cast<HANDLE>(handle));
}

}  // namespace

// REQUIRES: on the thread that took the lock (a mutex belongs to it).
FileLock::~FileLock() {
  if (handle_ != kNone) letGo(handle_);
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNone) letGo(handle_);
    handle_ = std::exchange(other.handle_, kNone);
  }
  return *this;
}

FileLock FileLock::exclusive(std::string_view path, std::string& warning,
                             const std::function<void()>& waiting) {
  warning.clear();
  const std::wstring name = systemPath(repairFolders(path));
  if (isDevicePath(name)) return FileLock{};
  const std::wstring mutexName = lockName(name);
  if (mutexName.empty()) return FileLock{};
  Handle mutex(CreateMutexW(nullptr, FALSE, mutexName.c_str()));
  if (!mutex) {
    warning = "it cannot be locked (" + win32ErrorText(GetLastError()) +
              "); another program may change it meanwhile";
    return FileLock{};
  }
  // An abandoned mutex (its last holder ended without letting go) is held
  // all the same.
  DWORD waited = WaitForSingleObject(mutex.get(), 0);
  if (waited == WAIT_TIMEOUT) {
    if (waiting) waiting();
    waited = WaitForSingleObject(mutex.get(), INFINITE);
  }
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    warning = "it cannot be locked (" + win32ErrorText(GetLastError()) +
              "); another program may change it meanwhile";
    return FileLock{};
  }
  return FileLock{reinterpret_cast<intptr_t>(mutex.release())};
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
