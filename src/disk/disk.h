// The disk layer: every file the program writes goes through writeOpen /
// writeClose, which normalise the path, create missing directories, ask
// before replacing an existing file (unless forced or answered "all"), keep
// backups and replace files atomically (the new content goes to a temporary
// file in the target's directory and is renamed over the target when it is
// complete; an abandoned write removes the temporary file and leaves the old
// file untouched). It also loads whole files, walks directories and answers
// small questions about paths.
//
// Paths use "/" as separator; a "\" given by the user is a separator too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/options.h"

namespace kr {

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

// Normalised form of a path: runs of "/" and "\" become one "/".
std::string repairFolders(std::string_view path);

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
  // open: a directory is in the way, the user declined to overwrite it, or it
  // cannot be created. Reads backupFlag and forceFlag of `optionFlags`. The
  // question is printed on the output stream.
  std::unique_ptr<OutputFile> writeOpen(std::string_view path, OptionFlags optionFlags);

  // True when the last writeOpen gave null because the user declined to
  // overwrite the file: a choice, not a failure of the write.
  bool writeOpenDeclined() const { return lastOpenDeclined_; }

  // Writes `data` as the whole content of `path` through writeOpen/writeClose.
  // Returns 1 on success, 0 otherwise.
  int writeData(std::span<const uint8_t> data, std::string_view path, OptionFlags optionFlags,
                const std::optional<std::string>& backupExtension);

  // The overwrite question reads its answer through this function: one key
  // without Enter on a terminal, one byte otherwise; end of input counts as
  // Enter. Tests replace it; passing nullptr restores the default.
  void setKeyReader(std::function<int()> reader) { keyReader_ = std::move(reader); }

  // Forgets the answer "all" and the directory-creation memory.
  void reset();

 private:
  int readKey();

  bool answeredAll_ = false;       // the user answered "all": ask nobody again
  bool lastOpenDeclined_ = false;  // the user declined the last writeOpen
  std::string madeLast_;           // last path whose directories were created
  std::function<int()> keyReader_;
};

// Finishes a file opened by writeOpen. With `dontSave` the write is abandoned
// and the old file (if any) stays as it was; otherwise the new content
// replaces the target, after the backup "%s.%s" (extension "bak" when none is
// given) has been written when backupFlag is set. Returns 0, -1 when the
// content could not be put in place (a write failed, the disk is full...),
// -2 when the backup file cannot be written. On -1 and -2 the target keeps
// its old content (or stays absent). A null file gives 0.
int writeClose(std::unique_ptr<OutputFile> file, bool dontSave, OptionFlags optionFlags,
               const std::optional<std::string>& backupExtension);

// Reads a whole file into `data`. Returns its size (0 for an empty file), or
// -6 (not found), -7 (a directory), -8 (cannot be read), -11 (no memory).
long mLoadFileArray(std::string_view path, std::vector<uint8_t>& data);

// The part of `path` after its last "/" or "\", or the whole path.
std::string_view getFileNameFromPath(std::string_view path);

// 2 when the path does not exist (cannot be queried), 1 for a directory,
// 0 for anything else.
int isDir(std::string_view path);

// Calls `callback(entryPath)` for every entry of the directory `path`
// (except "." and ".."), in listing order; entryPath is path + "/" + name.
// With `recursive`, subdirectories are walked instead of reported.
// Returns 0, or -1 when the directory cannot be opened.
int recurseDirectory(std::string_view path, bool recursive,
                     const std::function<void(const std::string&)>& callback);

// Installs SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE and SIGXFSZ handlers
// that remove the temporary files of the writes still open and then let the
// signal take its default action, and an exit handler that removes them
// when the program ends through exit() with a write open. A signal that is
// ignored when this is called stays ignored. No library call installs them:
// the program does, and a host program may ask for them through the C
// interface. Installing twice changes nothing.
void installTempFileCleanupOnSignals();

}  // namespace kr
