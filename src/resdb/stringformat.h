// Output file names: a described resource goes to its XML path below the
// export directory; an undescribed one to unknown/DATNAME/ under a name made
// by the format language ("%t%03n.%e" by default), and into the log of
// undescribed resources.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/options.h"
#include "dat/reslist.h"

namespace kr {

extern const char* const kDefaultFormat;  // "%t%03n.%e"

// The extension of a type code ("raw", "bin", "bmp" ...); codes outside 0-14
// give "bin".
const char* getExtension(int type);

// The file path of `res`, normalised (runs of separators become one "/"). Undescribed resources take the next running number
// of their type and are recorded in the log (when it is active). An empty
// optional when the format cannot be applied, or when an XML path or the
// formatted name (which may carry the XML's description and name) has a ".."
// component (such a path would lead outside the directory). An empty
// directory stands for ".".
std::optional<std::string> getFileName(std::string_view directory, const ResourceInfo& res,
                                       std::string_view datPath, std::string_view datName,
                                       OptionFlags optionFlags,
                                       const std::optional<std::string>& format);

// Counts an undescribed resource that is not written (outside the selection),
// so that running numbers do not depend on the selection.
void countUndescribed(const ResourceInfo& res);

// Sets the fifteen per-type running numbers back to zero; the export and the
// import loops call it for each DAT file.
void resetTypeCounters();

// The formatted name, or none when the format ends inside a directive, names
// an unknown directive or gives a name of 200 characters or more.
std::optional<std::string> parseformat(std::string_view format, int value, std::string_view index,
                                       std::string_view typeName, std::string_view extension,
                                       int number, int order,
                                       const std::optional<std::string>& desc,
                                       const std::optional<std::string>& name);

}  // namespace kr
