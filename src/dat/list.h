// SortedList: a singly linked list kept in ascending comparator order, with
// one built-in cursor. The placement rules decide which of two equal
// elements comes first, and callers rely on them (of two equal XML
// descriptions, the one found last wins):
//   - insertion starts at the cursor when its element is not greater than the
//     new one, otherwise at the first node; when the start is the first node
//     (the cursor may stand there), a new element not greater than the first
//     one becomes the first node; otherwise
//     it goes after the last node, from the start, that is not greater than it;
//   - finding (list_moveCursor) starts the same way and leaves the cursor on
//     the last element not greater than the key (the first element when all
//     are greater); it answers whether that element equals the key.
// The cursor ends on a newly inserted node, so ascending insertions cost one
// or two comparisons each.
//
// Beside the chain, an ordered index of its nodes (a balanced tree, in chain
// order, equal elements included) lets an insertion or a search that would
// walk further than the cursor's next node jump straight to its place: any
// insertion order and any lookup cost O(log n), with the placement above
// unchanged. Nodes appended at the end of the chain join the index only when
// a search next needs it, so that ascending insertions still cost exactly the
// comparisons named above.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "common/radix.h"

namespace kr {

template <class T>
class SortedList {
 public:
  // Gives -1, 0 or 1; 1 when the first argument is greater.
  using Comparator = std::function<int(const T&, const T&)>;
  using Release = std::function<void(T&)>;

  struct Node;

 private:
  // Orders nodes by the comparator, and compares a node with a bare element
  // for searches.
  struct NodeLess {
    using is_transparent = void;
    Comparator cmp;
    bool operator()(const Node* a, const Node* b) const { return cmp(a->element, b->element) < 0; }
    bool operator()(const Node* a, const T& b) const { return cmp(a->element, b) < 0; }
    bool operator()(const T& a, const Node* b) const { return cmp(a, b->element) < 0; }
  };
  using Index = std::multiset<Node*, NodeLess>;

 public:
  struct Node {
    explicit Node(T&& e) : element(std::move(e)) {}
    T element;
    std::unique_ptr<Node> next;
    typename Index::iterator self{};  // its place in the index, once indexed
    bool indexed = false;
  };

  SortedList() : index_(NodeLess{}) {}
  SortedList(Comparator comparator, Release release)
      : comparator_(std::move(comparator)), release_(std::move(release)), index_(NodeLess{comparator_}) {}
  SortedList(SortedList&& other)
      : comparator_(std::move(other.comparator_)),
        release_(std::move(other.release_)),
        first_(std::move(other.first_)),
        cursor_(std::exchange(other.cursor_, nullptr)),
        index_(std::move(other.index_)),
        unindexed_(std::exchange(other.unindexed_, nullptr)) {}
  SortedList& operator=(SortedList&& other) {
    if (this != &other) {
      drop();
      comparator_ = std::move(other.comparator_);
      release_ = std::move(other.release_);
      first_ = std::move(other.first_);
      cursor_ = std::exchange(other.cursor_, nullptr);
      index_ = std::move(other.index_);
      unindexed_ = std::exchange(other.unindexed_, nullptr);
    }
    return *this;
  }
  ~SortedList() { freeChain(std::move(first_)); }

  void insert(T element) {
    auto node = makeNode(std::move(element));
    Node* raw = node.get();
    place(std::move(node));
    cursor_ = raw;
  }

