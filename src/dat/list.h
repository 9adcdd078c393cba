// SortedList: elements kept in ascending comparator order in one vector, with
// one built-in cursor. The placement rules decide which of two equal
// elements comes first, and callers rely on them (of two equal XML
// descriptions, the one found last wins):
//   - insertion starts at the cursor when its element is not greater than the
//     new one, otherwise at the first element; when the start is the first
//     element (the cursor may stand there), a new element not greater than
//     the first one goes in front; otherwise it goes after the last element,
//     from the start, that is not greater than it;
//   - finding (list_moveCursor) starts the same way and leaves the cursor on
//     the last element not greater than the key (the first element when all
//     are greater); it answers whether that element equals the key.
// The cursor ends on a newly inserted element, so ascending insertions cost
// one or two comparisons each and append; further than the cursor's next
// element, the place is found by binary search (the elements are always in
// order, so "the last not greater, from the start" is an upper bound).
//
// An insertion moves the elements behind its place: a pointer from get() or
// firstCursor() is only good until the next insertion, and inserting one by
// one anywhere but at the end costs O(n) per element. insertAll builds an
// empty list in one sort instead.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/radix.h"

namespace kr {

template <class T>
class SortedList {
  // An insertion shifts the elements behind it and growing moves them all,
  // which a throwing move would turn into copies; a bulk insertion permutes
  // them in place, which a throwing move would leave half done.
  static_assert(std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_assignable_v<T>);

 public:
  // Gives -1, 0 or 1; 1 when the first argument is greater.
  using Comparator = std::function<int(const T&, const T&)>;
  using Release = std::function<void(T&)>;

  SortedList() = default;
  SortedList(Comparator comparator, Release release)
      : comparator_(std::move(comparator)), release_(std::move(release)) {}
  SortedList(SortedList&& other) noexcept
      : comparator_(std::move(other.comparator_)),
        release_(std::move(other.release_)),
        elements_(std::exchange(other.elements_, {})),
        cursor_(std::exchange(other.cursor_, kNone)) {}
  // The elements this list held are released first, as drop() does.
  SortedList& operator=(SortedList&& other) {
    if (this != &other) {
      drop();
      comparator_ = std::move(other.comparator_);
      release_ = std::move(other.release_);
      elements_ = std::exchange(other.elements_, {});
      cursor_ = std::exchange(other.cursor_, kNone);
    }
    return *this;
  }

  void insert(T element) {
    const size_t at = placeOf(element);
    elements_.insert(elements_.begin() + static_cast<std::ptrdiff_t>(at), std::move(element));
    cursor_ = at;
  }

