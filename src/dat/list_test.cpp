// Placement, cursor and re-sorting rules of SortedList. Elements carry a tag
// beside the key so that tests can tell equal elements apart.
#include "dat/list.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace kr {
namespace {

struct Item {
  int key = 0;
  char tag = ' ';
};

struct Counted {
  int comparisons = 0;
  SortedList<Item> list;
  Counted()
      : list([this](const Item& a, const Item& b) {
          ++comparisons;
          return a.key > b.key ? 1 : (a.key < b.key ? -1 : 0);
        }, nullptr) {}
};

std::vector<std::pair<int, char>> walk(SortedList<Item>& list) {
  std::vector<std::pair<int, char>> out;
  for (Item* i = list_firstCursor(list); i != nullptr; i = list_nextCursor(list)) out.emplace_back(i->key, i->tag);
  return out;
}

int byKey(const Item& a, const Item& b) { return a.key > b.key ? 1 : (a.key < b.key ? -1 : 0); }

TEST(SortedList, InsertsInOrderAndLeavesCursorOnNewNode) {
  auto list = list_create<Item>(byKey);
  EXPECT_EQ(list_getCursor(list), nullptr);
  for (int k : {3, 1, 2}) {
    list_insert(list, Item{k, 'x'});
    ASSERT_NE(list_getCursor(list), nullptr);
    EXPECT_EQ(list_getCursor(list)->key, k);
  }
  EXPECT_EQ(walk(list), (std::vector<std::pair<int, char>>{{1, 'x'}, {2, 'x'}, {3, 'x'}}));
  list_nextCursor(list);  // past the end: stays none
  EXPECT_EQ(list_getCursor(list), nullptr);
}

TEST(SortedList, AscendingInsertionsStartAtTheCursor) {
  Counted c;
  list_insert(c.list, Item{1});
  EXPECT_EQ(c.comparisons, 0);
  list_insert(c.list, Item{2});
  EXPECT_EQ(c.comparisons, 2);  // cursor check, then the first-node check
  list_insert(c.list, Item{3});
  EXPECT_EQ(c.comparisons, 3);  // the cursor check only
}

TEST(SortedList, EqualElementsPlacement) {
  // Equal to the only element (the cursor stands on the first node): first.
  auto one = list_create<Item>(byKey);
  list_insert(one, Item{5, 'a'});
  list_insert(one, Item{5, 'b'});
  EXPECT_EQ(walk(one), (std::vector<std::pair<int, char>>{{5, 'b'}, {5, 'a'}}));

  // After 3 and 5 with the cursor on 5, another 5 goes last.
  auto two = list_create<Item>(byKey);
  list_insert(two, Item{3, 'a'});
  list_insert(two, Item{5, 'a'});
  list_insert(two, Item{5, 'b'});
  EXPECT_EQ(walk(two), (std::vector<std::pair<int, char>>{{3, 'a'}, {5, 'a'}, {5, 'b'}}));

  // Cursor greater than the new element: the search starts at the first node;
  // an element equal to later ones goes after them.
  auto three = list_create<Item>(byKey);
  list_insert(three, Item{1, 'a'});
  list_insert(three, Item{4, 'a'});
  list_insert(three, Item{4, 'b'});
  list_insert(three, Item{9, 'a'});
  list_insert(three, Item{4, 'c'});
  EXPECT_EQ(walk(three),
            (std::vector<std::pair<int, char>>{{1, 'a'}, {4, 'a'}, {4, 'b'}, {4, 'c'}, {9, 'a'}}));
}

TEST(SortedList, MoveCursorFindsLastNotGreater) {
  struct Case {
    int key;
    int found;
    int cursorKey;
  };
  const Case cases[] = {{4, 0, 3}, {0, 0, 1}, {5, 1, 5}, {1, 1, 1}, {9, 0, 5}};
  for (const Case& c : cases) {
    for (bool cursorAtEnd : {false, true}) {
      auto list = list_create<Item>(byKey);
      for (int k : {1, 3, 5}) list_insert(list, Item{k});
      if (!cursorAtEnd) list_firstCursor(list);
      EXPECT_EQ(list_moveCursor(list, Item{c.key}), c.found) << c.key;
      ASSERT_NE(list_getCursor(list), nullptr);
      EXPECT_EQ(list_getCursor(list)->key, c.cursorKey) << c.key;
    }
  }
}

TEST(SortedList, MoveCursorFindsTheLastOfEqualsAndLeavesEmptyListAlone) {
  auto list = list_create<Item>(byKey);
  EXPECT_EQ(list_moveCursor(list, Item{1}), 0);
  EXPECT_EQ(list_getCursor(list), nullptr);
  list_insert(list, Item{2, 'a'});
  list_insert(list, Item{7, 'a'});
  list_insert(list, Item{7, 'b'});
  list_insert(list, Item{8, 'a'});
  list_firstCursor(list);
  ASSERT_EQ(list_moveCursor(list, Item{7}), 1);
  EXPECT_EQ(list_getCursor(list)->tag, 'b');
}

TEST(SortedList, ReorderResortsAndKeepsTheNewComparator) {
  auto list = list_create<Item>(byKey);
  for (int k : {1, 2, 3, 4}) list_insert(list, Item{k, static_cast<char>('a' + k)});
  auto descending = [](const Item& a, const Item& b) { return -byKey(a, b); };
  list_reorder<Item>(list, descending);
  ASSERT_NE(list_getCursor(list), nullptr);
  EXPECT_EQ(list_getCursor(list)->key, 4);  // cursor on the first node
  list_insert(list, Item{0, 'z'});
  list_insert(list, Item{3, 'y'});
  EXPECT_EQ(walk(list), (std::vector<std::pair<int, char>>{{4, 'e'}, {3, 'd'}, {3, 'y'}, {2, 'c'}, {1, 'b'}, {0, 'z'}}));
}

TEST(SortedList, ReorderPlacesEqualElementsLikeInsertion) {
  // Re-sorting by a comparator that sees every element as equal: the cursor
  // stays on the first node, which is where the search starts, so each copy
  // goes in front and the order is reversed.
  auto list = list_create<Item>(byKey);
  for (char t : {'a', 'b', 'c'}) list_insert(list, Item{static_cast<int>(t), t});
  list_reorder<Item>(list, [](const Item&, const Item&) { return 0; });
  EXPECT_EQ(walk(list), (std::vector<std::pair<int, char>>{{'c', 'c'}, {'b', 'b'}, {'a', 'a'}}));
}

TEST(SortedList, DropCallsReleaseOnEveryElementAndEmptiesTheList) {
  std::vector<int> released;
  auto list = list_create<Item>(byKey, [&](Item& i) { released.push_back(i.key); });
  for (int k : {2, 1}) list_insert(list, Item{k});
  list_reorder<Item>(list, byKey);
  EXPECT_TRUE(released.empty());  // reordering moves, it does not release
  list_drop(list);
  EXPECT_EQ(released, (std::vector<int>{1, 2}));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list_firstCursor(list), nullptr);
  list_insert(list, Item{3});
  EXPECT_EQ(walk(list).size(), 1u);
}

