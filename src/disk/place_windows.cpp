// Finding where a file lies, on Windows. A confined walk opens every
// directory from the root down, links followed, and holds it open without
// sharing its deletion: while the place is in use, none of them can be
// renamed, removed or replaced by a link. Each directory's final path (the
// system's own resolution of symbolic links and junctions) must lie inside
// the root's; a link in the last place is followed the same way. A name
// Windows cannot hold is refused before anything is opened by it, so that a
// device name never opens the device and a trailing dot never names
// another file.
#include <deque>

#include "disk/internal.h"
#include "disk/win32.h"

namespace kr {

namespace {

// Windows' own limit on one name, on NTFS and FAT alike: 255 UTF-16 units.
// (Checked here: not every file system below says it in these words.)
bool hasTooLongName(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end - start > 255 && toWide(path.substr(start, end - start)).size() > 255) return true;
    start = end + 1;
  }
  return false;
}

std::wstring joined(const std::wstring& directory, std::string_view name) {
  if (!directory.empty() && directory.back() == L'\\') return directory + toWide(name);
  return directory + L"\\" + toWide(name);
}

// Opens a directory to work in, links followed, without sharing its
// deletion. ERROR_DIRECTORY when it is a file.
Handle openDirectory(const std::wstring& path, DWORD& error) {
  Handle handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) {
    error = GetLastError();
    return handle;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle.get(), &info)) {
    error = GetLastError();
    return Handle();
  }
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error = ERROR_DIRECTORY;
    return Handle();
  }
  return handle;
}

std::wstring parentOf(const std::wstring& path) {
  const size_t slash = path.rfind(L'\\');
  if (slash == std::wstring::npos) return path;
  // "\\?\C:\" keeps its separator.
  return slash > 0 && path[slash - 1] == L':' ? path.substr(0, slash + 1) : path.substr(0, slash);
}

// The last component of a place: a link there is followed, to a place
// inside `root` when one is given. `shown` names the link in a refusal.
Found lastComponent(Place& place, std::string_view rootName, const std::string& shown) {
  const std::wstring path = place.file();
  Handle look = openToLook(path);
  if (!look) {
    const DWORD error = GetLastError();
    if (!isMissing(error)) return systemFailure(error);
    // Nothing there, or a link to nothing.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
      return refusal("a symbolic link in its place leads to nothing (" + shown + ")");
    return {};
  }
  const std::wstring final = finalPath(look.get());
  if (final.empty()) return systemFailure(GetLastError());
  if (CompareStringOrdinal(final.c_str(), -1, path.c_str(), -1, TRUE) == CSTR_EQUAL) return {};
  // Reached through a link (or a short name): what it names is written.
  if (!place.root.empty() && !isInside(final, place.root))
    return refusal("a symbolic link on the way leads outside the " + std::string(rootName) + " (" + shown +
                   " -> " + shownPath(final) + ")");
  place.directory = parentOf(final);
  place.name = toUtf8(std::wstring_view(final).substr(final.rfind(L'\\') + 1));
  return {};
}

}  // namespace

void makeDirectories(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    CreateDirectoryW(systemPath(path.substr(0, i)).c_str(), nullptr);
  }
}

