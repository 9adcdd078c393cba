// What the disk layer asks of the operating system, in one place: a POSIX
// implementation (platform_posix.cpp) and a Windows one (platform_windows.cpp)
// stand behind it, and no other code of the program calls the system.
//
// Paths cross this interface as UTF-8 with "/" separators (the normalised
// form of repairFolders). The Windows side turns them into UTF-16 and calls
// the wide-character API, so that any name the file system holds can be
// read and written; it turns "/" into "\" where a call needs it.
//
// The first section is what the layers above use directly; it is in place on
// both systems. The second section is the interface the portable code of the
// disk layer is moving onto: disk.cpp, mapped.cpp and lock.cpp still make
// these calls to the POSIX system themselves, and each declaration below says
// what it replaces there and what the Windows side does instead. Until that
// move, only the POSIX build has a disk layer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kr {

// ---- Used above the disk layer ---------------------------------------------

// The program's arguments as UTF-8. POSIX: argv as given. Windows: the
// command line the process was started with, in UTF-16 (argv holds it in the
// console's code page, which cannot spell every file name), split by the
// system's own rules and turned into UTF-8; argv[0] is kept from `argv`.
std::vector<std::string> programArguments(int argc, char** argv);

// Makes the standard streams carry bytes unchanged, so that the program's
// texts are the same bytes on every system. POSIX: nothing to do. Windows:
// binary mode for stdin, stdout and stderr (text mode would write "\r\n" for
// every "\n" and stop reading at a ^Z byte). For the program only: a host of
// the C interface keeps its streams as it set them.
void useBinaryStandardStreams();

// Called first by a thread that writes no files (the helpers of the export
// and the import): it then takes none of the signals that end the program,
// so that the cleanup handler always runs on a thread whose temporary files
// it can see coming and going. The faults a thread's own work can raise
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS) stay
// unblocked: blocked, they would end the process without their handlers.
// Windows has no signals to steer: the console's control handler runs on a
// thread of its own, and nothing is to be done here.
void keepSignalsOffThisThread();

// ---- The disk layer's system calls --------------------------------------------
//
// Errors: a call that fails returns false (or no value) and leaves the
// reason in the SystemError it is given. Its text is what the program prints
// after "because"-style reasons; the Windows side gives the common errors the
// same texts as the POSIX C library (ERROR_ACCESS_DENIED and
// ERROR_SHARING_VIOLATION "Permission denied", ERROR_FILE_NOT_FOUND and
// ERROR_PATH_NOT_FOUND "No such file or directory", ERROR_DISK_FULL and
// ERROR_HANDLE_DISK_FULL "No space left on device", ERROR_FILENAME_EXCED_RANGE
// "File name too long", ERROR_ALREADY_EXISTS and ERROR_FILE_EXISTS "File
// exists", ERROR_DIRECTORY "Not a directory", ERROR_DIR_NOT_EMPTY "Directory
// not empty"), so that reason lines read alike; any other error is given in
// the system's words (FormatMessageW, in English where it has it).

