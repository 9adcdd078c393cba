// The palette list of the export loop: the palettes decoded for one DAT file,
// each under the identity it was made for.
#pragma once

#include "common/object.h"
#include "dat/list.h"
#include "dat/reslist.h"

namespace kr {

struct PaletteListEntry {
  ResourceId id;
  Object palette;
};

using PaletteList = SortedList<PaletteListEntry>;

int pallist_compare(const PaletteListEntry& a, const PaletteListEntry& b);
void paletteListCreate(PaletteList& list);

}  // namespace kr
