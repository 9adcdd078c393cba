// Opaque binary resources (types 0, 1, 13, and every type handled raw): the
// stored bytes are the exchange file, unchanged in both directions. Also the
// one place where encoded bytes are handed to the archive writer.
#include "objects/binary.h"

#include <utility>

#include "common/result.h"
#include "dat/dat.h"
#include "disk/disk.h"

namespace kr {

namespace {

// The bytes of the resource stored last; kept so that the working record's
// `data` still points at something valid after the set operation returns.
std::vector<uint8_t> storedBytes;

}  // namespace

int obj_storeResource(ResourceInfo& res, std::vector<uint8_t> bytes) {
  storedBytes = std::move(bytes);
  res.data = std::span<const uint8_t>(storedBytes);
  res.size = static_cast<long>(storedBytes.size());
  return mWriteFileInDatFile(res);
}

std::shared_ptr<BinaryRecord> objBinaryCreate(std::span<const uint8_t> data, int& result) {
  auto record = std::make_shared<BinaryRecord>();
  record->data = data;
  result = kResultSuccess;
  return record;
}

int objBinaryWrite(const BinaryRecord& record, std::string_view path, OptionFlags optionFlags,
                   const std::optional<std::string>& backupExtension) {
  return writeData(record.data, path, optionFlags, backupExtension) ? kResultSuccess
                                                                     : kResultFileWriteDenied;
}

std::shared_ptr<BinaryRecord> objBinaryRead(std::string_view path, int& result) {
  std::vector<uint8_t> bytes;
  long size = mLoadFileArray(path, bytes);
  if (size < 0) {
    result = static_cast<int>(size);
    return nullptr;
  }
  auto record = std::make_shared<BinaryRecord>();
  record->owned = std::move(bytes);
  record->data = std::span<const uint8_t>(record->owned);
  result = kResultSuccess;
  return record;
}

int objBinarySet(const BinaryRecord& record, ResourceInfo& res) {
  return obj_storeResource(res, std::vector<uint8_t>(record.data.begin(), record.data.end()));
}

}  // namespace kr
