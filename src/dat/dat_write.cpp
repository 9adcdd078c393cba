// The archive writer: resources go to the file as they come, their index
// records stay in memory, and closing appends the index and fills in the
// header. The byte format is described at the top of dat.cpp.
//
// No field is ever written truncated: a resource over 65535 bytes is refused
// when it is written, and an index that would not fit its 16-bit fields (its
// size, hence every sub-index position and count) abandons the new file so
// that the old one stays.
#include <cstdint>
#include <memory>
#include <vector>

#include "common/coding.h"
#include "common/result.h"
#include "dat/dat.h"
#include "disk/disk.h"

namespace kr {

namespace {

constexpr size_t kMaxField16 = 0xFFFF;
constexpr uint64_t kMaxOffset = 0xFFFFFFFFu;

// The bytes `res` holds: `size` of them, never more than the span has.
std::optional<std::span<const uint8_t>> heldBytes(const ResourceInfo& res) {
  if (res.size < 0 || static_cast<size_t>(res.size) > res.data.size()) return std::nullopt;
  return res.data.first(static_cast<size_t>(res.size));
}

bool isPop1Name(const IndexName& name) { return name[0] == 'p' && name[1] == 'o' && name[2] == 'p' && name[3] == '1'; }

bool sameSection(const IndexName& a, const IndexName& b) {
  for (int i = 0; i < 4; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == '\0') return true;
  }
  return true;
}

void appendEntry(std::vector<uint8_t>& out, const ResourceInfo& r, bool withFlags) {
  appendU16(out, static_cast<uint16_t>(r.id.value));
  appendU32(out, static_cast<uint32_t>(r.offset));
  appendU16(out, static_cast<uint16_t>(r.size));
  if (withFlags) {
    out.push_back(static_cast<uint8_t>(r.flags >> 16));
    out.push_back(static_cast<uint8_t>(r.flags >> 8));
    out.push_back(static_cast<uint8_t>(r.flags));
  }
}

// The first-version index: every record in list order (order, index, value).
std::optional<std::vector<uint8_t>> buildPop1Index(const ResourceList& records) {
  std::vector<uint8_t> out(2, 0);
  size_t count = 0;
  records.forEach([&](const ResourceInfo& r) {
    appendEntry(out, r, false);
    ++count;
  });
  if (out.size() > kMaxField16) return std::nullopt;
  writeU16(out.data(), static_cast<uint16_t>(count));
  return out;
}

// The second-version index: sections in ascending name order, entries by
// value, then order.
std::optional<std::vector<uint8_t>> buildPop2Index(ResourceList& list) {
  resourceListRebuildForIndex(list);
  std::vector<const ResourceInfo*> records;
  list.forEach([&](const ResourceInfo& r) { records.push_back(&r); });

  std::vector<size_t> starts;  // position in `records` where each section starts
  for (size_t i = 0; i < records.size(); ++i) {
    if (i == 0 || !sameSection(records[i]->id.index, records[i - 1]->id.index)) starts.push_back(i);
  }
  const size_t sections = starts.size();
  const size_t total = 2 + 8 * sections + 11 * records.size();
  if (total > kMaxField16) return std::nullopt;

  std::vector<uint8_t> out;
  out.reserve(total);
  appendU16(out, static_cast<uint16_t>(sections));
  for (size_t s = 0; s < sections; ++s) {
    uint8_t stored[4];
    dat_humanToDatIndex(stored, std::string_view(records[starts[s]]->id.index.data()));
    out.insert(out.end(), stored, stored + 4);
    appendU16(out, 0);  // sub-index position, filled below
  }
  for (size_t s = 0; s < sections; ++s) {
    const size_t end = s + 1 < sections ? starts[s + 1] : records.size();
    writeU16(out.data() + 6 + 6 * s, static_cast<uint16_t>(out.size()));
    appendU16(out, static_cast<uint16_t>(end - starts[s]));
    for (size_t i = starts[s]; i < end; ++i) appendEntry(out, *records[i], true);
  }
  return out;
}

}  // namespace

DatWriter::~DatWriter() {
  if (file_) writeClose(std::move(file_), true, 0, std::nullopt);
}

bool DatWriter::put(std::span<const uint8_t> bytes) {
  if (!file_->write(bytes)) failed_ = true;
  return !failed_;
}

