// Full and partial import. Each resource file is read into its type's
// record, encoded into the bytes to store, and only then handed to the
// archive writer.
//
// Both forms first plan every entry of the new archive: where its file is,
// or which old record it keeps. Images are read by colour against the
// palette they are drawn with in the new archive, chosen as its export
// would choose it: walking the new archive in index order, a palette
// resource becomes the current palette (as imported in this run when its
// own file is read, else as stored), an image that names a palette in the
// XML takes that one (which becomes current too), every other image the
// current one; before the first palette, the palette the run names
// (--palette), else the built-in colours. Palette files are read while
// planning for that, and not again.
//
// A partial import walks the old index in index order, so that undescribed
// resources get the running numbers an export gave their files, and then
// writes the entries in ascending order of their old order numbers: the
// order of their data in the old file, which is what the new archive derives
// each entry's order number from. The identities read back are then the old
// ones and the XML's descriptions still find their resources.
//
// An entry whose file cannot be read or encoded keeps its old bytes when
// the archive being rebuilt holds it (it is still counted as an error):
// a selected entry of a partial import always, an entry of a full import
// when the archive exists. Rebuilding never loses a resource that way; a
// full import leaves out only the old entries the XML does not describe,
// and counts them.
//
// The files are read and encoded ahead on helper threads; this thread
// stores the entries in order and prints their lines, as from one entry
// after another. The archive being rebuilt is locked from before it is read
// until its new content is in place, and it is checked to be unchanged on
// disk before that content replaces it.
#include "driver/import.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <numeric>
#include <vector>

#include "common/output.h"
#include "common/pipeline.h"
#include "common/result.h"
#include "dat/dat.h"
#include "disk/disk.h"
#include "disk/lock.h"
#include "disk/platform.h"
#include "driver/export.h"
#include "driver/report.h"
#include "objects/types.h"
#include "resdb/stringformat.h"

