// Import: rebuilding a DAT file from the exported resource files (full
// import, when no selection is in force), or replacing the selected entries
// of an existing DAT file (partial import).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/options.h"
#include "dat/reslist.h"
#include "driver/idlist.h"
#include "driver/session.h"

namespace kr {

// Each returns 0 when every resource was stored, the number of resources
// with an error, or a negative result code when the DAT file cannot be
// opened, read or written.
int compile(Session& session, const ItemMatchingList& selection, std::string_view datPath,
            std::string_view directory, ResourceList& list, OptionFlags optionFlags, std::string_view datName,
            const std::optional<std::string>& backupExtension);
int import_full(Session& session, std::string_view datPath, std::string_view directory, ResourceList& list,
                OptionFlags optionFlags, std::string_view datName,
                const std::optional<std::string>& backupExtension);
int import_partial(Session& session, const ItemMatchingList& selection, std::string_view datPath,
                   std::string_view directory, ResourceList& list, OptionFlags optionFlags,
                   std::string_view datName, const std::optional<std::string>& backupExtension);

}  // namespace kr
