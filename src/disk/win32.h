// What the Windows files of the disk layer share: UTF-8 and UTF-16, paths
// as the wide-character API takes them, owned handles, the system's errors
// in the words the POSIX side gives, and where a file lies (the directory,
// open, and the name in it). Internal to the Windows side of the disk layer.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "disk/disk.h"

namespace kr {

std::wstring toWide(std::string_view text);
std::string toUtf8(std::wstring_view text);

// The path as the wide-character API takes it beyond MAX_PATH: absolute,
// "\" separators, "." and ".." taken away, with the "\\?\" prefix
// ("\\?\UNC\" for a share). A device name that the system turns into a
// device path ("\\.\CON") is given back as that, for the caller to refuse.
std::wstring systemPath(std::string_view path);
bool isDevicePath(std::wstring_view path);

// The path a handle's file has once every link is followed ("\\?\C:\...").
// Empty when it cannot be known.
std::wstring finalPath(HANDLE handle);

// True when `path` is `root` or lies below it (both final paths; Windows
// names ignore case).
bool isInside(std::wstring_view path, std::wstring_view root);

// How a path shows in a message: without the "\\?\" prefix.
std::string shownPath(std::wstring_view path);

// A Win32 error in the words the C library of a POSIX system gives its
// counterpart (ERROR_ACCESS_DENIED "Permission denied", ERROR_DISK_FULL
// "No space left on device", ...), or in the system's own words, in English
// where it has them.
std::string win32ErrorText(DWORD error);

bool isMissing(DWORD error);  // ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND

// An owned handle.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.handle_, INVALID_HANDLE_VALUE));
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr) CloseHandle(handle_);
    handle_ = handle;
  }
  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Opens what `path` names, links followed, only to look at it: any kind of
// file, directories too, shared with every other use.
Handle openToLook(const std::wstring& path);

// "not a regular file (a character device)" and the like, for a file whose
// GetFileType is not FILE_TYPE_DISK.
std::string notRegularReason(DWORD fileType);

constexpr char kDirectoryInPlace[] = "a directory is in its place";

// What finding a file's place gave: nothing wrong, a system error, a
// refusal of the path (a link leads outside the confinement, or a name
// Windows cannot hold), or another problem in words.
struct Found {
  DWORD error = 0;
  bool refused = false;
  std::string why;
  bool ok() const { return error == 0 && !refused && why.empty(); }
  std::string words() const { return why.empty() && error != 0 ? win32ErrorText(error) : why; }
};

inline Found systemFailure(DWORD error) { return Found{error, false, {}}; }
inline Found refusal(std::string why) { return Found{0, true, std::move(why)}; }
inline Found problem(std::string why) { return Found{0, false, std::move(why)}; }

// A directory and a name in it: where a file is read or written. The
// directories from the root of a confinement down to this one are held
// open without sharing their deletion, so that none of them can be
// renamed, removed or replaced by a link while the place is in use.
struct Place {
  std::wstring directory;  // final path of the directory
  std::string name;        // empty when the path names a directory
  std::string shown;       // how messages name the file
  std::wstring root;       // final path of the confinement's root; empty: none
  std::vector<Handle> held;

  std::wstring file() const {
    return !directory.empty() && directory.back() == L'\\' ? directory + toWide(name)
                                                           : directory + L"\\" + toWide(name);
  }
};

// The place of `path` (normalised) below the root of `confinement`, walked
// from the root one component at a time: each directory on the way is
// opened (links followed) and held, and refused when its final path lies
// outside the root; a name Windows cannot hold is refused. With `makeDirs`,
// missing directories are created (the root too). A missing last component
// is no failure; a link in the last place is followed while it stays
// inside.
Found confinedPlace(const Confinement& confinement, const std::string& path, bool makeDirs, Place& place);

// The place of a path that is not confined: its directory, made when it is
// missing and `makeDirs` is set (through the session's memory when one is
// given), and the name in it; a link in the last place is followed.
Found freePlace(DiskSession* session, const std::string& path, bool makeDirs, Place& place);

// Creates every directory of `path` that is missing.
void makeDirectories(const std::string& path);

// Reads an open file from its current position to its end into `data`.
// Returns the bytes read, or kResultFileReadDenied (with `error`) or
// kResultMemory.
long readWholeFile(HANDLE file, uint64_t sizeGuess, std::vector<uint8_t>& data, DWORD& error);

// Opens `source` for reading: a regular file only, never a device or pipe.
// Returns the handle and its size, or an invalid handle with `code` set and
// the source's `why` filled as mLoadFileArray documents.
Handle openForReading(const FileSource& source, uint64_t& size, int& code);

}  // namespace kr
