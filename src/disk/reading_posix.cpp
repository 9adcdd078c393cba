// Whole-file reads: the one checked open that every read of a whole file
// goes through (only regular files, never a wait), and the reading itself.
#include "disk/reading_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <stdexcept>

#include "common/result.h"
#include "disk/place_posix.h"

namespace kr {

namespace {

int readFailure(const FileSource& source, int code, std::string words) {
  if (source.why != nullptr) *source.why = std::move(words);
  return code;
}

}  // namespace

int openForReading(const FileSource& source, uint64_t& size, int& code) {
  constexpr int kReadOpen = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const std::string normalised = repairFolders(source.path);
  struct stat status;
  Fd fd;
  if (source.confinement.root.empty()) {
    if (stat(normalised.c_str(), &status) != 0) {
      code =
          readFailure(source, kResultFileNotFound, errno == ENOENT ? std::string() : systemErrorText(errno));
      return -1;
    }
    if (S_ISDIR(status.st_mode)) {
      code = readFailure(source, kResultFileIsDirectory, {});
      return -1;
    }
    if (!S_ISREG(status.st_mode)) {
      code = readFailure(source, kResultFileReadDenied, notRegularReason(status.st_mode));
      return -1;
    }
    fd.reset(open(normalised.c_str(), kReadOpen));
  } else {
    Place place;
    const Found found = confinedPlace(source.confinement, normalised, false, place);
    if (!found.ok()) {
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
    if (fstatat(place.directory.get(), place.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      code =
          readFailure(source, kResultFileNotFound, errno == ENOENT ? std::string() : systemErrorText(errno));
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
    fd.reset(openat(place.directory.get(), place.name.c_str(), kReadOpen | O_NOFOLLOW));
  }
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
  fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  size = static_cast<uint64_t>(status.st_size);
  code = kResultSuccess;
  return fd.release();
}

long readWholeFile(int fd, uint64_t sizeGuess, std::vector<uint8_t>& data, int& error) {
  data.clear();
  try {
    // The size is only a first guess: the file is read until its end,
    // whatever length it turns out to have.
    data.resize(static_cast<size_t>(sizeGuess) + 1);
    size_t used = 0;
    for (;;) {
      if (used == data.size()) data.resize(data.size() * 2);
      ssize_t n = read(fd, data.data() + used, data.size() - used);
      if (n < 0) {
        if (errno == EINTR) continue;
        error = errno;
        data.clear();
        return kResultFileReadDenied;
      }
      if (n == 0) break;
      used += static_cast<size_t>(n);
    }
    data.resize(used);
    // Only a file that shrank while it was read leaves much unused room;
    // giving back the one spare byte would copy the whole file.
    if (data.capacity() - used > used / 4 + 4096) data.shrink_to_fit();
    return static_cast<long>(used);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  data.clear();
  return kResultMemory;
}

long mLoadFileArray(const FileSource& source, std::vector<uint8_t>& data) {
  data.clear();
  uint64_t size = 0;
  int code = 0;
  Fd fd(openForReading(source, size, code));
  if (!fd) return code;
  int error = 0;
  const long result = readWholeFile(fd.get(), size, data, error);
  if (result == kResultFileReadDenied) readFailure(source, result, systemErrorText(error));
  if (result == kResultMemory) readFailure(source, result, "not enough memory");
  return result;
}

}  // namespace kr