TEST(SortedList, MovingHandsOverElementsAndCursorAndLeavesTheSourceEmpty) {
  std::vector<int> released;
  auto source = list_create<Item>(byKey, [&](Item& i) { released.push_back(i.key); });
  for (int k : {4, 2, 6}) list_insert(source, Item{k});
  list_firstCursor(source);
  list_nextCursor(source);
  list_nextCursor(source);  // the cursor on the last element, 6

  SortedList<Item> moved(std::move(source));
  ASSERT_NE(list_getCursor(moved), nullptr);
  EXPECT_EQ(list_getCursor(moved)->key, 6);
  // The source keeps no cursor into elements it no longer has: a new
  // element goes in as into a fresh list.
  EXPECT_TRUE(source.empty());
  EXPECT_EQ(list_getCursor(source), nullptr);
  EXPECT_EQ(list_moveCursor(source, Item{6}), 0);
  list_insert(source, Item{1, 's'});
  EXPECT_EQ(walk(source), (std::vector<std::pair<int, char>>{{1, 's'}}));

  // Assigning over a list releases what it held, and only that.
  auto target = list_create<Item>(byKey, [&](Item& i) { released.push_back(-i.key); });
  list_insert(target, Item{9});
  target = std::move(moved);
  EXPECT_EQ(released, (std::vector<int>{-9}));
  EXPECT_EQ(list_getCursor(target)->key, 6);
  EXPECT_EQ(walk(target), (std::vector<std::pair<int, char>>{{2, ' '}, {4, ' '}, {6, ' '}}));
  list_drop(target);
  EXPECT_EQ(released, (std::vector<int>{-9, 2, 4, 6}));
}

// The placement rules applied literally to a plain vector, walking from
// the start node as they say; the list must give the same order, the same
// cursor and the same answers whatever the mix of operations.
struct WalkingModel {
  std::vector<Item> items;
  long cursor = -1;  // index into items, -1 for none
  std::function<int(const Item&, const Item&)> cmp = byKey;

  long startFor(const Item& x) const {
    return (cursor >= 0 && cmp(items[static_cast<size_t>(cursor)], x) <= 0) ? cursor : 0;
  }
  void insert(const Item& x) {
    if (items.empty()) {
      items.push_back(x);
      cursor = 0;
      return;
    }
    long n = startFor(x);
    if (n == 0 && cmp(items[0], x) >= 0) {
      items.insert(items.begin(), x);
      cursor = 0;
      return;
    }
    while (n + 1 < static_cast<long>(items.size()) && cmp(items[static_cast<size_t>(n + 1)], x) <= 0) ++n;
    items.insert(items.begin() + n + 1, x);
    cursor = n + 1;
  }
  int move(const Item& key) {
    if (items.empty()) return 0;
    long n = startFor(key);
    while (n + 1 < static_cast<long>(items.size()) && cmp(items[static_cast<size_t>(n + 1)], key) <= 0) ++n;
    cursor = n;
    return cmp(items[static_cast<size_t>(n)], key) == 0 ? 1 : 0;
  }
  void reorder(std::function<int(const Item&, const Item&)> c) {
    std::vector<Item> old = std::move(items);
    items.clear();
    cursor = -1;
    cmp = std::move(c);
    for (const Item& i : old) insert(i);
    cursor = items.empty() ? -1 : 0;
  }
};