namespace platform {

struct SystemError {
  int code = 0;      // errno, or the Win32 error code
  std::string text;  // as the program prints it
};

// -- Paths --

// Why a file of this name cannot exist on this system, or none. POSIX: none
// (only the NUL byte, which no caller passes, is impossible). Windows: a
// component that is a reserved device name (CON, PRN, AUX, NUL, COM1 to COM9,
// LPT1 to LPT9, with or without an extension, in any case: "a reserved
// device name (CON)"), that ends in "." or " " ("ends in a dot or a space",
// the components "." and ".." aside), or that holds one of < > : " | ? * or a
// control character ("holds a character Windows does not allow (':')"); a
// ":" after a drive letter at the start ("C:/...") is allowed. The export
// and the import check every path from the resources XML with it, so that
// such a resource is an error of its own with this reason, never a file
// written under another name (Windows would drop the trailing dot) or a
// device opened instead of a file.
std::optional<std::string> pathProblem(std::string_view path);

// -- File status: replaces stat, lstat, faccessat(W_OK) and realpath --

enum class FileKind { regular, directory, link, special };

struct FileStatus {
  FileKind kind = FileKind::regular;
  uint64_t size = 0;
  // What tells a file apart from its successor under the same name (see
  // FileIdentity in lock.h). POSIX: st_dev, st_ino, st_mtim. Windows:
  // GetFileInformationByHandle's volume serial number, file index and last
  // write time (100 ns units).
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;
  // Whether writing would be allowed, for a file replaced by renaming (which
  // needs only the directory's permission) to be refused as opening it would
  // be. POSIX: faccessat(W_OK, AT_EACCESS). Windows: no
  // FILE_ATTRIBUTE_READONLY.
  bool writable = true;
};

// The status of `path`; none (with the reason) when it cannot be queried.
// `followLinks` false looks at a link itself (lstat); Windows reports a
// reparse point that is a symbolic link or a junction as FileKind::link, and
// FileKind::special for a device name or any file GetFileType does not call
// FILE_TYPE_DISK.
std::optional<FileStatus> fileStatus(const std::string& path, bool followLinks, SystemError& error);

// The path with every link resolved (realpath; Windows:
// GetFinalPathNameByHandleW, without its "\\?\" prefix), for writing through
// a link to the file it names.
std::optional<std::string> resolvedPath(const std::string& path, SystemError& error);

// mkdir(0777) / CreateDirectoryW. True also when the directory is there.
bool makeDirectory(const std::string& path, SystemError& error);

// unlink / DeleteFileW (a read-only file has its attribute cleared first).
bool removeFile(const std::string& path, SystemError& error);

// -- Temporary files and atomic replacement: replaces mkostemp, O_TMPFILE,
//    fdopen, fsync, fchmod/fchown, rename, linkat and unlink of disk.cpp --

// A file being written beside its target. The stream is the layer's FILE*
// (it keeps OutputFile's printf, tell and seek): POSIX fdopen of the file
// descriptor; Windows _open_osfhandle and _fdopen of the HANDLE, in binary
// mode.
struct TempFile {
  std::FILE* stream = nullptr;
  std::string path;  // empty for an unnamed file (POSIX O_TMPFILE only)
  int slot = -1;     // its place in the cleanup registry, -1 for none
};

// Creates ".<name>.XXXXXX" in the target's directory, new and exclusively
// (mkostemp; Windows: CreateFileW with CREATE_NEW, FILE_ATTRIBUTE_HIDDEN,
// sharing read and delete, the six characters drawn afresh while the name is
// taken), entered in the cleanup registry before it can exist. A file that
// does not exist yet may instead become an unnamed file of that directory
// where the system has them (`unnamedAllowed`; POSIX O_TMPFILE; Windows never).
bool createTemp(const std::string& target, bool unnamedAllowed, TempFile& temp, SystemError& error);

// Flushes the stream and, with `toDisk`, the file's content to the disk
// (fsync; Windows FlushFileBuffers), then closes it. A file that replaces
// another goes to the disk first, so that not even a power cut trades the old
// file for a truncated one.
bool closeTemp(TempFile& temp, bool toDisk, SystemError& error);

// Gives the closed temporary file the target's name, replacing whatever file
// has it, in one step: the target holds its old content or its new content,
// never neither, at every moment. POSIX: rename (an unnamed file is linked
// under the name through /proc/self/fd). Windows: MoveFileExW with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, which returns once the
// rename is on the disk; ReplaceFileW where the target exists and must keep
// its attributes and access rights. The replace must succeed while this
// process holds the target open for the archive lock (the lock handle is
// opened sharing delete; where MoveFileExW still refuses,
// SetFileInformationByHandle with FileRenameInfoEx and
// FILE_RENAME_FLAG_POSIX_SEMANTICS replaces a file that is open). On
// failure the temporary file is removed and the target is untouched. Either
// way the file leaves the cleanup registry.
bool replaceTarget(TempFile& temp, const std::string& target, SystemError& error);

// Removes an abandoned temporary file and takes it out of the registry.
void discardTemp(TempFile& temp);

// What a replaced file had, so that its successor looks the same. POSIX: the
// mode and owner (fchmod/fchown; a new file gets 0666 less the umask).
// Windows: ReplaceFileW carries attributes and access rights over; a new
// file takes its directory's, as any new file does.
struct FileLook {
  bool existed = false;
  uint32_t mode = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
};
FileLook lookOf(const std::string& path);
void applyLook(TempFile& temp, const FileLook& look);

// -- Reading: replaces open/read of mLoadFileArray and mmap of mapped.cpp --

// Reads a regular file whole, as mLoadFileArray does: its size, or the
// layer's -6, -7, -8, -11. Windows: CreateFileW (sharing read, write and
// delete, so that another program may replace it meanwhile) and ReadFile.
long readWholeFile(const std::string& path, std::vector<uint8_t>& data, SystemError& error);

// A file's bytes in place where that costs less than reading them. POSIX:
// mmap, with the SIGBUS handler of mapped.cpp turning pages cut off by a
// shrinking file into zeros. Windows: none (the caller reads the file
// instead): a mapping there would need the file kept open, which keeps it
// from being replaced, and a view cut short raises an exception that would
// need a handler of its own.
struct Mapping {
  const uint8_t* data = nullptr;
  size_t length = 0;
};
std::optional<Mapping> mapWholeFile(const std::string& path, uint64_t size);
void unmap(const Mapping& mapping);

// -- Directory walks: replaces opendir/readdir/fstat of recurseDirectory --

// The entries of a directory ("." and ".." left out) in the order the
// system lists them, with the identity of the directory itself so that a
// link back to a directory being walked is noticed. Windows:
// FindFirstFileExW / FindNextFileW on "path\*"; the identity from the
// directory opened with FILE_FLAG_BACKUP_SEMANTICS.
struct DirectoryListing {
  uint64_t device = 0;
  uint64_t inode = 0;
  std::vector<std::string> names;
};
std::optional<DirectoryListing> listDirectory(const std::string& path, SystemError& error);

// -- Confined paths (a write or read kept inside the export or import
//    directory) --
//
// POSIX walks the path from the root one component at a time with openat
// and O_NOFOLLOW, working relative to the open directories. Windows has no
// such calls; its side opens every directory on the way with CreateFileW
// (FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT) without
// FILE_SHARE_DELETE and keeps the handles open until the file is reached:
// a directory open that way cannot be renamed, removed or replaced by a link
// meanwhile. A component that is a reparse point (a symbolic link or a
// junction) is followed only when GetFinalPathNameByHandleW puts its target
// inside the root, and the file itself is then opened by its full path.

// -- The archive lock: replaces open(O_NONBLOCK)/flock of lock.cpp --

// An open regular file holding an exclusive advisory lock, released when
// closed. POSIX: flock on a descriptor opened without blocking (a FIFO in the
// archive's place cannot hold the run). Windows: CreateFileW sharing read,
// write and delete (the run itself replaces the file while it holds the
// lock) and LockFileEx with LOCKFILE_EXCLUSIVE_LOCK on the first byte past
// any real content (a lock on content would keep readers out on Windows).
class LockHandle {
 public:
  LockHandle() = default;
  ~LockHandle();
  LockHandle(LockHandle&& other) noexcept;
  LockHandle& operator=(LockHandle&& other) noexcept;
  LockHandle(const LockHandle&) = delete;
  LockHandle& operator=(const LockHandle&) = delete;

