// The disk layer on Windows: directory creation, atomic file replacement
// with backups, confined paths, directory walks, the overwrite question's
// key and the cleanup of temporary files when the console stops the program
// (what is the same on every system is in disk_common.cpp).
//
// Replacing a file: writeOpen finds the directory the file goes in and holds
// it (and, confined, every directory above it up to the root) open without
// sharing its deletion, so that nothing done to the path in the meantime can
// redirect the write. The new content goes to a hidden temporary file
// ".<name>.kr-XXXXXX" beside the target, made with CREATE_NEW; writeClose
// forces a file that replaces another to the disk (FlushFileBuffers) and
// gives it the target's name with MoveFileExW (MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_WRITE_THROUGH), one rename in which the target changes from its
// old content to its new. Where another program holds the target open
// (sharing its deletion), which that rename refuses, ReplaceFileW puts the
// new file in place. (This program holds no file it replaces open: its
// archive lock is no handle on the archive, see lock_windows.cpp.) A crash or
// kill at any moment leaves the old file or the new one, and at most the
// temporary file beside it, which every directory walk passes over.
//
// The temporary files that exist are kept in a registry under one lock. The
// console's control handler (Ctrl-C, Ctrl-Break, closing the window) runs on
// a thread of its own: it takes the lock, which a writing thread holds while
// a temporary file comes into being or goes away, removes the files, puts
// the console's mode back and keeps the lock while the system ends the
// process, so that no temporary file can be made after it looked.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "common/result.h"
#include "disk/disk.h"
#include "disk/internal.h"
#include "disk/win32.h"

namespace kr {

namespace {

// ---- Registry of live temporary files ------------------------------------------

// Process-wide by nature: the console stops the whole process. A critical
// section may be entered again by the thread that holds it: the exit
// handler runs on the thread whose control handler already holds it.
struct Registry {
  CRITICAL_SECTION lock;
  std::map<int, std::wstring> live;
  int next = 0;
  Registry() { InitializeCriticalSection(&lock); }
};

Registry& registry() {
  static Registry* const instance = new Registry();  // never destroyed: used until the process ends
  return *instance;
}

class RegistryHold {
 public:
  RegistryHold() { EnterCriticalSection(&registry().lock); }
  ~RegistryHold() { LeaveCriticalSection(&registry().lock); }
  RegistryHold(const RegistryHold&) = delete;
  RegistryHold& operator=(const RegistryHold&) = delete;
};

// The console's input mode to put back if the program is stopped while a
// key is awaited: the console belongs to the whole process, and its control
// handler, which puts the mode back, runs on a thread of its own. The flag
// says whether the mode is to be put back.
std::atomic<DWORD> savedConsoleMode{0};
std::atomic<int> consoleModeChanged{0};

void removeLiveTempFiles() {
  for (auto& [slot, path] : registry().live) DeleteFileW(path.c_str());
  registry().live.clear();
}

void restoreConsole() {
  if (consoleModeChanged.load()) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), savedConsoleMode.load());
}

BOOL WINAPI cleanupOnControl(DWORD) {
  // Entered and never left: the process ends with the lock held.
  EnterCriticalSection(&registry().lock);
  removeLiveTempFiles();
  restoreConsole();
  // Not handled: the system's default handling ends the process.
  return FALSE;
}

// A program that ends through exit() while a write is open never runs the
// OutputFile destructors: the files still registered are removed here.
void cleanupAtExit() {
  RegistryHold hold;
  removeLiveTempFiles();
}

// ---- Temporary files ------------------------------------------------------------

struct TempFile {
  std::wstring path;  // empty once it is gone or has become the target
  int slot = -1;
};

void forget(TempFile& temp) {
  if (temp.slot >= 0) registry().live.erase(temp.slot);
  temp.slot = -1;
  temp.path.clear();
}

// A new hidden temporary file beside the place's target, registered, open
// for reading and writing (its handle in `handle`).
bool createTemp(const Place& place, TempFile& temp, Handle& handle, DWORD& error) {
  RegistryHold hold;
  for (int attempt = 0; attempt < 100; ++attempt) {
    Place beside;
    beside.directory = place.directory;
    beside.name = temporaryName(place.name);
    const std::wstring path = beside.file();
    handle.reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                             nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (!handle) {
      error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return false;
    }
    temp.path = path;
    temp.slot = registry().next++;
    registry().live.emplace(temp.slot, path);
    return true;
  }
  error = ERROR_FILE_EXISTS;
  return false;
}

