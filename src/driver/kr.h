// The export, import and listing entry points of one DAT file, as the driver
// and the C interface of include/kr/kr.h call them. Each compiles the file
// string's resource selection, loads the resources XML's descriptions of
// that DAT file, and runs the export loop, the import or the listing walk,
// within a session that the caller keeps for all its DAT files (see
// session.h).
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "common/options.h"
#include "driver/listing.h"
#include "driver/session.h"

namespace kr {

// Number of resources exported (0 or more), or a negative result code.
int krExportDatOpt(Session& session, std::string_view datFile, std::string_view directory,
                   const std::optional<std::string>& resourcesXmlFile, OptionFlags optionFlags,
                   const std::optional<std::string>& datName, const std::optional<std::string>& author,
                   const std::optional<std::string>& backupExtension,
                   const std::optional<std::string>& format);

// 0, the number of resources that failed (positive), or a negative code.
int krImportDatOpt(Session& session, std::string_view datFile, std::string_view directory,
                   const std::optional<std::string>& resourcesXmlFile, OptionFlags optionFlags,
                   const std::optional<std::string>& datName,
                   const std::optional<std::string>& backupExtension);

// Lists the entries of one DAT file (see listing.h): the number of entries
// passed to `callback`, or a negative code (-17 for a selection that does
// not compile, the XML's code when it cannot be read, then the walk's).
int krListDat(Session& session, std::string_view datFile, const std::optional<std::string>& resourcesXmlFile,
              OptionFlags optionFlags, const std::optional<std::string>& datName,
              const ListCallback& callback);

// The palette a run draws images with before their archive names one
// (--palette): "ARCHIVE" names the archive's first palette, "ARCHIVE@RESID"
// its palette of value RESID. 0, or a negative code with the reason in
// words (the archive cannot be read, holds no such resource, or it is no
// palette).
int loadNamedPalette(std::string_view source, Object& palette, std::string& reason);

}  // namespace kr
