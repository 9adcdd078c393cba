// Output file names: a described resource goes to its XML path below the
// export directory; an undescribed one to unknown/DATNAME/ under a name made
// by the format language ("%t%03n.%e" by default) from its running number.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "common/object.h"
#include "dat/reslist.h"

namespace kr {

extern const char* const kDefaultFormat;  // "%t%03n.%e"

// The running numbers of the undescribed resources of one DAT file, one
// counter per type. The export and the import of a DAT file each keep one,
// and give it every entry the XML gives no path, in index order, selected
// or not (the entries of value 65535 aside), so that an entry's number does
// not depend on the selection.
class RunningNumbers {
 public:
  // The number of an undescribed resource: the n-th such entry of its type
  // gets n. A described resource (one with an XML path) gets 0 and counts
  // for nothing. Type codes outside 0-14 count as binary data.
  int countUndescribed(const ResourceInfo& res);

 private:
  std::array<int, kTypeCount> counters_{};
};

// The names of a type code; codes outside the table are named as binary data.
inline TypeName typeNameOf(TypeNames types, int code) {
  const size_t row = code >= 0 && code < kTypeCount ? static_cast<size_t>(code) : static_cast<size_t>(kTypeBinary);
  return row < types.size() ? types[row] : TypeName{};
}

// Where a resource's file goes: `path`, normalised (runs of separators become
// one "/"); for an undescribed resource, `generated` is the name the format
// made (what the log records). `problem` says why this system cannot hold a
// file by that name (pathProblem of the part below the directory, which
// comes from the XML): such a file is neither written nor read.
struct ResourceFileName {
  std::string path;
  std::optional<std::string> generated;
  std::optional<std::string> problem;
};

// The file of `res` below `directory` (an empty one stands for "."), from its
// XML path, or for an undescribed resource from the format and its running
// `number`. `types` gives the type names and extensions (codes outside 0-14
// are named as binary data). A query: nothing is counted or recorded. None
// when the format cannot be applied, or when the XML path or the formatted
// name (which may carry the XML's description and name) has a ".."
// component (such a path would lead outside the directory).
std::optional<ResourceFileName> getFileName(std::string_view directory, const ResourceInfo& res,
                                            std::string_view datName, TypeNames types,
                                            const std::optional<std::string>& format, int number);

// The formatted name, or none when the format ends inside a directive, names
// an unknown directive or gives a name of 200 characters or more.
std::optional<std::string> parseformat(std::string_view format, int value, std::string_view index,
                                       std::string_view typeName, std::string_view extension,
                                       int number, int order,
                                       const std::optional<std::string>& desc,
                                       const std::optional<std::string>& name);

}  // namespace kr