bool makeOneDirectory(const std::string& path) {
  return CreateDirectoryW(systemPath(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

Found confinedPlace(const Confinement& confinement, const std::string& path, bool makeDirs, Place& place) {
  std::string root = repairFolders(confinement.root);
  // "/" and "C:/" keep their separator.
  while (root.size() > 1 && root.back() == '/' && !(root.size() == 3 && root[1] == ':')) root.pop_back();
  const std::string rootName(confinement.rootName);
  const auto outside = [&] { return refusal("the path leads outside the " + rootName); };
  std::string_view below;
  if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/') {
    below = std::string_view(path).substr(root.size() + 1);
  } else if (root.size() > 0 && root.back() == '/' && path.size() > root.size() &&
             path.compare(0, root.size(), root) == 0) {
    below = std::string_view(path).substr(root.size());
  } else {
    return outside();
  }

  if (hasTooLongName(below)) return systemFailure(ERROR_FILENAME_EXCED_RANGE);
  DWORD error = 0;
  const std::wstring rootPath = systemPath(root);
  Handle rootHandle = openDirectory(rootPath, error);
  if (!rootHandle && isMissing(error) && makeDirs) {
    makeDirectories(root);
    error = 0;
    rootHandle = openDirectory(rootPath, error);
  }
  if (!rootHandle) return systemFailure(error);
  place.root = finalPath(rootHandle.get());
  if (place.root.empty()) return systemFailure(GetLastError());
  place.held.clear();
  place.held.push_back(std::move(rootHandle));

  const std::string rootShown = root == "." ? std::string() : root;
  std::vector<std::wstring> directories;  // final paths below the root
  std::vector<std::string> names;
  const auto current = [&]() -> const std::wstring& {
    return directories.empty() ? place.root : directories.back();
  };
  const auto shownAt = [&](std::string_view name) {
    std::string text = rootShown;
    const auto add = [&text](std::string_view part) {
      if (!text.empty() && text.back() != '/') text += '/';
      text += part;
    };
    for (const std::string& n : names) add(n);
    add(name);
    return text;
  };

  std::deque<std::string> parts = components(below);
  std::string last;
  int retries = 0;
  while (!parts.empty()) {
    std::string part = std::move(parts.front());
    parts.pop_front();
    if (part == "..") {
      if (names.empty()) return outside();
      directories.pop_back();
      names.pop_back();
      place.held.pop_back();
      continue;
    }
    if (std::optional<std::string> why = windowsNameProblem(part)) return refusal(*why);
    if (parts.empty()) {
      last = std::move(part);
      break;
    }
    const std::wstring next = joined(current(), part);
    error = 0;
    Handle directory = openDirectory(next, error);
    if (!directory) {
      if (isMissing(error) && makeDirs && ++retries <= 100) {
        if (!CreateDirectoryW(next.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
          const DWORD failed = GetLastError();
          const DWORD attributes = GetFileAttributesW(next.c_str());
          if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return refusal("a symbolic link on the way leads to nothing (" + shownAt(part) + ")");
          return systemFailure(failed);
        }
        parts.push_front(std::move(part));  // look at what is there now
        continue;
      }
      return systemFailure(error);
    }
    std::wstring final = finalPath(directory.get());
    if (final.empty()) return systemFailure(GetLastError());
    if (!isInside(final, place.root))
      return refusal("a symbolic link on the way leads outside the " + rootName + " (" + shownAt(part) +
                     " -> " + shownPath(final) + ")");
    directories.push_back(std::move(final));
    names.push_back(std::move(part));
    place.held.push_back(std::move(directory));
  }
  place.directory = current();
  place.name = last;
  place.shown = shownAt(last);
  if (last.empty()) return {};
  return lastComponent(place, rootName, place.shown);
}

Found freePlace(DiskSession* session, const std::string& path, bool makeDirs, Place& place) {
  const size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
  if (directory.empty() || (directory.size() == 2 && directory[1] == ':')) directory += "/";
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (std::optional<std::string> why = windowsNameProblem(path)) return refusal(*why);
  if (hasTooLongName(path)) return systemFailure(ERROR_FILENAME_EXCED_RANGE);
  const std::wstring directoryPath = systemPath(directory);
  DWORD error = 0;
  Handle handle = openDirectory(directoryPath, error);
  if (!handle && isMissing(error) && makeDirs) {
    if (session != nullptr) session->makebase(path);
    error = 0;
    handle = openDirectory(directoryPath, error);
    if (!handle && isMissing(error)) {
      makeDirectories(directory);
      error = 0;
      handle = openDirectory(directoryPath, error);
    }
  }
  if (!handle) return systemFailure(error);
  place.directory = finalPath(handle.get());
  if (place.directory.empty()) return systemFailure(GetLastError());
  place.root.clear();
  place.held.clear();
  place.held.push_back(std::move(handle));
  place.name = name;
  place.shown = path;
  if (name.empty()) return {};
  return lastComponent(place, {}, path);
}

}  // namespace kr