void discardTemp(TempFile& temp) {
  if (temp.path.empty()) return;
  RegistryHold hold;
  DeleteFileW(temp.path.c_str());
  forget(temp);
}

// The temporary file's content made to look like a file of its own: not
// hidden. Then, with `toDisk`, on the disk.
bool finishTemp(HANDLE handle, bool toDisk, DWORD& error) {
  FILE_BASIC_INFO basic{};  // times of 0 stay as they are
  basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
  if (toDisk && !FlushFileBuffers(handle)) {
    error = GetLastError();
    return false;
  }
  return true;
}

// Gives the closed temporary file the target's name in one step. On failure
// the temporary file is gone and the target is as it was.
bool installTemp(TempFile& temp, const std::wstring& target, DWORD& error) {
  RegistryHold hold;
  bool ok =
      MoveFileExW(temp.path.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) {
    error = GetLastError();
    if ((error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) &&
        GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
      ok = ReplaceFileW(target.c_str(), temp.path.c_str(), nullptr,
                        REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr);
      if (!ok) {
        error = GetLastError();
        // The old file was taken away but the new one not put in its
        // place: it goes there now, so that the name is not left empty.
        if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
          ok = MoveFileExW(temp.path.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
      }
    }
  }
  if (!ok) DeleteFileW(temp.path.c_str());
  forget(temp);
  return ok;
}

bool writeAll(HANDLE handle, std::span<const uint8_t> bytes, DWORD& error) {
  while (!bytes.empty()) {
    const DWORD ask = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), ask, &written, nullptr)) {
      error = GetLastError();
      return false;
    }
    bytes = bytes.subspan(written);
  }
  return true;
}

// Writes `bytes` as the whole content of `place`'s file, replacing it
// atomically.
bool replaceWithBytes(const Place& place, std::span<const uint8_t> bytes, DWORD& error) {
  TempFile temp;
  Handle handle;
  if (!createTemp(place, temp, handle, error)) return false;
  const bool ok = writeAll(handle.get(), bytes, error) && finishTemp(handle.get(), true, error);
  handle.reset();
  if (!ok) {
    discardTemp(temp);
    return false;
  }
  return installTemp(temp, place.file(), error);
}

}  // namespace

// ---- The overwrite question's key ----------------------------------------------

int defaultKeyReader() {
  const HANDLE in = reinterpret_cast<HANDLE>(_get_osfhandle(0));
  DWORD mode = 0;
  if (in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode)) {
    // One key without Enter: line input off, and with it the console's
    // echo, which comes only with lines; the key is echoed here.
    savedConsoleMode.store(mode);
    consoleModeChanged.store(1);
    SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
    wchar_t key = 0;
    DWORD read = 0;
    const bool ok = ReadConsoleW(in, &key, 1, &read, nullptr) && read == 1;
    SetConsoleMode(in, mode);
    consoleModeChanged.store(0);
    // Ctrl-Z is the console's end of input.
    if (!ok || key == 0x1A) return '\n';
    if (key == L'\r') key = L'\n';
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD outMode = 0, shown = 0;
    if (key != L'\n' && GetConsoleMode(out, &outMode)) WriteConsoleW(out, &key, 1, &shown, nullptr);
    return static_cast<int>(key);
  }
  unsigned char key = '\n';
  return _read(0, &key, 1) == 1 ? key : '\n';
}

// ---- OutputFile -----------------------------------------------------------

struct OutputFile::State : OutputStream {
  Place place;  // the file actually replaced (a link's target)
  TempFile temp;
  bool existed = false;   // a regular file was there: its content is the backup's
  DWORD systemError = 0;  // the Win32 error of the first failure off the stream

  void noteSystemError(DWORD e) {
    failed = true;
    if (systemError == 0 && error == 0) systemError = e;
  }

  std::string words() const { return systemError != 0 ? win32ErrorText(systemError) : failureWords(); }