  // Inserts `elements` as insert() would one after the other, in this
  // order: the same order, equal elements in the same order, the cursor on
  // the last one. Into an empty list that order comes from one stable sort
  // of positions (see rankedOrder) instead of a search per element.
  void insertAll(std::vector<T> elements) {
    if (!empty() || elements.size() < 2) {
      for (T& element : elements) insert(std::move(element));
      return;
    }
    std::vector<size_t> order =
        rankedOrder(elements.size(), [&](size_t a, size_t b) { return comparator_(elements[a], elements[b]); });
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return comparator_(elements[a], elements[b]) < 0; });
    takeInOrder(elements, order);
  }

  // Elements gathered for insertAll with their sort keys: fields compared
  // as unsigned numbers, the first most significant, that order any two
  // elements exactly as the list's comparator does. The key is taken while
  // the element is at hand, and the sort reads the keys alone, so a large
  // batch is not read back from memory until each element is moved to its
  // place.
  template <size_t Fields>
  class KeyedBatch {
   public:
    using Key = std::array<uint32_t, Fields>;
    void reserve(size_t n) {
      elements_.reserve(n);
      keys_.reserve(n);
    }
    void add(T&& element, const Key& key) {
      keys_.push_back(key);
      try {
        elements_.push_back(std::move(element));
      } catch (...) {
        keys_.pop_back();  // a key for every element, and no more
        throw;
      }
    }

   private:
    friend class SortedList;
    std::vector<T> elements_;
    std::vector<Key> keys_;
  };

  // Inserts the batch's elements as insert() would one after the other, in
  // the order they were added. Into an empty list the sort is a radix sort
  // of the keys, linear in the number of elements, and the placement among
  // equals is worked out from the keys alone.
  template <size_t Fields>
  void insertAll(KeyedBatch<Fields> batch) {
    std::vector<T>& elements = batch.elements_;
    if (!empty() || elements.size() < 2) {
      for (T& element : elements) insert(std::move(element));
      return;
    }
    const auto& keys = batch.keys_;
    std::vector<size_t> order = rankedOrder(elements.size(), [&](size_t a, size_t b) {
      return keys[a] < keys[b] ? -1 : keys[b] < keys[a] ? 1 : 0;
    });
    for (size_t field = Fields; field-- > 0;)
      radixSort(order, 4, [&](size_t i) { return keys[i][field]; });
    takeInOrder(elements, order);
  }

  // Releases every element (release function first) and their storage.
  void drop() {
    if (release_) {
      for (T& element : elements_) release_(element);
    }
    elements_ = std::vector<T>();
    cursor_ = kNone;
  }

  T* firstCursor() {
    cursor_ = empty() ? kNone : 0;
    return get();
  }
  T* nextCursor() {
    if (cursor_ != kNone) cursor_ = cursor_ + 1 < elements_.size() ? cursor_ + 1 : kNone;
    return get();
  }
  T* get() { return cursor_ != kNone ? &elements_[cursor_] : nullptr; }
  const T* get() const { return cursor_ != kNone ? &elements_[cursor_] : nullptr; }

  bool moveCursor(const T& key) {
    if (empty()) return false;
    cursor_ = lastNotGreater(startFor(key), key);
    return comparator_(elements_[cursor_], key) == 0;
  }

  // Re-sorts by a new comparator, which stays the list's comparator; the
  // cursor ends on the first element.
  // The elements go back in as if inserted one by one in their old order.
  void reorder(Comparator comparator) {
    std::vector<T> elements = std::exchange(elements_, {});
    comparator_ = std::move(comparator);
    cursor_ = kNone;
    insertAll(std::move(elements));
    cursor_ = empty() ? kNone : 0;
  }

  bool empty() const { return elements_.empty(); }
  const Comparator& comparator() const { return comparator_; }

  // Plain walk from the first element, leaving the cursor alone.
  template <class F>
  void forEach(F&& f) const {
    for (const T& element : elements_) f(element);
  }

 private:
  static constexpr size_t kNone = std::numeric_limits<size_t>::max();

  // Where a search for `x` starts: the cursor when it is not greater than
  // `x`, else the first element. The list must not be empty.
  size_t startFor(const T& x) const {
    return cursor_ != kNone && comparator_(elements_[cursor_], x) <= 0 ? cursor_ : 0;
  }

  // The last element from `start` on that is not greater than `key`;
  // `start` itself when the next one is greater already. Looking at the
  // next one first keeps an ascending insertion at one comparison there.
  size_t lastNotGreater(size_t start, const T& key) const {
    if (start + 1 >= elements_.size() || comparator_(elements_[start + 1], key) > 0) return start;
    const auto after = std::upper_bound(elements_.begin() + static_cast<std::ptrdiff_t>(start + 2), elements_.end(),
                                        key, [&](const T& k, const T& e) { return comparator_(k, e) < 0; });
    return static_cast<size_t>(after - elements_.begin()) - 1;
  }

  // The position insert() gives `x`.
  size_t placeOf(const T& x) const {
    if (empty()) return 0;
    const size_t start = startFor(x);
    if (start == 0 && comparator_(elements_[0], x) >= 0) return 0;
    return lastNotGreater(start, x) + 1;
  }

  // Inserted one by one into an empty list, an element lands behind every
  // element not greater than it, except that one not greater than the first
  // element goes in front when the search starts there: when the cursor
  // (the element inserted just before) is greater than it or is the first
  // element. So the list is the elements sorted, equal ones in insertion
  // order but for those that went in front of their equals, which precede
  // them in reverse insertion order. This gives the positions of the `n`
  // elements in that order among equals, where compare(i, j) compares the
  // i-th element with the j-th as the comparator does; a stable sort by the
  // comparator then gives the list.
  template <class Compare>
  static std::vector<size_t> rankedOrder(size_t n, Compare compare) {
    std::vector<bool> front(n, false);
    size_t least = 0;         // an element of the smallest value so far
    bool lastInFront = true;  // the element inserted last is the first one
    for (size_t i = 1; i < n; ++i) {
      const int c = compare(i, least);
      front[i] = c < 0 || (c == 0 && (lastInFront || compare(i - 1, i) > 0));
      if (c < 0) least = i;
      lastInFront = front[i];
    }
    std::vector<size_t> order;
    order.reserve(n);
    for (size_t i = n; i-- > 1;)
      if (front[i]) order.push_back(i);
    order.push_back(0);
    for (size_t i = 1; i < n; ++i)
      if (!front[i]) order.push_back(i);
    return order;
  }

  // Makes the empty list of `elements` taken in `order` (order[k]: the
  // element that goes k-th). The vector is permuted in place, one cycle of
  // the permutation at a time, so each element is moved once, straight to
  // its place (the first of a cycle twice, through a spare), and the list
  // takes over its storage: no second buffer of large records to fill, nor
  // emptied records to destroy. The cursor ends on the last of `elements`,
  // as after inserting them in turn.
  void takeInOrder(std::vector<T>& elements, std::vector<size_t>& order) {
    const size_t n = elements.size();
    size_t cursor = 0;
    while (order[cursor] != n - 1) ++cursor;
    constexpr size_t kPlaced = std::numeric_limits<size_t>::max();
    for (size_t start = 0; start < n; ++start) {
      if (order[start] == kPlaced) continue;
      if (order[start] == start) {
        order[start] = kPlaced;
        continue;
      }
      T spare = std::move(elements[start]);
      // A scout runs a few steps ahead along the cycle and fetches the
      // elements due there: the cycle jumps about a vector larger than the
      // caches, and each step needs only the one element it moves.
      size_t scout = order[start];
      for (size_t ahead = 0; ahead < kAhead && scout != start; ++ahead, scout = order[scout]) fetch(elements[scout]);
      size_t to = start;
      while (order[to] != start) {
        const size_t from = order[to];
        if (scout != start) {
          fetch(elements[scout]);
          scout = order[scout];
        }
        elements[to] = std::move(elements[from]);
        order[to] = kPlaced;
        to = from;
      }
      elements[to] = std::move(spare);
      order[to] = kPlaced;
    }
    elements_ = std::move(elements);
    cursor_ = cursor;
  }

  static constexpr size_t kAhead = 8;
  static void fetch(const T& element) {
    const char* bytes = reinterpret_cast<const char*>(&element);
    for (size_t line = 0; line < sizeof(T); line += 64) __builtin_prefetch(bytes + line);
  }

  Comparator comparator_;
  Release release_;
  std::vector<T> elements_;
  size_t cursor_ = kNone;  // position of the cursor's element, kNone for none
};

// The operations under their usual names.
template <class T>
SortedList<T> list_create(typename SortedList<T>::Comparator comparator,
                          typename SortedList<T>::Release release = nullptr) {
  return SortedList<T>(std::move(comparator), std::move(release));
}
template <class T>
void list_insert(SortedList<T>& list, T element) { list.insert(std::move(element)); }
template <class T>
void list_drop(SortedList<T>& list) { list.drop(); }
template <class T>
T* list_firstCursor(SortedList<T>& list) { return list.firstCursor(); }
template <class T>
T* list_nextCursor(SortedList<T>& list) { return list.nextCursor(); }
template <class T>
T* list_getCursor(SortedList<T>& list) { return list.get(); }
template <class T>
const T* list_getCursor(const SortedList<T>& list) { return list.get(); }
template <class T>
int list_moveCursor(SortedList<T>& list, const T& key) { return list.moveCursor(key) ? 1 : 0; }
template <class T>
void list_reorder(SortedList<T>& list, typename SortedList<T>::Comparator comparator) {
  list.reorder(std::move(comparator));
}

}  // namespace kr
