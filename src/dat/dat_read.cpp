// The archive reader: the whole file opened in place once (never copied), its
// index cursor, and resources handed out in place by position or by
// identity. The byte format is described at the top of dat.cpp.
#include <cstdint>
#include <cstring>

#include "common/coding.h"
#include "common/result.h"
#include "dat/dat.h"

namespace kr {

namespace {

constexpr size_t kHeaderSize = 6;

int loadResult(long loaded) {
  switch (loaded) {
    case kResultFileNotFound: return kResultDatNotFound;
    case kResultFileIsDirectory: return kResultDatIsDirectory;
    case kResultFileReadDenied: return kResultDatReadDenied;
    default: return static_cast<int>(loaded);
  }
}

}  // namespace

int DatReader::finishRead(ResourceInfo& res, int moved) {
  if (!moved) return kResultNoEntry;
  int sound = dat_readRes(res, cursor_, file_.bytes());
  // The file was cut short under us: what was read is not the archive's.
  if (file_.damaged()) return kResultNoEntry;
  if (sound < 0) return sound;
  return sound == 1 ? kResultSuccess : kResultChecksum;
}

int DatReader::mReadBeginDatFile(uint16_t& entryCount, std::string_view path) {
  mReadCloseDatFile();
  openFailure_.clear();
  const long loaded = file_.open(FileSource(path, {}, &openFailure_));
  if (loaded < 0) {
    mReadCloseDatFile();
    return loadResult(loaded);
  }
  const std::span<const uint8_t> bytes = file_.bytes();
  if (bytes.size() <= kHeaderSize) {
    mReadCloseDatFile();
    return kResultInvalidDat;
  }
  const uint64_t indexOffset = readU32(bytes.data());
  const uint64_t indexSize = readU16(bytes.data() + 4);
  if (indexOffset + indexSize > bytes.size()) {
    mReadCloseDatFile();
    return kResultInvalidDat;
  }
  uint16_t count = 0;
  cursor_ = dat_createCursor(bytes.subspan(indexOffset, indexSize), count);
  if (cursor_.version == 0 || file_.damaged()) {
    mReadCloseDatFile();
    return kResultInvalidDat;
  }
  open_ = true;
  entryCount = count;
  return kResultSuccess;
}

int DatReader::mReadGetVersion() const { return open_ ? cursor_.version : 0; }

int DatReader::mReadFileInDatFile(ResourceInfo& res, int position) {
  if (!open_) return kResultNoEntry;
  return finishRead(res, dat_cursorMove(cursor_, position));
}

int DatReader::mReadFileInDatFileId(ResourceInfo& res) {
  if (!open_) return kResultNoEntry;
  const ResourceId wanted = res.id;
  int moved = dat_cursorMoveId(cursor_, wanted);
  while (moved) {
    const int read = finishRead(res, moved);
    if (read != kResultNoEntry) return read;
    // That entry's record lies outside the file: a later entry of the same
    // identity may still be readable, as a walk by position would find it.
    moved = 0;
    while (dat_cursorNext(cursor_) != 0) {
      if (dat_cursorValue(cursor_) == wanted.value &&
          std::strncmp(cursor_.sectionName.data(), wanted.index.data(), wanted.index.size()) == 0) {
        moved = 1;
        break;
      }
    }
  }
  return kResultNoEntry;
}

std::span<const uint8_t> DatReader::storedRecord(const ResourceInfo& entry) const {
  const std::span<const uint8_t> image = file_.bytes();
  if (!open_ || entry.size < 0 || entry.offset >= image.size() ||
      static_cast<uint64_t>(entry.size) + 1 > image.size() - entry.offset) {
    return {};
  }
  const std::span<const uint8_t> stored = image.subspan(entry.offset, static_cast<size_t>(entry.size) + 1);
  // Only a record this reader handed out: its data is the stored data.
  if (entry.data.data() != stored.data() + 1 || entry.data.size() != static_cast<size_t>(entry.size))
    return {};
  return stored;
}

bool DatReader::mReadDatChanged() const { return file_.damaged(); }

void DatReader::mReadCloseDatFile() {
  file_.release();
  dat_releaseCursor(cursor_);
  open_ = false;
}

}  // namespace kr
