// Lookup of one DAT file's resources in the resources XML, the tree walk it
// shares with the DAT file selection, and the index name translation.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dat/reslist.h"
#include "resdb/parse.h"

namespace kr {

enum class TranslateDirection { kLongToShort, kShortToLong };

// The name at the same position of the other table, or `text` itself.
std::string translate(std::string_view text, TranslateDirection direction);

// Calls `callback` for `tag` and every descendant (document order) that has a
// `file` value; the siblings after `tag` are not visited.
void xmlRunOverTree(const Tag* tag, const std::function<void(const Tag&)>& callback);

// Adds to `list` one record per "item" of the DAT file `datName` (compared
// ignoring case). Returns 0 or the XML's failure code (nothing added).
int xmlParseFileForResource(const std::optional<std::string>& xmlFile, std::string_view datName,
                            ResourceList& list);

}  // namespace kr
