// The export loop of one DAT file: every selected entry is joined with its
// XML description, typed, decoded into an object and written to its file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/options.h"
#include "dat/reslist.h"

namespace kr {

// Code of the verbose line for a resource whose XML path is refused (it has
// a ".." component) or whose name cannot be made from the format.
constexpr int kResultRefusedPath = -18;

// Exports the DAT file `datPath` (selection already cut off) into
// `directory`. `list` holds the XML's descriptions of this DAT file and is
// emptied. Returns the number of resources processed, or a negative result
// code (the reader's, or -10 when the index ends early).
int extract(std::string_view datPath, std::string_view directory, ResourceList& list,
            OptionFlags optionFlags, std::string_view datName,
            const std::optional<std::string>& author,
            const std::optional<std::string>& backupExtension,
            const std::optional<std::string>& format);

// The type an entry is handled as: its XML type, else (unless raw) the type
// its bytes show.
int exportDetectedType(const ResourceInfo& entry, OptionFlags optionFlags);

}  // namespace kr
