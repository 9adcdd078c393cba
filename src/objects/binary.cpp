// Opaque binary resources (types 0, 1, 13, and every type handled raw): the
// stored bytes are the exchange file, unchanged in both directions.
#include "objects/binary.h"

#include "common/result.h"
#include "disk/disk.h"

namespace kr {

// Keeps the refused path apart and folds every other loader failure into one code, unlike
// objBinaryRead, which passes the loader's code on.
int readExchangeFile(const FileSource& source, std::vector<uint8_t>& bytes) {
  const long loaded = mLoadFileArray(source, bytes);
  if (loaded == kResultRefusedPath) return kResultRefusedPath;
  return loaded < 0 ? kResultFileReadDenied : kResultSuccess;
}

// Nothing is copied into the record's own buffer, so the resource's bytes must outlive the record.
std::shared_ptr<ObjectRecord> objBinaryCreate(const ResourceInfo& res, const PaletteFacts&, CodecReport&,
                                              int& result) {
  auto record = std::make_shared<BinaryRecord>();
  record->data = resourceBytes(res);
  result = kResultSuccess;
  return record;
}

int objBinaryWrite(const ObjectRecord& record, const FileTarget& target, std::vector<ExchangeFile>& files,
                   CodecReport&) {
  const BinaryRecord* binary = recordAs<BinaryRecord>(record);
  if (binary == nullptr) return kResultFailure;
  // Appends a copy, so the file no longer depends on the record or on the bytes it borrows.
  files.push_back(ExchangeFile{std::string(target.path), {binary->data.begin(), binary->data.end()}});
  return kResultSuccess;
}

std::shared_ptr<ObjectRecord> objBinaryRead(const FileSource& source, const ResourceInfo&,
                                            const PaletteFacts&, CodecReport&, int& result) {
  std::vector<uint8_t> bytes;
  long size = mLoadFileArray(source, bytes);
  // Zero is not a failure: an empty file goes on to become an empty record.
  if (size < 0) {
    result = static_cast<int>(size);
    return nullptr;
  }
  auto record = std::make_shared<BinaryRecord>();
  record->owned = std::move(bytes);
  // Taken after the move because it must view the record's own buffer. Changing `owned` later
  // would leave `data` pointing at old bytes.
  record->data = std::span<const uint8_t>(record->owned);
  result = kResultSuccess;
  return record;
}

int objBinarySet(const ObjectRecord& record, const EncodeSettings&, Encoded& out, CodecReport&) {
  const BinaryRecord* binary = recordAs<BinaryRecord>(record);
  if (binary == nullptr) return kResultFailure;
  // Replaces what `out` held but leaves its checksum untouched.
  out.data.assign(binary->data.begin(), binary->data.end());
  return kResultSuccess;
}

}  // namespace kr
