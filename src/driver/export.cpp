// The export loop. Entries are walked in index order; the running numbers of
// undescribed resources are counted over every entry the XML gives no path,
// selected or not, so that an entry gets the same generated name whatever
// the selection (and an import that selects it finds that name again).
//
// The walk plans every entry first: its name, its type, the palette it is
// drawn with (palettes are decoded as they are met, since they change what
// the images after them look like) and the lines to print for it. Decoding
// the planned entries, the costly part, then runs ahead on helper threads
// while this thread writes the files and prints the lines in index order,
// so that the files, the questions and the output come exactly as from one
// entry after another.
#include "driver/export.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/output.h"
#include "common/pipeline.h"
#include "common/result.h"
#include "dat/autodetect.h"
#include "dat/dat.h"
#include "disk/disk.h"
#include "driver/idlist.h"
#include "objects/object.h"
#include "objects/pallist.h"
#include "resdb/stringformat.h"

namespace kr {
namespace {

bool becomesCurrentPalette(int type) {
  return type == kTypePalettePop1_4bits || type == kTypePalettePop2_320cols ||
         type == kTypePalettePop2_4bits;
}

std::string fileNamePart(std::string_view path) { return std::string(getFileNameFromPath(path)); }

// The palette an image names, read from the same archive and decoded; the
// empty object when it cannot be read or is no palette.
Object readNamedPalette(const ResourceInfo& image, ResourceList& list, OptionFlags optionFlags) {
  ResourceInfo palette;
  palette.id = image.paletteId;
  const int read = mReadFileInDatFileId(palette);
  if (read != kResultSuccess && read != kResultChecksum) return Object{};
  resourceListAddInfo(list, palette);
  palette.type = exportDetectedType(palette, optionFlags);
  int error = 0;
  Object object = getObject(&palette, error);
  if (error != 0 || !becomesCurrentPalette(object.type)) return Object{};
  return object;
}

}  // namespace

int exportDetectedType(const ResourceInfo& entry, OptionFlags optionFlags) {
  if (entry.type == kTypeAutodetect && !(optionFlags & rawFlag)) return verifyHeader(entry.data);
  return entry.type;
}

int extract(std::string_view datPath, std::string_view directory, ResourceList& list,
            OptionFlags optionFlags, std::string_view datName,
            const std::optional<std::string>& author,
            const std::optional<std::string>& backupExtension,
            const std::optional<std::string>& format) {
  uint16_t entryCount = 0;
  const int opened = mReadBeginDatFile(entryCount, datPath);
  if (opened != kResultSuccess) {
    list_drop(list);
    return opened;
  }
  resetTypeCounters();
  const bool verbose = optionFlags & verboseFlag;
  PaletteList palettes;
  paletteListCreate(palettes);
  Object currentPalette;
  int result = kResultSuccess;

  // One entry's share of the export.
  struct Planned {
    std::string before;               // lines due ahead of its own
    std::optional<std::string> path;  // its file; none: only lines to print
    ResourceInfo entry;
    bool decode = false;              // still to be decoded into `object`
    Object object;
    int error = 0;
    std::string notices;              // what decoding it said
  };
  std::vector<Planned> plan;
  std::string lines;  // printed with the next planned entry
  auto add = [&](Planned&& planned) {
    planned.before = std::move(lines);
    lines.clear();
    plan.push_back(std::move(planned));
  };

  for (int number = 0; number < entryCount; ++number) {
    Planned planned;
    ResourceInfo& entry = planned.entry;
    const int read = mReadFileInDatFile(entry, number);
    if (read == kResultNoEntry) {
      result = kResultInvalidDat;
      break;
    }
    if (read == kResultChecksum) lines += "Warning: Checksum error\n";
    if (entry.id.value == 65535) continue;

    resourceListAddInfo(list, entry);
    const bool selected = isInTheItemMatchingList(entry.path, entry.id) != 0;
    entry.type = exportDetectedType(entry, optionFlags);
    if ((optionFlags & rawFlag) && !(optionFlags & unknownOnlyFlag)) entry.type = kTypeAutodetect;
    if (!selected) {
      if (!entry.path) countUndescribed(entry);
      continue;
    }

    std::optional<std::string> path =
        getFileName(directory, entry, datPath, datName, optionFlags, format);
    if (optionFlags & unknownOnlyFlag) continue;
    if (!path) {
      // A ".." path from the XML, or a format that gives no name: never
      // written, the walk goes on.
      if (verbose) {
        const std::string name =
            entry.path ? fileNamePart(*entry.path) : format.value_or(kDefaultFormat);
        appendPrintf(lines, "Error in file %s (code %d)\n", name.c_str(), kResultRefusedPath);
      }
      continue;
    }

    planned.path = std::move(path);
    entry.datPath = std::string(datPath);
    entry.author = author;
    if (becomesCurrentPalette(entry.type)) {
      planned.object = getObject(&entry, planned.error);
      if (planned.error == 0) {
        currentPalette = planned.object;
        list_insert(palettes, PaletteListEntry{entry.id, planned.object});
      }
    } else {
      if ((entry.type == kTypeImage || entry.type == kTypeImageFull) &&
          resourceListCompareId(entry.paletteId, ResourceId{}) != 0) {
        Object named = readNamedPalette(entry, list, optionFlags);
        if (!named.empty()) {
          currentPalette = named;
          list_insert(palettes, PaletteListEntry{entry.id, named});
        }
      }
      if (entry.type == kTypeImage || entry.type == kTypeImageFull) entry.palette = currentPalette;
      planned.decode = true;
    }
    add(std::move(planned));
  }
  if (!lines.empty()) add(Planned{});

  int count = 0;
  int writeFailure = kResultSuccess;
  bool changed = false;
  auto decode = [&](size_t i) {
    Planned& planned = plan[i];
    if (!planned.decode) return;
    NoticeCapture capture(planned.notices);
    planned.object = getObject(&planned.entry, planned.error);
  };
  auto finish = [&](size_t i) {
    Planned& planned = plan[i];
    if (!planned.before.empty()) outPrintf("%s", planned.before.c_str());
    if (!planned.notices.empty()) std::fputs(planned.notices.c_str(), stdout);
    if (!planned.path) return;
    // Another program cut the archive short: what was decoded since may be
    // zeros instead of the resource.
    if (!changed) changed = mReadDatChanged();
    if (changed && planned.decode) return;
    if (planned.error == 0) {
      const int written = writeObject(planned.object, *planned.path, optionFlags, backupExtension);
      // A file that cannot be written (read-only directory, full disk, a
      // directory in its place) fails the export of this DAT file, so that
      // the result line does not report it as exported; the walk goes on.
      // A declined overwrite is the user's choice and fails nothing.
      if (written != kResultSuccess && !writeOpenDeclined()) {
        writeFailure = written;
        if (verbose) outPrintf("Error in file %s (code %d)\n", fileNamePart(*planned.path).c_str(), written);
      }
    } else if (verbose) {
      outPrintf("Error in file %s (code %d)\n", fileNamePart(*planned.path).c_str(), planned.error);
    }
    planned.object = Object{};
    ++count;
  };
  // Helpers pay off only for more than a handful of entries, and past a
  // few of them this thread's writing is all that is left to wait for. The
  // window bounds the decoded entries held at once (a picture can take a
  // few megabytes).
  constexpr size_t kEntriesWorthHelpers = 16;
  constexpr unsigned kMostHelpers = 7;
  const unsigned helpers = plan.size() >= kEntriesWorthHelpers ? helperThreads(kMostHelpers) : 0;
  runPipelined(plan.size(), helpers, 2 * static_cast<size_t>(helpers + 1), decode, finish);

  list_drop(list);
  mReadCloseDatFile();
  list_drop(palettes);
  if (result == kResultSuccess && changed) result = kResultInvalidDat;
  if (result != kResultSuccess) return result;
  return writeFailure != kResultSuccess ? writeFailure : count;
}

}  // namespace kr
