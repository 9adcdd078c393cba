// The part of the disk layer that is the same on every system: path
// normalising, the names of temporary files, the overwrite question, the
// memory of the directories made last, whole-file writes, the checks of
// names Windows cannot hold, and the OutputFile methods that work on the
// stream. The system's own calls are in the *_posix.cpp and *_windows.cpp
// files (see internal.h).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <random>

#include "common/output.h"
#include "disk/disk.h"
#include "disk/internal.h"

namespace kr {

namespace {

// Six characters that no other name made by this process shares soon, and
// that another process making names at the same moment is unlikely to
// draw (each process starts from a seed of its own).
std::string randomSuffix() {
  static std::atomic<uint64_t> counter{0};
  static const uint64_t seed = [] {
    std::random_device device;
    return static_cast<uint64_t>(device()) << 32 ^ device();
  }();
  const uint64_t now = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                 std::chrono::system_clock::now().time_since_epoch())
                                                 .count());
  uint64_t x = counter.fetch_add(1) * 0x9E3779B97F4A7C15ull ^ seed ^ now;
  // splitmix64's finaliser spreads every input bit over the output.
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix(kTempRandomSize, 'X');
  for (char& c : suffix) {
    c = kDigits[x % 62];
    x /= 62;
  }
  return suffix;
}

bool equalsUpper(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
    if (c != upper[i]) return false;
  }
  return true;
}

// The device names Windows keeps in every directory: the name alone or
// with any extension opens the device, not a file.
bool isReservedDeviceName(std::string_view component) {
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (const char* name : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (equalsUpper(base, name)) return true;
  if (base.size() == 4 && base[3] >= '1' && base[3] <= '9')
    return equalsUpper(base.substr(0, 3), "COM") || equalsUpper(base.substr(0, 3), "LPT");
  return false;
}

}  // namespace

std::string temporaryName(std::string_view target) {
  // A long file name is shortened in it so that the extra characters never
  // push it past the file system's name limit.
  std::string name(target.substr(0, std::min<size_t>(target.size(), 200)));
  return "." + name + kTempMark + randomSuffix();
}

bool isTemporaryFileName(std::string_view name) {
  if (name.size() < 2 + kTempMarkSize + kTempRandomSize || name[0] != '.') return false;
  const std::string_view tail = name.substr(name.size() - kTempMarkSize - kTempRandomSize);
  if (tail.substr(0, kTempMarkSize) != kTempMark) return false;
  for (char c : tail.substr(kTempMarkSize)) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// ---- Names Windows cannot hold ------------------------------------------------

std::optional<std::string> windowsNameProblem(std::string_view path) {
  size_t start = 0;
  // "C:" at the start names a drive.
  if (path.size() >= 2 && path[1] == ':' && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') &&
      (path.size() == 2 || path[2] == '/' || path[2] == '\\'))
    start = 2;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == "." || part == "..") continue;
    const std::string quoted = "\"" + std::string(part) + "\"";
    for (const char c : part) {
      if (static_cast<unsigned char>(c) < 32)
        return "the name " + quoted + " holds a control character, which Windows does not allow in names";
      if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos)
        return "the name " + quoted + " holds '" + std::string(1, c) +
               "', which Windows does not allow in names";
    }
    if (part.back() == '.' || part.back() == ' ')
      return "the name " + quoted + " ends in a dot or a space, which Windows drops";
    if (isReservedDeviceName(part)) return "the name " + quoted + " is reserved for a device on Windows";
  }
  return std::nullopt;
}

// ---- OutputFile ---------------------------------------------------------------

bool OutputFile::write(std::span<const uint8_t> bytes) {
  if (!state_ || streamOf(*state_).file == nullptr) return false;
  OutputStream& out = streamOf(*state_);
  if (bytes.empty()) return true;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out.file) == bytes.size();
  if (!ok) out.noteError(errno);
  return ok;
}