namespace kr {
namespace {

struct Counters {
  int stored = 0;  // read from their files
  int errors = 0;
  int kept = 0;  // old records kept
};

// One entry of the new archive.
struct ImportEntry {
  ResourceInfo entry;               // identity, flags, type and the XML's description
  bool fromFile = false;            // read from its file (else its old record is copied)
  // The entry of the old archive with this identity, its type detected as
  // an export would; its stored record is kept when the file fails.
  std::optional<ResourceInfo> old;
  std::optional<std::string> path;  // that file; none when its name is refused
  std::string refusedWhy;           // why it is refused, when the name's own reason says more
  Object palette;                   // the palette an image is drawn with
  // A palette file read while planning.
  bool readAhead = false;
  Object object;
  int readResult = 0;
  CodecReport readReport;
  // Its file read and encoded (ahead, on a helper thread): the bytes to
  // store, or why it failed, and what the codecs said.
  int error = 0;
  CodecReport report;
  Encoded encoded;
};

// The palette an old record decodes to, when it is one.
Object storedPalette(const ResourceInfo& entry) {
  int error = 0;
  CodecReport report;
  Object object = getObject(&entry, report, error);
  return error == kResultSuccess ? object : Object{};
}

// Reads the file of a resource, kept inside the import directory. What the
// disk layer says of a file it cannot read (a refused link, not a regular
// file) is the reason when the reader gives none.
Object readResourceFile(std::string_view directory, const std::string& path, const ResourceInfo& res,
                        CodecReport& report, int& result) {
  std::string why;
  Object object = readObject(FileSource(path, importConfinement(directory), &why), res, report, result);
  if (result != kResultSuccess && !why.empty() && (result == kResultRefusedPath || report.reason.empty()))
    report.reason = why;
  return object;
}

// Chooses every image's palette, walking `order` (the new archive's index
// order) as the export walks it.
void choosePalettes(Session& session, std::string_view directory, std::vector<ImportEntry>& plan,
                    const std::vector<size_t>& order) {
  Object current = session.startPalette;
  auto paletteOf = [&](ImportEntry& e) -> Object {
    if (e.fromFile) {
      if (!e.readAhead && e.path) {
        e.object = readResourceFile(directory, *e.path, e.entry, e.readReport, e.readResult);
        e.readAhead = true;
      }
      if (e.readAhead && e.readResult == kResultSuccess) return e.object;
    }
    // The old bytes, which the new archive keeps.
    return e.old ? storedPalette(*e.old) : Object{};
  };
  // The palette an image names by value and index name: the first palette
  // of that identity in `order`, gathered once rather than searched for
  // each image.
  std::map<std::pair<int, IndexName>, size_t> named;
  for (size_t j : order) {
    const ResourceInfo& entry = plan[j].entry;
    if (becomesCurrentPalette(entry.type)) named.emplace(std::pair(entry.id.value, entry.id.index), j);
  }
  for (size_t i : order) {
    ImportEntry& e = plan[i];
    if (becomesCurrentPalette(e.entry.type)) {
      Object palette = paletteOf(e);
      if (!palette.empty()) current = palette;
      continue;
    }
    if (!isDrawnWithPalette(e.entry.type)) continue;
    if (resourceListCompareId(e.entry.paletteId, ResourceId{}) != 0) {
      const auto found = named.find(std::pair(e.entry.paletteId.value, e.entry.paletteId.index));
      if (found != named.end()) {
        Object palette = paletteOf(plan[found->second]);
        if (!palette.empty()) current = palette;
      }
    }
    e.palette = current;
  }
}

void reportRefused(const ResourceInfo& res, OptionFlags optionFlags) {
  if (!(optionFlags & verboseFlag)) return;
  outWrite(errorInFileLine(getFileNameFromPath(res.path.value_or("")), kResultRefusedPath));
}

void reportDone(const Counters& counters, OptionFlags optionFlags) {
  if (optionFlags & verboseFlag) {
    outPrintf("Importing done, %d files imported ok, %d files with error\n", counters.stored,
              counters.errors);
  }
}

// The reason of a failed entry, saying what the new archive holds in its
// place.
std::string keptReason(const ImportEntry& e, std::string reason) {
  if (!reason.empty()) reason += "; ";
  reason += e.old ? "the old resource is kept" : "left out of the archive";
  return reason;
}

std::string pngInPlaceOfBmp(std::string path) {
  if (!hasBmpExtension(path) || isDir(path) != 2) return path;
  std::string png = path.substr(0, path.size() - 3) + "png";
  return isDir(png) == 0 ? png : path;
}

// The file a resource is read from: the name the export gave it. A file
// named ".bmp" is read from the same name in ".png" when only that exists
// (an export of PNG files).
// None when the name is refused: `why` then says why when the name is one
// this system cannot hold.
std::optional<std::string> importPath(std::string_view directory, const ResourceInfo& res,
                                      std::string_view datName, int number, std::string& why) {
  std::optional<ResourceFileName> name =
      getFileName(directory, res, datName, resourceTypeNames(), std::nullopt, number);
  if (!name) return std::nullopt;
  if (name->problem) {
    why = *name->problem;
    return std::nullopt;
  }
  return pngInPlaceOfBmp(name->path);
}

// Reads and encodes the file of one planned entry (a pure step: it can run
// on a helper thread). Running out of memory fails that resource alone.
void encodeEntry(const Session& session, std::string_view directory, ImportEntry& e) {
  if (!e.fromFile || !e.path) return;
  try {
    ResourceInfo working;
    working.id = e.entry.id;
    working.type = e.entry.type;
    working.flags = e.entry.flags;
    working.palette = e.palette;
    e.error = e.readResult;
    e.report = e.readReport;
    Object object = e.object;
    if (!e.readAhead) object = readResourceFile(directory, *e.path, working, e.report, e.error);
    if (e.error == kResultSuccess) e.error = setObject(object, session.encode, e.encoded, e.report);
  } catch (const std::bad_alloc&) {
    e.encoded = Encoded{};
    e.error = kResultMemory;
  }
}

// Stores one planned entry read from its file, in turn: true when it was
// stored; otherwise the line that says why.
bool storeEntry(DatWriter& writer, std::string_view datPath, std::string_view directory, ImportEntry& e,
                OptionFlags optionFlags) {
  if (!e.path) {
    reportRefused(e.entry, optionFlags);
    reportResourceFailure(
        datPath, e.entry.id, e.entry.path ? pathBelow(directory, *e.entry.path) : "", kResultRefusedPath,
        keptReason(e, e.refusedWhy.empty() ? std::string(kRefusedPathReason) : e.refusedWhy));
    return false;
  }
  outWrite(e.report.notices);
  int error = e.error;
  if (error == kResultSuccess) {
    ResourceInfo stored;
    stored.id = e.entry.id;
    stored.flags = e.entry.flags;
    stored.data = e.encoded.data;
    stored.size = static_cast<long>(e.encoded.data.size());
    error = e.encoded.checksum ? writer.dat_write(stored, *e.encoded.checksum)
                               : writer.mWriteFileInDatFile(stored);
  }
  e.encoded = Encoded{};
  if (error == kResultSuccess) return true;
  std::string reason = e.report.reason;
  if (isDrawnWithPalette(e.entry.type) && error == kResultColourNotInPalette)
    reason += e.palette.empty() ? " (drawn with the built-in colours)"
                                : " (drawn with its palette in this archive)";
  // The readers of most types give -8 for a file that is not there.
  if (reason.empty() && error == kResultFileReadDenied) reason = missingFileReason(*e.path);
  reportResourceFailure(datPath, e.entry.id, *e.path, error, keptReason(e, reason));
  return false;
}

// Stores the old record of an entry as it is, checksum byte and all.
void keepOld(DatReader& reader, DatWriter& writer, const ResourceInfo& old) {
  ResourceInfo copy;
  copy.id = old.id;
  copy.flags = old.flags;
  copy.data = reader.storedRecord(old);
  copy.size = static_cast<long>(copy.data.size());
  writer.mWriteFileInDatFileIgnoreChecksum(copy);
}

// Imports the planned entries in turn, keeping the old record of each that
// is not read from its file or whose file fails.
Counters importPlanned(Session& session, DatReader& reader, DatWriter& writer, std::string_view datPath,
                       std::string_view directory, std::vector<ImportEntry>& plan, OptionFlags optionFlags) {
  Counters counters;
  auto store = [&](size_t i) {
    ImportEntry& e = plan[i];
    if (e.fromFile) {
      if (storeEntry(writer, datPath, directory, e, optionFlags)) {
        ++counters.stored;
        return;
      }
      ++counters.errors;
    }
    if (e.old) {
      keepOld(reader, writer, *e.old);
      ++counters.kept;
    }
  };
  // Encoding is most of an import's work: it runs ahead on helper threads
  // (as many as there are spare cores: storing keeps up with all of them)
  // while this thread stores the entries in order, as from one entry after
  // another. The window bounds the encoded entries held at once.
  constexpr size_t kEntriesWorthHelpers = 16;
  constexpr unsigned kMostHelpers = 15;
  const unsigned helpers = plan.size() >= kEntriesWorthHelpers ? session.helperThreads(kMostHelpers) : 0;
  runPipelined(
      plan.size(), helpers, 2 * static_cast<size_t>(helpers + 1),
      [&](size_t i) { encodeEntry(session, directory, plan[i]); }, store, keepSignalsOffThisThread);
  session.outcome.resourceFailures = counters.errors;
  return counters;
}

// The archive being rebuilt, held from before it is read until its new
// content is in place: the lock that makes another run wait, and what the
// file was, to tell whether another program changed it meanwhile.
struct HeldArchive {
  FileLock lock;
  std::optional<FileIdentity> identity;
};

HeldArchive holdArchive(std::string_view datPath) {
  const std::string name(datPath);
  HeldArchive held;
  std::string warning;
  held.lock = FileLock::exclusive(
      datPath, warning, [&] { errWrite("kr: " + name + ": waiting for another run to finish with it\n"); });
  if (!warning.empty()) errWrite("kr: " + name + ": " + warning + "\n");
  held.identity = fileIdentity(datPath);
  return held;
}

// True, with the line that says so, when the archive read is no longer the
// file on disk (cut short, written or replaced by another program): its
// replacement would then lose that change or hold damaged entries.
bool changedWhileRead(const HeldArchive& held, const DatReader& reader, std::string_view datPath) {
  if (!reader.mReadDatChanged() && fileIdentity(datPath) == held.identity) return false;
  errWrite("kr: " + std::string(datPath) + ": " + resultText(kResultInvalidDat) +
           ": another program changed it while it was read; it is not replaced\n");
  return true;
}

// The entries of the old archive (but those every walk passes over) whose
// identity no planned entry has.
int entriesNotIn(DatReader& reader, uint16_t count, const std::vector<ImportEntry>& plan) {
  std::vector<const ResourceId*> kept;
  kept.reserve(plan.size());
  for (const ImportEntry& e : plan) kept.push_back(&e.entry.id);
  // By index name and value: an old entry is carried over under any order.
  const auto before = [](const ResourceId* a, const ResourceId* b) {
    if (const int c = std::memcmp(a->index.data(), b->index.data(), a->index.size())) return c < 0;
    return a->value < b->value;
  };
  std::sort(kept.begin(), kept.end(), before);
  int missing = 0;
  for (int position = 0; position < count; ++position) {
    ResourceInfo res;
    const int read = reader.mReadFileInDatFile(res, position);
    if (read == kResultNoEntry) break;
    if (res.id.value == kSkippedEntryValue) continue;
    if (!std::binary_search(kept.begin(), kept.end(), &res.id, before)) ++missing;
  }
  return missing;
}

// The new archive's index order of the records of a full import, which are
// in list order: the same for a first-version archive; by index name, value
// and order for a second-version one.
std::vector<size_t> indexOrder(const std::vector<ImportEntry>& plan) {
  std::vector<size_t> order(plan.size());
  std::iota(order.begin(), order.end(), size_t{0});
  if (plan.empty() || indexNameText(plan.front().entry.id.index) == "pop1") return order;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return reslist_compare_IVO(plan[a].entry, plan[b].entry) < 0; });
  return order;
}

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
  // The archive being rebuilt, when there is one: what it holds is kept for
  // the files that fail. A file that is no archive is rebuilt from nothing;
  // an archive that cannot be read is not replaced, since what it holds
  // could not be kept.
  const HeldArchive held = holdArchive(datPath);
  DatReader reader;
  uint16_t oldCount = 0;
  const int opened = reader.mReadBeginDatFile(oldCount, datPath);
  if (opened != kResultSuccess && opened != kResultDatNotFound && opened != kResultInvalidDat) {
    session.outcome.archiveFailure = reader.openFailure();
    return opened;
  }
  const bool hasOld = opened == kResultSuccess;
  DatWriter writer(session.disk);
  if (writer.mWriteBeginDatFile(datPath, optionFlags) != kResultSuccess) {
    session.outcome.archiveFailure = session.disk.lastFailure();
    return kResultDatWriteDenied;
  }

  RunningNumbers numbers;
  std::vector<ImportEntry> plan;
  for (ResourceInfo* record = list_firstCursor(list); record != nullptr; record = list_nextCursor(list)) {
    ImportEntry e;
    e.entry = *record;
    e.entry.type = (optionFlags & rawFlag) ? kTypeAutodetect : record->type;  // the name the export gave it
    e.fromFile = true;
    e.path = importPath(directory, e.entry, datName, numbers.countUndescribed(e.entry), e.refusedWhy);
    if (hasOld) {
      ResourceInfo old;
      old.id = e.entry.id;
      const int read = reader.mReadFileInDatFileId(old);
      if (read == kResultSuccess || read == kResultChecksum) {
        old.type = e.entry.type;
        old.type = exportDetectedType(old, optionFlags);
        e.old = std::move(old);
      }
    }
    plan.push_back(std::move(e));
  }
  choosePalettes(session, directory, plan, indexOrder(plan));
  const Counters counters = importPlanned(session, reader, writer, datPath, directory, plan, optionFlags);
  if (hasOld && changedWhileRead(held, reader, datPath)) {
    writer.mWriteCloseDatFile(true, optionFlags, backupExtension);
    return kResultInvalidDat;
  }
  // An archive with no entries is not written: the old one stays whole.
  if (hasOld && counters.stored + counters.kept > 0)
    session.outcome.entriesLeftOut = entriesNotIn(reader, oldCount, plan);
  const int closed = writer.mWriteCloseDatFile(false, optionFlags, backupExtension);
  reader.mReadCloseDatFile();
  reportDone(counters, optionFlags);
  // A new archive that could not be put in place is a failure of the whole
  // file, not a success with some errors.
  if (closed < 0) {
    session.outcome.entriesLeftOut = 0;
    session.outcome.archiveFailure = session.disk.lastFailure();
    return closed;
  }
  return counters.errors;
}

