// The export and import entry points of one DAT file, as the driver and the
// C interface of include/kr/kr.h call them. Each compiles the file string's
// resource selection, loads the resources XML's descriptions of that DAT
// file, runs the export loop or the import, and releases the selection, the
// descriptions and its copies on every path before it returns.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "common/options.h"

namespace kr {

// Number of resources exported (0 or more), or a negative result code.
int krExportDatOpt(std::string_view datFile, std::string_view directory,
                   const std::optional<std::string>& resourcesXmlFile, OptionFlags optionFlags,
                   const std::optional<std::string>& datName,
                   const std::optional<std::string>& author,
                   const std::optional<std::string>& backupExtension,
                   const std::optional<std::string>& format);
// The output stream set to standard output, then an export with defaults.
int krExportDat(std::string_view datFile, std::string_view directory,
                const std::optional<std::string>& resourcesXmlFile);

// 0, the number of resources that failed (positive), or a negative code.
int krImportDatOpt(std::string_view datFile, std::string_view directory,
                   const std::optional<std::string>& resourcesXmlFile, OptionFlags optionFlags,
                   const std::optional<std::string>& datName,
                   const std::optional<std::string>& backupExtension);
int krImportDat(std::string_view datFile, std::string_view directory,
                const std::optional<std::string>& resourcesXmlFile);

FILE* krSetOutput(FILE* stream);

}  // namespace kr