  // Opens a regular file (none for anything else).
  static std::optional<LockHandle> open(const std::string& path, SystemError& error);
  // Without waiting: false when another holder has it (`busy` set) or the
  // file system cannot lock (`busy` clear, reason in `error`).
  bool tryLock(bool& busy, SystemError& error);
  // Waits for the lock.
  bool lock(SystemError& error);
  // The identity of the open file, to compare with the name's current one.
  std::optional<FileStatus> status(SystemError& error) const;

 private:
  intptr_t handle_ = -1;  // file descriptor, or HANDLE
};

// -- The overwrite question: replaces isatty/tcsetattr/read of disk.cpp --

// One key: on a terminal without waiting for Enter, echoed (POSIX: ICANON
// off, ECHO left on; Windows: GetConsoleMode tells a console, whose mode
// loses ENABLE_LINE_INPUT while ReadConsoleW waits for one character, which
// is then echoed by writing it, since the console echoes only lines); one
// byte otherwise (ReadFile on the standard input handle). End of input gives
// '\n'. The terminal's or console's mode is put back afterwards, and also by
// the cleanup when the program is interrupted while waiting.
int readKey();

// -- Cleanup on interruption: replaces the signal code of disk.cpp --

// The registry of live temporary files that createTemp fills and the
// cleanup empties. POSIX: a fixed table of preallocated names read by the
// signal handler (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ,
// installed with sigaction and SA_RESETHAND, ignored signals left ignored),
// with the signals blocked on the writing thread while a temporary file
// comes into being or goes away. Windows: SetConsoleCtrlHandler; the handler
// runs on a thread of its own while the others go on, so it takes the
// registry's lock (the one createTemp and replaceTarget hold while a file
// comes or goes) and keeps it while it deletes the live files, puts the
// console mode back and lets the default handling end the process: no file
// can come into being after it looked. Both remove the files at exit() too.
// Installing twice changes nothing.
void installCleanup();

// Held by the writing thread while a temporary file comes into being or
// goes away (POSIX: the cleanup signals blocked; Windows: the registry's
// lock).
class CleanupHold {
 public:
  CleanupHold();
  ~CleanupHold();
  CleanupHold(const CleanupHold&) = delete;
  CleanupHold& operator=(const CleanupHold&) = delete;

 private:
  uint64_t saved_[16];  // the signal mask it puts back (POSIX: sigset_t)
};

}  // namespace platform

}  // namespace kr