int import_partial(Session& session, const ItemMatchingList& selection, std::string_view datPath,
                   std::string_view directory, ResourceList& list, OptionFlags optionFlags,
                   std::string_view datName, const std::optional<std::string>& backupExtension) {
  const HeldArchive held = holdArchive(datPath);
  DatReader reader;
  DatWriter writer(session.disk);
  uint16_t entryCount = 0;
  const int opened = mRWBeginDatFile(reader, writer, datPath, entryCount, optionFlags);
  if (opened != kResultSuccess) {
    session.outcome.archiveFailure =
        opened == kResultDatWriteDenied ? session.disk.lastFailure() : reader.openFailure();
    return opened;
  }

  RunningNumbers numbers;
  std::vector<ImportEntry> plan;
  plan.reserve(entryCount);
  for (int position = 0; position < entryCount; ++position) {
    ImportEntry e;
    ResourceInfo& entry = e.entry;
    const int read = reader.mReadFileInDatFile(entry, position);
    if (read == kResultNoEntry) {
      writer.mWriteCloseDatFile(true, optionFlags, backupExtension);
      return kResultInvalidDat;
    }
    if (read == kResultChecksum) outPrintf("Warning: Ignoring checksum error\n");
    if (entry.id.value == kSkippedEntryValue) continue;

    resourceListAddInfo(list, entry);
    e.fromFile = selection.isInTheItemMatchingList(entry.path, entry.id) != 0;
    const int type = (optionFlags & rawFlag) ? kTypeAutodetect : exportDetectedType(entry, optionFlags);
    entry.type = type;
    const int number = numbers.countUndescribed(entry);
    if (e.fromFile) e.path = importPath(directory, entry, datName, number, e.refusedWhy);
    e.old = entry;
    plan.push_back(std::move(e));
  }
  // The old index order is the new one: the identities stay.
  std::vector<size_t> order(plan.size());
  std::iota(order.begin(), order.end(), size_t{0});
  choosePalettes(session, directory, plan, order);

  std::stable_sort(plan.begin(), plan.end(), [](const ImportEntry& a, const ImportEntry& b) {
    return static_cast<unsigned>(a.entry.id.order) < static_cast<unsigned>(b.entry.id.order);
  });

  const Counters counters = importPlanned(session, reader, writer, datPath, directory, plan, optionFlags);
  if (changedWhileRead(held, reader, datPath)) {
    writer.mWriteCloseDatFile(true, optionFlags, backupExtension);
    return kResultInvalidDat;
  }
  const int closed = writer.mWriteCloseDatFile(false, optionFlags, backupExtension);
  reader.mReadCloseDatFile();
  reportDone(counters, optionFlags);
  if (closed < 0) {
    session.outcome.archiveFailure = session.disk.lastFailure();
    return closed;
  }
  return counters.errors;
}

}  // namespace kr
