// The export loop. Entries are walked in index order; the running numbers of
// undescribed resources are counted over every entry the XML gives no path,
// selected or not, so that an entry gets the same generated name whatever
// the selection (and an import that selects it finds that name again).
//
// The walk plans every entry first: its name, its type, the palette it is
// drawn with (palettes are decoded as they are met, since they change what
// the images after them look like) and the lines to print for it. Decoding
// the planned entries and making their files' bytes, the costly part, then
// runs ahead on helper threads while this thread writes the files and
// prints the lines in index order, so that the files, the questions and the
// output come exactly as from one entry after another.
#include "driver/export.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/memory.h"
#include "common/output.h"
#include "common/pipeline.h"
#include "common/result.h"
#include "dat/autodetect.h"
#include "dat/dat.h"
#include "disk/disk.h"
#include "disk/platform.h"
#include "driver/report.h"
#include "objects/pallist.h"
#include "objects/types.h"
#include "resdb/stringformat.h"

namespace kr {
namespace {

bool isImageType(int type) { return isDrawnWithPalette(type) || type == kTypeImageMono; }

// ".png" in place of a final ".bmp" (in any case).
std::string withPngExtension(std::string path) {
  if (hasBmpExtension(path)) path.replace(path.size() - 4, 4, ".png");
  return path;
}

std::string fileNamePart(std::string_view path) { return std::string(getFileNameFromPath(path)); }

// The palette an image names, read from the same archive and decoded; the
// empty object when it cannot be read or is no palette.
Object readNamedPalette(DatReader& reader, const ResourceInfo& image, ResourceList& list,
                        OptionFlags optionFlags) {
  ResourceInfo palette;
  palette.id = image.paletteId;
  const int read = reader.mReadFileInDatFileId(palette);
  if (read != kResultSuccess && read != kResultChecksum) return Object{};
  resourceListAddInfo(list, palette);
  palette.type = exportDetectedType(palette, optionFlags);
  int error = 0;
  CodecReport report;
  Object object = getObject(&palette, report, error);
  if (error != 0 || !becomesCurrentPalette(object.type)) return Object{};
  return object;
}

}  // namespace

bool becomesCurrentPalette(int type) {
  const ResourceType* row = resourceType(type);
  return row != nullptr && row->becomesCurrentPalette;
}

bool isDrawnWithPalette(int type) { return type == kTypeImage || type == kTypeImageFull; }

bool hasBmpExtension(std::string_view path) {
  return path.size() >= 4 && strToLower(path.substr(path.size() - 4)) == ".bmp";
}

int exportDetectedType(const ResourceInfo& entry, OptionFlags optionFlags) {
  if (entry.type == kTypeAutodetect && !(optionFlags & rawFlag)) return verifyHeader(entry.data);
  return entry.type;
}

int writeExchangeFiles(DiskSession& disk, const std::vector<ExchangeFile>& files, OptionFlags optionFlags,
                       const std::optional<std::string>& backupExtension, const Confinement& confinement,
                       std::string* detail) {
  int result = kResultSuccess;
  for (const ExchangeFile& file : files) {
    if (disk.writeData(file.bytes, file.path, optionFlags, backupExtension, confinement)) continue;
    // A declined overwrite is the user's choice and fails nothing.
    if (disk.writeOpenDeclined() || result != kResultSuccess) continue;
    result = disk.lastFailureRefusedPath() ? kResultRefusedPath : kResultFileWriteDenied;
    if (detail != nullptr) *detail = disk.lastFailure();
  }
  return result;
}

int extract(Session& session, const ItemMatchingList& selection, std::string_view datPath,
            std::string_view directory, ResourceList& list, OptionFlags optionFlags, std::string_view datName,
            const std::optional<std::string>& author, const std::optional<std::string>& backupExtension,
            const std::optional<std::string>& format) {
  DatReader reader;
  uint16_t entryCount = 0;
  const int opened = reader.mReadBeginDatFile(entryCount, datPath);
  if (opened != kResultSuccess) {
    session.outcome.archiveFailure = reader.openFailure();
    list_drop(list);
    return opened;
  }
  const TypeNames names = resourceTypeNames(optionFlags & pngFlag);
  const Confinement confinement = exportConfinement(directory);
  RunningNumbers numbers;
  const bool verbose = optionFlags & verboseFlag;
  const std::time_t now = session.clock();
  PaletteList palettes;
  paletteListCreate(palettes);
  Object currentPalette = session.startPalette;
  int result = kResultSuccess;

  // One entry's share of the export.
  struct Planned {
    std::string before;               // lines due ahead of its own
    std::optional<std::string> path;  // its file; none: only lines to print
    ResourceInfo entry;
    bool decode = false;              // still to be decoded into `object`
    Object object;
    int error = 0;                    // decoding it failed
    int fileError = 0;                // making its files failed
    CodecReport report;               // what decoding it and making its files said
    std::vector<ExchangeFile> files;  // made ahead, written in turn
    std::string failure;              // why it has no file, said after its lines
    struct LogEntry {
      int number;
      std::string fileName;
    };
    std::optional<LogEntry> logged;  // its line in the log of undescribed resources
  };
  using LogEntry = Planned::LogEntry;
  auto logEntry = [&](const Planned& planned) {
    const ResourceInfo& entry = planned.entry;
    session.unknownLog->unknownLogAppend(datName, datPath, entry.id, entry.paletteId,
                                         typeNameOf(names, entry.type).name, planned.logged->number,
                                         entry.flags, planned.logged->fileName);
  };
  std::vector<Planned> plan;
  std::string lines;  // printed with the next planned entry
  auto add = [&](Planned&& planned) {
    planned.before = std::move(lines);
    lines.clear();
    plan.push_back(std::move(planned));
  };

  for (int position = 0; position < entryCount; ++position) {
    Planned planned;
    ResourceInfo& entry = planned.entry;
    const int read = reader.mReadFileInDatFile(entry, position);
    if (read == kResultNoEntry) {
      result = kResultInvalidDat;
      break;
    }
    if (read == kResultChecksum) lines += "Warning: Checksum error\n";
    if (entry.id.value == kSkippedEntryValue) continue;

    resourceListAddInfo(list, entry);
    const bool selected = selection.isInTheItemMatchingList(entry.path, entry.id) != 0;
    entry.type = exportDetectedType(entry, optionFlags);
    if ((optionFlags & rawFlag) && !(optionFlags & unknownOnlyFlag)) entry.type = kTypeAutodetect;
    const int number = numbers.countUndescribed(entry);
    if (!selected) continue;

    std::optional<ResourceFileName> name = getFileName(directory, entry, datName, names, format, number);
    if (name && name->generated && !name->problem && session.unknownLog != nullptr) {
      // The log names a file once it is written (or, with --unknown, the
      // file an export would write).
      planned.logged = LogEntry{number, *name->generated};
      if (optionFlags & unknownOnlyFlag) logEntry(planned);
    }
    if (optionFlags & unknownOnlyFlag) continue;
    if (!name || name->problem) {
      // A ".." path from the XML, a name this system cannot hold, or a
      // format that gives no name: never written, the walk goes on.
      const std::string file = entry.path ? fileNamePart(*entry.path)
                               : name     ? fileNamePart(name->path)
                                          : format.value_or(kDefaultFormat);
      if (verbose) lines += errorInFileLine(file, kResultRefusedPath);
      planned.failure =
          resourceFailureLine(datPath, entry.id,
                              entry.path ? pathBelow(directory, *entry.path)
                              : name     ? name->path
                                         : file,
                              kResultRefusedPath, name ? *name->problem : std::string(kRefusedPathReason));
      add(std::move(planned));
      continue;
    }

    planned.path = std::move(name->path);
    // PNG files in place of BMP files, also where the XML names a BMP.
    if ((optionFlags & pngFlag) && isImageType(entry.type)) planned.path = withPngExtension(*planned.path);
    entry.datPath = std::string(datPath);
    entry.author = author;
    if (becomesCurrentPalette(entry.type)) {
      planned.object = getObject(&entry, planned.report, planned.error);
      if (planned.error == 0) {
        currentPalette = planned.object;
        list_insert(palettes, PaletteListEntry{entry.id, planned.object});
      }
    } else {
      if (isDrawnWithPalette(entry.type) && resourceListCompareId(entry.paletteId, ResourceId{}) != 0) {
        Object named = readNamedPalette(reader, entry, list, optionFlags);
        if (!named.empty()) {
          currentPalette = named;
          list_insert(palettes, PaletteListEntry{entry.id, named});
        }
      }
      if (isDrawnWithPalette(entry.type)) entry.palette = currentPalette;
      planned.decode = true;
    }
    add(std::move(planned));
  }
  if (!lines.empty()) add(Planned{});

  int count = 0;
  int writeFailure = kResultSuccess;
  bool changed = false;
  auto make = [&](size_t i) {
    Planned& planned = plan[i];
    if (!planned.path) return;
    if (planned.decode) planned.object = getObject(&planned.entry, planned.report, planned.error);
    if (planned.error == 0)
      planned.fileError =
          writeObject(planned.object, FileTarget{*planned.path, now}, planned.files, planned.report);
    planned.object = Object{};
  };
  auto fail = [&](const Planned& planned, int code, std::string_view detail) {
    reportResourceFailure(datPath, planned.entry.id, *planned.path, code, detail);
    ++session.outcome.resourceFailures;
  };
  // Files that replace others are made durable in batches (see
  // DiskSession::beginBatch), each batch at once; the entries whose files
  // could not be put in place then fail after all.
  std::vector<std::pair<std::string, size_t>> heldBy;  // written since the last commit: file, entry
  auto settle = [&](std::vector<DiskSession::HeldFailure> failures) {
    std::vector<size_t> failed;
    for (const DiskSession::HeldFailure& f : failures) {
      const auto by =
          std::find_if(heldBy.begin(), heldBy.end(), [&](const auto& h) { return h.first == f.path; });
      if (by == heldBy.end() || std::find(failed.begin(), failed.end(), by->second) != failed.end()) continue;
      failed.push_back(by->second);
      fail(plan[by->second], kResultFileWriteDenied, f.words);
      --count;
      writeFailure = kResultFileWriteDenied;
    }
    heldBy.clear();
  };
  struct BatchScope {
    DiskSession& disk;
    ~BatchScope() { disk.endBatch(); }  // after a failure nothing waits: the kept files are put in place
  } batch{session.disk};
  session.disk.beginBatch();
  auto finish = [&](size_t i) {
    Planned& planned = plan[i];
    outWrite(planned.before);
    outWrite(planned.report.notices);
    if (!planned.failure.empty()) {
      errWrite(planned.failure);
      ++session.outcome.resourceFailures;
    }
    if (!planned.path) return;
    // Another program cut the archive short: what was decoded since may be
    // zeros instead of the resource.
    if (!changed) changed = reader.mReadDatChanged();
    if (changed && planned.decode) return;
    if (planned.error != 0) {
      // Nothing is written for it, so it is not counted as exported.
      if (verbose) outWrite(errorInFileLine(fileNamePart(*planned.path), planned.error));
      fail(planned, planned.error, planned.report.reason);
      return;
    }
    std::string detail;
    const int written = planned.fileError != 0 ? planned.fileError
                                               : writeExchangeFiles(session.disk, planned.files, optionFlags,
                                                                    backupExtension, confinement, &detail);
    for (const ExchangeFile& file : planned.files) heldBy.emplace_back(repairFolders(file.path), i);
    planned.files.clear();
    if (written != kResultSuccess) {
      if (verbose) outWrite(errorInFileLine(fileNamePart(*planned.path), written));
      fail(planned, written, planned.fileError != 0 ? planned.report.reason : detail);
      // A link that would take the file outside the directory refuses this
      // resource alone, as a ".." path does.
      if (written == kResultRefusedPath) return;
      // A file that cannot be written (read-only directory, full disk, a
      // directory in its place) fails the export of this DAT file, so that
      // the result line does not report it as exported; the walk goes on.
      writeFailure = written;
      return;
    }
    if (planned.logged) logEntry(planned);
    ++count;
    if (session.disk.batchFull()) settle(session.disk.commitBatch());
  };
  // Helpers pay off only for more than a handful of entries, and past a
  // few of them this thread's writing is all that is left to wait for. The
  // window bounds the decoded entries held at once (a picture can take a
  // few megabytes).
  constexpr size_t kEntriesWorthHelpers = 16;
  constexpr unsigned kMostHelpers = 7;
  const unsigned helpers = plan.size() >= kEntriesWorthHelpers ? session.helperThreads(kMostHelpers) : 0;
  runPipelined(plan.size(), helpers, 2 * static_cast<size_t>(helpers + 1), make, finish,
               keepSignalsOffThisThread);
  settle(session.disk.endBatch());

  list_drop(list);
  reader.mReadCloseDatFile();
  list_drop(palettes);
  if (result == kResultSuccess && changed) result = kResultInvalidDat;
  if (result != kResultSuccess) return result;
  return writeFailure != kResultSuccess ? writeFailure : count;
}

}  // namespace kr
