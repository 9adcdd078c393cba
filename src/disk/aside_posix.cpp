// Renames that never replace: renameat2 with RENAME_NOREPLACE, and, on file
// systems without it, a hard link under the new name (which fails when the
// name is taken) followed by the removal of the old one.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "disk/aside.h"
#include "disk/disk.h"
#include "disk/internal.h"

namespace kr {
namespace {

// 0, or -1 with errno (EEXIST when `to` is taken).
int renameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (link(from.c_str(), to.c_str()) != 0) return -1;
  if (unlink(from.c_str()) != 0) {
    const int saved = errno;
    unlink(to.c_str());
    errno = saved;
    return -1;
  }
  return 0;
}

}  // namespace

std::optional<std::string> moveAside(std::string_view path, std::string_view suffix, std::string* why) {
  const std::string from = repairFolders(path);
  const std::string base = from + std::string(suffix);
  // Enough tries for any directory a person keeps; a hostile one full of
  // the names ends the search instead of looping on.
  constexpr int kTries = 1000;
  for (int n = 0; n < kTries; ++n) {
    const std::string to = n == 0 ? base : base + "." + std::to_string(n);
    if (renameNoReplace(from, to) == 0) return to;
    if (errno != EEXIST) break;
  }
  if (why != nullptr) *why = systemErrorText(errno);
  return std::nullopt;
}

bool moveBack(std::string_view from, std::string_view to) {
  return renameNoReplace(repairFolders(from), repairFolders(to)) == 0;
}

}  // namespace kr
