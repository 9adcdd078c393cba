// The LZG compressor: writes the stream that expandLzg reads (format at the
// top of expand.cpp), in two search modes that differ only in which window
// positions they compare.
//
// The input is compressed through a work copy: 1024 zero bytes (the
// decoder's initial window) followed by the input. At input position k the
// searched window is the 1023 work-copy positions before it, zero prefix
// included; a match may run on past k (the decoder copies byte by byte) but
// never past the input's end, and is at most 66 bytes. A match of 3 or more
// becomes a copy item, anything shorter a literal.
//
//   normal      take the first occurrence of the byte at k in the window,
//               compare, then look for the next occurrence only after the
//               stretch just compared; keep the first strictly longest.
//   exhaustive  compare at every occurrence; the result is the earliest
//               window position of the longest match.
//
// Both modes exist twice: the written search (memchr for the first byte, then
// a byte-by-byte compare), kept as the reference, and the search the
// compressor runs, which must give the same bytes. The normal search follows
// links between positions holding the same byte instead of rescanning. The
// exhaustive search links positions by a hash of their first three bytes in
// window order, so the earliest candidates come first and it can stop at the
// first match that no later candidate can beat.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "objects/compress.h"

namespace kr {
namespace {

constexpr size_t kWindowSize = 1024;
constexpr size_t kSearchSpan = 1023;
constexpr size_t kMinMatch = 3;
constexpr size_t kMaxMatch = 66;
// Readable bytes past the input's end, so word compares need no tail case.
constexpr size_t kPadding = 8;

struct Match {
  size_t length = 0;
  size_t position = 0;  // in the work copy
};

// Appends the items of one call; the mask state lives only as long as the
// call, so compressions do not depend on each other.
class LzgWriter {
 public:
  explicit LzgWriter(std::vector<uint8_t>& output) : output_(output) { output_.clear(); }

  void addLiteral(uint8_t byte) {
    pushBit(true);
    output_.push_back(byte);
  }

  // `offset` is the source's position relative to the input's start
  // (negative inside the zero prefix).
  void addPattern(size_t length, std::ptrdiff_t offset) {
    pushBit(false);
    const unsigned field = static_cast<unsigned>(offset + 958) & 1023u;
    output_.push_back(static_cast<uint8_t>(((length - kMinMatch) << 2) | (field >> 8)));
    output_.push_back(static_cast<uint8_t>(field & 0xFF));
  }

 private:
  void pushBit(bool bit) {
    if (maskBit_ == 8) {
      maskPos_ = output_.size();
      output_.push_back(0);
      maskBit_ = 0;
    }
    if (bit) output_[maskPos_] = static_cast<uint8_t>(output_[maskPos_] | (1u << maskBit_));
    ++maskBit_;
  }

