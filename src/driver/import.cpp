// Full and partial import. Each resource file is read into its type's
// record, encoded into the bytes to store, and only then handed to the
// archive writer.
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
#include "dat/dat.h"
#include "disk/disk.h"
#include "driver/export.h"
#include "objects/types.h"
#include "resdb/stringformat.h"

namespace kr {
namespace {

struct Counters {
  int stored = 0;
  int errors = 0;
};

// Reads one resource file, encodes it and appends it to the archive being
// written under the identity and flags of `res`.
bool importResource(Session& session, DatWriter& writer, const std::string& path, const ResourceInfo& res) {
  int error = 0;
  CodecReport report;
  Object object = readObject(path, res, report, error);
  if (error != kResultSuccess) return false;
  Encoded encoded;
  error = setObject(object, session.encode, encoded, report);
  outWrite(report.notices);
  if (error != kResultSuccess) return false;
  ResourceInfo stored;
  stored.id = res.id;
  stored.flags = res.flags;
  stored.data = encoded.data;
  stored.size = static_cast<long>(encoded.data.size());
  const int written =
      encoded.checksum ? writer.dat_write(stored, *encoded.checksum) : writer.mWriteFileInDatFile(stored);
  return written == kResultSuccess;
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

// The file a resource is read from: the name the export gave it.
std::optional<std::string> importPath(std::string_view directory, const ResourceInfo& res,
                                      std::string_view datName, int number) {
  std::optional<ResourceFileName> name =
      getFileName(directory, res, datName, resourceTypeNames(), std::nullopt, number);
  if (!name) return std::nullopt;
  return std::move(name->path);
}

struct PlannedEntry {
  ResourceInfo entry;
  bool selected = false;
  std::optional<std::string> path;  // the file a selected entry is read from
};

}  // namespace

int compile(Session& session, const ItemMatchingList& selection, std::string_view datPath,
            std::string_view directory, ResourceList& list, OptionFlags optionFlags, std::string_view datName,
            const std::optional<std::string>& backupExtension) {
  if (selection.itemMatchingListActive()) {
    return import_partial(session, selection, datPath, directory, list, optionFlags, datName,
                          backupExtension);
  }
  return import_full(session, datPath, directory, list, optionFlags, datName, backupExtension);
}

int import_full(Session& session, std::string_view datPath, std::string_view directory, ResourceList& list,
                OptionFlags optionFlags, std::string_view datName,
                const std::optional<std::string>& backupExtension) {
  // A directory in the archive's place is named as such, not as a
  // permission problem.
  if (isDir(datPath) == 1) return kResultDatIsDirectory;
  DatWriter writer(session.disk);
  if (writer.mWriteBeginDatFile(datPath, optionFlags) != kResultSuccess) return kResultDatWriteDenied;
  RunningNumbers numbers;
  Counters counters;
  for (ResourceInfo* record = list_firstCursor(list); record != nullptr;
       record = list_nextCursor(list)) {
    const int type = (optionFlags & rawFlag) ? kTypeAutodetect : record->type;
    ResourceInfo named = *record;
    named.type = type;  // the name the export gave it, raw or not
    const std::optional<std::string> path =
        importPath(directory, named, datName, numbers.countUndescribed(named));
    if (!path) {
      reportRefused(*record, optionFlags);
      ++counters.errors;
      continue;
    }
    if (importResource(session, writer, *path, workingRecord(*record, type))) {
      ++counters.stored;
    } else {
      ++counters.errors;
    }
  }
  const int closed = writer.mWriteCloseDatFile(false, optionFlags, backupExtension);
  reportDone(counters, optionFlags);
  // A new archive that could not be put in place is a failure of the whole
  // file, not a success with some errors.
  if (closed < 0) return closed;
  return counters.errors;
}

int import_partial(Session& session, const ItemMatchingList& selection, std::string_view datPath,
                   std::string_view directory, ResourceList& list, OptionFlags optionFlags,
                   std::string_view datName, const std::optional<std::string>& backupExtension) {
  DatReader reader;
  DatWriter writer(session.disk);
  uint16_t entryCount = 0;
  const int opened = mRWBeginDatFile(reader, writer, datPath, entryCount, optionFlags);
  if (opened != kResultSuccess) return opened;

  RunningNumbers numbers;
  std::vector<PlannedEntry> plan;
  plan.reserve(entryCount);
  for (int position = 0; position < entryCount; ++position) {
    PlannedEntry planned;
    ResourceInfo& entry = planned.entry;
    const int read = reader.mReadFileInDatFile(entry, position);
    if (read == kResultNoEntry) {
      writer.mWriteCloseDatFile(true, optionFlags, backupExtension);
      return kResultInvalidDat;
    }
    if (read == kResultChecksum) outPrintf("Warning: Ignoring checksum error\n");
    if (entry.id.value == kSkippedEntryValue) continue;

    resourceListAddInfo(list, entry);
    planned.selected = selection.isInTheItemMatchingList(entry.path, entry.id) != 0;
    const int type = (optionFlags & rawFlag) ? kTypeAutodetect : exportDetectedType(entry, optionFlags);
    ResourceInfo named = entry;
    named.type = type;
    const int number = numbers.countUndescribed(named);
    if (planned.selected) {
      planned.path = importPath(directory, named, datName, number);
      entry.type = type;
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
        stored =
            importResource(session, writer, *planned.path, workingRecord(planned.entry, planned.entry.type));
      }
      if (stored) {
        ++counters.stored;
        continue;
      }
      ++counters.errors;
    }
    // The old entry as it is stored, checksum byte and all.
    ResourceInfo copy;
    copy.id = planned.entry.id;
    copy.flags = planned.entry.flags;
    copy.data = reader.storedRecord(planned.entry);
    copy.size = static_cast<long>(copy.data.size());
    writer.mWriteFileInDatFileIgnoreChecksum(copy);
  }

  reader.mReadCloseDatFile();
  const int closed = writer.mWriteCloseDatFile(false, optionFlags, backupExtension);
  reportDone(counters, optionFlags);
  if (closed < 0) return closed;
  return counters.errors;
}

}  // namespace kr
