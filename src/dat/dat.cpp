// The DAT archive format of both game versions and the index cursor that
// walks it. The archive-level reader is in dat_read.cpp, the writer in
// dat_write.cpp.
//
// Archive layout (every number little-endian unless said otherwise):
//
//   header, offset 0:   indexOffset u32 | indexSize u16
//   records:            checksum u8 | data[size]         (one per resource)
//   index, at indexOffset, indexSize bytes
//
// The checksum byte is the complement of the 8-bit sum of the data bytes, so
// 1 + checksum + sum(data) is 0 modulo 256.
//
// First-version index (exactly 2 + 8N bytes):
//
//   N u16
//   N times:  value u16 | offset u32 | size u16
//
// Second-version index (exactly 2 + 8S + 11N bytes):
//
//   S u16
//   S times:  stored name [4] | sub-index position u16 (relative to the index)
//   per section, at its position, up to the next section's position:
//     n u16
//     n times:  value u16 | offset u32 | size u16 | flags [3], most significant first
//
// A stored name holds the index name's characters reversed and uppercased,
// zero-padded at the end: "scr" is 'R','C','S',0 and "shap" is 'P','A','H','S'.
// The second version stores no order numbers: an entry's order is its rank
// when all entries are sorted by offset (stable in index order). First-
// version entries all have the index name "pop1", order 0 and flags 0x1000000.
//
// An index that fits the first-version shape is read as one, even when it
// would fit the second-version shape too.
#include "dat/dat.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "common/coding.h"
#include "common/radix.h"
#include "common/result.h"

