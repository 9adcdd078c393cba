// The archive open for reading: the whole file loaded once, its index cursor,
// and resources handed out in place by position or by identity. The byte
// format is described at the top of dat.cpp.
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/coding.h"
#include "common/result.h"
#include "dat/dat.h"
#include "disk/disk.h"

namespace kr {

namespace {

constexpr size_t kHeaderSize = 6;

std::vector<uint8_t> readDatFile;  // the loaded archive image
size_t readDatSize = 0;            // its length (the loader adds a 0 byte after it)
IndexCursor readIndexCursor;
bool readOpen = false;

std::span<const uint8_t> image() { return {readDatFile.data(), readDatSize}; }

void release() {
  readDatFile = std::vector<uint8_t>();
  readDatSize = 0;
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
  if (sound < 0) return sound;
  return sound == 1 ? kResultSuccess : kResultChecksum;
}

}  // namespace

int mReadBeginDatFile(uint16_t& entryCount, std::string_view path) {
  release();
  long loaded = mLoadFileArray(path, readDatFile);
  if (loaded < 0) {
    release();
    return loadResult(loaded);
  }
  readDatSize = static_cast<size_t>(loaded);
  if (readDatSize <= kHeaderSize || readDatFile.size() < readDatSize) {
    release();
    return kResultInvalidDat;
  }
  const uint64_t indexOffset = readU32(readDatFile.data());
  const uint64_t indexSize = readU16(readDatFile.data() + 4);
  if (indexOffset + indexSize > readDatSize) {
    release();
    return kResultInvalidDat;
  }
  uint16_t count = 0;
  readIndexCursor = dat_createCursor(image().subspan(indexOffset, indexSize), count);
  if (readIndexCursor.version == 0) {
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

void mReadCloseDatFile() { release(); }

}  // namespace kr
