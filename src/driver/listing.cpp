// The listing walk and the lines the program prints for it (their layout is
// at the top of listing.h).
#include "driver/listing.h"

#include <cstdint>

#include "common/output.h"
#include "common/result.h"
#include "dat/dat.h"
#include "disk/disk.h"
#include "driver/export.h"
#include "driver/report.h"
#include "objects/types.h"
#include "resdb/stringformat.h"

namespace kr {

int listEntries(const ItemMatchingList& selection, std::string_view datPath, ResourceList& list,
                OptionFlags optionFlags, const ListCallback& callback, std::string* failure) {
  DatReader reader;
  uint16_t entryCount = 0;
  const int opened = reader.mReadBeginDatFile(entryCount, datPath);
  if (opened != kResultSuccess) {
    if (failure != nullptr) *failure = reader.openFailure();
    list_drop(list);
    return opened;
  }
  const TypeNames names = resourceTypeNames();
  int result = kResultSuccess;
  int listed = 0;
  for (int position = 0; position < entryCount; ++position) {
    ResourceInfo entry;
    const int read = reader.mReadFileInDatFile(entry, position);
    if (read == kResultNoEntry) {
      result = kResultInvalidDat;
      break;
    }
    if (entry.id.value == kSkippedEntryValue) continue;
    resourceListAddInfo(list, entry);
    if (!selection.isInTheItemMatchingList(entry.path, entry.id)) continue;
    // A raw export writes every entry as its stored bytes, whatever the XML
    // says it is.
    const int type = (optionFlags & rawFlag) ? kTypeAutodetect : exportDetectedType(entry, optionFlags);
    ListedEntry listedEntry;
    listedEntry.id = entry.id;
    listedEntry.type = typeNameOf(names, type).name;
    listedEntry.size = static_cast<unsigned long>(entry.size);
    listedEntry.checksumOk = read == kResultSuccess;
    // As selections and exports see it: "//a\\b" is "/a/b".
    if (entry.path) listedEntry.path = repairFolders(*entry.path);
    listedEntry.description = std::move(entry.desc);
    ++listed;
    if (callback(listedEntry) != 0) break;
  }
  // Another program cut the archive short: what was read since may be zeros
  // instead of the entries' bytes.
  const bool changed = reader.mReadDatChanged();
  list_drop(list);
  reader.mReadCloseDatFile();
  if (result == kResultSuccess && changed) result = kResultInvalidDat;
  return result != kResultSuccess ? result : listed;
}

std::string listingLine(const ListedEntry& entry) {
  std::string line;
  appendPrintf(line, "%-16s %-20s %5lu ", identityText(entry.id).c_str(), std::string(entry.type).c_str(),
               entry.size);
  if (entry.path) {
    line += (entry.checksumOk ? "ok  " : "bad ") + *entry.path;
  } else if (entry.description) {
    line += (entry.checksumOk ? "ok  \"" : "bad \"") + *entry.description + "\"";
  } else {
    line += entry.checksumOk ? "ok" : "bad";
  }
  line += '\n';
  return line;
}

void ListingTotal::add(const ListedEntry& entry) {
  ++entries;
  bytes += entry.size;
  if (!entry.checksumOk) ++badChecksums;
}

std::string listingTotalLine(const ListingTotal& total) {
  std::string line;
  appendPrintf(line, "%d %s, %llu %s", total.entries, total.entries == 1 ? "entry" : "entries", total.bytes,
               total.bytes == 1 ? "byte" : "bytes");
  if (total.badChecksums != 0) appendPrintf(line, ", %d with a bad checksum", total.badChecksums);
  line += '\n';
  return line;
}

}  // namespace kr
