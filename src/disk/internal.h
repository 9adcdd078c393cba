// What the portable code of the disk layer (disk_common.cpp) shares with its
// two implementations on the system's own calls: the POSIX files
// (*_posix.cpp) and the Windows ones (*_windows.cpp), which CMake chooses
// between. Internal to the disk layer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "disk/disk.h"

namespace kr {

// The C library's error number in the words the GNU C library gives it
// ("No space left on device"), so that reasons read alike everywhere.
std::string systemErrorText(int error);

// The part of an open output file that is the same on every system: its
// target and session, the C library stream the content goes through (to
// the temporary file) and the first failure met on it. The portable
// OutputFile methods work on it; each implementation's OutputFile::State
// derives from it.
struct OutputStream {
  std::string path;                // normalised target path, as the caller named it
  DiskSession* session = nullptr;  // told why, when the file fails
  // The confinement it was opened with, for its backup (root empty: none).
  std::string root;
  std::string rootName;
  FILE* file = nullptr;
  // The stream's buffer: exported files are mostly a few tens of kilobytes,
  // and one buffer of this size writes most of them in a single call. The
  // stream is always closed (closeStream, abandon) before the State goes.
  std::vector<char> buffer;
  bool replacing = false;  // something was at the target's name at writeOpen
  bool failed = false;     // a write went wrong: the content must not be kept
  int error = 0;           // the C library's error number of the first failure

  void noteError(int e) {
    failed = true;
    if (error == 0) error = e;
  }

  // Takes the target and what the file was opened with.
  void target(DiskSession* opener, std::string normalised, const Confinement& confinement) {
    session = opener;
    path = std::move(normalised);
    root = std::string(confinement.root);
    rootName = root.empty() ? std::string() : std::string(confinement.rootName);
  }
  Confinement confinement() const { return {root, rootName}; }

  // Gives the open stream its buffer.
  void useBuffer() {
    buffer.resize(1 << 16);
    setvbuf(file, buffer.data(), _IOFBF, buffer.size());
  }

  // The stream's failure in words.
  std::string failureWords() const {
    return error != 0 ? systemErrorText(error) : std::string("the file could not be written");
  }

  void tellSession(std::string words, bool refusedPath = false) {
    if (session != nullptr) session->noteFailure(std::move(words), refusedPath);
  }
};

// The stream of an open file (each implementation knows its State).
OutputStream& streamOf(OutputFile::State& state);

// The components of a "/" path, without empty ones and ".".
std::deque<std::string> components(std::string_view path);

// Creates the one directory `path`. True when it was made or a file of
// that name is there already (the open that follows tells which).
bool makeOneDirectory(const std::string& path);

// The overwrite question's answer when no reader is set: one key without
// Enter from a terminal or console, one byte otherwise; end of input gives
// '\n'.
int defaultKeyReader();

// ---- Whole-file reads -----------------------------------------------------------

// Gives `code`, with `words` for the source's `why` when it has one.
inline int readFailure(const FileSource& source, int code, std::string words) {
  if (source.why != nullptr) *source.why = std::move(words);
  return code;
}

// Reads an open file from where it stands to its end into `data` through
// `readSome(buffer, room)`, which gives the bytes it read, 0 at the end of
// the file, or a negative number when reading failed (it keeps the
// system's error itself). The size is only a first guess: the file is read
// until its end, whatever length it turns out to have. Returns the bytes
// read, or kResultFileReadDenied or kResultMemory with `data` empty.
template <class ReadSome>
long readGrowing(uint64_t sizeGuess, std::vector<uint8_t>& data, ReadSome readSome) {
  data.clear();
  try {
    data.resize(static_cast<size_t>(sizeGuess) + 1);
    size_t used = 0;
    for (;;) {
      if (used == data.size()) data.resize(data.size() * 2);
      const auto n = readSome(data.data() + used, data.size() - used);
      if (n < 0) {
        data.clear();
        return kResultFileReadDenied;
      }
      if (n == 0) break;
      used += static_cast<size_t>(n);
    }
    data.resize(used);
    // Only a file that shrank while it was read leaves much unused room;
    // giving back the one spare byte would copy the whole file.
    if (data.capacity() - used > used / 4 + 4096) data.shrink_to_fit();
    return static_cast<long>(used);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  data.clear();
  return kResultMemory;
}

// ---- Temporary file names: ".<name>.kr-XXXXXX" --------------------------------

constexpr char kTempMark[] = ".kr-";
constexpr size_t kTempMarkSize = sizeof kTempMark - 1;
constexpr size_t kTempRandomSize = 6;

// A fresh temporary name for a file named `target` (its last component).
std::string temporaryName(std::string_view target);

}  // namespace kr
