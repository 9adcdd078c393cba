// Whole-file reads: the one checked open that every read of a whole file
// goes through (only regular files, never a wait), and the reading itself.
#include "disk/reading_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/result.h"
#include "disk/place_posix.h"

namespace kr {

// Every failure goes through readFailure, sets `code` and returns -1; `size` is written only on
// success. The caller owns the descriptor returned.
int openForReading(const FileSource& source, uint64_t& size, int& code) {
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, O_NOCTTY keeps a terminal
  // from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of programs started
  // later.
  constexpr int kReadOpen = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const std::string normalised = repairFolders(source.path);
  const bool confined = !source.confinement.root.empty();
  Place place;
  if (confined) {
    const Found found = confinedPlace(source.confinement, normalised, false, place);
    if (!found.ok()) {
      // ENOTDIR counts as not found too, since a component on the way is no directory, but unlike
      // ENOENT it keeps its words.
      code = readFailure(source,
                         found.refused                                     ? kResultRefusedPath
                         : found.error == ENOENT || found.error == ENOTDIR ? kResultFileNotFound
                                                                           : kResultFileReadDenied,
                         found.error == ENOENT ? std::string() : found.words());
      return -1;
    }
    if (place.name.empty()) {
      code = readFailure(source, kResultFileIsDirectory, {});
      return -1;
    }
  }
  // Outside a confinement a link is followed; inside one the walk has
  // followed it, so a link in the last place is one put there since.
  struct stat status;
  // The confined look starts from the directory the walk opened, so the folders above are not
  // resolved a second time.
  const int looked = confined
                         ? fstatat(place.directory.get(), place.name.c_str(), &status, AT_SYMLINK_NOFOLLOW)
                         : stat(normalised.c_str(), &status);
  if (looked != 0) {
    code = readFailure(source, kResultFileNotFound, errno == ENOENT ? std::string() : systemErrorText(errno));
    return -1;
  }
  if (S_ISDIR(status.st_mode)) {
    code = readFailure(source, kResultFileIsDirectory, {});
    return -1;
  }
  if (S_ISLNK(status.st_mode)) {
    code = readFailure(source, kResultRefusedPath, "a symbolic link was put in its place");
    return -1;
  }
  if (!S_ISREG(status.st_mode)) {
    code = readFailure(source, kResultFileReadDenied, notRegularReason(status.st_mode));
    return -1;
  }
  // O_NOFOLLOW makes the open fail if a link took the file's place after the look.
  Fd fd(confined ? openat(place.directory.get(), place.name.c_str(), kReadOpen | O_NOFOLLOW)
                 : open(normalised.c_str(), kReadOpen));
  if (!fd) {
    code = readFailure(source, kResultFileReadDenied, systemErrorText(errno));
    return -1;
  }
  // What was opened may not be what was looked at: it is looked at again.
  if (fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    code = readFailure(
        source, kResultFileReadDenied,
        S_ISDIR(status.st_mode) ? std::string(kDirectoryInPlace) : notRegularReason(status.st_mode));
    return -1;
  }
  // Only O_NONBLOCK is taken away; the other status flags are read and written back.
  fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  size = static_cast<uint64_t>(status.st_size);
  code = kResultSuccess;
  // Gives up ownership, or the destructor of `fd` would close the descriptor being returned.
  return fd.release();
}

long readWholeFile(int fd, uint64_t sizeGuess, std::vector<uint8_t>& data, int& error) {
  return readGrowing(sizeGuess, data, [&](uint8_t* buffer, size_t room) {
    ssize_t n;
    // A signal that arrives before any byte is read gives EINTR, which is no failure: the read is
    // repeated.
    do n = read(fd, buffer, room);
    while (n < 0 && errno == EINTR);
    // errno is saved at once, before a later call can change it.
    if (n < 0) error = errno;
    return n;
  });
}

// Leaves `fd` open: closing it is the caller's part.
long readOpenFile(const FileSource& source, int fd, uint64_t sizeGuess, std::vector<uint8_t>& data) {
  int error = 0;
  const long result = readWholeFile(fd, sizeGuess, data, error);
  if (result == kResultFileReadDenied) readFailure(source, result, systemErrorText(error));
  if (result == kResultMemory) readFailure(source, result, "not enough memory");
  return result;
}

// `data` is emptied first, so a failed open leaves no earlier contents behind. `fd` closes the
// file on return, whether the read succeeded or not.
long mLoadFileArray(const FileSource& source, std::vector<uint8_t>& data) {
  data.clear();
  uint64_t size = 0;
  int code = 0;
  Fd fd(openForReading(source, size, code));
  if (!fd) return code;
  return readOpenFile(source, fd.get(), size, data);
}

}  // namespace kr
