// Level resources: exported as PLV files (formats/plv.h describes the
// layout), imported from them with the file's own checksum byte.
#include "common/output.h"
#include "common/result.h"
#include "dat/dat.h"
#include "dat/layout.h"
#include "disk/disk.h"
#include "formats/plv.h"
#include "objects/binary.h"

namespace kr {

std::shared_ptr<ObjectRecord> objLevelCreate(const ResourceInfo& res, const PaletteFacts&, CodecReport&,
                                             int& result) {
  auto record = std::make_shared<LevelRecord>();
  // The record only views these bytes and leaves `owned` empty, so the resource's data must
  // outlive it.
  record->data = resourceBytes(res);
  // Copied because objLevelWrite gets the record without the resource it came from.
  record->levelNumber = res.number;
  record->datPath = res.datPath;
  record->title = res.name;
  record->description = res.desc;
  record->author = res.author;
  result = kResultSuccess;
  return record;
}

int objLevelWrite(const ObjectRecord& record, const FileTarget& target, std::vector<ExchangeFile>& files,
                  CodecReport&) {
  const LevelRecord* stored = recordAs<LevelRecord>(record);
  if (stored == nullptr) return kResultFailure;
  PlvLevel level;
  level.data = stored->data;
  // The size alone tells the version: exactly kPop2LevelSize bytes means 2, any other length means
  // 1.
  level.gameVersion = stored->data.size() == kPop2LevelSize ? 2 : 1;
  level.levelNumber = stored->levelNumber;
  level.fileName = std::string(target.path);
  level.description = stored->description;
  level.title = stored->title;
  level.author = stored->author;
  level.written = target.now;
  ExchangeFile file{std::string(target.path), {}};
  // Encoding goes into a local file first, so a failure leaves `files` as it was.
  if (encodePlv(level, file.bytes) != kResultSuccess) return kResultFileWriteDenied;
  files.push_back(std::move(file));
  return kResultSuccess;
}

std::shared_ptr<ObjectRecord> objLevelRead(const FileSource& source, const ResourceInfo&, const PaletteFacts&,
                                           CodecReport& report, int& result) {
  std::vector<uint8_t> bytes;
  // A negative size is the loader's result code and is passed on unchanged.
  long size = mLoadFileArray(source, bytes);
  if (size < 0) {
    result = static_cast<int>(size);
    return nullptr;
  }
  // Refuse what is no PLV file here, so that import counts it as an error of
  // this resource before anything is stored.
  if (!decodePlv(bytes, &report.reason)) {
    result = kResultFileReadDenied;
    return nullptr;
  }
  auto record = std::make_shared<LevelRecord>();
  // Fill `owned` first, then take the view, so that `data` points into the record's own buffer and
  // lives as long as it does.
  record->owned = std::move(bytes);
  record->data = std::span<const uint8_t>(record->owned);
  result = kResultSuccess;
  return record;
}

int objLevelSet(const ObjectRecord& record, const EncodeSettings&, Encoded& out, CodecReport& report) {
  const LevelRecord* level = recordAs<LevelRecord>(record);
  if (level == nullptr) return kResultFailure;
  // Expects a whole PLV file, as objLevelRead stores it, and not the bare level data of
  // objLevelCreate.
  const std::optional<std::span<const uint8_t>> block = decodePlv(level->data);
  if (!block) return kResultFileReadDenied;
  // A wrong sum only adds a warning; the level is still imported.
  if (!checkSum(*block)) report.notices += "Warning: PLV file may be corrupt\n";
  // The block's first byte is its checksum, passed on without being recomputed, and the rest is
  // the level: n bytes give n - 1 bytes of data.
  out.checksum = block->front();
  out.data.assign(block->begin() + 1, block->end());
  return kResultSuccess;
}

}  // namespace kr
