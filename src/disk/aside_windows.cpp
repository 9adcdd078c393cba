// Renames that never replace, on Windows: MoveFileExW without
// MOVEFILE_REPLACE_EXISTING fails when the new name is taken.
#include "disk/aside.h"
#include "disk/internal.h"
#include "disk/win32.h"

namespace kr {
namespace {

bool renameNoReplace(const std::string& from, const std::string& to, DWORD& error) {
  if (MoveFileExW(systemPath(from).c_str(), systemPath(to).c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  error = GetLastError();
  return false;
}

bool taken(DWORD error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

}  // namespace

std::optional<std::string> moveAside(std::string_view path, std::string_view suffix, std::string* why) {
  const std::string from = repairFolders(path);
  const std::string base = from + std::string(suffix);
  // Enough tries for any directory a person keeps; a hostile one full of
  // the names ends the search instead of looping on.
  constexpr int kTries = 1000;
  DWORD error = ERROR_ALREADY_EXISTS;
  for (int n = 0; n < kTries; ++n) {
    const std::string to = n == 0 ? base : base + "." + std::to_string(n);
    if (renameNoReplace(from, to, error)) return to;
    if (!taken(error)) break;
  }
  if (why != nullptr) *why = win32ErrorText(error);
  return std::nullopt;
}

bool moveBack(std::string_view from, std::string_view to) {
  DWORD error = 0;
  return renameNoReplace(repairFolders(from), repairFolders(to), error);
}

}  // namespace kr
