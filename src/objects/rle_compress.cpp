// The RLE compressor: writes the run-length stream that expandRle reads
// (format at the top of expand.cpp).
//
// Runs of three or more equal bytes become repeat runs (control 256 - count,
// 2 to 128); everything else goes into literal runs (control count - 1, 1 to
// 128), except a pair of equal bytes at the very end, stored as a repeat of 2,
// and a last byte not part of a run, stored as a repeat of 1 (0xFF, byte).
#include <cstddef>

#include "objects/compress.h"

namespace kr {

void compressRle(std::span<const uint8_t> input, std::vector<uint8_t>& output) {
  const size_t n = input.size();
  // No input byte costs more than two output bytes: a literal run of c bytes
  // takes c + 1, a repeat run of c bytes takes 2.
  output.assign(2 * n, 0);
  size_t out = 0;
  size_t p = 0;
  while (p < n) {
    const size_t control = out++;
    size_t literals = 0;
    while (n - p >= 2 && literals < 128) {
      if (n - p == 2 ? input[p] == input[p + 1]
                     : input[p] == input[p + 1] && input[p + 1] == input[p + 2]) {
        break;
      }
      output[out++] = input[p++];
      ++literals;
    }
    if (literals > 0) {
      output[control] = static_cast<uint8_t>(literals - 1);
      continue;
    }
    size_t count = 1;
    while (p + count < n && count < 128 && input[p + count] == input[p + count - 1]) ++count;
    output[control] = static_cast<uint8_t>(256 - count);
    output[out++] = input[p];
    p += count;
  }
  output.resize(out);
}

}  // namespace kr
