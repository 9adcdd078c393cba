// The system calls of the program and the disk layer on Windows that the
// other Windows files share (see platform.h and win32.h): the wide-character
// API throughout, paths and arguments turned between UTF-8 and UTF-16 at
// this boundary, and the system's errors in the words the POSIX side gives.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "disk/internal.h"
#include "disk/platform.h"
#include "disk/win32.h"

namespace kr {

// Converts in two calls: the first, with no buffer, only measures, the second fills a string of
// exactly that size. The length is passed explicitly, so no terminator is counted or written: L"é"
// is one UTF-16 unit and gives two bytes. Empty text returns early because the system call rejects
// a length of 0.
std::string toUtf8(std::wstring_view text) {
  if (text.empty()) return {};
  // An unpaired surrogate becomes U+FFFD, as the system itself shows it.
  const int length = static_cast<int>(text.size());
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), size, nullptr, nullptr);
  return out;
}

// Measures and then fills, as toUtf8 does. With flags 0, bytes that are not valid UTF-8 turn into
// U+FFFD instead of failing the call.
std::wstring toWide(std::string_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), size);
  return out;
}

bool isDevicePath(std::wstring_view path) { return path.substr(0, 4) == L"\\\\.\\"; }

// An empty path means the current directory. With C:\work as the current directory, "a/../b.txt"
// becomes "\\?\C:\work\b.txt". When the system cannot make the path absolute, it is returned with
// only its separators changed.
std::wstring systemPath(std::string_view path) {
  std::wstring wide = toWide(path.empty() ? std::string_view(".") : path);
  // Slashes are turned first because the system does no clean-up behind a "\\?\" prefix: a "/"
  // left there would count as part of a name.
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  if (wide.substr(0, 4) == L"\\\\?\\") return wide;
  // The measuring call counts the terminator, the filling call does not, so success means `used`
  // is below `size`. A larger result means the path grew in between, for instance because the
  // current directory changed.
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  const DWORD used = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (used == 0 || used >= size) return wide;
  full.resize(used);
  // Must come before the share test: "\\.\CON" also starts with two backslashes and would
  // otherwise be taken for a share.
  if (isDevicePath(full) || full.substr(0, 4) == L"\\\\?\\") return full;
  // "\\srv\share\f" becomes "\\?\UNC\srv\share\f": the two leading backslashes give way to the
  // prefix.
  if (full.substr(0, 2) == L"\\\\") return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring finalPath(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  // A result below the buffer's size is the length without terminator. A larger one is the size
  // needed, so the buffer grows and the second attempt uses it. If that does not fit either, the
  // answer is empty.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD used = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (used == 0) return {};
    if (used < path.size()) {
      // Trailing backslashes go, except that a drive root such as "\\?\C:\" is exactly 7
      // characters and keeps its own.
      path.resize(used);
      while (path.size() > 7 && path.back() == L'\\') path.pop_back();
      return path;
    }
    path.resize(used + 1);
  }
  return {};
}

// An empty `path`, which finalPath gives on failure, is outside every root that is not empty.
bool isInside(std::wstring_view path, std::wstring_view root) {
  if (path.size() < root.size()) return false;
  if (CompareStringOrdinal(path.data(), static_cast<int>(root.size()), root.data(),
                           static_cast<int>(root.size()), TRUE) != CSTR_EQUAL)
    return false;
  // An equal prefix is not enough: below "\\?\C:\data", "\\?\C:\database" is refused because a "b"
  // follows the prefix, not a backslash. A drive root already ends in its backslash, hence the
  // last test. Equal lengths are settled first, so the index stays within the path.
  return path.size() == root.size() || path[root.size()] == L'\\' || (!root.empty() && root.back() == L'\\');
}

std::string shownPath(std::wstring_view path) {
  // The longer prefix is tested first; the shorter one would also match and show "UNC\srv\share"
  // instead of "\\srv\share".
  if (path.substr(0, 8) == L"\\\\?\\UNC\\") return "\\\\" + toUtf8(path.substr(8));
  if (path.substr(0, 4) == L"\\\\?\\") return toUtf8(path.substr(4));
  return toUtf8(path);
}

bool isMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

