// The log of undescribed resources: "unknown/unknown.xml" below the export
// directory, merged over successive runs under a rising build version.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/options.h"
#include "dat/reslist.h"
#include "resdb/parse.h"

namespace kr {

// 0, -15 when already active, -13 when the file cannot be opened for writing.
int unknownLogStart(const std::optional<std::string>& fileName, OptionFlags optionFlags,
                    const std::optional<std::string>& backupExtension);

bool unknownLogActive();

// Records one undescribed resource: 0, or -16 when the log is not active.
int unknownLogAppend(std::string_view datName, std::string_view datPath, const ResourceId& id,
                     const ResourceId& paletteId, int type, int number, long flags,
                     std::string_view fileName);

// Writes the file and ends the log: 0, or -16 when not active.
int unknownLogStop();

// The next build version ("build-1" for none).
std::string unknown_getVersion(const std::optional<std::string>& version);

// Removes the entries of a DAT file from a tree (its root stays).
void treeDeleteFile(std::string_view datName, Tag& tree);

}  // namespace kr
