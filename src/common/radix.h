// Sorting by unsigned integer keys in linear time: one counting pass per key
// byte, least significant first, so that equal keys keep their order (a
// stable sort). A pass is skipped when every key has the same byte there,
// and the whole sort when the items are already in order, as the tables of
// an archive written in order are.
// For the tables built when an archive is opened, whose sizes double with
// the archive's and whose comparison sorts would not.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kr {

// Sorts `items` by key(item), of which the low `keyBytes` bytes count.
template <class T, class Key>
void radixSort(std::vector<T>& items, int keyBytes, Key key) {
  const size_t n = items.size();
  if (n < 2) return;
  const uint64_t mask = keyBytes >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * keyBytes)) - 1;
  auto counted = [&](const T& item) { return static_cast<uint64_t>(key(item)) & mask; };
  size_t inOrder = 1;
  while (inOrder < n && counted(items[inOrder - 1]) <= counted(items[inOrder])) ++inOrder;
  if (inOrder == n) return;
  std::vector<T> sorted(n);
  for (int byte = 0; byte < keyBytes; ++byte) {
    const int shift = 8 * byte;
    std::array<size_t, 257> start{};
    for (const T& item : items) ++start[((static_cast<uint64_t>(key(item)) >> shift) & 0xFF) + 1];
    bool oneValue = false;
    for (size_t v = 1; v <= 256; ++v) oneValue = oneValue || start[v] == n;
    if (oneValue) continue;
    for (size_t v = 1; v <= 256; ++v) start[v] += start[v - 1];
    for (T& item : items) sorted[start[(static_cast<uint64_t>(key(item)) >> shift) & 0xFF]++] = std::move(item);
    items.swap(sorted);
  }
}

}  // namespace kr
