// The RLE compressor: writes the run-length stream that expandRle reads
// (format at the top of expand.cpp).
//
// Runs of three or more equal bytes become repeat runs (control 256 - count,
// 2 to 128); everything else goes into literal runs (control count - 1, 1 to
// 128), except a pair of equal bytes at the very end, stored as a repeat of 2,
// and a last byte not part of a run, stored as a repeat of 1 (0xFF, byte).
//
// The optimal form (level 8) is the shortest stream of the same format: a
// literal run of c bytes takes c + 1 bytes, a repeat run 2, whatever it
// repeats, so a dynamic program over the positions finds it.
#include <algorithm>
#include <cstddef>
#include <cstdint>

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

size_t rleSizeLowerBound(std::span<const uint8_t> input) {
  // Each byte of a literal run costs at least itself; a repeat run covers
  // at most 128 equal bytes, all inside one stretch of equal bytes, for 2.
  // A stretch of s bytes, s = 128q + r, thus costs at least 2q + min(r, 2):
  // fewer repeats leave 126 or more bytes more as literals. That is one for
  // each byte whose place in its stretch is 0 or 1 modulo 128, which a pass
  // without branches counts.
  size_t bound = 0;
  size_t place = 0;
  uint8_t last = 0;
  for (size_t i = 0; i < input.size(); ++i) {
    place = i > 0 && input[i] == last ? place + 1 : 0;
    last = input[i];
    bound += (place & 127) < 2 ? 1 : 0;
  }
  return bound;
}

namespace {

// Inputs up to this size keep the work areas' positions and sizes in 32
// bits; larger ones, beyond any image, get the greedy form.
constexpr size_t kOptimalLimit = size_t{1} << 30;

struct OptimalScratch {
  std::vector<uint32_t> size;
  std::vector<int16_t> take;
  std::vector<uint32_t> queue;
};

}  // namespace

void compressRleOptimal(std::span<const uint8_t> input, std::vector<uint8_t>& output) {
  constexpr uint32_t kMaxRun = 128;
  const size_t n = input.size();
  if (n > kOptimalLimit) {
    compressRle(input, output);
    return;
  }
  // The work areas are a cache per thread, as for compressLzg: every entry
  // the compression reads it writes first.
  thread_local OptimalScratch scratch;
  // size[i]: the fewest bytes for input[i, n). It never grows with i (an
  // encoding without its first byte is no longer), so the best repeat at i
  // is the longest. The best literal run ends at the j in (i, i + 128] with
  // the smallest j + size[j], kept by a sliding-window minimum: positions
  // nearest first, j + size[j] never rising towards the far end, where the
  // minimum is (on a tie the farthest, the longer run).
  scratch.size.resize(n + 1);
  scratch.take.resize(n + 1);
  scratch.queue.resize(n + 1);
  uint32_t* size = scratch.size.data();
  // The first run of that encoding: a literal run of take[i] bytes when
  // positive, a repeat of -take[i] otherwise. Ties go to the literal run.
  int16_t* take = scratch.take.data();
  uint32_t* queue = scratch.queue.data();
  size[n] = 0;
  size_t nearSide = n + 1;  // queue[nearSide, farSide)
  size_t farSide = n + 1;
  uint32_t same = 0;  // equal bytes from i on, at most 128
  for (size_t i = n; i-- > 0;) {
    const auto next = static_cast<uint32_t>(i + 1);
    const uint32_t nextWeight = next + size[next];
    while (nearSide < farSide && queue[nearSide] + size[queue[nearSide]] > nextWeight) ++nearSide;
    queue[--nearSide] = next;
    while (queue[farSide - 1] > i + kMaxRun) --farSide;
    const uint32_t end = queue[farSide - 1];
    uint32_t best = 1 + end + size[end] - static_cast<uint32_t>(i);
    int16_t pick = static_cast<int16_t>(end - i);
    same = next < n && input[next] == input[i] ? std::min(same + 1, kMaxRun) : 1;
    if (2 + size[i + same] < best) {
      best = 2 + size[i + same];
      pick = static_cast<int16_t>(-static_cast<int>(same));
    }
    size[i] = best;
    take[i] = pick;
  }
  output.clear();
  output.reserve(size[0]);
  for (size_t i = 0; i < n;) {
    if (take[i] > 0) {
      const auto count = static_cast<size_t>(take[i]);
      output.push_back(static_cast<uint8_t>(count - 1));
      output.insert(output.end(), input.begin() + static_cast<std::ptrdiff_t>(i),
                    input.begin() + static_cast<std::ptrdiff_t>(i + count));
      i += count;
    } else {
      const auto count = static_cast<size_t>(-take[i]);
      output.push_back(static_cast<uint8_t>(256 - count));
      output.push_back(input[i]);
      i += count;
    }
  }
}

}  // namespace kr