bool OutputFile::write(std::string_view text) {
  return write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

bool OutputFile::printf(const char* format, ...) {
  if (!state_ || streamOf(*state_).file == nullptr) return false;
  OutputStream& out = streamOf(*state_);
  va_list args;
  va_start(args, format);
  int n = std::vfprintf(out.file, format, args);
  va_end(args);
  if (n < 0) out.noteError(errno);
  return n >= 0;
}

long OutputFile::tell() const {
  if (!state_ || streamOf(*state_).file == nullptr) return -1;
  return std::ftell(streamOf(*state_).file);
}

bool OutputFile::seek(long position) {
  if (!state_ || streamOf(*state_).file == nullptr || position < 0) return false;
  OutputStream& out = streamOf(*state_);
  if (std::fseek(out.file, position, SEEK_SET) == 0) return true;
  // The caller decides what a failed seek costs; its words are kept.
  if (out.error == 0) out.error = errno;
  return false;
}

const std::string& OutputFile::path() const { return streamOf(*state_).path; }

// ---- Paths ------------------------------------------------------------------

std::string repairFolders(std::string_view path) {
  std::string result;
  result.reserve(path.size());
  size_t i = 0;
  while (i < path.size()) {
    char c = path[i];
    if (c == '/' || c == '\\') {
      result.push_back('/');
      while (i < path.size() && (path[i] == '/' || path[i] == '\\')) ++i;
    } else {
      result.push_back(c);
      ++i;
    }
  }
  return result;
}

int DiskSession::makebase(std::string_view path) {
  std::string normalised = repairFolders(path);
  size_t same = 0;
  while (same < normalised.size() && same < madeLast_.size() && normalised[same] == madeLast_[same]) ++same;
  int result = 0;
  for (size_t i = same; i < normalised.size(); ++i) {
    if (normalised[i] != '/' || i == 0) continue;
    std::string directory = normalised.substr(0, i);
    result = makeOneDirectory(directory) ? 0 : -1;
  }
  // A failed creation is not remembered, so the next file of that
  // directory tries again.
  madeLast_ = result == 0 ? normalised : std::string();
  return result;
}

std::deque<std::string> components(std::string_view path) {
  std::deque<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

std::string_view getFileNameFromPath(std::string_view path) {
  size_t separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

int isDir(std::string_view path) {
  const PathKind kind = pathKind(path);
  return kind == PathKind::none ? 2 : kind == PathKind::directory ? 1 : 0;
}

// ---- The session ----------------------------------------------------------------

int DiskSession::readKey() { return keyReader_ ? keyReader_() : defaultKeyReader(); }

void DiskSession::reset() {
  answeredAll_ = false;
  madeLast_.clear();
}

std::unique_ptr<OutputFile> DiskSession::refuse(std::string words, bool refusedPath) {
  noteFailure(std::move(words), refusedPath);
  return nullptr;
}

bool DiskSession::mayReplace(std::string_view normalised, OptionFlags optionFlags) {
  if ((optionFlags & forceFlag) || answeredAll_) return true;
  const std::string name(getFileNameFromPath(normalised));
  outPrintf("File %s already exists. Replace? [Yes/no/all]:", name.c_str());
  flushOutput();
  const int key = readKey();
  outWrite("\n");
  flushOutput();
  if (key == 'n' || key == 'N') {
    lastOpenDeclined_ = true;
    return false;
  }
  if (key == 'a' || key == 'A') answeredAll_ = true;
  return true;
}

bool DiskSession::keepsForCommit(bool replacing, OptionFlags optionFlags) const {
  return batching_ && replacing && !(optionFlags & backupFlag) && !batchFull();
}

std::vector<DiskSession::HeldFailure> DiskSession::endBatch() {
  std::vector<HeldFailure> failures = commitBatch();
  if (releasing_.valid()) releasing_.wait();
  batching_ = false;
  return failures;
}

int DiskSession::writeData(std::span<const uint8_t> data, std::string_view path, OptionFlags optionFlags,
                           const std::optional<std::string>& backupExtension,
                           const Confinement& confinement) {
  std::unique_ptr<OutputFile> file = writeOpen(path, optionFlags, confinement);
  if (!file) return 0;
  if (!data.empty() && !file->write(data)) {
    writeClose(std::move(file), true, optionFlags, backupExtension);
    return 0;
  }
  return writeClose(std::move(file), false, optionFlags, backupExtension) == 0 ? 1 : 0;
}

}  // namespace kr
