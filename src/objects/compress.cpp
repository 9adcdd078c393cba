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
#include "objects/compress.h"

#include <algorithm>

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

int mCompressGraphic(std::span<const uint8_t> pixels, std::vector<uint8_t>& output, size_t headerRoom,
                     int bytesPerRow, int height, int compressionLevel) {
  const int level = std::clamp(compressionLevel, 1, 7);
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
