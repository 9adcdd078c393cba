// DAT archives of both game versions: the index cursor, the reader (an
// archive opened whole and read in place) and the writer. The byte format is
// described at the top of dat.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/options.h"
#include "dat/reslist.h"
#include "disk/disk.h"
#include "disk/mapped.h"

namespace kr {

// A position in a DAT index; passed and returned by value. The order table is
// shared so that copies of a cursor stay cheap.
struct IndexCursor {
  int version = 0;  // 0 not an index, 1 first version, 2 second version
  std::span<const uint8_t> indexData;
  int indexSize = 0;
  int sectionCount = 0;
  int sectionEntries = 0;
  int sectionNumber = 0;
  int entryNumber = 0;
  int entryRecord = 0;  // offset of the current entry's record inside the index
  int orderSlot = 0;    // position of the current entry in index order (second version)
  std::shared_ptr<const std::vector<int>> orderTable;
  IndexName sectionName{};
  // Built with the cursor so that moves cost no walk over the index: the
  // index-order position of each section's first entry (second version),
  // and every entry's (index name, value, position) key, sorted.
  std::shared_ptr<const std::vector<int>> sectionFirstSlot;
  std::shared_ptr<const std::vector<uint64_t>> idTable;
};

// Cursor level: pure functions of an index held in memory.
int detectPopVersion(std::span<const uint8_t> index, uint16_t& entryCount);
IndexCursor dat_createCursor(std::span<const uint8_t> index, uint16_t& entryCount);
void dat_cursorFirst(IndexCursor& cursor);
int dat_cursorNext(IndexCursor& cursor);
int dat_cursorNextIndex(IndexCursor& cursor);
int dat_cursorMove(IndexCursor& cursor, int position);
int dat_cursorMoveId(IndexCursor& cursor, const ResourceId& id);
// The 16-bit value of the entry under the cursor, or -1 when it stands on none.
int dat_cursorValue(const IndexCursor& cursor);
// Fills id, offset, size, flags and data from the current entry; `image` is
// the whole archive. Returns 1 when the checksum byte matches, 0 when not,
// and -23 when the entry's record does not lie within the image.
int dat_readRes(ResourceInfo& res, const IndexCursor& cursor, std::span<const uint8_t> image);
void dat_releaseCursor(IndexCursor& cursor);
void dat_datIndexToHuman(IndexName& name, const uint8_t stored[4]);
void dat_humanToDatIndex(uint8_t stored[4], std::string_view name);

// 1 if (1 + sum of the bytes) mod 256 is 0.
int checkSum(std::span<const uint8_t> bytes);
// The checksum byte for `bytes`: the complement of their 8-bit sum.
uint8_t getChecksum(std::span<const uint8_t> bytes);

// The value of the entries that every walk passes over.
constexpr int kSkippedEntryValue = 65535;

// An archive open for reading: the whole file opened in place, its index and
// a cursor over it; the records handed out borrow the file's bytes until the
// reader closes. Readers are independent of one another: several archives
// can be open at once, on any threads, one thread per reader.
class DatReader {
 public:
  // Opens `path`, closing what was open before. 0, or -2 (not found), -3 (a
  // directory), -4 (not readable, or not a regular file), -10 (no archive of
  // either version), -11. Only a regular file is read.
  int mReadBeginDatFile(uint16_t& entryCount, std::string_view path);
  // Why the last mReadBeginDatFile could not read the file, in words ("not a
  // regular file (a FIFO)", "Permission denied"); empty when it read it.
  const std::string& openFailure() const { return openFailure_; }
  // 1 or 2 for the game version of the open archive, 0 when none is open.
  int mReadGetVersion() const;
  // The entry at `position` in index order: 0, -24 (the checksum byte does
  // not match; the record is filled), -23 (no such entry, or its record
  // lies outside the file).
  int mReadFileInDatFile(ResourceInfo& res, int position);
  // Finds by index name and value (not order). An entry whose record lies
  // outside the file is passed over for a later one of the same identity.
  int mReadFileInDatFileId(ResourceInfo& res);
  // The record of an entry read from this archive as it is stored: its
  // checksum byte followed by its data. Empty for a record that does not
  // lie in this archive.
  std::span<const uint8_t> storedRecord(const ResourceInfo& entry) const;
  // True when the open archive has been cut short by another program since it
  // was opened: bytes handed out before may read as zeros now.
  bool mReadDatChanged() const;
  void mReadCloseDatFile();

 private:
  int finishRead(ResourceInfo& res, int moved);

  LoadedFile file_;
  IndexCursor cursor_;
  bool open_ = false;
  std::string openFailure_;
};

// The archive being written. Resources are stored in the order of the writes;
// closing writes the index (first-version flat index when the first record's
// index name is "pop1", else the two-level index) and the header, and puts
// the new file in place through the disk session. Destroying a writer with
// an archive still open abandons it (the old file stays).
class DatWriter {
 public:
  explicit DatWriter(DiskSession& disk) : disk_(disk) {}
  ~DatWriter();
  DatWriter(const DatWriter&) = delete;
  DatWriter& operator=(const DatWriter&) = delete;

  // 0, or -5 when the file cannot be opened for writing.
  int mWriteBeginDatFile(std::string_view path, OptionFlags optionFlags);
  // Writes the checksum byte and data of `res` (its first `size` bytes)
  // under its id and flags. 0, -1 when `res` holds fewer bytes than its size,
  // or -33 when the resource is over 65535 bytes (nothing is written).
  int mWriteFileInDatFile(const ResourceInfo& res);
  // `res.data` holds a stored checksum byte followed by the data.
  int mWriteFileInDatFileIgnoreChecksum(const ResourceInfo& res);
  int dat_write(const ResourceInfo& res, uint8_t checksum);
  // 0; -34 when the index would not fit (the new file is abandoned and the old
  // one kept); -5 when the new file cannot be put in place. An archive with
  // no entries is abandoned too (result 0).
  int mWriteCloseDatFile(bool discard, OptionFlags optionFlags,
                         const std::optional<std::string>& backupExtension);

 private:
  int record(const ResourceInfo& res, std::span<const uint8_t> checksum, std::span<const uint8_t> data);
  bool put(std::span<const uint8_t> bytes);
  int abandon(OptionFlags optionFlags, const std::optional<std::string>& backupExtension, int result);

  DiskSession& disk_;
  std::unique_ptr<OutputFile> file_;
  std::vector<ResourceInfo> entries_;  // index records, in the order written
  bool failed_ = false;                // a write or seek of this archive failed
};

// Opens `path` for reading and for writing its replacement at once (the
// partial import). On failure neither stays open: the reader's result, or -5.
int mRWBeginDatFile(DatReader& reader, DatWriter& writer, std::string_view path, uint16_t& entryCount,
                    OptionFlags optionFlags);

}  // namespace kr
