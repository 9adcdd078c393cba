// The archive open for reading: the whole file opened in place once (mapped,
// never copied), its index cursor, and resources handed out in place by
// position or by identity. The byte
// format is described at the top of dat.cpp.
#include <cstdint>
#include <cstring>

#include "common/coding.h"
#include "common/result.h"
#include "dat/dat.h"
#include "disk/mapped.h"

namespace kr {

namespace {

constexpr size_t kHeaderSize = 6;

LoadedFile readDatFile;  // the archive image
IndexCursor readIndexCursor;
bool readOpen = false;

std::span<const uint8_t> image() { return readDatFile.bytes(); }

void release() {
  readDatFile.release();
  dat_releaseCursor(readIndexCursor);
  readOpen = false;
}

int loadResult(long loaded) {
  switch (loaded) {
    case kResultFileNotFound: return kResultDatNotFound;
    case kResultFileIsDirectory: return kResultDatIsDirectory;
    case kResultFileReadDenied: return kResultDatReadDenied;
    default: return static_cast<int>(loaded);
  }
}

int finishRead(ResourceInfo& res, int moved) {
  if (!moved) return kResultNoEntry;
  int sound = dat_readRes(res, readIndexCursor, image());
  // The file was cut short under us: what was read is not the archive's.
  if (readDatFile.damaged()) return kResultNoEntry;
  if (sound < 0) return sound;
  return sound == 1 ? kResultSuccess : kResultChecksum;
}

}  // namespace

int mReadBeginDatFile(uint16_t& entryCount, std::string_view path) {
  release();
  const long loaded = readDatFile.open(path);
  if (loaded < 0) {
    release();
    return loadResult(loaded);
  }
  const std::span<const uint8_t> bytes = image();
  if (bytes.size() <= kHeaderSize) {
    release();
    return kResultInvalidDat;
  }
  const uint64_t indexOffset = readU32(bytes.data());
  const uint64_t indexSize = readU16(bytes.data() + 4);
  if (indexOffset + indexSize > bytes.size()) {
    release();
    return kResultInvalidDat;
  }
  uint16_t count = 0;
  readIndexCursor = dat_createCursor(bytes.subspan(indexOffset, indexSize), count);
  if (readIndexCursor.version == 0 || readDatFile.damaged()) {
    release();
    return kResultInvalidDat;
  }
  readOpen = true;
  entryCount = count;
  return kResultSuccess;
}

int mReadGetVersion() { return readOpen ? readIndexCursor.version : 0; }

int mReadFileInDatFile(ResourceInfo& res, int position) {
  if (!readOpen) return kResultNoEntry;
  return finishRead(res, dat_cursorMove(readIndexCursor, position));
}

int mReadFileInDatFileId(ResourceInfo& res) {
  if (!readOpen) return kResultNoEntry;
  const ResourceId wanted = res.id;
  int moved = dat_cursorMoveId(readIndexCursor, wanted);
  while (moved) {
    const int read = finishRead(res, moved);
    if (read != kResultNoEntry) return read;
    // That entry's record lies outside the file: a later entry of the same
    // identity may still be readable, as a walk by position would find it.
    moved = 0;
    while (dat_cursorNext(readIndexCursor) != 0) {
      if (dat_cursorValue(readIndexCursor) == wanted.value &&
          std::strncmp(readIndexCursor.sectionName.data(), wanted.index.data(), wanted.index.size()) == 0) {
        moved = 1;
        break;
      }
    }
  }
  return kResultNoEntry;
}

bool mReadDatChanged() { return readDatFile.damaged(); }

void mReadCloseDatFile() { release(); }

}  // namespace kr
