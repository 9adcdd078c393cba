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
#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace kr {

template <class T>
class SortedList {
 public:
  // Gives -1, 0 or 1; 1 when the first argument is greater.
  using Comparator = std::function<int(const T&, const T&)>;
  using Release = std::function<void(T&)>;

  struct Node {
    T element;
    std::unique_ptr<Node> next;
  };

  SortedList() = default;
  SortedList(Comparator comparator, Release release)
      : comparator_(std::move(comparator)), release_(std::move(release)) {}
  SortedList(SortedList&&) = default;
  SortedList& operator=(SortedList&& other) {
    if (this != &other) {
      drop();
      comparator_ = std::move(other.comparator_);
      release_ = std::move(other.release_);
      first_ = std::move(other.first_);
      cursor_ = std::exchange(other.cursor_, nullptr);
    }
    return *this;
  }
  ~SortedList() { freeChain(std::move(first_)); }

  void insert(T element) {
    auto node = std::make_unique<Node>(Node{std::move(element), nullptr});
    Node* raw = node.get();
    place(first_, cursor_, std::move(node), comparator_);
    cursor_ = raw;
  }

  // Releases every element (release function first) and node.
  void drop() {
    if (release_) {
      for (Node* n = first_.get(); n != nullptr; n = n->next.get()) release_(n->element);
    }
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
    while (n->next != nullptr && comparator_(n->next->element, key) <= 0) n = n->next.get();
    cursor_ = n;
    return comparator_(n->element, key) == 0;
  }

  // Re-sorts by a new comparator, which stays the list's comparator; the
  // cursor ends on the first node.
  void reorder(Comparator comparator) {
    std::unique_ptr<Node> chain;
    Node* cursor = nullptr;
    std::unique_ptr<Node> rest = std::move(first_);
    while (rest != nullptr) {
      std::unique_ptr<Node> node = std::move(rest);
      rest = std::move(node->next);
      Node* raw = node.get();
      place(chain, cursor, std::move(node), comparator);
      cursor = raw;
    }
    first_ = std::move(chain);
    comparator_ = std::move(comparator);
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
  static void place(std::unique_ptr<Node>& first, Node* cursor, std::unique_ptr<Node> node,
                    const Comparator& cmp) {
    if (first == nullptr) {
      first = std::move(node);
      return;
    }
    // A search that starts at the first node -- through the cursor or not --
    // puts a new element not greater than the first one in front of it.
    Node* start = (cursor != nullptr && cmp(cursor->element, node->element) <= 0) ? cursor : first.get();
    if (start == first.get() && cmp(first->element, node->element) >= 0) {
      node->next = std::move(first);
      first = std::move(node);
      return;
    }
    while (start->next != nullptr && cmp(start->next->element, node->element) <= 0)
      start = start->next.get();
    node->next = std::move(start->next);
    start->next = std::move(node);
  }

  // Iterative, so that long lists never recurse in the destructors.
  static void freeChain(std::unique_ptr<Node> chain) {
    while (chain != nullptr) chain = std::move(chain->next);
  }

  Comparator comparator_;
  Release release_;
  std::unique_ptr<Node> first_;
  Node* cursor_ = nullptr;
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
