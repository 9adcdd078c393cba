// Resource identities, their comparators and the ResourceList that joins the
// entries of an archive with the descriptions of the resources XML.
#include "dat/reslist.h"

#include <cstdio>
#include <cstring>

#include "common/output.h"

namespace kr {

namespace {

int sign(int v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// The array size bounds the comparison, which also ends at a shared zero byte; sign() brings
// strncmp's result to the -1, 0 or 1 a list comparator gives.
int compareIndex(const IndexName& a, const IndexName& b) {
  return sign(std::strncmp(a.data(), b.data(), a.size()));
}

// Comparing instead of subtracting avoids overflow when the two values lie far apart.
int compareValue(int a, int b) { return a > b ? 1 : (a < b ? -1 : 0); }

// Orders compare unsigned, so an order of -1 sorts after every real order.
int compareOrder(int a, int b) {
  auto ua = static_cast<unsigned>(a);
  auto ub = static_cast<unsigned>(b);
  return ua > ub ? 1 : (ua < ub ? -1 : 0);
}

}  // namespace

ResourceId makeResourceId(int value, std::string_view index, int order) {
  ResourceId id;
  id.value = value;
  str5lowercpy(id.index, index);
  id.order = order;
  return id;
}

// The first field that differs decides: index, then value, then order.
int resourceListCompareId(const ResourceId& a, const ResourceId& b) {
  if (int c = compareIndex(a.index, b.index)) return c;
  if (int c = compareValue(a.value, b.value)) return c;
  return compareOrder(a.order, b.order);
}

int resourceListCompareId_OIV(const ResourceId& a, const ResourceId& b) {
  if (int c = compareOrder(a.order, b.order)) return c;
  if (int c = compareIndex(a.index, b.index)) return c;
  return compareValue(a.value, b.value);
}

int reslist_compare_IVO(const ResourceInfo& a, const ResourceInfo& b) {
  return resourceListCompareId(a.id, b.id);
}

int reslist_compare_OIV(const ResourceInfo& a, const ResourceInfo& b) {
  return resourceListCompareId_OIV(a.id, b.id);
}

// Must order entries exactly as reslist_compare_OIV does, since a KeyedBatch is sorted by these
// numbers alone. That needs indexes that differ to do so within their first four bytes, with zeros
// after a terminator.
std::array<uint32_t, 3> reslist_key_OIV(const ResourceInfo& r) {
  uint32_t index = 0;
  // The first character lands in the highest byte, so "de" gives 0x64650000 and sorts before "en".
  // The cast keeps a negative char from spreading its sign bits over the others.
  for (size_t i = 0; i < 4; ++i) index = index << 8 | static_cast<uint8_t>(r.id.index[i]);
  // Values compare signed: with the sign bit flipped they order as unsigned.
  return {static_cast<uint32_t>(r.id.order), index, static_cast<uint32_t>(r.id.value) ^ 0x80000000u};
}

// With a nonzero copyFlag the release function stays empty, so dropping the list does not call
// freeResource.
ResourceList resourceListCreate(int copyFlag) {
  ResourceList::Release release;
  if (copyFlag == 0) release = freeResource;
  return list_create<ResourceInfo>(reslist_compare_OIV, std::move(release));
}

void resourceListAdd(ResourceList& list, ResourceInfo info) { list_insert(list, std::move(info)); }

// Reads before advancing: the last element is still returned, and the call after it gives null.
// The pointer holds until the next insertion.
ResourceInfo* resourceListGetElement(ResourceList& list) {
  ResourceInfo* element = list_getCursor(list);
  list_nextCursor(list);
  return element;
}

// Later insertions and searches use this order too, and the cursor ends on the first element.
void resourceListRebuildForIndex(ResourceList& list) { list_reorder<ResourceInfo>(list, reslist_compare_IVO); }

// Moves the list's cursor. Of several descriptions with the same id, the last in the list is
// taken.
void resourceListAddInfo(ResourceList& list, ResourceInfo& entry) {
  // An id is enough for the search, because both list comparators read nothing else.
  ResourceInfo key;
  key.id = entry.id;
  if (list_moveCursor(list, key)) {
    const ResourceInfo& known = *list_getCursor(list);
    entry.path = known.path;
    entry.desc = known.desc;
    entry.name = known.name;
    entry.paletteId = known.paletteId;
    entry.number = known.number;
    entry.type = known.type;
  } else {
    // Clears whatever the entry held before, so no earlier description survives a failed search.
    entry.path.reset();
    entry.desc.reset();
    entry.name.reset();
    entry.paletteId = ResourceId{};
    entry.number = 0;
    entry.type = 0;
  }
}

void freeResource(ResourceInfo& info) {
  info.desc.reset();
  info.name.reset();
  info.path.reset();
}

void printr(const ResourceInfo& info) {
  outPrintf("id=(%d,%s,%d)\n", info.id.value, info.id.index.data(), info.id.order);
  outPrintf("size=%ld offset=%lu\n", info.size, info.offset);
}

void resourceListDebugPrint(ResourceList& list) {
  list.forEach([](const ResourceInfo& info) { printr(info); });
  // forEach leaves the cursor alone; this rewinds it, so a following resourceListGetElement starts
  // from the first element.
  list_firstCursor(list);
}

}  // namespace kr
