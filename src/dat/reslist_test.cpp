// Resource identities: comparators, completing archive entries from the
// XML's records, and the debug print.
#include "dat/reslist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kr {
namespace {

// Only the identity is set; every other field keeps its default, so a test fills in just the
// fields it checks.
ResourceInfo info(int value, std::string_view index, int order) {
  ResourceInfo r;
  r.id = makeResourceId(value, index, order);
  return r;
}

// Writes the list in its current order as one string, so a single comparison checks both order and
// content. It moves the list's cursor, so a check of the cursor has to come before it.
std::string ids(ResourceList& list) {
  std::string out;
  for (ResourceInfo* r = list_firstCursor(list); r != nullptr; r = list_nextCursor(list)) {
    out += "(" + std::to_string(r->id.value) + "," + r->id.index.data() + "," + std::to_string(r->id.order) + ")";
  }
  return out;
}

TEST(ResourceList, ComparatorsTable) {
  struct Case {
    ResourceId a, b;
    // Expected signs for index, value, order and for order, index, value. For (1,scr,1) against
    // (9,scr,0) the first gives -1, since 1 < 9 is met before the orders, and the second gives 1,
    // since order 1 > 0 decides at once.
    int ivo, oiv;
  };
  const Case cases[] = {
      {makeResourceId(1, "scr", 0), makeResourceId(1, "scr", 0), 0, 0},
      {makeResourceId(2, "scr", 0), makeResourceId(1, "scr", 0), 1, 1},
      {makeResourceId(1, "shap", 0), makeResourceId(9, "scr", 0), 1, 1},
      {makeResourceId(1, "scr", 1), makeResourceId(9, "scr", 0), -1, 1},
      {makeResourceId(1, "a", 0), makeResourceId(1, "", 0), 1, 1},
      // Values compare signed, orders unsigned: -1 is the largest order.
      {makeResourceId(-1, "scr", 0), makeResourceId(0, "scr", 0), -1, -1},
      {makeResourceId(0, "scr", -1), makeResourceId(0, "scr", 65535), 1, 1},
      {makeResourceId(0, "zzzz", 0), makeResourceId(0, "aaaa", -1), 1, -1},
      {makeResourceId(0, "\xe9", 0), makeResourceId(0, "zz", 0), 1, 1},  // bytes compare unsigned
      {makeResourceId(70000, "scr", 0), makeResourceId(-70000, "scr", 0), 1, 1},
  };
  // Arrays compare element by element from the front, so the most significant field decides first;
  // the result is brought to -1, 0 or 1 to match the comparators.
  auto keyOrder = [](const ResourceInfo& a, const ResourceInfo& b) {
    const auto ka = reslist_key_OIV(a), kb = reslist_key_OIV(b);
    return ka < kb ? -1 : (kb < ka ? 1 : 0);
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resourceListCompareId(c.a, c.b), c.ivo);
    // Swapping the arguments must flip the sign exactly, and an equal pair must stay 0.
    EXPECT_EQ(resourceListCompareId(c.b, c.a), -c.ivo);
    EXPECT_EQ(resourceListCompareId_OIV(c.a, c.b), c.oiv);
    EXPECT_EQ(resourceListCompareId_OIV(c.b, c.a), -c.oiv);
    ResourceInfo ra, rb;
    ra.id = c.a;
    rb.id = c.b;
    EXPECT_EQ(reslist_compare_IVO(ra, rb), c.ivo);
    EXPECT_EQ(reslist_compare_OIV(ra, rb), c.oiv);
    EXPECT_EQ(keyOrder(ra, rb), c.oiv);
    EXPECT_EQ(keyOrder(rb, ra), -c.oiv);
  }
}

TEST(ResourceList, SortsByOrderThenRebuildsForIndex) {
  ResourceList list = resourceListCreate(1);
  resourceListAdd(list, info(10, "scr", 0));
  resourceListAdd(list, info(2, "shap", 0));
  resourceListAdd(list, info(5, "scr", 1));
  resourceListAdd(list, info(7, "scr", -1));
  // Order -1 is the largest unsigned value and goes last. Within order 0 the index decides before
  // the value, so 10 under "scr" precedes 2 under "shap".
  EXPECT_EQ(ids(list), "(10,scr,0)(2,shap,0)(5,scr,1)(7,scr,-1)");
  resourceListRebuildForIndex(list);
  // The rebuild must leave the cursor on the new first element, not on the record that was first
  // before.
  ASSERT_NE(list_getCursor(list), nullptr);
  EXPECT_EQ(list_getCursor(list)->id.value, 5);
  // Index now leads, then value: 5, 7 and 10 under "scr", then "shap". The orders no longer matter
  // because no two records share both index and value.
  EXPECT_EQ(ids(list), "(5,scr,1)(7,scr,-1)(10,scr,0)(2,shap,0)");
}

