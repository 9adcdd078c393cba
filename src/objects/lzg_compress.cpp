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
// Both modes exist twice: the plain search (memchr for the first byte, then
// a byte-by-byte compare), kept as the reference, and the search the
// compressor runs, which must give the same bytes. Both fast searches link
// the positions by a hash of their first bytes in window order, so the
// earliest candidates come first: the normal search walks pairs, only the
// positions its plain form would compare that can match 2 bytes or more;
// the exhaustive one walks triples and stops at the first match that no
// later candidate can beat.
//
// The optimal parse (level 8) is a third way to choose the items. A stream
// of L literals and C copies holds L + 2C item bytes and one mask bit per
// item, the mask bytes rounding those bits up to whole bytes only once, at
// the end: it is exactly ceil((9L + 17C) / 8) bytes long. So
// the parse with the fewest bits, 9 a literal and 17 a copy, is the shortest
// stream, and a dynamic program over the input positions finds it, given
// the longest match at every position: a copy costs the same at every
// distance and every prefix of a match is a match, so the longest one stands
// for all lengths from 3 to its own. Those are searched over the decoder's
// whole window of 1024 distances, where the greedy searches stop at 1023.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "objects/compress.h"
#include "objects/expand.h"

namespace kr {
namespace {

constexpr size_t kWindowSize = kLzgWindowSize;
constexpr size_t kSearchSpan = kLzgWindowSize - 1;
constexpr size_t kMinMatch = kLzgMinMatch;
constexpr size_t kMaxMatch = kLzgMaxMatch;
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
    const unsigned field =
        static_cast<unsigned>(offset + static_cast<std::ptrdiff_t>(kWindowSize - kLzgPositionBias)) &
        static_cast<unsigned>(kWindowSize - 1);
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

// Fills `work` with the zero window, the input and the padding.
void fillWorkCopy(std::span<const uint8_t> input, std::vector<uint8_t>& work) {
  work.assign(kWindowSize, 0);
  work.reserve(kWindowSize + input.size() + kPadding);
  work.insert(work.end(), input.begin(), input.end());
  work.resize(work.size() + kPadding, 0);
}

std::vector<uint8_t> makeWorkCopy(std::span<const uint8_t> input) {
  std::vector<uint8_t> work;
  fillWorkCopy(input, work);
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

// The plain search, step by step: memchr for the byte at a, a byte compare,
// the next search from past the compared stretch (normal) or from one byte
// after the occurrence (exhaustive).
Match search_best_pattern(const uint8_t* w, size_t a, size_t end, bool exhaustive) {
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

// Window positions per hash of their first `KeyBytes` bytes, oldest first:
// every position is linked to the next one of its bucket, once, before the
// search starts (the whole input is known). A search walks its bucket from
// the first position still inside the window up to the searched position;
// positions only move forward, so each bucket's first position is kept and
// advanced. Members of a bucket that do not share the key (hash collisions)
// are harmless: they match fewer than `KeyBytes` bytes.
template <size_t KeyBytes>
class WindowIndex {
 public:
  static constexpr int kHashBits = 14;
  static constexpr uint32_t kNone = UINT32_MAX;

  // Links the positions of [1, end - KeyBytes + 1): those whose key bytes all
  // lie before `end`. Position 0 is never inside a window.
  // `next` and `head` are the index's storage, kept by the caller so that
  // it is not allocated and faulted in anew for every image; every entry the
  // search reads is written here.
  WindowIndex(const uint8_t* work, size_t end, std::vector<uint32_t>& next,
              std::vector<uint32_t>& head)
      : w_(work), next_(next), head_(head) {
    next_.resize(end);
    head_.assign(size_t{1} << kHashBits, kNone);
    for (size_t p = end >= KeyBytes - 1 ? end - (KeyBytes - 1) : 0; p-- > 1;) {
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
    for (uint32_t c = firstInWindow(hash(target), a); c < a; c = next_[c]) {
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

  // The normal search's result at a, from pair buckets. The normal walk
  // compares at every occurrence of the byte at a that no compared stretch
  // covers, and goes on after the stretch. An occurrence outside the bucket
  // matches 1 byte (or is a collision, matching at most 1), so it covers only
  // itself: walking the bucket alone visits the same members, and only they
  // can match 3 bytes or more.
  Match searchSkipping(size_t a, size_t end) {
    static_assert(KeyBytes == 2, "longer keys would skip occurrences the walk compares");
    Match best;
    const size_t maxLength = std::min(kMaxMatch, end - a);
    if (maxLength < kMinMatch) return best;
    const uint8_t* target = w_ + a;
    const uint32_t h = hash(target);
    uint32_t c = firstInWindow(h, a);
    while (c < a) {
      const size_t length = matchLength(w_ + c, target, maxLength);
      if (length >= kMinMatch && length > best.length) {
        best.length = length;
        best.position = c;
        if (length == maxLength) break;
      }
      // On after the compared stretch. Where the stretch ends on a member,
      // as in flat areas, that is the next one without walking the stretch.
      const size_t resume = c + length;
      if (resume >= a) break;
      if (length > 1 && hash(w_ + resume) == h) {
        c = static_cast<uint32_t>(resume);
      } else {
        do {
          c = next_[c];
        } while (c < resume);
      }
    }
    return best;
  }

 private:
  static uint32_t hash(const uint8_t* p) {
    uint32_t key = (static_cast<uint32_t>(p[0]) << 8) | p[1];
    if constexpr (KeyBytes == 3) key = (key << 8) | p[2];
    return (key * 2654435761u) >> (32 - kHashBits);
  }

  // The first member of bucket h (a's) inside a's window, or one at a or
  // later, or kNone, when there is none. REQUIRES: a's key bytes before the
  // input's end.
  uint32_t firstInWindow(uint32_t h, size_t a) {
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
  std::vector<uint32_t>& next_;  // for the members, the next one of their bucket
  std::vector<uint32_t>& head_;
};

// The compressor's work areas.
struct Scratch {
  std::vector<uint8_t> work;
  std::vector<uint32_t> next;
  std::vector<uint32_t> head;
};

}  // namespace

void compressLzg(std::span<const uint8_t> input, std::vector<uint8_t>& output, bool exhaustive) {
  // The indexes hold 32-bit positions; the plain search has no such limit
  // and gives the same bytes.
  if (input.size() >= UINT32_MAX - 2 * kWindowSize) {
    compressLzgReference(input, output, exhaustive);
    return;
  }
  // The work areas are kept from call to call on each thread, so that they
  // are not allocated and faulted in anew for every image. They are a cache,
  // not state: every entry a compression reads it writes first, so its
  // output depends on its input alone, and each thread has its own.
  thread_local Scratch scratch;
  std::vector<uint8_t>& work = scratch.work;
  fillWorkCopy(input, work);
  const uint8_t* w = work.data();
  if (!exhaustive) {
    WindowIndex<2> pairs(w, kWindowSize + input.size(), scratch.next, scratch.head);
    encode(input, work, output, [&pairs](size_t a, size_t end) {
      if (end - a < kMinMatch) return Match{};  // a literal, whatever is found
      return pairs.searchSkipping(a, end);
    });
    return;
  }
  WindowIndex<3> index(w, kWindowSize + input.size(), scratch.next, scratch.head);
  encode(input, work, output, [&index](size_t a, size_t end) { return index.search(a, end); });
}

namespace {

// Inputs up to this size get the optimal parse; positions and costs in bits
// are then far from the 32-bit limit. Larger ones, beyond any image, are
// searched exhaustively instead.
constexpr size_t kOptimalLimit = size_t{1} << 28;
constexpr uint32_t kNoPosition = UINT32_MAX;
constexpr uint32_t kLiteralBits = 9;
constexpr uint32_t kCopyBits = 17;

struct OptimalScratch {
  std::vector<uint8_t> work;
  std::vector<uint32_t> heads;     // per hash of three bytes, the newest position
  std::vector<uint32_t> previous;  // per work-copy position, the one before of its hash
  std::vector<uint8_t> longest;    // per input position: longest match, 0 below 3
  std::vector<uint16_t> distance;  // of that match, 1 to 1024
  std::vector<uint32_t> bits;      // per input position: fewest bits to the end
  std::vector<uint8_t> take;       // the first item of that parse: 1 literal, else a copy length
  std::vector<uint32_t> queue;
  std::vector<uint32_t> queueBits;
};

constexpr int kChainHashBits = 16;

inline uint32_t chainHash(const uint8_t* p) {
  const uint32_t key = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
  return (key * 2654435761u) >> (32 - kChainHashBits);
}

// The longest match at every input position, over the decoder's whole
// window (distances 1 to 1024, the zero prefix and copies running on past
// the position included), up to 66 bytes and the input's end.
//
// Found backwards, from the end. A match at i, less its first byte, is a
// match at i + 1 at the same distance, so the longest at i is at most one
// longer than the longest at i + 1, and exactly that (within the limits)
// when i + 1's match extends back by the byte at i. Over flat and periodic
// areas that settles nearly every position at once. Where it does not, the
// positions of the same three first bytes are walked, newest first, to the
// window's edge, or until a match reaches that bound. Members of a hash
// chain that do not share the three bytes (collisions) match fewer and are
// harmless.
void findLongestMatches(const std::vector<uint8_t>& work, size_t inputSize, OptimalScratch& s) {
  const uint8_t* w = work.data();
  const size_t end = kWindowSize + inputSize;
  s.heads.assign(size_t{1} << kChainHashBits, kNoPosition);
  s.previous.resize(end);
  s.longest.assign(inputSize + 1, 0);
  s.distance.assign(inputSize + 1, 0);
  // Positions with fewer than 3 bytes left neither have a match nor are
  // inside any window where one could start.
  const size_t linked = end >= kMinMatch - 1 ? end - (kMinMatch - 1) : 0;
  for (size_t p = 0; p < linked; ++p) {
    const uint32_t h = chainHash(w + p);
    s.previous[p] = s.heads[h];
    s.heads[h] = static_cast<uint32_t>(p);
  }
  const uint32_t* previous = s.previous.data();
  uint8_t* longest = s.longest.data();
  uint16_t* distance = s.distance.data();
  for (size_t i = inputSize; i-- > 0;) {
    const size_t limit = std::min(kMaxMatch, inputSize - i);
    if (limit < kMinMatch) continue;
    const size_t a = kWindowSize + i;
    // i + 1 has at least 2 bytes left: its entry exists.
    const size_t after = longest[i + 1];
    const size_t d = distance[i + 1];
    if (d != 0 && w[a] == w[a - d]) {
      longest[i] = static_cast<uint8_t>(std::min(limit, after + 1));
      distance[i] = static_cast<uint16_t>(d);
      continue;
    }
    // Below 3 the entry at i + 1 reads 0: the bound is then 3.
    const size_t bound = std::min(limit, std::max(kMinMatch, after + 1));
    size_t best = kMinMatch - 1;
    size_t from = 0;
    const size_t oldest = a - kWindowSize;
    for (uint32_t c = previous[a]; c != kNoPosition && c >= oldest; c = previous[c]) {
      // To be longer it must match at the best length's byte too.
      if (w[c + best] != w[a + best]) continue;
      const size_t length = matchLength(w + c, w + a, bound);
      if (length > best) {
        best = length;
        from = c;
        if (length == bound) break;
      }
    }
    if (best >= kMinMatch) {
      longest[i] = static_cast<uint8_t>(best);
      distance[i] = static_cast<uint16_t>(a - from);
    }
  }
}

// The fewest bits from every position to the end, backwards: a literal, or a
// copy of any length from 3 to the longest match, whose best end is the
// smallest bits[j] over j in [i + 3, i + longest[i]]. Neither end of that
// range moves up as i falls: the match at i - 1, one byte shorter, is a
// match at i, so i - 1 + longest[i - 1] <= i + longest[i] when longest[i - 1]
// is 4 or more, and the far end is at most i + 2 otherwise. That makes it a
// sliding window, whose minimum a queue keeps: positions nearest first, bits
// never rising towards the far end, where the minimum is (on a tie the
// farthest, the longer copy). Positions enter it only when a copy needs the
// window, and only up to that copy's far end, which no later window passes;
// over literal stretches it is left alone. Were a match ever missed the
// queue would only lose a needed end, never offer one outside the range, so
// the stream would still be right. Ties between a literal and a copy go to
// the literal.
void chooseItems(size_t n, OptimalScratch& s) {
  s.bits.resize(n + 1);
  s.take.resize(n + 1);
  s.queue.resize(n + 1);
  s.queueBits.resize(n + 1);
  uint32_t* bits = s.bits.data();
  uint8_t* take = s.take.data();
  const uint8_t* longest = s.longest.data();
  uint32_t* queue = s.queue.data();
  uint32_t* queueBits = s.queueBits.data();  // bits[queue[k]], kept beside it
  size_t nearSide = n + 1;                   // queue[nearSide, farSide): nearest position first
  size_t farSide = n + 1;
  size_t waiting = n;  // positions from here down have not entered the queue
  bits[n] = 0;
  for (size_t i = n; i-- > 0;) {
    uint32_t best = kLiteralBits + bits[i + 1];
    uint8_t first = 1;
    const size_t length = longest[i];
    if (length >= kMinMatch) {
      const size_t farEnd = i + length;
      for (size_t j = std::min(waiting, farEnd); j >= i + kMinMatch; --j) {
        const uint32_t b = bits[j];
        while (nearSide < farSide && queueBits[nearSide] > b) ++nearSide;
        --nearSide;
        queue[nearSide] = static_cast<uint32_t>(j);
        queueBits[nearSide] = b;
      }
      waiting = i + kMinMatch - 1;
      while (queue[farSide - 1] > farEnd) --farSide;
      if (kCopyBits + queueBits[farSide - 1] < best) {
        best = kCopyBits + queueBits[farSide - 1];
        first = static_cast<uint8_t>(queue[farSide - 1] - i);
      }
    }
    bits[i] = best;
    take[i] = first;
  }
}

}  // namespace

void compressLzgOptimal(std::span<const uint8_t> input, std::vector<uint8_t>& output) {
  if (input.size() > kOptimalLimit) {
    compressLzg(input, output, true);
    return;
  }
  // A cache of work areas per thread, as for compressLzg: every entry a
  // compression reads it writes first.
  thread_local OptimalScratch scratch;
  std::vector<uint8_t>& work = scratch.work;
  fillWorkCopy(input, work);
  const size_t n = input.size();
  findLongestMatches(work, n, scratch);
  chooseItems(n, scratch);
  LzgWriter writer(output);
  for (size_t i = 0; i < n;) {
    const size_t length = scratch.take[i];
    if (length == 1) {
      writer.addLiteral(input[i]);
    } else {
      writer.addPattern(length,
                        static_cast<std::ptrdiff_t>(i) - static_cast<std::ptrdiff_t>(scratch.distance[i]));
    }
    i += length;
  }
}

void compressLzgReference(std::span<const uint8_t> input, std::vector<uint8_t>& output,
                          bool exhaustive) {
  const std::vector<uint8_t> work = makeWorkCopy(input);
  const uint8_t* w = work.data();
  encode(input, work, output,
         [w, exhaustive](size_t a, size_t end) { return search_best_pattern(w, a, end, exhaustive); });
}

}  // namespace kr
