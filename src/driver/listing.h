// The listing of one DAT file: its entries in index order, each with what
// the resources XML says of it, handed one by one to a callback (the
// program prints a line for each, the C interface passes them on to its
// caller), and the lines the program prints, for example:
//
//   750:pop1#0       palette-pop1-4bits     100 ok  /pop1/palettes/main.pal
//   99:pop1#0        binary                   5 bad "the description"
//   3:pop1#0         image                   22 ok
//   3 entries, 127 bytes, 1 with a bad checksum
//
// Columns, separated by one blank: the identity VALUE:INDEX#ORDER, padded to
// 16 characters; the type name, padded to 20; the stored data bytes,
// right-aligned in 5; "ok" or "bad" (the checksum byte against the data),
// padded to 3; then the XML's path (as a selection's "/PATH" part sees it),
// else its description in double quotes, else nothing, in which case the
// line ends after "ok" or "bad". The total line counts the entries listed
// and their bytes, and the bad checksums when there are any.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/options.h"
#include "dat/reslist.h"
#include "driver/idlist.h"

namespace kr {

// One entry of a listing. The type is the XML's when it gives one, else the
// one the bytes show (as an export without --raw takes it); with rawFlag
// it is "autodetect", as a raw export handles every entry (its stored bytes,
// unchanged).
struct ListedEntry {
  ResourceId id;
  std::string_view type;
  unsigned long size = 0;  // stored data bytes
  bool checksumOk = true;
  // The XML's path in the form selections test (runs of "/" and "\" made
  // one "/"), and its description; none when it gives none.
  std::optional<std::string> path;
  std::optional<std::string> description;
};

// Called for each entry; a non-zero answer stops the walk.
using ListCallback = std::function<int(const ListedEntry&)>;

// Walks the DAT file `datPath` (selection already cut off into `selection`)
// in index order: every entry the selection accepts, the entries of value
// 65535 aside, joined with its description in `list` (which is emptied).
// Returns the number of entries passed to `callback` (when it stops the
// walk, the one it stopped at included), or a negative result code: the
// reader's, or -10 when the index names an entry outside the file or the
// file was cut short meanwhile (the entries before were passed all the same).
// When the file cannot be read, `failure` receives why in words.
int listEntries(const ItemMatchingList& selection, std::string_view datPath, ResourceList& list,
                OptionFlags optionFlags, const ListCallback& callback, std::string* failure = nullptr);

// The program's line of one entry, with its newline.
std::string listingLine(const ListedEntry& entry);

// What the total line counts.
struct ListingTotal {
  int entries = 0;
  unsigned long long bytes = 0;
  int badChecksums = 0;
  void add(const ListedEntry& entry);
};

// "N entries, M bytes\n", with ", K with a bad checksum" before the newline
// when K is not 0 (and "1 entry", "1 byte").
std::string listingTotalLine(const ListingTotal& total);

}  // namespace kr
