// The disk layer: every file the program writes goes through writeOpen /
// writeClose, which normalise the path, create missing directories, ask
// before replacing an existing file (unless forced or answered "all"), keep
// backups and replace files atomically (the new content goes to a temporary
// file in the target's directory and takes the target's name when it is
// complete; an abandoned write removes the temporary file and leaves the old
// file untouched). It also loads whole files, walks directories and answers
// small questions about paths.
//
// A write or read may be confined to a directory (the export or import
// directory): nothing is then created, replaced or read outside it, whatever
// symbolic links lie below it. Links that stay inside are followed; one that
// leads outside refuses the file, with a reason.
//
// Every whole-file read takes regular files only: a FIFO, device or socket is
// refused before anything is read from it, and opening one never waits.
//
// Paths use "/" as separator; a "\" given by the user is a separator too.
// They are UTF-8 on every system (Windows: the layer speaks to the system
// in UTF-16, so that any name it holds can be read and written).
//
// Each system has its implementation of what this header declares on its
// own calls: the POSIX one in the *_posix.cpp files, the Windows one in the
// *_windows.cpp files (CMake builds one or the other); what is the same on
// both is in disk_common.cpp. Nothing outside this layer calls the system
// for a file.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/options.h"

namespace kr {

class DiskSession;

// The directory a file must stay inside. `root` is followed as the user named
// it (it may itself be a link, or lie below one); from there down every
// component is looked at, and a symbolic link is followed only when it leads
// to a place inside root (by a relative target, or an absolute one naming
// root's own path). An empty root confines nothing. `rootName` names the
// directory in a refusal: "... leads outside the export directory (...)".
struct Confinement {
  std::string_view root;
  std::string_view rootName = "directory";
};

// A file to read: its path, the directory it must stay inside (none by
// default), and where to put why it cannot be read, in words ("no such
// file", "not a regular file (a FIFO)", "Permission denied", a refusal).
struct FileSource {
  FileSource(std::string_view path_) : path(path_) {}
  FileSource(const std::string& path_) : path(path_) {}
  FileSource(const char* path_) : path(path_) {}
  FileSource(std::string_view path_, Confinement confinement_, std::string* why_)
      : path(path_), confinement(confinement_), why(why_) {}

  // The file named by this one's path followed by `suffix` (a companion
  // such as "x.pal.more"), under the same confinement.
  FileSource beside(std::string_view suffix) const {
    return FileSource(path + std::string(suffix), confinement, why);
  }

  std::string path;
  Confinement confinement;
  std::string* why = nullptr;
};

// A file opened for writing by writeOpen. Writes go to a temporary file;
// the target only changes when writeClose keeps the content. Destroying an
// open OutputFile without writeClose abandons it.
class OutputFile {
 public:
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool write(std::span<const uint8_t> bytes);
  bool write(std::string_view text);
  bool printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  long tell() const;            // current position, -1 on error
  bool seek(long position);     // absolute position
  const std::string& path() const;  // the normalised target path