  std::vector<uint8_t>& output_;
  size_t maskPos_ = 0;
  int maskBit_ = 8;
};

std::vector<uint8_t> makeWorkCopy(std::span<const uint8_t> input) {
  std::vector<uint8_t> work(kWindowSize, 0);
  work.reserve(kWindowSize + input.size() + kPadding);
  work.insert(work.end(), input.begin(), input.end());
  work.resize(work.size() + kPadding, 0);
  return work;
}

// The item loop; `search(a, end)` gives the match at work-copy position a,
// end being where the input stops in the work copy. Positions are visited in
// increasing order, which the window index relies on.
template <typename Search>
void encode(std::span<const uint8_t> input, const std::vector<uint8_t>& work,
            std::vector<uint8_t>& output, Search&& search) {
  LzgWriter writer(output);
  const size_t end = kWindowSize + input.size();
  size_t a = kWindowSize;
  while (a < end) {
    const Match best = search(a, end);
    if (best.length >= kMinMatch) {
      writer.addPattern(best.length,
                        static_cast<std::ptrdiff_t>(best.position) - static_cast<std::ptrdiff_t>(kWindowSize));
      a += best.length;
    } else {
      writer.addLiteral(work[a]);
      ++a;
    }
  }
}

// The search exactly as written: memchr for the byte at a, a byte compare,
// the next search from past the compared stretch (normal) or from one byte
// after the occurrence (exhaustive).
Match searchReference(const uint8_t* w, size_t a, size_t end, bool exhaustive) {
  Match best;
  const size_t maxLength = std::min(kMaxMatch, end - a);
  const uint8_t* from = w + a - kSearchSpan;
  const uint8_t* last = w + a;
  while (from < last) {
    const auto* m = static_cast<const uint8_t*>(std::memchr(from, w[a], last - from));
    if (m == nullptr) break;
    size_t count = 0;
    while (count < maxLength && m[count] == w[a + count]) ++count;
    if (count > best.length) {
      best.length = count;
      best.position = static_cast<size_t>(m - w);
    }
    if (count == kMaxMatch) break;
    from = exhaustive ? m + 1 : m + count;
  }
  return best;
}

// Bytes equal from x and y on, at most `limit`; reads up to 7 bytes past the
// limit, which the work copy's padding covers.
inline size_t matchLength(const uint8_t* x, const uint8_t* y, size_t limit) {
  size_t n = 0;
  while (n < limit) {
    uint64_t u;
    uint64_t v;
    std::memcpy(&u, x + n, 8);
    std::memcpy(&v, y + n, 8);
    const uint64_t diff = u ^ v;
    if (diff != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        n += static_cast<size_t>(std::countr_zero(diff)) / 8;
      } else {
        n += static_cast<size_t>(std::countl_zero(diff)) / 8;
      }
      return std::min(n, limit);
    }
    n += 8;
  }
  return limit;
}

// The normal search as written, walking every occurrence of the byte at a:
// each next occurrence is found through a link from the last one instead of
// a byte scan, and a compare stops at the first differing word. Used where
// the bytes at a and a + 1 are equal; elsewhere WindowIndex::searchSkipping
// gives the same result from fewer positions.
class ByteIndex {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  // Links every position of [1, end) to the next one holding the same byte.
  ByteIndex(const uint8_t* work, size_t end) : w_(work), next_(end, kNone) {
    oldest_.fill(kNone);
    for (size_t p = end; p-- > 1;) {
      next_[p] = oldest_[w_[p]];
      oldest_[w_[p]] = static_cast<uint32_t>(p);
    }
  }

  Match search(size_t a, size_t end) {
    Match best;
    const size_t maxLength = std::min(kMaxMatch, end - a);
    const uint8_t byte = w_[a];
    const size_t first = a - kSearchSpan;
    // Positions only move forward, so the oldest occurrence is kept per byte.
    uint32_t c = oldest_[byte];
    while (c < first) c = next_[c];
    oldest_[byte] = c;
    const uint8_t* target = w_ + a;
    while (c < a) {
      const uint8_t* candidate = w_ + c;
      const size_t count = (maxLength == 1 || candidate[1] != target[1])
                               ? 1
                               : matchLength(candidate, target, maxLength);
      if (count > best.length) {
        best.length = count;
        best.position = c;
        // No later occurrence can be strictly longer.
        if (count == maxLength) break;
      }
      // The next occurrence past the compared stretch.
      const size_t resume = c + count;
      do {
        c = next_[c];
      } while (c < resume);
    }
    return best;
  }

 private:
  const uint8_t* w_;
  std::vector<uint32_t> next_;
  std::array<uint32_t, 256> oldest_;
};

// Window positions per hash of their first three bytes, oldest first: every
// position is linked to the next one of its bucket, once, before the search
// starts (the whole input is known). A search walks its bucket from the first
// position still inside the window up to the searched position; positions
// only move forward, so each bucket's first position is kept and advanced.
class WindowIndex {
 public:
  static constexpr int kHashBits = 14;
  static constexpr uint32_t kNone = UINT32_MAX;

  // Links the positions of [1, end - 2): those whose three bytes all lie
  // before `end`. Position 0 is never inside a window.
  WindowIndex(const uint8_t* work, size_t end)
      : w_(work), next_(end, kNone), head_(size_t{1} << kHashBits, kNone) {
    for (size_t p = end >= 2 ? end - 2 : 0; p-- > 1;) {
      const uint32_t h = hash(w_ + p);
      next_[p] = head_[h];
      head_[h] = static_cast<uint32_t>(p);
    }
  }