  // Inserts `elements` as insert() would one after the other, in this
  // order: the same chain, equal elements in the same order, the cursor on
  // the last one. Into an empty list the chain is built from one sort
  // instead of a search per element (see rankedOrder).
  void insertAll(std::vector<T> elements) {
    if (!empty() || elements.size() < 2) {
      for (T& element : elements) insert(std::move(element));
      return;
    }
    std::vector<size_t> order =
        rankedOrder(elements.size(), [&](size_t a, size_t b) { return comparator_(elements[a], elements[b]); });
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return comparator_(elements[a], elements[b]) < 0; });
    std::vector<std::unique_ptr<Node>> nodes;
    nodes.reserve(elements.size());
    for (T& element : elements) nodes.push_back(makeNode(std::move(element)));
    chainInOrder(std::move(nodes), order);
  }

  // Elements gathered for insertAll with their sort keys: fields compared
  // as unsigned numbers, the first most significant, that order any two
  // elements exactly as the list's comparator does. Each element goes
  // straight into the node that will hold it, and its key is taken while
  // the element is at hand, so a large batch is not read back from memory
  // before it is placed.
  template <size_t Fields>
  class KeyedBatch {
   public:
    using Key = std::array<uint32_t, Fields>;
    void reserve(size_t n) {
      nodes_.reserve(n);
      keys_.reserve(n);
    }
    void add(T&& element, const Key& key) {
      auto node = makeNode(std::move(element));
      keys_.push_back(key);
      try {
        nodes_.push_back(std::move(node));
      } catch (...) {
        keys_.pop_back();  // a key for every node, and no more
        throw;
      }
    }
   private:
    friend class SortedList;
    std::vector<std::unique_ptr<Node>> nodes_;
    std::vector<Key> keys_;
  };

  // Inserts the batch's elements as insert() would one after the other, in
  // the order they were added. Into an empty list the sort is a radix sort
  // of the keys, linear in the number of elements, and the placement among
  // equals is worked out from the keys alone.
  template <size_t Fields>
  void insertAll(KeyedBatch<Fields> batch) {
    std::vector<std::unique_ptr<Node>>& nodes = batch.nodes_;
    if (!empty() || nodes.size() < 2) {
      for (auto& node : nodes) insert(std::move(node->element));
      return;
    }
    const auto& keys = batch.keys_;
    std::vector<size_t> order = rankedOrder(nodes.size(), [&](size_t a, size_t b) {
      return keys[a] < keys[b] ? -1 : keys[b] < keys[a] ? 1 : 0;
    });
    for (size_t field = Fields; field-- > 0;)
      radixSort(order, 4, [&](size_t i) { return keys[i][field]; });
    chainInOrder(std::move(nodes), order);
  }

  // Releases every element (release function first) and node.
  void drop() {
    if (release_) {
      for (Node* n = first_.get(); n != nullptr; n = n->next.get()) release_(n->element);
    }
    index_.clear();
    unindexed_ = nullptr;
    freeChain(std::move(first_));
    cursor_ = nullptr;
  }

  T* firstCursor() {
    cursor_ = first_.get();
    return get();
  }
  T* nextCursor() {
    if (cursor_ != nullptr) cursor_ = cursor_->next.get();
    return get();
  }
  T* get() const { return cursor_ != nullptr ? &cursor_->element : nullptr; }

  bool moveCursor(const T& key) {
    if (first_ == nullptr) return false;
    Node* n = (cursor_ != nullptr && comparator_(cursor_->element, key) <= 0) ? cursor_ : first_.get();
    if (n->next != nullptr && comparator_(n->next->element, key) <= 0) n = lastNotGreater(key);
    cursor_ = n;
    return comparator_(n->element, key) == 0;
  }

  // Re-sorts by a new comparator, which stays the list's comparator; the
  // cursor ends on the first node.
  // The elements go back in as if inserted one by one in their old order.
  void reorder(Comparator comparator) {
    std::vector<T> elements;
    for (Node* n = first_.get(); n != nullptr; n = n->next.get()) elements.push_back(std::move(n->element));
    index_.clear();
    freeChain(std::move(first_));
    comparator_ = std::move(comparator);
    index_ = Index(NodeLess{comparator_});
    unindexed_ = nullptr;
    cursor_ = nullptr;
    insertAll(std::move(elements));
    cursor_ = first_.get();
  }

  bool empty() const { return first_ == nullptr; }
  const Comparator& comparator() const { return comparator_; }

  // Plain walk from the first node, leaving the cursor alone.
  template <class F>
  void forEach(F&& f) const {
    for (Node* n = first_.get(); n != nullptr; n = n->next.get()) f(n->element);
  }

 private:
  // Where the chain puts a new element: the search starts at the cursor when
  // it is not greater than the element, else at the first node; from the
  // first node, an element not greater than it goes in front; otherwise
  // after the last node not greater than it.
  void place(std::unique_ptr<Node> node) {
    if (first_ == nullptr) {
      first_ = std::move(node);
      unindexed_ = first_.get();
      return;
    }
    Node* start = (cursor_ != nullptr && comparator_(cursor_->element, node->element) <= 0) ? cursor_ : first_.get();
    if (start == first_.get() && comparator_(first_->element, node->element) >= 0) {
      Node* raw = node.get();
      node->next = std::move(first_);
      first_ = std::move(node);
      if (unindexed_ == raw->next.get()) {
        unindexed_ = raw;  // the whole chain is still unindexed
      } else {
        raw->self = index_.insert(index_.begin(), raw);
        raw->indexed = true;
      }
      return;
    }
    if (start->next != nullptr && comparator_(start->next->element, node->element) <= 0)
      start = lastNotGreater(node->element);
    insertAfter(start, std::move(node));
  }

  // Inserted one by one into an empty list, an element lands behind every
  // element not greater than it, except that one not greater than the first
  // node goes in front when the search starts there: when the cursor (the
  // element inserted just before) is greater than it or is the first node.
  // So the chain is the elements sorted, equal ones in insertion order but
  // for those that went in front of their equals, which precede them in
  // reverse insertion order. This gives the positions of the `n` elements
  // in that order among equals, where compare(i, j) compares the i-th
  // element with the j-th as the comparator does; a stable sort by the
  // comparator then gives the chain.
  template <class Compare>
  static std::vector<size_t> rankedOrder(size_t n, Compare compare) {
    std::vector<bool> front(n, false);
    size_t least = 0;         // an element of the smallest value so far
    bool lastInFront = true;  // the element inserted last is the first node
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

  // The element is moved once, straight into the new node.
  static std::unique_ptr<Node> makeNode(T&& element) { return std::make_unique<Node>(std::move(element)); }

  // Makes the chain of an empty list from `nodes` taken in `order`; the
  // cursor ends on the last of `nodes`, as after inserting their elements in
  // turn. The nodes are linked in their own order, not the chain's: each is
  // handed its successor in the chain, worked out first in a small table, so
  // that no pass over the nodes jumps about in memory. Every node but the
  // first of the chain is some node's successor exactly once, so each is
  // moved out of `nodes` once, after its own turn has looked at it.
  void chainInOrder(std::vector<std::unique_ptr<Node>> nodes, const std::vector<size_t>& order) {
    const size_t n = nodes.size();
    std::vector<size_t> successor(n, n);  // n: the last of the chain
    for (size_t k = 0; k + 1 < n; ++k) successor[order[k]] = order[k + 1];
    std::vector<Node*> at(n);  // the nodes by position, while `nodes` gives them away
    for (size_t i = 0; i < n; ++i) at[i] = nodes[i].get();
    cursor_ = at.back();
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) __builtin_prefetch(&at[i + kAhead]->next, 1);
      if (successor[i] != n) at[i]->next = std::move(nodes[successor[i]]);
    }
    first_ = std::move(nodes[order.front()]);
    unindexed_ = first_.get();  // indexed when a search first needs it
  }

  // The last node not greater than `key`, found through the index; the
  // first node when every node is greater.
  Node* lastNotGreater(const T& key) {
    indexAll();
    auto after = index_.upper_bound(key);
    if (after == index_.begin()) return first_.get();
    Node* n = *std::prev(after);
    // The index is in chain order, so this only steps when it is not.
    while (n->next != nullptr && comparator_(n->next->element, key) <= 0) n = n->next.get();
    return n;
  }

  void insertAfter(Node* before, std::unique_ptr<Node> node) {
    Node* raw = node.get();
    node->next = std::move(before->next);
    before->next = std::move(node);
    Node* after = raw->next.get();
    if (after == nullptr && unindexed_ == nullptr) {
      unindexed_ = raw;  // appended: indexed when a search needs it
    } else if (!before->indexed || (after != nullptr && !after->indexed)) {
      if (after == unindexed_) unindexed_ = raw;  // joins the unindexed tail
    } else {
      // The hint is the node that now follows: the index keeps chain order.
      raw->self = index_.insert(after != nullptr ? after->self : index_.end(), raw);
      raw->indexed = true;
    }
  }

  // Adds the unindexed tail of the chain to the index, in chain order.
  void indexAll() {
    for (Node* n = unindexed_; n != nullptr; n = n->next.get()) {
      n->self = index_.insert(index_.end(), n);
      n->indexed = true;
    }
    unindexed_ = nullptr;
  }

  // Iterative, so that long lists never recurse in the destructors.
  static void freeChain(std::unique_ptr<Node> chain) {
    while (chain != nullptr) chain = std::move(chain->next);
  }

  Comparator comparator_;
  Release release_;
  std::unique_ptr<Node> first_;
  Node* cursor_ = nullptr;
  Index index_;
  Node* unindexed_ = nullptr;  // first node of the chain's unindexed tail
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
T* list_getCursor(const SortedList<T>& list) { return list.get(); }
template <class T>
int list_moveCursor(SortedList<T>& list, const T& key) { return list.moveCursor(key) ? 1 : 0; }
template <class T>
void list_reorder(SortedList<T>& list, typename SortedList<T>::Comparator comparator) {
  list.reorder(std::move(comparator));
}

}  // namespace kr