  struct State;
  explicit OutputFile(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// True for the names the layer gives its temporary files,
// ".<name>.kr-XXXXXX": a directory walk passes over them.
bool isTemporaryFileName(std::string_view name);

// Normalised form of a path: runs of "/" and "\" become one "/".
std::string repairFolders(std::string_view path);

// Why Windows cannot hold a file by this path, or none: a component that
// holds a control character or one of < > : " | ? * (a ":" after a drive
// letter at the start aside), that ends in a dot or a space (Windows would
// drop them and write another file), or that is a device name (CON, PRN,
// AUX, NUL, CONIN$, CONOUT$, COM1 to COM9, LPT1 to LPT9, in any case, alone
// or with an extension: the device would be opened instead of a file). The
// components "." and ".." are left to the caller. The same on every system,
// so that it can be tested anywhere.
std::optional<std::string> windowsNameProblem(std::string_view path);

// The same question for the system this program runs on: Windows asks
// windowsNameProblem; POSIX file systems take any name (none comes with a
// "/" in it or a NUL byte), so there it is always none. The export and the
// import ask it of every path the resources XML gives, so that such a
// resource fails with this reason instead of being written elsewhere.
std::optional<std::string> pathProblem(std::string_view path);

// What one run remembers between the files it writes: the "all" answer of
// the overwrite question, whether the user declined the last file, the
// directories it made last, and how it reads the answer. Each run (the
// program, or one call of the C interface) has its own, so several runs can
// write at once on different threads; one session is used by one thread at
// a time.
class DiskSession {
 public:
  // Creates every directory that `path` names before its last "/" and that
  // the previous call did not create already. Returns the result of the last
  // creation attempted (0 when none, or when it succeeded).
  int makebase(std::string_view path);

  // Prepares and opens a file for writing. Returns null when the file is not
  // open: a directory is in the way, the user declined to overwrite it, it
  // cannot be created, or (with a confinement, `path` then lying below its
  // root) a link on the way leads outside. Reads backupFlag and forceFlag of
  // `optionFlags`. The question is printed on the output stream.
  // REQUIRES: the session outlives the file.
  std::unique_ptr<OutputFile> writeOpen(std::string_view path, OptionFlags optionFlags,
                                        const Confinement& confinement = {});

  // True when the last writeOpen gave null because the user declined to
  // overwrite the file: a choice, not a failure of the write.
  bool writeOpenDeclined() const { return lastOpenDeclined_; }

  // Why the last failed operation on a file of this session failed, in
  // words: what the system said ("No space left on device", "File name too
  // long"), or the layer's own reason ("a directory is in its place", a
  // refused link). writeOpen clears it; writeOpen, the writes of an open file
  // and writeClose set it when they fail. Empty when there is nothing to add.
  const std::string& lastFailure() const { return lastFailure_; }
  // True when that failure was a refusal of the path: a link on the way
  // leads outside the confinement.
  bool lastFailureRefusedPath() const { return lastRefused_; }

  // Writes `data` as the whole content of `path` through writeOpen/writeClose.
  // Returns 1 on success, 0 otherwise.
  int writeData(std::span<const uint8_t> data, std::string_view path, OptionFlags optionFlags,
                const std::optional<std::string>& backupExtension, const Confinement& confinement = {});

  // The overwrite question reads its answer through this function: one key
  // without Enter on a terminal, one byte otherwise; end of input counts as
  // Enter. Tests replace it; passing nullptr restores the default.
  void setKeyReader(std::function<int()> reader) { keyReader_ = std::move(reader); }

  // Forgets the answer "all" and the directory-creation memory.
  void reset();

  // Whether new content may go to unnamed files (where the system has
  // them). Off, every write takes the named temporary file that is otherwise
  // only the fallback: tests use it to reach that way.
  void setUnnamedTemporaryFiles(bool allowed) { unnamedAllowed_ = allowed; }

  // Records the failure lastFailure() reports (the layer's own use).
  void noteFailure(std::string words, bool refusedPath = false) {
    lastFailure_ = std::move(words);
    lastRefused_ = refusedPath;
  }

  // Replacements made durable together. While a batch is open, writeClose
  // keeps a file that replaces another (and has no backup to write)
  // complete but not yet in place, and returns 0; commitBatch() then forces
  // all the kept files to the disk at once and puts each in place, in the
  // order they were closed. Every target is at any moment exactly its old
  // or its new content, as with one file at a time, for one wait on the
  // disk in place of one per file. New files, which have nothing to lose,
  // and files with a backup are put in place at once, as outside a batch.
  // A file kept when the session goes is abandoned: its target stays old.
  struct HeldFailure {
    std::string path;   // the target, as writeOpen normalised it
    std::string words;  // what the system said
  };
  void beginBatch() { batching_ = true; }
  size_t heldReplacements() const { return held_.size(); }
  // True when the batch keeps as many files as it may (each holds two
  // descriptors until the commit): time to commit. Beyond that, files are
  // put in place at once.
  bool batchFull() const;
  // Puts the kept files in place; gives those that could not be (their
  // targets keep their old content). The batch stays open.
  std::vector<HeldFailure> commitBatch();
  // Commits what is kept and closes the batch.
  std::vector<HeldFailure> endBatch();

 private:
  friend int writeClose(std::unique_ptr<OutputFile> file, bool dontSave, OptionFlags optionFlags,
                        const std::optional<std::string>& backupExtension);

  int readKey();
  // True when writeClose keeps a file for the commit: a batch is open, the
  // file replaces another, has no backup to write, and there is room.
  bool keepsForCommit(bool replacing, OptionFlags optionFlags) const;
  // Asks whether the existing file `normalised` is to be replaced, unless
  // forced or answered "all"; false (and writeOpenDeclined) when the user
  // declines.
  bool mayReplace(std::string_view normalised, OptionFlags optionFlags);
  std::unique_ptr<OutputFile> refuse(std::string words, bool refusedPath = false);

  bool answeredAll_ = false;       // the user answered "all": ask nobody again
  bool lastOpenDeclined_ = false;  // the user declined the last writeOpen
  std::string madeLast_;           // last path whose directories were created
  std::function<int()> keyReader_;
  std::string lastFailure_;
  bool lastRefused_ = false;
  bool unnamedAllowed_ = true;
  bool batching_ = false;
  std::vector<std::unique_ptr<OutputFile>> held_;  // complete, to be put in place at the commit
  // The replaced files of the last commit, let go on another thread: where
  // the file system gives freed space back to the device at once, that is
  // slow, and it need not hold up the next batch. Destroying the future
  // waits for it.
  std::future<void> releasing_;
};

// Finishes a file opened by writeOpen. With `dontSave` the write is abandoned
// and the old file (if any) stays as it was; otherwise the new content
// replaces the target, after the backup "%s.%s" (extension "bak" when none is
// given) has been written when backupFlag is set. Returns 0, -1 when the
// content could not be put in place (a write failed, the disk is full...),
// -2 when the backup file cannot be written. On -1 and -2 the target keeps
// its old content (or stays absent), and the session that opened the file
// tells why (lastFailure). A null file gives 0. The backup obeys the
// confinement the file was opened with.
int writeClose(std::unique_ptr<OutputFile> file, bool dontSave, OptionFlags optionFlags,
               const std::optional<std::string>& backupExtension);

// Reads a whole file into `data`. Returns its size (0 for an empty file), or
// -6 (not found), -7 (a directory), -8 (cannot be read, or not a regular
// file), -11 (no memory), -18 (refused by the source's confinement); the
// source's `why` then says why in words when the code does not say it all.
long mLoadFileArray(const FileSource& source, std::vector<uint8_t>& data);

// The part of `path` after its last "/" or "\", or the whole path.
std::string_view getFileNameFromPath(std::string_view path);

// What a path names, links followed: nothing (or nothing that can be
// queried), a regular file, a directory, or a file of another kind (a FIFO,
// a device, a socket).
enum class PathKind { none, regular, directory, special };
PathKind pathKind(std::string_view path);

// 2 when the path does not exist (cannot be queried), 1 for a directory,
// 0 for anything else.
int isDir(std::string_view path);

// Calls `callback(entryPath)` for every entry of the directory `path`
// (except "." and ".."), in listing order; entryPath is path + "/" + name.
// With `recursive`, subdirectories are walked instead of reported. The
// layer's own temporary files and entries that are neither directories nor
// regular files (FIFOs, devices, sockets) are passed over.
// Returns 0, or -1 when the directory cannot be opened.
int recurseDirectory(std::string_view path, bool recursive,
                     const std::function<void(const std::string&)>& callback);

// Installs SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE and SIGXFSZ handlers
// that remove the temporary files of the writes still open and then let the
// signal take its default action, and an exit handler that removes them
// when the program ends through exit() with a write open. A signal that is
// ignored when this is called stays ignored. On Windows a console control
// handler does the same for Ctrl-C, Ctrl-Break and the closing of the
// console window, before the system ends the program as it would have
// without it. No library call installs them:
// the program does, and a host program may ask for them through the C
// interface. Installing twice changes nothing.
void installTempFileCleanupOnSignals();

}  // namespace kr
