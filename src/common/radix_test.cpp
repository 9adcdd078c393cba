// The radix sort against the library's stable sort.
#include "common/radix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace kr {
namespace {

TEST(RadixSort, SortsStablyLikeAComparisonSort) {
  std::mt19937_64 rng(3);
  for (int round = 0; round < 200; ++round) {
    // Few distinct keys, many, signed ones through an offset, and every
    // byte of a 64-bit key in use.
    const size_t n = rng() % 300;
    const int spread = static_cast<int>(round % 4);
    std::vector<std::pair<uint64_t, size_t>> items;
    for (size_t i = 0; i < n; ++i) {
      uint64_t key = rng();
      if (spread == 0) key %= 3;
      if (spread == 1) key = (key % 70000) << 20;
      if (spread == 2) key = static_cast<uint32_t>(static_cast<int32_t>(key % 2001) - 1000) ^ 0x80000000u;
      items.emplace_back(key, i);
    }
    auto expected = items;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    radixSort(items, 8, [](const auto& item) { return item.first; });
    EXPECT_EQ(items, expected) << "round " << round;
  }
}

TEST(RadixSort, OnlyTheGivenKeyBytesCount) {
  std::vector<std::pair<uint32_t, char>> items = {{0x0102, 'a'}, {0x0201, 'b'}, {0x0301, 'c'}, {0x0002, 'd'}};
  radixSort(items, 1, [](const auto& item) { return item.first; });
  const std::vector<std::pair<uint32_t, char>> byLowByte = {{0x0201, 'b'}, {0x0301, 'c'}, {0x0102, 'a'}, {0x0002, 'd'}};
  EXPECT_EQ(items, byLowByte);
}

TEST(RadixSort, InputAlreadyInOrderByTheCountedBytesIsKept) {
  // In order by the low byte though not by the whole key: nothing moves.
  std::vector<std::pair<uint32_t, char>> lowOrdered = {{0x0301, 'a'}, {0x0101, 'b'}, {0x0002, 'c'}};
  const auto kept = lowOrdered;
  radixSort(lowOrdered, 1, [](const auto& item) { return item.first; });
  EXPECT_EQ(lowOrdered, kept);
  // In order but for the very last item, or the very first.
  for (const std::vector<uint64_t>& keys : {std::vector<uint64_t>{1, 2, 3, 4, 0}, std::vector<uint64_t>{9, 2, 3, 4, 5}}) {
    std::vector<uint64_t> items = keys;
    radixSort(items, 8, [](uint64_t key) { return key; });
    auto expected = keys;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(items, expected);
  }
}

}  // namespace
}  // namespace kr
