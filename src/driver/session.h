// What one run keeps while it works on its DAT files: the program keeps one
// session for its whole command line, each call of the C interface makes its
// own. Nothing here is shared between sessions, so several can work at once
// on different threads (one thread per session); only the output stream of
// common/output.h is process-wide.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "common/pipeline.h"
#include "disk/disk.h"
#include "objects/compress.h"
#include "objects/types.h"
#include "resdb/search.h"
#include "resdb/unknown.h"

namespace kr {

// What the last export or import of one DAT file could not do, beside its
// result code. Each entry point starts it afresh.
struct ArchiveOutcome {
  int resourceFailures = 0;  // resources that failed (each said why on the error stream)
  int entriesLeftOut = 0;    // entries of the old archive a full import did not carry over
  // Why the archive could not be read or written, in words ("not a regular
  // file (a FIFO)", "No space left on device"); the entry point prints it
  // beside a failure code.
  std::string archiveFailure;
};

struct Session {
  // The overwrite answers and the directories made: files are written
  // through it.
  DiskSession disk;
  // The resources XML, read once for every DAT file of the run.
  ResourcesXml xml{resourceTypeNames()};
  // The log of undescribed resources when the run keeps one (an export of
  // the program); none otherwise.
  UnknownLog* unknownLog = nullptr;
  // The palette images are drawn with before the archive names one of its
  // own (--palette); the empty object for the built-in colours.
  Object startPalette;
  // How images are compressed on import.
  EncodeSettings encode{kDefaultCompressionLevel};
  // The time recorded in the level files written; the current time unless a
  // test fixes it.
  std::function<std::time_t()> clock = [] { return std::time(nullptr); };
  ArchiveOutcome outcome;
  // The helper threads an export decodes and an import encodes on; none
  // given: one less than the machine's cores, at most `most` (each loop
  // knows how many pay off for it).
  std::optional<unsigned> helpers;
  unsigned helperThreads(unsigned most) const { return helpers ? *helpers : kr::helperThreads(most); }
};

}  // namespace kr