namespace kr {

namespace {

constexpr int kPop1Record = 8;
constexpr int kPop2Record = 11;
constexpr char kTextPop1[] = "pop1";

const uint8_t* at(const IndexCursor& c, int offset) { return c.indexData.data() + offset; }

// Section i's sub-index position and entry count. Only called on cursors
// whose index passed detectPopVersion, which checked every one of them.
int sectionPosition(const IndexCursor& c, int i) { return readU16(at(c, 6 + 6 * i)); }
int entriesOfSection(const IndexCursor& c, int i) { return readU16(at(c, sectionPosition(c, i))); }

int firstSlotOfSection(const IndexCursor& c, int section) {
  if (c.sectionFirstSlot && static_cast<size_t>(section) < c.sectionFirstSlot->size())
    return (*c.sectionFirstSlot)[static_cast<size_t>(section)];
  int slot = 0;
  for (int i = 0; i < section; ++i) slot += entriesOfSection(c, i);
  return slot;
}

// The lookup key of an identity: the index name's bytes up to its first 0
// (as names compare), most significant first so that keys sort as names do,
// then the value, then the index-order position.
uint64_t idKey(const IndexName& name, int value, int position) {
  uint64_t key = 0;
  bool ended = false;
  for (int i = 0; i < 4; ++i) {
    ended = ended || name[i] == '\0';
    key = key << 8 | (ended ? 0u : static_cast<uint8_t>(name[i]));
  }
  return key << 32 | static_cast<uint64_t>(value & 0xFFFF) << 16 | static_cast<uint64_t>(position & 0xFFFF);
}

void standOnSection(IndexCursor& c, int section) {
  c.sectionNumber = section;
  dat_datIndexToHuman(c.sectionName, at(c, 2 + 6 * section));
  c.sectionEntries = entriesOfSection(c, section);
  c.entryNumber = 0;
  c.entryRecord = sectionPosition(c, section) + 2;
  c.orderSlot = firstSlotOfSection(c, section);
}

// The first section at or after `from` that holds entries, or -1.
int nonEmptySectionFrom(const IndexCursor& c, int from) {
  for (int i = from; i < c.sectionCount; ++i) {
    if (entriesOfSection(c, i) > 0) return i;
  }
  return -1;
}

bool sameName(const IndexName& a, const IndexName& b) {
  return std::strncmp(a.data(), b.data(), a.size()) == 0;
}

void buildOrderTable(IndexCursor& c, int total) {
  std::vector<std::pair<int32_t, int>> byOffset;
  byOffset.reserve(static_cast<size_t>(total));
  int k = 0;
  for (int s = 0; s < c.sectionCount; ++s) {
    int pos = sectionPosition(c, s);
    int n = readU16(at(c, pos));
    for (int e = 0; e < n; ++e, ++k) byOffset.emplace_back(readS32(at(c, pos + 2 + kPop2Record * e + 2)), k);
  }
  // Offsets compare signed: the sign bit flipped, they sort as unsigned.
  radixSort(byOffset, 4, [](const auto& entry) { return static_cast<uint32_t>(entry.first) ^ 0x80000000u; });
  std::vector<int> table(byOffset.size());
  for (size_t place = 0; place < byOffset.size(); ++place) table[static_cast<size_t>(byOffset[place].second)] = static_cast<int>(place);
  c.orderTable = std::make_shared<const std::vector<int>>(std::move(table));
}

void buildSectionTable(IndexCursor& c) {
  std::vector<int> first(static_cast<size_t>(c.sectionCount));
  int slot = 0;
  for (int s = 0; s < c.sectionCount; ++s) {
    first[static_cast<size_t>(s)] = slot;
    slot += entriesOfSection(c, s);
  }
  c.sectionFirstSlot = std::make_shared<const std::vector<int>>(std::move(first));
}

// Every entry in index order; positions fit 16 bits, as the entry count does.
void buildIdTable(IndexCursor& c, int total) {
  std::vector<uint64_t> keys;
  keys.reserve(static_cast<size_t>(total));
  const int record = c.version == 1 ? kPop1Record : kPop2Record;
  int position = 0;
  auto addSection = [&](const IndexName& name, int firstRecord, int entries) {
    for (int e = 0; e < entries; ++e, ++position)
      keys.push_back(idKey(name, readU16(at(c, firstRecord + record * e)), position));
  };
  if (c.version == 1) {
    IndexName name{};
    str5lowercpy(name, kTextPop1);
    addSection(name, 2, readU16(at(c, 0)));
  } else {
    for (int s = 0; s < c.sectionCount; ++s) {
      IndexName name{};
      dat_datIndexToHuman(name, at(c, 2 + 6 * s));
      addSection(name, sectionPosition(c, s) + 2, entriesOfSection(c, s));
    }
  }
  radixSort(keys, 8, [](uint64_t key) { return key; });
  c.idTable = std::make_shared<const std::vector<uint64_t>>(std::move(keys));
}

}  // namespace

void dat_datIndexToHuman(IndexName& name, const uint8_t stored[4]) {
  name.fill('\0');
  for (int i = 0; i < 4; ++i) name[i] = static_cast<char>(stored[3 - i]);
  int lead = 0;
  while (lead < 4 && name[lead] == '\0') ++lead;
  if (lead > 0 && lead < 4) {
    std::memmove(name.data(), name.data() + lead, static_cast<size_t>(4 - lead));
    std::memset(name.data() + 4 - lead, 0, static_cast<size_t>(lead));
  }
  // The name is the text up to its first NUL: clearing what follows makes two
  // names equal exactly when their texts are.
  bool ended = false;
  for (int i = 0; i < 4; ++i) {
    ended = ended || name[i] == '\0';
    if (ended) name[i] = '\0';
    if (name[i] >= 'A' && name[i] <= 'Z') name[i] = static_cast<char>(name[i] - 'A' + 'a');
  }
}

void dat_humanToDatIndex(uint8_t stored[4], std::string_view name) {
  uint8_t chars[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < 4 && i < name.size() && name[i] != '\0'; ++i) chars[i] = static_cast<uint8_t>(name[i]);
  for (int i = 0; i < 4; ++i) stored[i] = chars[3 - i];
  int lead = 0;
  while (lead < 4 && stored[lead] == 0) ++lead;
  if (lead > 0 && lead < 4) {
    std::memmove(stored, stored + lead, static_cast<size_t>(4 - lead));
    std::memset(stored + 4 - lead, 0, static_cast<size_t>(lead));
  }
  for (int i = 0; i < 4; ++i) {
    if (stored[i] >= 'a' && stored[i] <= 'z') stored[i] = static_cast<uint8_t>(stored[i] - 'a' + 'A');
  }
}

namespace {

// The sum of the bytes modulo 256, eight bytes a step: every resource is
// summed when it is read, so this runs over the whole archive.
unsigned byteSum(std::span<const uint8_t> bytes) {
  constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
  const uint8_t* p = bytes.data();
  const size_t n = bytes.size();
  size_t i = 0;
  unsigned sum = 0;
  while (n - i >= 8) {
    // Four 16-bit lanes, each gaining at most 2 x 255 a word: 128 words
    // cannot overflow them.
    uint64_t lanes = 0;
    const size_t stop = i + 8 * std::min<size_t>((n - i) / 8, 128);
    for (; i < stop; i += 8) {
      uint64_t word;
      std::memcpy(&word, p + i, 8);
      lanes += (word & kLowBytes) + ((word >> 8) & kLowBytes);
    }
    sum += static_cast<unsigned>((lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48));
  }
  for (; i < n; ++i) sum += p[i];
  return sum & 0xFF;
}

}  // namespace

int checkSum(std::span<const uint8_t> bytes) { return ((1 + byteSum(bytes)) & 0xFF) == 0 ? 1 : 0; }

uint8_t getChecksum(std::span<const uint8_t> bytes) { return static_cast<uint8_t>(~byteSum(bytes)); }

int detectPopVersion(std::span<const uint8_t> index, uint16_t& entryCount) {
  const size_t length = index.size();
  if (length < 2) return 0;
  const size_t a = readU16(index.data());
  if (8 * a + 2 == length) {
    entryCount = static_cast<uint16_t>(a);
    return 1;
  }
  entryCount = 0;
  const size_t sections = a;
  if (6 * sections + 2 >= length) return 0;
  uint16_t total = 0;
  for (size_t i = 0; i < sections; ++i) {
    const size_t start = readU16(index.data() + 6 + 6 * i);
    const size_t end = (i + 1 == sections) ? length : readU16(index.data() + 6 + 6 * (i + 1));
    if (!(start + 2 <= end && end <= length)) return 0;
    const size_t n = readU16(index.data() + start);
    if (11 * n + 2 != end - start) return 0;
    total = static_cast<uint16_t>(total + n);
  }
  entryCount = total;
  return 2;
}

IndexCursor dat_createCursor(std::span<const uint8_t> index, uint16_t& entryCount) {
  IndexCursor c;
  c.version = detectPopVersion(index, entryCount);
  if (c.version == 0) return c;
  c.indexData = index;
  c.indexSize = static_cast<int>(index.size());
  if (c.version == 2) {
    c.sectionCount = readU16(index.data());
    int total = 0;
    for (int i = 0; i < c.sectionCount; ++i) total += entriesOfSection(c, i);
    buildOrderTable(c, total);
    buildSectionTable(c);
  }
  buildIdTable(c, entryCount);
  dat_cursorFirst(c);
  return c;
}

void dat_cursorFirst(IndexCursor& c) {
  if (c.version == 1) {
    c.sectionNumber = 0;
    c.sectionEntries = readU16(at(c, 0));
    str5lowercpy(c.sectionName, kTextPop1);
    c.entryNumber = 0;
    c.entryRecord = 2;
    c.orderSlot = 0;
    return;
  }
  if (c.version != 2) return;
  // Empty sections hold nothing to stand on; an archive without entries
  // leaves the cursor on a section with sectionEntries 0.
  if (c.sectionCount == 0) {
    c.sectionNumber = 0;
    c.sectionName.fill('\0');
    c.sectionEntries = 0;
    c.entryNumber = 0;
    c.entryRecord = c.indexSize;
    c.orderSlot = 0;
    return;
  }
  int first = nonEmptySectionFrom(c, 0);
  standOnSection(c, first < 0 ? 0 : first);
}

int dat_cursorNextIndex(IndexCursor& c) {
  if (c.version != 2) return 0;
  int next = nonEmptySectionFrom(c, c.sectionNumber + 1);
  if (next < 0) return 0;
  standOnSection(c, next);
  return 2;
}

int dat_cursorNext(IndexCursor& c) {
  if (c.version == 0 || c.entryNumber >= c.sectionEntries) return 0;
  c.entryRecord += c.version == 1 ? kPop1Record : kPop2Record;
  c.entryNumber += 1;
  if (c.entryNumber < c.sectionEntries) {
    c.orderSlot += 1;
    return 1;
  }
  return dat_cursorNextIndex(c);
}

int dat_cursorMove(IndexCursor& c, int position) {
  if (position < 0) return 0;
  if (c.version == 1) {
    if (position >= c.sectionEntries) return 0;
    c.entryNumber = position;
    c.entryRecord = 2 + kPop1Record * position;
    c.orderSlot = position;
    return 1;
  }
  if (c.version != 2) return 0;
  if (c.sectionFirstSlot && c.sectionFirstSlot->size() == static_cast<size_t>(c.sectionCount)) {
    // The last section starting at or before the position; empty sections
    // share their start with the next one, so it is the one holding it.
    const std::vector<int>& first = *c.sectionFirstSlot;
    auto after = std::upper_bound(first.begin(), first.end(), position);
    if (after == first.begin()) return 0;
    const int s = static_cast<int>(after - first.begin()) - 1;
    const int p = position - first[static_cast<size_t>(s)];
    if (p >= entriesOfSection(c, s)) return 0;
    standOnSection(c, s);
    c.entryNumber = p;
    c.entryRecord += kPop2Record * p;
    c.orderSlot = position;
    return 1;
  }
  int p = position;
  for (int s = 0; s < c.sectionCount; ++s) {
    int n = entriesOfSection(c, s);
    if (p < n) {
      standOnSection(c, s);
      c.entryNumber = p;
      c.entryRecord += kPop2Record * p;
      c.orderSlot = position;
      return 1;
    }
    p -= n;
  }
  return 0;
}

int dat_cursorMoveId(IndexCursor& c, const ResourceId& id) {
  if (c.version == 0) return 0;
  if (c.idTable) {
    // The first entry of that identity in index order, found by its key. No
    // stored value is outside 0..65535.
    if (id.value < 0 || id.value > 0xFFFF) return 0;
    const uint64_t wanted = idKey(id.index, id.value, 0);
    auto found = std::lower_bound(c.idTable->begin(), c.idTable->end(), wanted);
    if (found == c.idTable->end() || (*found >> 16) != (wanted >> 16)) return 0;
    const int position = static_cast<int>(*found & 0xFFFF);
    if (!dat_cursorMove(c, position)) return 0;
    c.orderSlot = position;
    return 1;
  }
  // Every section of that name is searched, in index order: an archive
  // whose sections are not sorted, or that names a section twice, still
  // finds each entry that a walk by position reaches.
  dat_cursorFirst(c);
  const int record = c.version == 1 ? kPop1Record : kPop2Record;
  do {
    if (!sameName(c.sectionName, id.index)) continue;
    for (int e = 0; e < c.sectionEntries; ++e) {
      int entryRecord = c.entryRecord + record * e;
      if (readU16(at(c, entryRecord)) == id.value) {
        c.orderSlot += e;
        c.entryNumber = e;
        c.entryRecord = entryRecord;
        return 1;
      }
    }
  } while (dat_cursorNextIndex(c) != 0);
  return 0;
}

int dat_cursorValue(const IndexCursor& c) {
  const int record = c.version == 1 ? kPop1Record : kPop2Record;
  if (c.version == 0 || c.entryNumber < 0 || c.entryNumber >= c.sectionEntries || c.entryRecord < 0 ||
      c.entryRecord + record > c.indexSize)
    return -1;
  return readU16(at(c, c.entryRecord));
}

int dat_readRes(ResourceInfo& res, const IndexCursor& c, std::span<const uint8_t> image) {
  const int record = c.version == 1 ? kPop1Record : kPop2Record;
  if (c.version == 0 || c.entryNumber < 0 || c.entryNumber >= c.sectionEntries || c.entryRecord < 0 ||
      c.entryRecord + record > c.indexSize)
    return kResultNoEntry;
  const uint8_t* entry = at(c, c.entryRecord);
  const uint64_t offset = readU32(entry + 2);
  const uint64_t size = readU16(entry + 6);
  if (offset + 1 + size > image.size()) return kResultNoEntry;

  res.id.value = readU16(entry);
  res.id.index = c.sectionName;
  if (c.version == 2) {
    res.id.order = (c.orderTable && c.orderSlot >= 0 && static_cast<size_t>(c.orderSlot) < c.orderTable->size())
                       ? (*c.orderTable)[static_cast<size_t>(c.orderSlot)]
                       : 0;
    res.flags = (static_cast<long>(entry[8]) << 16) | (static_cast<long>(entry[9]) << 8) | entry[10];
  } else {
    res.id.order = 0;
    res.flags = kPop1Flags;
  }
  res.offset = static_cast<unsigned long>(offset);
  res.size = static_cast<long>(size);
  res.data = image.subspan(static_cast<size_t>(offset + 1), static_cast<size_t>(size));
  return checkSum(image.subspan(static_cast<size_t>(offset), static_cast<size_t>(size + 1)));
}

void dat_releaseCursor(IndexCursor& c) { c = IndexCursor{}; }

}  // namespace kr