  HANDLE handle() const { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))); }

  // Closes the stream; false when buffered data could not be written.
  bool closeStream(bool flushToDisk) {
    if (file == nullptr) return true;
    bool ok = fflush(file) == 0 && !ferror(file);
    if (!ok) noteError(errno);
    DWORD e = 0;
    if (ok && !finishTemp(handle(), flushToDisk, e)) {
      noteSystemError(e);
      ok = false;
    }
    if (fclose(file) != 0 && ok) {
      noteError(errno);
      ok = false;
    }
    file = nullptr;
    return ok;
  }

  void abandon() {
    closeStream(false);
    discardTemp(temp);
  }
};

OutputFile::OutputFile(std::unique_ptr<State> state) : state_(std::move(state)) {}

OutputFile::~OutputFile() {
  if (state_) state_->abandon();
}

OutputStream& streamOf(OutputFile::State& state) { return state; }

namespace {

bool readAll(const std::wstring& path, std::vector<uint8_t>& data, DWORD& error) {
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) {
    error = GetLastError();
    return false;
  }
  if (GetFileType(file.get()) != FILE_TYPE_DISK) {
    error = ERROR_INVALID_PARAMETER;
    return false;
  }
  return readWholeFile(file.get(), 0, data, error) >= 0;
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
  const std::wstring target = place.file();
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      why = problem("a directory is in the place of the backup " + place.shown);
      return false;
    }
    Handle look = openToLook(target);
    if (look && GetFileType(look.get()) != FILE_TYPE_DISK) {
      why = problem("the backup " + place.shown + " is " + notRegularReason(GetFileType(look.get())));
      return false;
    }
  }
  // The target is still untouched, so it holds exactly the previous
  // content; a file that did not exist gets an empty backup.
  std::vector<uint8_t> previous;
  DWORD error = 0;
  if (state.existed && !readAll(state.place.file(), previous, error)) {
    why = systemFailure(error);
    return false;
  }
  if (!replaceWithBytes(place, previous, error)) {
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
  if (getFileNameFromPath(normalised).empty()) return refuse(kDirectoryInPlace);

  auto state = std::make_unique<OutputFile::State>();
  state->target(this, normalised, confinement);
  const Found found = confined ? confinedPlace(confinement, normalised, true, state->place)
                               : freePlace(this, normalised, true, state->place);
  if (!found.ok()) return refuse(found.words(), found.refused);
  Place& place = state->place;
  if (place.name.empty()) return refuse(kDirectoryInPlace);

  const std::wstring target = place.file();
  const DWORD attributes = GetFileAttributesW(target.c_str());
  const bool absent = attributes == INVALID_FILE_ATTRIBUTES;
  if (absent && !isMissing(GetLastError())) return refuse(win32ErrorText(GetLastError()));
  if (!absent) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return refuse(kDirectoryInPlace);
    // Replacing a device or pipe by renaming would not write it, and
    // opening one to write could wait for ever: only files on a disk are
    // written.
    Handle look = openToLook(target);
    if (look && GetFileType(look.get()) != FILE_TYPE_DISK)
      return refuse(notRegularReason(GetFileType(look.get())));
    // Renaming over a read-only file would replace it all the same: it is
    // refused, as opening it for writing would be.
    if (attributes & FILE_ATTRIBUTE_READONLY) return refuse(win32ErrorText(ERROR_ACCESS_DENIED));
    if (!mayReplace(normalised, optionFlags)) return nullptr;
    state->existed = true;
  }
  state->replacing = !absent;

  DWORD error = 0;
  Handle handle;
  if (!createTemp(place, state->temp, handle, error)) return refuse(win32ErrorText(error));
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), _O_BINARY | _O_RDWR);
  if (fd >= 0) handle.release();  // the descriptor owns it now
  state->file = fd >= 0 ? _fdopen(fd, "w+b") : nullptr;
  if (state->file == nullptr) {
    const int failed = errno;
    if (fd >= 0) _close(fd);
    handle.reset();
    discardTemp(state->temp);
    return refuse(systemErrorText(failed));
  }
  state->useBuffer();
  return std::make_unique<OutputFile>(std::move(state));
}

