// The line that says why a resource failed. It goes to the error stream
// always (not only with -v), beside the lines of the output stream:
//
//   kr: ARCHIVE VALUE:INDEX#ORDER FILE: TEXT[: DETAIL]
//
// TEXT is the result code's text (common/result.h), DETAIL what the reader
// or codec knows (a depth, a colour and its pixel, a rate).
#pragma once

#include <string>
#include <string_view>

#include "dat/reslist.h"

namespace kr {

std::string resourceFailureLine(std::string_view archive, const ResourceId& id, std::string_view file,
                                int code, std::string_view detail);
void reportResourceFailure(std::string_view archive, const ResourceId& id, std::string_view file, int code,
                           std::string_view detail);

// "VALUE:INDEX#ORDER".
std::string identityText(const ResourceId& id);

}  // namespace kr
