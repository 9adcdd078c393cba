// The palette list: palettes decoded during one DAT file's export, kept
// under the identity of the palette resource.
#include "objects/pallist.h"

namespace kr {

int pallist_compare(const PaletteListEntry& a, const PaletteListEntry& b) {
  return resourceListCompareId(a.id, b.id);
}

void paletteListCreate(PaletteList& list) { list = PaletteList(pallist_compare, nullptr); }

}  // namespace kr
