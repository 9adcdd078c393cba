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
#include "disk/disk.h"

namespace kr {

std::string resourceFailureLine(std::string_view archive, const ResourceId& id, std::string_view file,
                                int code, std::string_view detail);
void reportResourceFailure(std::string_view archive, const ResourceId& id, std::string_view file, int code,
                           std::string_view detail);

// The line that says why a whole file (an archive, the resources XML, the
// log of undescribed resources) failed, beside its result line:
//
//   kr: FILE: TEXT: DETAIL
//
// Nothing when there is no detail to add to the result line.
std::string fileFailureLine(std::string_view file, int code, std::string_view detail);
void reportFileFailure(std::string_view file, int code, std::string_view detail);

// The line after a full import that left out entries of the old archive
// (those the resources XML does not describe); nothing when there are none.
void reportEntriesLeftOut(std::string_view file, int entries);

// The verbose line of a resource file that failed, with -v:
// "Error in file NAME (code CODE)\n".
std::string errorInFileLine(std::string_view name, int code);

// "VALUE:INDEX#ORDER".
std::string identityText(const ResourceId& id);

// The file a resource's path names below `directory`, as a failure line
// shows it.
std::string pathBelow(std::string_view directory, std::string_view path);

// What a failed read of `path` has to say when its reader gave no reason:
// that the file does not exist or is a directory; empty otherwise.
std::string missingFileReason(std::string_view path);

// The confinement of the files below an export or import directory (the
// current one when it is empty), named so in a refusal.
Confinement exportConfinement(std::string_view directory);
Confinement importConfinement(std::string_view directory);

// The reason given when a resource has no file name: its path leaves the
// directory, or the name format gives none.
inline constexpr char kRefusedPathReason[] =
    "the path leads outside the directory or the name format gives none";

}  // namespace kr