int DatWriter::record(const ResourceInfo& res, std::span<const uint8_t> checksum,
                      std::span<const uint8_t> data) {
  if (!file_) return kResultDatWriteDenied;
  if (data.size() > kMaxField16) return kResultResourceTooLarge;
  if (res.id.value < 0 || res.id.value > 0xFFFF) return kResultFailure;
  const long position = file_->tell();
  if (position < 0 || static_cast<uint64_t>(position) + 1 + data.size() > kMaxOffset) {
    return kResultResourceTooLarge;
  }
  put(checksum);
  put(data);
  ResourceInfo entry;
  entry.id = res.id;
  entry.size = static_cast<long>(data.size());
  entry.offset = static_cast<unsigned long>(position);
  entry.flags = res.flags;
  entries_.push_back(std::move(entry));
  return kResultSuccess;
}

int DatWriter::abandon(OptionFlags optionFlags, const std::optional<std::string>& backupExtension,
                       int result) {
  writeClose(std::move(file_), true, optionFlags, backupExtension);
  entries_.clear();
  failed_ = false;
  return result;
}

int DatWriter::mWriteBeginDatFile(std::string_view path, OptionFlags optionFlags) {
  if (file_) abandon(optionFlags, std::nullopt, kResultSuccess);
  file_ = disk_.writeOpen(path, optionFlags | backupFlag);
  if (!file_) return kResultDatWriteDenied;
  entries_.clear();
  failed_ = false;
  const uint8_t header[6] = {0, 0, 0, 0, 0, 0};
  put(header);
  return kResultSuccess;
}

int DatWriter::dat_write(const ResourceInfo& res, uint8_t checksum) {
  auto data = heldBytes(res);
  if (!data) return kResultFailure;
  const uint8_t sum[1] = {checksum};
  return record(res, sum, *data);
}

int DatWriter::mWriteFileInDatFile(const ResourceInfo& res) {
  auto data = heldBytes(res);
  if (!data) return kResultFailure;
  return dat_write(res, getChecksum(*data));
}

int DatWriter::mWriteFileInDatFileIgnoreChecksum(const ResourceInfo& res) {
  auto stored = heldBytes(res);
  if (!stored || stored->empty()) return kResultFailure;
  return record(res, stored->first(1), stored->subspan(1));
}

int DatWriter::mWriteCloseDatFile(bool discard, OptionFlags optionFlags,
                                  const std::optional<std::string>& backupExtension) {
  if (!file_) return kResultSuccess;
  if (discard || entries_.empty()) return abandon(optionFlags, backupExtension, kResultSuccess);
  const long indexOffset = file_->tell();
  // The index lists the records in the list's order, placed as adding them
  // one by one in the order written would place them.
  ResourceList records = resourceListCreate(1);
  records.insertAll(std::move(entries_));
  entries_.clear();
  std::optional<std::vector<uint8_t>> index =
      isPop1Name(list_firstCursor(records)->id.index) ? buildPop1Index(records) : buildPop2Index(records);
  if (!index || indexOffset < 0 || static_cast<uint64_t>(indexOffset) > kMaxOffset) {
    return abandon(optionFlags, backupExtension, kResultIndexTooLarge);
  }
  put(*index);
  uint8_t header[6];
  writeU32(header, static_cast<uint32_t>(indexOffset));
  writeU16(header + 4, static_cast<uint16_t>(index->size()));
  if (!file_->seek(0)) failed_ = true;
  put(header);
  if (failed_) return abandon(optionFlags, backupExtension, kResultDatWriteDenied);
  const int closed = writeClose(std::move(file_), false, optionFlags, backupExtension);
  failed_ = false;
  return closed == 0 ? kResultSuccess : kResultDatWriteDenied;
}

int mRWBeginDatFile(DatReader& reader, DatWriter& writer, std::string_view path, uint16_t& entryCount,
                    OptionFlags optionFlags) {
  int opened = reader.mReadBeginDatFile(entryCount, path);
  if (opened != kResultSuccess) return opened;
  if (writer.mWriteBeginDatFile(path, optionFlags) != kResultSuccess) {
    reader.mReadCloseDatFile();
    return kResultDatWriteDenied;
  }
  return kResultSuccess;
}

}  // namespace kr
