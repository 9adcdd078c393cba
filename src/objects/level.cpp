// Level resources: exported as PLV files, imported from them.
//
// The PLV file (written and read by formats/plv) starts:
//   0   7  "POP_LVL"
//   7   1  game version (2 for levels of 12025 bytes, else 1)
//   8   1  PLV format version
//   9   1  level number
//   10  4  number of text pairs
//   14  4  n: level data bytes
//   18  1  checksum byte of the level data
//   19  n  the level data as stored in the archive
// followed by the text pairs. Import stores the n bytes with the file's own
// checksum byte.
#include <cstring>
#include <utility>

#include "common/coding.h"
#include "common/result.h"
#include "disk/disk.h"
#include "formats/plv.h"
#include "objects/binary.h"

namespace kr {

namespace {

constexpr int kPop2LevelSize = 12025;
constexpr size_t kPlvHeaderSize = 19;  // up to and including the checksum byte
constexpr char kPlvMagic[] = "POP_LVL";

}  // namespace

std::shared_ptr<LevelRecord> objLevelCreate(std::span<const uint8_t> data, int number,
                                            const std::optional<std::string>& datPath,
                                            const std::optional<std::string>& title,
                                            const std::optional<std::string>& description,
                                            const std::optional<std::string>& author,
                                            int& result) {
  auto record = std::make_shared<LevelRecord>();
  record->data = data;
  record->levelNumber = number;
  record->datPath = datPath;
  record->title = title;
  record->description = description;
  record->author = author;
  result = kResultSuccess;
  return record;
}

int objLevelWrite(const LevelRecord& record, std::string_view path, OptionFlags optionFlags,
                  const std::optional<std::string>& backupExtension) {
  PlvLevel level;
  level.data = record.data;
  level.gameVersion = record.data.size() == kPop2LevelSize ? 2 : 1;
  level.levelNumber = record.levelNumber;
  level.fileName = std::string(path);
  level.description = record.description;
  level.title = record.title;
  level.author = record.author;
  return writePlv(path, level, optionFlags, backupExtension);
}

std::shared_ptr<LevelRecord> objLevelRead(std::string_view path, int& result) {
  std::vector<uint8_t> bytes;
  long size = mLoadFileArray(path, bytes);
  if (size < 0) {
    result = static_cast<int>(size);
    return nullptr;
  }
  // Refuse what is no PLV file here, so that import counts it as an error of
  // this resource before anything is stored.
  if (bytes.size() < kPlvHeaderSize ||
      std::memcmp(bytes.data(), kPlvMagic, sizeof kPlvMagic - 1) != 0 ||
      readU32(bytes.data() + 14) > bytes.size() - kPlvHeaderSize) {
    result = kResultFileReadDenied;
    return nullptr;
  }
  auto record = std::make_shared<LevelRecord>();
  record->owned = std::move(bytes);
  record->data = std::span<const uint8_t>(record->owned);
  result = kResultSuccess;
  return record;
}

int objLevelSet(const LevelRecord& record, ResourceInfo& res) {
  std::span<const uint8_t> file = record.data;
  ResourceInfo work = res;
  work.data = file;
  work.size = static_cast<long>(file.size());
  int stored = readPlv(work);
  if (stored == 1) return kResultSuccess;
  if (stored == 0) return kResultFileReadDenied;
  return stored;  // the archive writer's refusal (-33 for an oversized level)
}

}  // namespace kr