  // The earliest window position of the longest match at a, if at least 3.
  Match search(size_t a, size_t end) {
    Match best;
    const size_t maxLength = std::min(kMaxMatch, end - a);
    if (maxLength < kMinMatch) return best;
    const uint8_t* target = w_ + a;
    size_t bestLength = kMinMatch - 1;
    for (uint32_t c = firstInWindow(a); c < a; c = next_[c]) {
      const uint8_t* candidate = w_ + c;
      // To be strictly longer it must match at the best length's byte too.
      if (candidate[bestLength] != target[bestLength]) continue;
      const size_t length = matchLength(candidate, target, maxLength);
      if (length > bestLength) {
        bestLength = length;
        best.length = length;
        best.position = c;
        if (length == maxLength) break;
      }
    }
    return best;
  }

  // The normal search's result at a, when the bytes at a and a + 1 differ.
  // The normal walk then visits exactly the bucket's members that no
  // compared stretch covers: an occurrence of the first byte that is not a
  // member matches at most 2 bytes, so it only covers the byte after it, and
  // that byte, equal to the byte at a + 1, starts no occurrence.
  Match searchSkipping(size_t a, size_t end) {
    Match best;
    const size_t maxLength = std::min(kMaxMatch, end - a);
    if (maxLength < kMinMatch) return best;
    const uint8_t* target = w_ + a;
    size_t resume = 0;
    for (uint32_t c = firstInWindow(a); c < a; c = next_[c]) {
      if (c < resume) continue;
      const size_t length = matchLength(w_ + c, target, maxLength);
      if (length >= kMinMatch && length > best.length) {
        best.length = length;
        best.position = c;
        if (length == maxLength) break;
      }
      resume = c + length;
    }
    return best;
  }

 private:
  static uint32_t hash(const uint8_t* p) {
    const uint32_t key =
        (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
    return (key * 2654435761u) >> (32 - kHashBits);
  }

  // The first member of a's bucket inside a's window (or one at a or later,
  // or kNone, when there is none). REQUIRES: a + 2 before the input's end.
  uint32_t firstInWindow(size_t a) {
    const uint32_t h = hash(w_ + a);
    const auto first = static_cast<uint32_t>(a - kSearchSpan);
    uint32_t c = head_[h];
    if (c < first) {
      // In flat or periodic data the window's first position is usually a
      // member itself, which saves walking every position that left.
      if (hash(w_ + first) == h) {
        c = first;
      } else {
        while (c < first) c = next_[c];
      }
      head_[h] = c;
    }
    return c;
  }

  const uint8_t* w_;
  std::vector<uint32_t> next_;
  std::vector<uint32_t> head_;
};

}  // namespace

void compressLzg(std::span<const uint8_t> input, std::vector<uint8_t>& output, bool exhaustive) {
  // The indexes hold 32-bit positions; the written search has no such limit
  // and gives the same bytes.
  if (input.size() >= UINT32_MAX - 2 * kWindowSize) {
    compressLzgReference(input, output, exhaustive);
    return;
  }
  const std::vector<uint8_t> work = makeWorkCopy(input);
  const uint8_t* w = work.data();
  if (!exhaustive) {
    ByteIndex bytes(w, kWindowSize + input.size());
    WindowIndex triples(w, kWindowSize + input.size());
    encode(input, work, output, [&bytes, &triples, w](size_t a, size_t end) {
      if (end - a < kMinMatch) return Match{};  // a literal, whatever is found
      // With two equal bytes at a, a match of 2 can cover the start of a
      // longer one, so every occurrence of the byte is walked.
      return w[a] == w[a + 1] ? bytes.search(a, end) : triples.searchSkipping(a, end);
    });
    return;
  }
  WindowIndex index(w, kWindowSize + input.size());
  encode(input, work, output, [&index](size_t a, size_t end) { return index.search(a, end); });
}

void compressLzgReference(std::span<const uint8_t> input, std::vector<uint8_t>& output,
                          bool exhaustive) {
  const std::vector<uint8_t> work = makeWorkCopy(input);
  const uint8_t* w = work.data();
  encode(input, work, output,
         [w, exhaustive](size_t a, size_t end) { return searchReference(w, a, end, exhaustive); });
}

}  // namespace kr