TEST(ResourceList, GetElementWalksThenGivesNone) {
  ResourceList list = resourceListCreate(0);
  resourceListAdd(list, info(1, "scr", 0));
  resourceListAdd(list, info(2, "scr", 0));
  // The getter starts from wherever the cursor stands, so the walk needs a rewind first.
  list_firstCursor(list);
  ResourceInfo* a = resourceListGetElement(list);
  ResourceInfo* b = resourceListGetElement(list);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->id.value, 1);
  EXPECT_EQ(b->id.value, 2);
  EXPECT_EQ(resourceListGetElement(list), nullptr);
}

TEST(ResourceList, AddInfoCompletesFromTheSameIdentityOnly) {
  ResourceList xml = resourceListCreate(0);
  ResourceInfo known = info(7, "scr", 2);
  known.path = "screens/title.bmp";
  known.desc = "Title";
  known.name = "title";
  known.paletteId = makeResourceId(3, "pals", 1);
  known.number = 4;
  known.type = 2;
  known.datPath = "not copied";
  resourceListAdd(xml, known);
  // These two differ from the wanted identity in one part each, order or value, so a lookup that
  // ignored either could pick the wrong record.
  resourceListAdd(xml, info(7, "scr", 0));
  resourceListAdd(xml, info(8, "scr", 2));

  ResourceInfo entry = info(7, "scr", 2);
  // Size, offset, flags and datPath belong to the archive entry; they get values of their own here
  // so that overwriting them would show.
  entry.size = 3;
  entry.offset = 10;
  entry.flags = 0x42;
  entry.datPath = "kept";
  resourceListAddInfo(xml, entry);
  EXPECT_EQ(entry.path, "screens/title.bmp");
  EXPECT_EQ(entry.desc, "Title");
  EXPECT_EQ(entry.name, "title");
  EXPECT_EQ(resourceListCompareId(entry.paletteId, makeResourceId(3, "pals", 1)), 0);
  EXPECT_EQ(entry.number, 4);
  EXPECT_EQ(entry.type, 2);
  EXPECT_EQ(entry.datPath, "kept");
  EXPECT_EQ(entry.size, 3);
  EXPECT_EQ(entry.offset, 10u);
  EXPECT_EQ(entry.flags, 0x42);

  // A different order (or index, or value) is another resource: cleared.
  for (ResourceId other : {makeResourceId(7, "scr", 1), makeResourceId(7, "shap", 2), makeResourceId(9, "scr", 2)}) {
    // Starting from the completed entry matters: with a fresh record the fields would be empty
    // already and the checks would pass without any clearing.
    ResourceInfo stale = entry;
    stale.id = other;
    resourceListAddInfo(xml, stale);
    EXPECT_FALSE(stale.path || stale.desc || stale.name);
    EXPECT_EQ(resourceListCompareId(stale.paletteId, ResourceId{}), 0);
    EXPECT_EQ(stale.paletteId.index[0], '\0');
    EXPECT_EQ(stale.number, 0);
    EXPECT_EQ(stale.type, 0);
  }
}

TEST(ResourceList, DebugPrintPrintsEveryElementAndRewinds) {
  ResourceList list = resourceListCreate(1);
  ResourceInfo a = info(7, "scr", 0);
  a.size = 100;
  a.offset = 6;
  ResourceInfo b = info(3, "pop1", 1);
  b.size = 0;
  // Above 2147483647, so printing it as a signed 32-bit number would come out negative, yet it
  // still fits an unsigned long of 32 bits.
  b.offset = 4000000000ul;
  resourceListAdd(list, a);
  resourceListAdd(list, b);
  ::testing::internal::CaptureStdout();
  resourceListDebugPrint(list);
  std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "id=(7,scr,0)\nsize=100 offset=6\nid=(3,pop1,1)\nsize=0 offset=4000000000\n");
  ASSERT_NE(list_getCursor(list), nullptr);
  EXPECT_EQ(list_getCursor(list)->id.value, 7);
}

TEST(ResourceList, FreeResourceReleasesTheTexts) {
  ResourceInfo r = info(1, "scr", 0);
  r.desc = "d";
  r.name = "n";
  r.path = "p";
  r.author = "a";
  freeResource(r);
  EXPECT_FALSE(r.desc || r.name || r.path);
  // Only desc, name and path are expected to be released; the author text stays with the record.
  EXPECT_EQ(r.author, "a");
}

}  // namespace
}  // namespace kr
