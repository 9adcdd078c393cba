// Helpers of the object-layer tests: a resource decoded and exported to its
// files as the export does it, a record encoded alone, and an exchange file
// imported as the import does it (read, encoded, stored by the archive
// writer and read back).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/options.h"
#include "common/result.h"
#include "dat/dat.h"
#include "disk/disk.h"
#include "objects/images.h"
#include "objects/types.h"
#include "support/archive_builder.h"
#include "support/bytes.h"
#include "support/files.h"

namespace kr::testing {

// 2006-05-01 13:45:00 UTC: the time the level files of these tests record.
constexpr std::time_t kFixedTime = 1146491100;

inline ResourceInfo newEntry(int type) {
  ResourceInfo res;
  res.id = makeResourceId(7, "pop1", 0);
  res.flags = kPop1Flags;
  res.type = type;
  return res;
}

// The entry of `type` holding `bytes`, drawn with `palette`.
inline ResourceInfo entryHolding(int type, const Bytes& bytes, const Object& palette = Object{}) {
  ResourceInfo res = newEntry(type);
  res.data = bytes;
  res.size = static_cast<long>(bytes.size());
  res.palette = palette;
  return res;
}

// Decodes `bytes` as `type` drawn with `palette`, through the type table:
// the record as a `T` (null when it is none or of another kind).
template <class T = ObjectRecord>
std::shared_ptr<const T> decoded(int type, const Bytes& bytes, int& result, const Object& palette = Object{},
                                 std::string* notices = nullptr) {
  ResourceInfo res = entryHolding(type, bytes, palette);
  CodecReport said;
  Object object = getObject(&res, said, result);
  if (notices != nullptr) *notices = said.notices;
  return std::dynamic_pointer_cast<const T>(object.record);
}

// A palette object decoded from `bytes` (the empty record when they are none).
inline Object paletteOf(int type, const Bytes& bytes) {
  int result = 0;
  return Object{type, std::const_pointer_cast<ObjectRecord>(decoded(type, bytes, result))};
}

// The picture of a BMP or PNG file's bytes; a file that does not decode
// fails the test.
inline RasterImage pictureOf(const Bytes& file) {
  RasterImage picture;
  std::string reason;
  EXPECT_EQ(img_decodePicture(file, picture, reason), 0) << reason;
  return picture;
}

struct Exported {
  int createResult = 0;
  int writeResult = 0;
  bool hasRecord = false;
  std::string notices;  // what decoding and making the files said
  std::string reason;   // why one of them refused the resource
};

// Decodes `resource` as `type` drawn with `palette` and writes its files as
// `path` (replacing what is there).
inline Exported exportResource(const TempDir&, const Bytes& resource, int type, const std::string& path,
                               const Object& palette = Object{}) {
  ResourceInfo res = entryHolding(type, resource, palette);
  Exported out;
  CodecReport report;
  Object object = getObject(&res, report, out.createResult);
  out.hasRecord = object.record != nullptr;
  out.notices = report.notices;
  out.reason = report.reason;
  if (out.createResult != kResultSuccess) return out;
  std::vector<ExchangeFile> files;
  out.writeResult = writeObject(object, FileTarget{path, kFixedTime}, files, report);
  out.notices = report.notices;
  out.reason = report.reason;
  DiskSession disk;
  for (const ExchangeFile& file : files) {
    if (out.writeResult == kResultSuccess && !disk.writeData(file.bytes, file.path, forceFlag, std::nullopt))
      out.writeResult = kResultFileWriteDenied;
  }
  return out;
}

// Encodes `object` at compression `level`: setObject's result, and the bytes
// to store in `stored` (empty on failure).
inline int storeAlone(const Object& object, Bytes& stored, int level = 3, std::string* notices = nullptr) {
  Encoded encoded;
  CodecReport said;
  const int result = setObject(object, EncodeSettings{level}, encoded, said);
  if (notices != nullptr) *notices = said.notices;
  stored = result == kResultSuccess ? encoded.data : Bytes{};
  return result;
}

struct Imported {
  int readResult = 0;
  int setResult = 0;  // the encoder's result, then the archive writer's
  Bytes stored;
  std::string reason;  // why the reader or the encoder refused the file
};

// readObject of `path` as `type`, encoded and stored as the only entry of a
// new archive, read back from it.
inline Imported importFile(const TempDir& dir, const std::string& path, int type,
                           const Object& palette = Object{}, int level = 3) {
  Imported out;
  ResourceInfo res = newEntry(type);
  res.palette = palette;
  CodecReport report;
  Object object = readObject(path, res, report, out.readResult);
  out.reason = report.reason;
  if (out.readResult != kResultSuccess) return out;
  Encoded encoded;
  out.setResult = setObject(object, EncodeSettings{level}, encoded, report);
  out.reason = report.reason;
  if (out.setResult != kResultSuccess) return out;

  const std::string datPath = dir.file("STORED.DAT");
  DiskSession disk;
  DatWriter writer(disk);
  if (writer.mWriteBeginDatFile(datPath, forceFlag) != kResultSuccess) {
    out.setResult = kResultDatWriteDenied;
    return out;
  }
  res.data = encoded.data;
  res.size = static_cast<long>(encoded.data.size());
  out.setResult =
      encoded.checksum ? writer.dat_write(res, *encoded.checksum) : writer.mWriteFileInDatFile(res);
  if (writer.mWriteCloseDatFile(false, forceFlag, std::nullopt) != kResultSuccess || out.setResult != 0)
    return out;
  DatReader reader;
  uint16_t count = 0;
  if (reader.mReadBeginDatFile(count, datPath) == kResultSuccess && count == 1) {
    ResourceInfo back;
    const int read = reader.mReadFileInDatFile(back, 0);
    if (read == kResultSuccess || read == kResultChecksum)
      out.stored.assign(back.data.begin(), back.data.end());
  }
  return out;
}

}  // namespace kr::testing
