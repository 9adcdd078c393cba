// Helpers of the object-layer tests: a resource exported through a real
// archive (built by the test archive builder, opened with the reader), and
// an exchange file imported into a new archive written by the archive
// writer and read back.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/options.h"
#include "common/result.h"
#include "dat/dat.h"
#include "objects/object.h"
#include "support/archive_builder.h"
#include "support/bytes.h"
#include "support/files.h"

namespace kr::testing {

inline ResourceInfo newEntry(int type) {
  ResourceInfo res;
  res.id = makeResourceId(7, "pop1", 0);
  res.flags = kPop1Flags;
  res.type = type;
  return res;
}

struct Exported {
  int createResult = 0;
  int writeResult = 0;
  bool hasRecord = false;
};

// Stores `resource` as the only entry of a first-version archive, reads it
// with the archive reader and exports it as `path` with `palette`.
inline Exported exportResource(const TempDir& dir, const Bytes& resource, int type,
                               const std::string& path, const Object& palette = Object{}) {
  const std::string datPath = dir.file("SOURCE.DAT");
  writeFile(datPath, buildPop1Archive({ArchiveEntry(7, "pop1", resource)}));
  Exported out;
  uint16_t count = 0;
  if (mReadBeginDatFile(count, datPath) != kResultSuccess || count != 1) {
    out.createResult = kResultInvalidDat;
    return out;
  }
  ResourceInfo res;
  mReadFileInDatFile(res, 0);
  res.type = type;
  res.palette = palette;
  Object object = getObject(&res, out.createResult);
  out.hasRecord = object.record != nullptr;
  if (out.createResult == kResultSuccess)
    out.writeResult = writeObject(object, path, forceFlag, std::nullopt);
  mReadCloseDatFile();
  return out;
}

// Writes `object` with setObject as the only entry of a new archive and reads
// the stored bytes back (empty when nothing was stored). Returns the set
// operation's result.
inline int storeAlone(const TempDir& dir, const Object& object, int type, Bytes& stored) {
  static int serial = 0;
  const std::string datPath = dir.file("STORED" + std::to_string(++serial) + ".DAT");
  stored.clear();
  if (mWriteBeginDatFile(datPath, forceFlag) != kResultSuccess) return kResultDatWriteDenied;
  ResourceInfo res = newEntry(type);
  int result = kResultFailure;
  setObject(object, result, res);
  mWriteCloseDatFile(false, forceFlag, std::nullopt);
  uint16_t count = 0;
  if (fileExists(datPath) && mReadBeginDatFile(count, datPath) == kResultSuccess && count == 1) {
    ResourceInfo back;
    if (mReadFileInDatFile(back, 0) == kResultSuccess) stored.assign(back.data.begin(), back.data.end());
  }
  mReadCloseDatFile();
  return result;
}

struct Imported {
  int readResult = 0;
  int setResult = 0;
  Bytes stored;
};

// readObject of `path` as `type`, then setObject into a new archive.
inline Imported importFile(const TempDir& dir, const std::string& path, int type,
                           const Object& palette = Object{}) {
  Imported out;
  ResourceInfo res = newEntry(type);
  res.palette = palette;
  Object object = readObject(path, res, out.readResult);
  if (out.readResult == kResultSuccess) out.setResult = storeAlone(dir, object, type, out.stored);
  return out;
}

}  // namespace kr::testing
