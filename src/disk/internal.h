// What the portable code of the disk layer (disk_common.cpp) shares with its
// two implementations on the system's own calls: the POSIX files
// (*_posix.cpp) and the Windows ones (*_windows.cpp), which CMake chooses
// between. Internal to the disk layer.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "disk/disk.h"

namespace kr {

// The part of an open output file that the portable OutputFile methods
// work on: the C library stream the content goes through (to the temporary
// file) and the first failure met on it. Each implementation's
// OutputFile::State derives from it.
struct OutputStream {
  std::string path;  // normalised target path, as the caller named it
  FILE* file = nullptr;
  bool failed = false;  // a write went wrong: the content must not be kept
  int error = 0;        // the C library's error number of the first failure

  void noteError(int e) {
    failed = true;
    if (error == 0) error = e;
  }
};

// The stream of an open file (each implementation knows its State).
OutputStream& streamOf(OutputFile::State& state);

// The C library's error number in the words the GNU C library gives it
// ("No space left on device"), so that reasons read alike everywhere.
std::string systemErrorText(int error);

// Creates the one directory `path`. True when it was made or a file of
// that name is there already (the open that follows tells which).
bool makeOneDirectory(const std::string& path);

// The overwrite question's answer when no reader is set: one key without
// Enter from a terminal or console, one byte otherwise; end of input gives
// '\n'.
int defaultKeyReader();

// ---- Temporary file names: ".<name>.kr-XXXXXX" --------------------------------

constexpr char kTempMark[] = ".kr-";
constexpr size_t kTempMarkSize = sizeof kTempMark - 1;
constexpr size_t kTempRandomSize = 6;

// A fresh temporary name for a file named `target` (its last component).
std::string temporaryName(std::string_view target);

}  // namespace kr
