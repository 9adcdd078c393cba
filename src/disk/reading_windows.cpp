// Whole-file reads on Windows: the one checked open that every read of a
// whole file goes through (regular files only: a device or pipe is refused
// before anything is read from it), the reading itself, and archives read
// into memory. Archives are not mapped here: a mapping would keep the file
// from being replaced while it is open, and a view cut short by another
// program raises an exception of its own; a read copy has neither problem,
// so damaged() never turns true.
#include "common/result.h"
#include "disk/internal.h"
#include "disk/mapped.h"
#include "disk/win32.h"

namespace kr {

Handle openForReading(const FileSource& source, uint64_t& size, int& code) {
  const std::string normalised = repairFolders(source.path);
  std::wstring path;
  std::wstring root;
  if (source.confinement.root.empty()) {
    // A device name would open the device, a trailing dot another file.
    if (std::optional<std::string> why = windowsNameProblem(normalised)) {
      code = readFailure(source, kResultRefusedPath, *why);
      return Handle();
    }
    path = systemPath(normalised);
    if (isDevicePath(path)) {
      code = readFailure(source, kResultFileReadDenied, notRegularReason(FILE_TYPE_CHAR));
      return Handle();
    }
  } else {
    Place place;
    const Found found = confinedPlace(source.confinement, normalised, false, place);
    if (!found.ok()) {
      code = readFailure(source,
                         found.refused                                              ? kResultRefusedPath
                         : isMissing(found.error) || found.error == ERROR_DIRECTORY ? kResultFileNotFound
                                                                                    : kResultFileReadDenied,
                         isMissing(found.error) ? std::string() : found.words());
      return Handle();
    }
    if (place.name.empty()) {
      code = readFailure(source, kResultFileIsDirectory, {});
      return Handle();
    }
    path = place.file();
    root = place.root;
  }
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    code = readFailure(
        source, isMissing(error) || error == ERROR_DIRECTORY ? kResultFileNotFound : kResultFileReadDenied,
        isMissing(error) ? std::string() : win32ErrorText(error));
    return Handle();
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    code = readFailure(source, kResultFileIsDirectory, {});
    return Handle();
  }
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) {
    const DWORD error = GetLastError();
    code = readFailure(source, isMissing(error) ? kResultFileNotFound : kResultFileReadDenied,
                       isMissing(error) ? std::string() : win32ErrorText(error));
    return Handle();
  }
  // What was opened may not be what was looked at: it is looked at again.
  const DWORD type = GetFileType(file.get());
  if (type != FILE_TYPE_DISK) {
    code = readFailure(source, kResultFileReadDenied, notRegularReason(type));
    return Handle();
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.get(), &info)) {
    code = readFailure(source, kResultFileReadDenied, win32ErrorText(GetLastError()));
    return Handle();
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    code = readFailure(source, kResultFileReadDenied, kDirectoryInPlace);
    return Handle();
  }
  if (!root.empty() && !isInside(finalPath(file.get()), root)) {
    code = readFailure(source, kResultRefusedPath, "a symbolic link was put in its place");
    return Handle();
  }
  size = static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  code = kResultSuccess;
  return file;
}

long readWholeFile(HANDLE file, uint64_t sizeGuess, std::vector<uint8_t>& data, DWORD& error) {
  return readGrowing(sizeGuess, data, [&](uint8_t* buffer, size_t room) -> long {
    const DWORD ask = room > (1u << 30) ? (1u << 30) : static_cast<DWORD>(room);
    DWORD got = 0;
    if (ReadFile(file, buffer, ask, &got, nullptr)) return static_cast<long>(got);
    error = GetLastError();
    return error == ERROR_HANDLE_EOF ? 0 : -1;
  });
}

long mLoadFileArray(const FileSource& source, std::vector<uint8_t>& data) {
  data.clear();
  uint64_t size = 0;
  int code = 0;
  Handle file = openForReading(source, size, code);
  if (!file) return code;
  DWORD error = 0;
  const long result = readWholeFile(file.get(), size, data, error);
  if (result == kResultFileReadDenied) readFailure(source, result, win32ErrorText(error));
  if (result == kResultMemory) readFailure(source, result, "not enough memory");
  return result;
}

PathKind pathKind(std::string_view path) {
  const std::wstring wide = systemPath(repairFolders(path));
  if (isDevicePath(wide)) return PathKind::special;
  Handle look = openToLook(wide);
  if (!look) return PathKind::none;
  if (GetFileType(look.get()) != FILE_TYPE_DISK) return PathKind::special;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(look.get(), &info)) return PathKind::none;
  return info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? PathKind::directory : PathKind::regular;
}

std::optional<std::string> pathProblem(std::string_view path) { return windowsNameProblem(path); }

// ---- Archives read whole ----------------------------------------------------------

void installBusErrorHandler() {}

bool busErrorHandlerInstalled() { return false; }

LoadedFile::~LoadedFile() { release(); }

LoadedFile::LoadedFile(LoadedFile&& other) noexcept { *this = std::move(other); }

LoadedFile& LoadedFile::operator=(LoadedFile&& other) noexcept {
  if (this != &other) {
    release();
    copy_ = std::move(other.copy_);
    data_ = copy_.data();
    size_ = std::exchange(other.size_, 0);
    other.data_ = nullptr;
    other.copy_.clear();
  }
  return *this;
}

long LoadedFile::open(const FileSource& source) {
  release();
  const long loaded = mLoadFileArray(source, copy_);
  if (loaded < 0) return loaded;
  data_ = copy_.data();
  size_ = static_cast<size_t>(loaded);
  return loaded;
}

void LoadedFile::release() {
  data_ = nullptr;
  size_ = 0;
  mappedLength_ = 0;
  slot_ = -1;
  copy_ = std::vector<uint8_t>();
}

bool LoadedFile::damaged() const { return false; }

}  // namespace kr
