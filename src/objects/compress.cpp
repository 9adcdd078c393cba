// The choice of an image's encoding: every candidate of the level is made
// and the smallest kept, ties going to the lower method (so raw wins any tie
// with it). Also the column reordering that methods 2 and 4 store.
//
// Level  candidates (method: encoding)
//   1    0 raw
//   2    + 1 RLE rows
//   3    + 2 RLE column order
//   4    + 3 LZG rows (normal search)
//   5    + 4 LZG column order (normal)
//   6    3 searched exhaustively, 4 normal
//   7    3 and 4 searched exhaustively
//   8    + 1 to 4 in their optimal forms (shortest RLE, optimal LZG parse)
//
// Level 8 keeps a method's level-7 encoding unless its optimal one is
// strictly smaller, so it never stores more than level 7, and stores level
// 7's bytes unless an optimal form is smaller than all of them (or as small
// and of a lower method). Its encodings are new enough to be proved: the
// one chosen is decoded back before it is returned, and the next smallest
// tried should it not come back.
#include "objects/compress.h"

#include <algorithm>
#include <functional>
#include <numeric>

#include "objects/expand.h"

namespace kr {

size_t cmp_transpose(size_t i, int bytesPerRow, int height) {
  if (height <= 0) return i;
  const auto h = static_cast<size_t>(height);
  return i / h + static_cast<size_t>(bytesPerRow) * (i % h);
}

// Both reorderings need exactly height x bytes per row bytes; other sizes
// have no column order and come back unchanged.
std::vector<uint8_t> cmp_antiTransposeImage(std::span<const uint8_t> rows, int bytesPerRow,
                                            int height) {
  if (height <= 0 || bytesPerRow <= 0 ||
      rows.size() != static_cast<size_t>(height) * static_cast<size_t>(bytesPerRow)) {
    return {rows.begin(), rows.end()};
  }
  // Byte i of the columns is byte cmp_transpose(i) of the rows, walked in
  // column order so no division is needed.
  const auto r = static_cast<size_t>(bytesPerRow);
  const auto h = static_cast<size_t>(height);
  std::vector<uint8_t> columns(rows.size());
  size_t i = 0;
  for (size_t x = 0; x < r; ++x) {
    for (size_t y = 0; y < h; ++y) columns[i++] = rows[y * r + x];
  }
  return columns;
}

std::vector<uint8_t> cmp_transposeImage(std::span<const uint8_t> columns, int bytesPerRow,
                                        int height) {
  if (height <= 0 || bytesPerRow <= 0 ||
      columns.size() != static_cast<size_t>(height) * static_cast<size_t>(bytesPerRow)) {
    return {columns.begin(), columns.end()};
  }
  const auto r = static_cast<size_t>(bytesPerRow);
  const auto h = static_cast<size_t>(height);
  std::vector<uint8_t> rows(columns.size());
  size_t i = 0;
  for (size_t x = 0; x < r; ++x) {
    for (size_t y = 0; y < h; ++y) rows[y * r + x] = columns[i++];
  }
  return rows;
}

namespace {

// Whether `stream`, expanded as `method` stores it, gives back `data` (the
// rows for methods 0, 1 and 3, the columns for 2 and 4), with the limit the
// image decoder sets.
bool expandsTo(int method, std::span<const uint8_t> stream, std::span<const uint8_t> data) {
  if (method == 0) return std::ranges::equal(stream, data);
  std::vector<uint8_t> expanded;
  const int result =
      method <= 2 ? expandRle(stream, expanded, data.size()) : expandLzg(stream, expanded, data.size());
  return result == 0 && std::ranges::equal(expanded, data);
}

// Smaller first, then the lower method, then level 7's encoding before the
// optimal one of the same method.
bool storedBefore(const GraphicCandidate& a, const GraphicCandidate& b) {
  if (a.bytes.size() != b.bytes.size()) return a.bytes.size() < b.bytes.size();
  if (a.method != b.method) return a.method < b.method;
  return !a.optimal && b.optimal;
}

int compressAtTopLevel(std::span<const uint8_t> pixels, std::vector<uint8_t>& output, size_t headerRoom,
                       int bytesPerRow, int height) {
  const bool wholeImage = height > 0 && bytesPerRow > 0 &&
                          pixels.size() == static_cast<size_t>(height) * static_cast<size_t>(bytesPerRow);
  std::vector<uint8_t> columns;
  if (wholeImage) columns = cmp_antiTransposeImage(pixels, bytesPerRow, height);
  auto dataOf = [&](int method) {
    return method == 2 || method == 4 ? std::span<const uint8_t>(columns) : pixels;
  };
  std::vector<GraphicCandidate> candidates;
  candidates.reserve(9);
  candidates.push_back({0, false, {pixels.begin(), pixels.end()}});
  auto add = [&](std::vector<GraphicCandidate>& to, int method, bool optimal) {
    GraphicCandidate& c = to.emplace_back(GraphicCandidate{method, optimal, {}});
    const std::span<const uint8_t> data = dataOf(method);
    if (method <= 2) {
      optimal ? compressRleOptimal(data, c.bytes) : compressRle(data, c.bytes);
    } else {
      optimal ? compressLzgOptimal(data, c.bytes) : compressLzg(data, c.bytes, true);
    }
  };
  const std::vector<int> methods = wholeImage ? std::vector<int>{1, 2, 3, 4} : std::vector<int>{1, 3};
  for (int method : methods) {
    add(candidates, method, false);
    if (method >= 3) add(candidates, method, true);
  }
  // The optimal RLE is seldom the smallest, and a bound from the runs alone
  // shows most of the time that it cannot be; it is made only when it might.
  size_t smallest = SIZE_MAX;
  for (const GraphicCandidate& c : candidates) smallest = std::min(smallest, c.bytes.size());
  std::vector<int> putOff;
  size_t putOffBound = SIZE_MAX;
  for (int method : methods) {
    if (method > 2) continue;
    const size_t bound = rleSizeLowerBound(dataOf(method));
    if (bound <= smallest) {
      add(candidates, method, true);
      smallest = std::min(smallest, candidates.back().bytes.size());
    } else {
      putOff.push_back(method);
      putOffBound = std::min(putOffBound, bound);
    }
  }
  const size_t chosen =
      cmp_firstProven(candidates, pixels, columns, putOffBound, [&](std::vector<GraphicCandidate>& more) {
        for (int method : putOff) add(more, method, true);
      });
  const GraphicCandidate& c = candidates[chosen];
  output.assign(headerRoom, 0);
  output.insert(output.end(), c.bytes.begin(), c.bytes.end());
  return c.method;
}

}  // namespace

size_t cmp_firstProven(std::vector<GraphicCandidate>& candidates, std::span<const uint8_t> rows,
                       std::span<const uint8_t> columns, size_t putOffBound,
                       const std::function<void(std::vector<GraphicCandidate>&)>& makePutOff) {
  std::vector<bool> failed(candidates.size(), false);
  for (;;) {
    std::vector<size_t> order(candidates.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::ranges::sort(
        order, [&candidates](size_t x, size_t y) { return storedBefore(candidates[x], candidates[y]); });
    bool madeMore = false;
    for (size_t index : order) {
      if (failed[index]) continue;
      const GraphicCandidate& c = candidates[index];
      if (c.bytes.size() >= putOffBound) {
        // What was put off may come before c: make it, and order again.
        makePutOff(candidates);
        putOffBound = SIZE_MAX;
        failed.resize(candidates.size(), false);
        madeMore = true;
        break;
      }
      const bool inColumns = c.method == 2 || c.method == 4;
      if (expandsTo(c.method, c.bytes, inColumns ? columns : rows)) return index;
      failed[index] = true;
    }
    if (!madeMore) break;
  }
  // Nothing came back: the rows themselves, as raw.
  candidates.push_back({0, false, {rows.begin(), rows.end()}});
  return candidates.size() - 1;
}

int mCompressGraphic(std::span<const uint8_t> pixels, std::vector<uint8_t>& output, size_t headerRoom,
                     int bytesPerRow, int height, int compressionLevel) {
  const int level = std::clamp(compressionLevel, 1, kMaxCompressionLevel);
  if (level == kMaxCompressionLevel)
    return compressAtTopLevel(pixels, output, headerRoom, bytesPerRow, height);
  std::vector<uint8_t> candidates[5];
  bool made[5] = {true, false, false, false, false};
  candidates[0].assign(pixels.begin(), pixels.end());
  if (level >= 2) {
    compressRle(pixels, candidates[1]);
    made[1] = true;
  }
  if (level >= 4) {
    compressLzg(pixels, candidates[3], level >= 6);
    made[3] = true;
  }
  // Column order is defined only for a whole image; the decoder's size check
  // would refuse anything else anyway.
  const bool wholeImage = height > 0 && bytesPerRow > 0 &&
                          pixels.size() == static_cast<size_t>(height) * static_cast<size_t>(bytesPerRow);
  if (level >= 3 && wholeImage) {
    const std::vector<uint8_t> columns = cmp_antiTransposeImage(pixels, bytesPerRow, height);
    compressRle(columns, candidates[2]);
    made[2] = true;
    if (level >= 5) {
      compressLzg(columns, candidates[4], level >= 7);
      made[4] = true;
    }
  }
  int method = 0;
  for (int m = 1; m < 5; ++m) {
    if (made[m] && candidates[m].size() < candidates[method].size()) method = m;
  }
  output.assign(headerRoom, 0);
  output.insert(output.end(), candidates[method].begin(), candidates[method].end());
  return method;
}

}  // namespace kr