TEST(SortedList, AnyMixOfOperationsFollowsThePlacementRules) {
  auto descending = [](const Item& a, const Item& b) { return -byKey(a, b); };
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    const int keys = seed % 4 == 0 ? 3 : 50;  // few keys: many equal elements
    WalkingModel model;
    auto list = list_create<Item>(byKey);
    for (int step = 0; step < 400; ++step) {
      const Item x{static_cast<int>(rng() % keys), static_cast<char>('a' + step % 26)};
      const unsigned op = rng() % 10;
      if (op < 5) {
        model.insert(x);
        list_insert(list, x);
      } else if (op < 7) {
        ASSERT_EQ(list_moveCursor(list, x), model.move(x)) << seed << " step " << step;
      } else if (op == 7) {
        list_firstCursor(list);
        model.cursor = model.items.empty() ? -1 : 0;
        for (unsigned k = rng() % 5; k > 0 && model.cursor >= 0; --k) {
          list_nextCursor(list);
          model.cursor = model.cursor + 1 < static_cast<long>(model.items.size()) ? model.cursor + 1 : -1;
        }
      } else if (op == 8) {
        // Ascending runs, as the archive reader and writer insert.
        for (int k = 0; k < 5; ++k) {
          const Item y{x.key + k, 'r'};
          model.insert(y);
          list_insert(list, y);
        }
      } else if (rng() % 6 == 0) {
        const bool down = model.cmp(Item{1}, Item{0}) > 0;
        model.reorder(down ? std::function<int(const Item&, const Item&)>(descending) : byKey);
        list_reorder<Item>(list, down ? std::function<int(const Item&, const Item&)>(descending) : byKey);
      }
      const Item* cursor = list_getCursor(list);
      if (model.cursor < 0) {
        ASSERT_EQ(cursor, nullptr) << seed << " step " << step;
      } else {
        ASSERT_NE(cursor, nullptr) << seed << " step " << step;
        const Item& want = model.items[static_cast<size_t>(model.cursor)];
        ASSERT_EQ(std::make_pair(cursor->key, cursor->tag), std::make_pair(want.key, want.tag))
            << seed << " step " << step;
      }
    }
    std::vector<std::pair<int, char>> expected;
    for (const Item& i : model.items) expected.emplace_back(i.key, i.tag);
    EXPECT_EQ(walk(list), expected) << seed;
  }
}

TEST(SortedList, InsertingAllAtOnceBuildsWhatOneByOneBuilds) {
  // Few distinct keys, so that equal elements meet the cursor and the first
  // node in every way; then more insertions and searches, which must find
  // the cursor where one-by-one insertion leaves it.
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    const int n = static_cast<int>(rng() % 40);
    const int keys = 1 + static_cast<int>(rng() % 6);
    std::vector<Item> items;
    for (int i = 0; i < n; ++i) items.push_back(Item{static_cast<int>(rng() % keys), static_cast<char>('!' + i)});
    auto one = list_create<Item>(byKey);
    for (const Item& item : items) list_insert(one, item);
    auto all = list_create<Item>(byKey);
    // Every other round sorts by key fields instead of the comparator: two
    // of them, which order items as their keys do.
    if (round % 2 == 0) {
      all.insertAll(items);
    } else {
      SortedList<Item>::KeyedBatch<2> batch;
      for (const Item& i : items)
        batch.add(Item(i), {static_cast<uint32_t>(i.key / 3), static_cast<uint32_t>(i.key % 3)});
      all.insertAll(std::move(batch));
    }
    const Item* oneCursor = one.get();
    const Item* allCursor = all.get();
    ASSERT_EQ(oneCursor == nullptr, allCursor == nullptr) << round;
    if (oneCursor) {
      EXPECT_EQ(allCursor->tag, oneCursor->tag) << round;
    }
    for (int more = 0; more < 3; ++more) {
      const Item extra{static_cast<int>(rng() % keys), static_cast<char>('a' + more)};
      list_insert(one, extra);
      list_insert(all, extra);
      const Item key{static_cast<int>(rng() % keys), ' '};
      EXPECT_EQ(list_moveCursor(all, key), list_moveCursor(one, key)) << round;
      EXPECT_EQ(all.get()->tag, one.get()->tag) << round;
    }
    EXPECT_EQ(walk(all), walk(one)) << round;
  }
}

}  // namespace
}  // namespace kr