int writeClose(std::unique_ptr<OutputFile> file, bool dontSave, OptionFlags optionFlags,
               const std::optional<std::string>& backupExtension) {
  if (!file || !file->state_) return 0;
  OutputFile::State& state = *file->state_;
  if (state.file == nullptr && state.temp.path.empty()) return 0;

  if (dontSave) {
    state.abandon();
    // Abandoned because a write failed: the session learns why.
    if (state.failed && (state.error != 0 || state.systemError != 0)) state.tellSession(state.words());
    return 0;
  }

  DiskSession* session = state.session;
  if (session != nullptr && session->keepsForCommit(state.replacing, optionFlags)) {
    // Kept, open, for the commit, which forces it to the disk.
    if (state.failed || fflush(state.file) != 0 || ferror(state.file)) {
      if (!state.failed) state.noteError(errno);
      state.abandon();
      state.tellSession(state.words());
      return -1;
    }
    session->held_.push_back(std::move(file));
    return 0;
  }
  // Content that replaces a file goes to the disk before it takes the
  // file's name, so that not even a power cut can trade the old file for a
  // truncated one; a new file has nothing to lose and skips the wait.
  if (!state.closeStream(state.replacing) || state.failed) {
    state.abandon();
    state.tellSession(state.words());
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

  DWORD error = 0;
  if (!installTemp(state.temp, state.place.file(), error)) {
    state.tellSession(win32ErrorText(error));
    return -1;
  }
  return 0;
}

// Each kept file holds its stream (the C runtime has some 500) and its
// directories' handles until the commit.
bool DiskSession::batchFull() const { return held_.size() >= 200; }

std::vector<DiskSession::HeldFailure> DiskSession::commitBatch() {
  std::vector<HeldFailure> failures;
  // Windows flushes files one at a time: each kept file goes to the disk,
  // then into its place, in the order they were closed.
  for (std::unique_ptr<OutputFile>& file : held_) {
    OutputFile::State& state = *file->state_;
    DWORD error = 0;
    bool ok = state.closeStream(true);
    if (ok) {
      ok = installTemp(state.temp, state.place.file(), error);
      if (!ok) state.noteSystemError(error);
    }
    if (!ok) {
      state.abandon();
      failures.push_back({state.path, state.words()});
    }
  }
  held_.clear();
  return failures;
}

// ---- Directory walks --------------------------------------------------------------

namespace {

using DirectoryKey = std::pair<DWORD, uint64_t>;

bool keyOf(HANDLE handle, DirectoryKey& key, bool& directory) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info)) return false;
  key = {info.dwVolumeSerialNumber, static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
  directory = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  return true;
}

int walkDirectory(const std::string& path, bool recursive,
                  const std::function<void(const std::string&)>& callback, std::set<DirectoryKey>& walking) {
  const std::wstring base = systemPath(path);
  if (isDevicePath(base)) return -1;
  DirectoryKey self;
  bool isDirectory = false;
  {
    Handle look = openToLook(base);
    if (!look || !keyOf(look.get(), self, isDirectory) || !isDirectory) return -1;
  }
  WIN32_FIND_DATAW found;
  const std::wstring pattern = base + (base.back() == L'\\' ? L"*" : L"\\*");
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : -1;
  walking.insert(self);
  do {
    const std::string name = toUtf8(found.cFileName);
    if (name == "." || name == "..") continue;
    // A write of this or another run in progress: never an archive.
    if (isTemporaryFileName(name)) continue;
    const std::string entryPath = path.empty() || path.back() != '/' ? path + "/" + name : path + name;
    bool entryIsDirectory = found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    DirectoryKey key{};
    bool known = true;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT || (recursive && entryIsDirectory)) {
      // What a link names decides; one that names nothing is reported.
      Handle look = openToLook(base + (base.back() == L'\\' ? L"" : L"\\") + found.cFileName);
      if (look && GetFileType(look.get()) != FILE_TYPE_DISK) continue;
      known = look && keyOf(look.get(), key, entryIsDirectory);
    }
    // A link back to a directory being walked would never end: such a
    // directory is reported instead of walked again.
    if (recursive && known && entryIsDirectory && !walking.count(key)) {
      walkDirectory(entryPath, recursive, callback, walking);
    } else {
      callback(entryPath);
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
  walking.erase(self);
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
    registry();
    std::atexit(cleanupAtExit);
    SetConsoleCtrlHandler(cleanupOnControl, TRUE);
  });
}

}  // namespace kr
