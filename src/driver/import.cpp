// Full and partial import.
//
// A partial import walks the old index in index order, so that undescribed
// resources get the running numbers an export gave their files, and then
// writes the entries in ascending order of their old order numbers: the
// order of their data in the old file, which is what the new archive derives
// each entry's order number from. The identities read back are then the old
// ones and the XML's descriptions still find their resources.
//
// A selected entry whose file cannot be read or encoded keeps its old bytes
// (it is still counted as an error): replacing one resource never loses it.
#include "driver/import.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/output.h"
#include "common/result.h"
#include "dat/autodetect.h"
#include "dat/dat.h"
#include "disk/disk.h"
#include "driver/export.h"
#include "driver/idlist.h"
#include "objects/object.h"
#include "resdb/stringformat.h"

namespace kr {
namespace {

struct Counters {
  int stored = 0;
  int errors = 0;
};

// Reads one resource file and appends it to the archive being written.
bool importResource(const std::string& path, ResourceInfo& working) {
  int error = 0;
  Object object = readObject(path, working, error);
  if (error == kResultSuccess) setObject(object, error, working);
  return error == kResultSuccess;
}

ResourceInfo workingRecord(const ResourceInfo& from, int type) {
  ResourceInfo working;
  working.id = from.id;
  working.type = type;
  working.flags = from.flags;
  working.palette = Object{};
  return working;
}

void reportRefused(const ResourceInfo& res, OptionFlags optionFlags) {
  if (!(optionFlags & verboseFlag)) return;
  const std::string name(getFileNameFromPath(res.path.value_or("")));
  outPrintf("Error in file %s (code %d)\n", name.c_str(), kResultRefusedPath);
}

void reportDone(const Counters& counters, OptionFlags optionFlags) {
  if (optionFlags & verboseFlag) {
    outPrintf("Importing done, %d files imported ok, %d files with error\n", counters.stored,
              counters.errors);
  }
}

// An old entry copied as it is stored: its checksum byte, which the reader
// leaves just before the data, and the data.
int copyEntry(const ResourceInfo& entry) {
  ResourceInfo copy;
  copy.id = entry.id;
  copy.flags = entry.flags;
  copy.data = std::span<const uint8_t>(entry.data.data() - 1, entry.data.size() + 1);
  copy.size = entry.size + 1;
  return mWriteFileInDatFileIgnoreChecksum(copy);
}

struct PlannedEntry {
  ResourceInfo entry;
  bool selected = false;
  std::optional<std::string> path;  // the file a selected entry is read from
};

}  // namespace

int compile(std::string_view datPath, std::string_view directory, ResourceList& list,
            OptionFlags optionFlags, std::string_view datName,
            const std::optional<std::string>& backupExtension) {
  if (itemMatchingListActive()) {
    return import_partial(datPath, directory, list, optionFlags, datName, backupExtension);
  }
  return import_full(datPath, directory, list, optionFlags, datName, backupExtension);
}

int import_full(std::string_view datPath, std::string_view directory, ResourceList& list,
                OptionFlags optionFlags, std::string_view datName,
                const std::optional<std::string>& backupExtension) {
  resetTypeCounters();
  // A directory in the archive's place is named as such, not as a
  // permission problem.
  if (isDir(datPath) == 1) return kResultDatIsDirectory;
  if (mWriteBeginDatFile(datPath, optionFlags) != kResultSuccess) return kResultDatWriteDenied;
  Counters counters;
  for (ResourceInfo* record = list_firstCursor(list); record != nullptr;
       record = list_nextCursor(list)) {
    const int type = (optionFlags & rawFlag) ? kTypeAutodetect : record->type;
    ResourceInfo working = workingRecord(*record, type);
    ResourceInfo named = *record;
    named.type = type;  // the name the export gave it, raw or not
    const std::optional<std::string> path =
        getFileName(directory, named, datPath, datName, optionFlags, std::nullopt);
    if (!path) {
      reportRefused(*record, optionFlags);
      ++counters.errors;
      continue;
    }
    if (importResource(*path, working)) {
      ++counters.stored;
    } else {
      ++counters.errors;
    }
  }
  const int closed = mWriteCloseDatFile(false, optionFlags, backupExtension);
  reportDone(counters, optionFlags);
  // A new archive that could not be put in place is a failure of the whole
  // file, not a success with some errors.
  if (closed < 0) return closed;
  return counters.errors;
}

int import_partial(std::string_view datPath, std::string_view directory, ResourceList& list,
                   OptionFlags optionFlags, std::string_view datName,
                   const std::optional<std::string>& backupExtension) {
  resetTypeCounters();
  uint16_t entryCount = 0;
  const int opened = mRWBeginDatFile(datPath, entryCount, optionFlags);
  if (opened != kResultSuccess) return opened;

  std::vector<PlannedEntry> plan;
  plan.reserve(entryCount);
  for (int number = 0; number < entryCount; ++number) {
    PlannedEntry planned;
    ResourceInfo& entry = planned.entry;
    const int read = mReadFileInDatFile(entry, number);
    if (read == kResultNoEntry) {
      mReadCloseDatFile();
      mWriteCloseDatFile(true, optionFlags, backupExtension);
      return kResultInvalidDat;
    }
    if (read == kResultChecksum) outPrintf("Warning: Ignoring checksum error\n");
    if (entry.id.value == 65535) continue;

    resourceListAddInfo(list, entry);
    planned.selected = isInTheItemMatchingList(entry.path, entry.id) != 0;
    const int type = (optionFlags & rawFlag) ? kTypeAutodetect
                                             : exportDetectedType(entry, optionFlags);
    if (planned.selected) {
      ResourceInfo named = entry;
      named.type = type;
      planned.path = getFileName(directory, named, datPath, datName, optionFlags, std::nullopt);
      entry.type = type;
    } else if (!entry.path) {
      ResourceInfo counted = entry;
      counted.type = type;
      countUndescribed(counted);
    }
    plan.push_back(std::move(planned));
  }

  std::stable_sort(plan.begin(), plan.end(), [](const PlannedEntry& a, const PlannedEntry& b) {
    return static_cast<unsigned>(a.entry.id.order) < static_cast<unsigned>(b.entry.id.order);
  });

  Counters counters;
  for (PlannedEntry& planned : plan) {
    if (planned.selected) {
      bool stored = false;
      if (!planned.path) {
        reportRefused(planned.entry, optionFlags);
      } else {
        ResourceInfo working = workingRecord(planned.entry, planned.entry.type);
        stored = importResource(*planned.path, working);
      }
      if (stored) {
        ++counters.stored;
        continue;
      }
      ++counters.errors;
    }
    copyEntry(planned.entry);
  }

  mReadCloseDatFile();
  const int closed = mWriteCloseDatFile(false, optionFlags, backupExtension);
  reportDone(counters, optionFlags);
  if (closed < 0) return closed;
  return counters.errors;
}

}  // namespace kr
