// Finding where a file lies. A confined walk keeps a stack of open
// directories from the root down, so that ".." (from a link's target) goes
// back to the directory it came from; a link is followed by putting its
// target's components in front of those still to walk: a relative one from
// where it lies, an absolute one from the root when it names the root's own
// path (its real path, or its path as given made absolute). Going above the
// root stays inside only when the components that follow lead straight back
// into it.
#include "disk/place_posix.h"

#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace kr {

namespace {

// Both forms of strerror_r: the GNU one returns the text, the POSIX one
// fills the buffer.
[[maybe_unused]] std::string fromStrerror(int result, const char* buffer, int error) {
  return result == 0 ? std::string(buffer) : "error " + std::to_string(error);
}
[[maybe_unused]] std::string fromStrerror(const char* text, const char*, int) { return text; }

std::string directoryPart(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The absolute forms an absolute link target may name a root by: its real
// path (through the open descriptor), and its path as given, made absolute
// and with "." and ".." taken away. Each as components.
std::vector<std::deque<std::string>> rootForms(int rootFd, const std::string& rootPath) {
  std::vector<std::deque<std::string>> forms;
  char buffer[PATH_MAX];
  const std::string self = "/proc/self/fd/" + std::to_string(rootFd);
  const ssize_t n = readlink(self.c_str(), buffer, sizeof buffer - 1);
  if (n > 0 && buffer[0] == '/') {
    forms.push_back(components(std::string_view(buffer, static_cast<size_t>(n))));
  } else if (realpath(rootPath.c_str(), buffer) != nullptr) {
    forms.push_back(components(buffer));
  } else {
    forms.emplace_back();  // unknown: no absolute link leads in
    forms.back().push_back("");
  }
  std::string absolute = rootPath;
  if (absolute.empty() || absolute[0] != '/') {
    if (getcwd(buffer, sizeof buffer) == nullptr) return forms;
    absolute = std::string(buffer) + "/" + absolute;
  }
  std::deque<std::string> lexical;
  for (std::string& part : components(absolute)) {
    if (part != "..") {
      lexical.push_back(std::move(part));
    } else if (!lexical.empty()) {
      lexical.pop_back();
    }
  }
  if (lexical != forms.front()) forms.push_back(std::move(lexical));
  return forms;
}

constexpr int kMostLinks = 40;
constexpr int kMostRetries = 100;

// Walks `below` from the root directory `rootPath`, following symbolic links
// only while they stay inside, and leaves in `place` the open directory of
// the last component and its name. With `makeDirs`, missing directories are
// created (the root too). A missing last component is no failure.
Found walkConfined(const std::string& rootPath, std::string_view rootName, std::string_view below,
                   bool makeDirs, Place& place) {
  Fd root(open(rootPath.c_str(), kDirectoryOpen));
  if (!root && errno == ENOENT && makeDirs) {
    makeDirectories(rootPath);
    root.reset(open(rootPath.c_str(), kDirectoryOpen));
  }
  if (!root) return systemFailure(errno);
  const std::string rootShown = rootPath == "." ? std::string() : rootPath;
  std::vector<std::deque<std::string>> forms;  // worked out when a link needs them

  std::vector<Fd> directories;  // below the root, each opened from the one before
  std::vector<std::string> names;
  auto top = [&] { return directories.empty() ? root.get() : directories.back().get(); };
  auto shownAt = [&](std::string_view name) {
    std::string text = rootShown;
    auto add = [&text](std::string_view part) {
      if (!text.empty() && text.back() != '/') text += '/';
      text += part;
    };
    for (const std::string& n : names) add(n);
    add(name);
    return text;
  };
  std::string lastLink;  // "where -> target" of the link followed last, for a refusal
  auto outside = [&] {
    return refusal(lastLink.empty() ? "the path leads outside the " + std::string(rootName)
                                    : "a symbolic link on the way leads outside the " +
                                          std::string(rootName) + " (" + lastLink + ")");
  };

  std::deque<std::string> parts = components(below);
  int links = 0, retries = 0;
  while (!parts.empty()) {
    std::string part = std::move(parts.front());
    parts.pop_front();
    const bool last = parts.empty();
    if (part == "..") {
      if (!directories.empty()) {
        directories.pop_back();
        names.pop_back();
        continue;
      }
      // Above the root: only a way straight back into it stays inside.
      if (forms.empty()) forms = rootForms(root.get(), rootPath);
      const std::deque<std::string>& real = forms.front();
      size_t up = 1;
      while (!parts.empty() && parts.front() == "..") {
        ++up;
        parts.pop_front();
      }
      for (size_t k = up >= real.size() ? 0 : real.size() - up; k < real.size(); ++k) {
        if (parts.empty() || parts.front() != real[k]) return outside();
        parts.pop_front();
      }
      continue;
    }
    struct stat status;
    if (fstatat(top(), part.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return systemFailure(errno);
      if (last) {
        parts.push_front(std::move(part));
        break;
      }
      if (!makeDirs) return systemFailure(ENOENT);
      if (mkdirat(top(), part.c_str(), 0777) != 0 && errno != EEXIST) return systemFailure(errno);
      if (++retries > kMostRetries) return systemFailure(ELOOP);
      parts.push_front(std::move(part));  // look at what is there now
      continue;
    }
    if (S_ISLNK(status.st_mode)) {
      if (++links > kMostLinks) return systemFailure(ELOOP);
      std::vector<char> target(PATH_MAX + 1);
      const ssize_t n = readlinkat(top(), part.c_str(), target.data(), target.size() - 1);
      if (n < 0) return systemFailure(errno);
      const std::string text(target.data(), static_cast<size_t>(n));
      lastLink = shownAt(part) + " -> " + text;
      std::deque<std::string> rest = components(text);
      if (!text.empty() && text[0] == '/') {
        // An absolute link stays inside when it names the root's own path.
        if (forms.empty()) forms = rootForms(root.get(), rootPath);
        bool inside = false;
        for (const std::deque<std::string>& form : forms) {
          if (rest.size() < form.size() || !std::equal(form.begin(), form.end(), rest.begin())) continue;
          rest.erase(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(form.size()));
          inside = true;
          break;
        }
        if (!inside) return outside();
        directories.clear();
        names.clear();
      }
      parts.insert(parts.begin(), rest.begin(), rest.end());
      continue;
    }
    if (last) {
      parts.push_front(std::move(part));
      break;
    }
    if (!S_ISDIR(status.st_mode)) return systemFailure(ENOTDIR);
    Fd next(openat(top(), part.c_str(), kDirectoryOpen | O_NOFOLLOW));
    struct stat opened;
    if (!next || fstat(next.get(), &opened) != 0 || opened.st_dev != status.st_dev ||
        opened.st_ino != status.st_ino) {
      // Replaced between the look and the open (by a link, say): look again.
      if (next || errno == ELOOP || errno == ENOTDIR || errno == ENOENT) {
        if (++retries > kMostRetries) return systemFailure(ELOOP);
        parts.push_front(std::move(part));
        continue;
      }
      return systemFailure(errno);
    }
    directories.push_back(std::move(next));
    names.push_back(std::move(part));
  }
  // What is left is the last component (none when the path names a
  // directory).
  place.name = parts.empty() ? std::string() : parts.front();
  place.shown = shownAt(place.name);
  if (directories.empty()) {
    place.directory = std::move(root);
  } else {
    place.directory = std::move(directories.back());
  }
  return {};
}

}  // namespace

std::string directoryToOpen(const std::string& path) {
  std::string directory = directoryPart(path);
  if (directory.empty()) return ".";
  if (directory.size() > 1) directory.pop_back();
  return directory;
}

void makeDirectories(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    mkdir(path.substr(0, i).c_str(), 0777);
  }
}

Found confinedPlace(const Confinement& confinement, const std::string& path, bool makeDirs, Place& place) {
  std::string root = repairFolders(confinement.root);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  std::string_view below;
  if (root == "/" && !path.empty() && path[0] == '/') {
    below = std::string_view(path).substr(1);
  } else if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
             path[root.size()] == '/') {
    below = std::string_view(path).substr(root.size() + 1);
  } else {
    return refusal("the path leads outside the " + std::string(confinement.rootName));
  }
  return walkConfined(root, confinement.rootName, below, makeDirs, place);
}

std::string notRegularReason(mode_t mode) {
  const char* kind = S_ISFIFO(mode)   ? "a FIFO"
                     : S_ISCHR(mode)  ? "a character device"
                     : S_ISBLK(mode)  ? "a block device"
                     : S_ISSOCK(mode) ? "a socket"
                                      : "of another kind";
  return std::string("not a regular file (") + kind + ")";
}

std::string systemErrorText(int error) {
  char buffer[256];
  buffer[0] = '\0';
  return fromStrerror(strerror_r(error, buffer, sizeof buffer), buffer, error);
}

}  // namespace kr
