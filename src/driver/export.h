// The export loop of one DAT file: every selected entry is joined with its
// XML description, typed, decoded into an object and written to its files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/options.h"
#include "dat/reslist.h"
#include "driver/idlist.h"
#include "driver/session.h"

namespace kr {

// Exports the DAT file `datPath` (selection already cut off into
// `selection`) into `directory`. `list` holds the XML's descriptions of this
// DAT file and is emptied. Undescribed resources are recorded in the
// session's log when it has one. Returns the number of resources processed,
// or a negative result code (the reader's, or -10 when the index ends early).
int extract(Session& session, const ItemMatchingList& selection, std::string_view datPath,
            std::string_view directory, ResourceList& list, OptionFlags optionFlags, std::string_view datName,
            const std::optional<std::string>& author, const std::optional<std::string>& backupExtension,
            const std::optional<std::string>& format);

// Whether the images after a resource of this type are drawn with it.
bool becomesCurrentPalette(int type);
// Whether an image of this type is drawn with a palette (a mono one is not).
bool isDrawnWithPalette(int type);
// Whether `path` ends in ".bmp", in any case.
bool hasBmpExtension(std::string_view path);

// The type an entry is handled as: its XML type, else (unless raw) the type
// its bytes show.
int exportDetectedType(const ResourceInfo& entry, OptionFlags optionFlags);

// Writes the files of one resource in their order through the disk session,
// kept inside `confinement`: 0, or the first failure that is not the user's
// choice to keep a file (-18 for a file a link would take outside, else -9),
// with what the disk layer said of it in `detail`.
int writeExchangeFiles(DiskSession& disk, const std::vector<ExchangeFile>& files, OptionFlags optionFlags,
                       const std::optional<std::string>& backupExtension, const Confinement& confinement = {},
                       std::string* detail = nullptr);

}  // namespace kr