std::string win32ErrorText(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
      return "No such file or directory";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "Permission denied";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "No space left on device";
    case ERROR_FILENAME_EXCED_RANGE:
      return "File name too long";
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return "File exists";
    case ERROR_DIRECTORY:
      return "Not a directory";
    case ERROR_DIR_NOT_EMPTY:
      return "Directory not empty";
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_BAD_PATHNAME:
      return "Invalid argument";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return "Cannot allocate memory";
    case ERROR_WRITE_PROTECT:
      return "Read-only file system";
    case ERROR_TOO_MANY_OPEN_FILES:
      return "Too many open files";
    case ERROR_NOT_SAME_DEVICE:
      return "Invalid cross-device link";
    case ERROR_BUSY:
      return "Device or resource busy";
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return "Broken pipe";
    case ERROR_CANT_RESOLVE_FILENAME:
      return "Too many levels of symbolic links";
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_IO_DEVICE:
      return "Input/output error";
    default:
      break;
  }
  wchar_t* text = nullptr;
  DWORD length = 0;
  // US English is tried first, then language 0, which leaves the choice to the system.
  for (const DWORD language : {DWORD{MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)}, DWORD{0}}) {
    // The system allocates the buffer and stores its address in `text`, hence the cast and the
    // LocalFree below. Inserts are ignored because no arguments are passed for placeholders such
    // as %1.
    length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length != 0) break;
  }
  if (length == 0 || text == nullptr) return "error " + std::to_string(error);
  std::string words = toUtf8(std::wstring_view(text, length));
  LocalFree(text);
  // System messages usually end in a full stop and a line break, which would break up the line
  // they are put into.
  while (!words.empty() &&
         (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' || words.back() == '.'))
    words.pop_back();
  return words.empty() ? "error " + std::to_string(error) : words;
}

// Takes an errno value, not a GetLastError code. The numbers overlap with other meanings: 5 is EIO
// here but ERROR_ACCESS_DENIED in win32ErrorText.
std::string systemErrorText(int error) {
  // The C runtime's own texts differ from the GNU C library's in places
  // ("Filename too long"): the common ones are said alike.
  switch (error) {
    case ENOENT:
      return "No such file or directory";
    case EACCES:
      return "Permission denied";
    case ENOSPC:
      return "No space left on device";
    case EEXIST:
      return "File exists";
    case ENOTDIR:
      return "Not a directory";
    case EISDIR:
      return "Is a directory";
    case EINVAL:
      return "Invalid argument";
    case EFBIG:
      return "File too large";
    case ENAMETOOLONG:
      return "File name too long";
    case EBADF:
      return "Bad file descriptor";
    case ENOMEM:
      return "Cannot allocate memory";
    case EPIPE:
      return "Broken pipe";
    case EIO:
      return "Input/output error";
    case EMFILE:
      return "Too many open files";
    case EXDEV:
      return "Invalid cross-device link";
    case ENOTEMPTY:
      return "Directory not empty";
    case EBUSY:
      return "Device or resource busy";
    case EROFS:
      return "Read-only file system";
    default:
      break;
  }
  return std::strerror(error);
}

// Without FILE_FLAG_BACKUP_SEMANTICS a directory could not be opened. Asking for attributes alone,
// with all sharing allowed, keeps the look from getting in the way of other users of the file.
Handle openToLook(const std::wstring& path) {
  return Handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

std::string notRegularReason(DWORD fileType) {
  const char* kind = fileType == FILE_TYPE_CHAR   ? "a character device"
                     : fileType == FILE_TYPE_PIPE ? "a pipe"
                                                  : "a device";
  return std::string("not a regular file (") + kind + ")";
}

// ---- Used above the disk layer ---------------------------------------------

std::vector<std::string> programArguments(int argc, char** argv) {
  // These bytes are the fallback, kept when the wide command line cannot be split or its count
  // differs.
  std::vector<std::string> args(argv, argv + argc);
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  // The C runtime split the same command line by the same rules: a count
  // that differs means it was not this one (a host that rewrote argv).
  if (count == argc) {
    for (int i = 1; i < count; ++i) args[static_cast<size_t>(i)] = toUtf8(wide[i]);
  }
  // The strings lie in the same block as the pointer array, so it is freed only after the last one
  // is converted.
  LocalFree(wide);
  return args;
}

void useBinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

void keepSignalsOffThisThread() {}

}  // namespace kr
