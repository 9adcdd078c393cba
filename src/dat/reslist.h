// The resource records shared by the DAT archives and the resources XML,
// and the ResourceList that joins them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/memory.h"
#include "common/object.h"
#include "dat/list.h"

namespace kr {

// The identity of a resource; passed and compared by value.
struct ResourceId {
  int value = 0;        // 0 to 65535
  IndexName index{};    // index name, "pop1" for every first-version resource
  int order = 0;        // rank by data offset (second version); compared unsigned
};

ResourceId makeResourceId(int value, std::string_view index, int order);

// One resource: a DAT entry or an XML description.
struct ResourceInfo {
  ResourceId id;
  ResourceId paletteId;              // palette the image is drawn with
  Object palette;                    // decoded palette handed to an image decoder
  std::span<const uint8_t> data;     // the bytes (borrowed: archive image or encoder buffer)
  long size = 0;                     // number of data bytes
  unsigned long offset = 0;          // position of the checksum byte in the archive
  uint8_t number = 0;                // level number
  int type = 0;                      // resource type code; 0 when the XML gives none
  std::optional<std::string> desc;
  std::optional<std::string> name;
  std::optional<std::string> path;   // fixed file name from the XML
  std::optional<std::string> datPath;
  std::optional<std::string> author;
  long flags = 0;                    // 24-bit flags; 0x1000000 for first-version entries
};

constexpr long kPop1Flags = 0x1000000;

// The resource's bytes: the first `size` of `data`, never more than it has.
inline std::span<const uint8_t> resourceBytes(const ResourceInfo& res) {
  return res.data.first(std::min(res.data.size(), static_cast<size_t>(std::max<long>(res.size, 0))));
}

using ResourceList = SortedList<ResourceInfo>;

// Comparators: 1 when the first is greater; index names compare as strings of
// at most 5 bytes, values signed, orders unsigned.
int resourceListCompareId(const ResourceId& a, const ResourceId& b);      // index, value, order
int resourceListCompareId_OIV(const ResourceId& a, const ResourceId& b);  // order, index, value
int reslist_compare_IVO(const ResourceInfo& a, const ResourceInfo& b);
int reslist_compare_OIV(const ResourceInfo& a, const ResourceInfo& b);
// Order, index name and value as unsigned fields, most significant first,
// which order records exactly as reslist_compare_OIV does (for index names
// of at most 4 characters, the only ones str5lowercpy makes).
std::array<uint32_t, 3> reslist_key_OIV(const ResourceInfo& r);

// A list ordered by reslist_compare_OIV. The records own their texts either
// way (they are strings); the copy flag is kept for the callers' intent.
ResourceList resourceListCreate(int copyFlag);
void resourceListAdd(ResourceList& list, ResourceInfo info);
// The element under the cursor (or none); the cursor moves to the next node.
ResourceInfo* resourceListGetElement(ResourceList& list);
void resourceListRebuildForIndex(ResourceList& list);
// Completes a DAT entry from the XML record of the same identity: path, desc,
// name, paletteId, number and type; when there is none, clears them.
void resourceListAddInfo(ResourceList& list, ResourceInfo& entry);
void freeResource(ResourceInfo& info);
// "id=(%d,%s,%d)\n" and "size=%ld offset=%lu\n" on the output stream.
void printr(const ResourceInfo& info);
void resourceListDebugPrint(ResourceList& list);

}  // namespace kr
