// The expanders of the three image compression streams and the decoder of
// first-version image bodies. None of the streams has a header or an end
// marker: each ends with its input.
//
// RLE: runs, each starting with a control byte c read as signed 8 bits.
//   c = 0x00..0x7F   literal run: the next c + 1 bytes are copied
//   c = 0x80..0xFF   repeat run: the next byte is written -c times
//                    (0x80: 128 times, 0xFF: once)
// RLE-C: the same, but a repeat run writes its byte (c & 0x7F) + 1 times
//   (0x80: once, 0xFF: 128 times).
// LZG: groups of one mask byte and up to eight items, the mask read from its
// least significant bit up, one bit per item:
//   bit 1   literal: 1 byte, appended
//   bit 0   copy: 2 bytes b0 b1; length = (b0 >> 2) + 3 (3..66),
//           position p = ((b0 & 3) << 8 | b1) + 66
//   Output byte k sits in slot k mod 1024 of a circular window whose 1024
//   slots start as 0. A copy met after k output bytes reads from distance
//   d = (k - p) mod 1024, one byte at a time, so it may overlap what it
//   writes. Distance 0 reads the byte 1024 back (the true circular window).
//
// First-version image resource: the 6-byte header of dat/layout.h and the
// body, height rows of bytes-per-row bytes encoded by the header's method
// (0 raw, 1 RLE rows, 2 RLE column order, 3 LZG rows, 4 LZG column order).
// Column order runs down each byte column in turn.
//
// Output is bounded everywhere: RLE stops at its limit (an overrun is an
// error of the image), LZG writes into one area of window + limit + the
// most one group can add past the limit.
#include "objects/expand.h"

#include <algorithm>
#include <cstring>

#include "common/coding.h"
#include "common/result.h"
#include "dat/layout.h"
#include "objects/compress.h"

namespace kr {
namespace {

constexpr size_t kWindowSize = kLzgWindowSize;
// Each copy item turns 2 input bytes into at most 66 output bytes, a literal
// 1 into 1 and a mask byte into none: output never exceeds 33 x input.
constexpr size_t kLzgMaxGrowth = kLzgMaxMatch / 2;

enum class RunEnd { kComplete, kTruncated, kOverrun };

// Every run turns at most 2 input bytes into 128 output bytes.
constexpr size_t kRunMaxGrowth = 64;

// Both run-length formats; `repeatCount` maps a control byte >= 0x80 to its
// count. Writes the output into out[0, room) and sets `written` to its size;
// a run that would pass `room` is not written. Short runs are moved 16 bytes
// at a time where input and room allow, so the bytes of out[written, room)
// may have been written too.
template <typename RepeatCount>
RunEnd expandRunsInto(std::span<const uint8_t> input, uint8_t* out, size_t room, size_t& written,
                      RepeatCount repeatCount) {
  constexpr size_t kBlock = 16;
  const uint8_t* in = input.data();
  const size_t n = input.size();
  size_t pos = 0;
  size_t w = 0;
  RunEnd end = RunEnd::kComplete;
  while (pos < n) {
    const uint8_t c = in[pos++];
    if (c < 0x80) {
      const size_t want = static_cast<size_t>(c) + 1;
      const size_t have = std::min(want, n - pos);
      if (have > room - w) {
        end = RunEnd::kOverrun;
        break;
      }
      if (have <= kBlock && n - pos >= kBlock && room - w >= kBlock)
        std::memcpy(out + w, in + pos, kBlock);
      else
        std::memcpy(out + w, in + pos, have);
      w += have;
      pos += have;
      if (have < want) {
        end = RunEnd::kTruncated;
        break;
      }
    } else {
      // A repeat control byte with no value byte after it writes nothing.
      if (pos >= n) {
        end = RunEnd::kTruncated;
        break;
      }
      const size_t count = repeatCount(c);
      if (count > room - w) {
        end = RunEnd::kOverrun;
        break;
      }
      if (count <= kBlock && room - w >= kBlock)
        std::memset(out + w, in[pos], kBlock);
      else
        std::memset(out + w, in[pos], count);
      ++pos;
      w += count;
    }
  }
  written = w;
  return end;
}

// The same, appending to `output` without letting its size pass `limit`.
template <typename RepeatCount>
RunEnd expandRuns(std::span<const uint8_t> input, std::vector<uint8_t>& output, size_t limit,
                  RepeatCount repeatCount) {
  const size_t before = output.size();
  const size_t most = input.size() > SIZE_MAX / kRunMaxGrowth ? SIZE_MAX : input.size() * kRunMaxGrowth;
  const size_t room = before >= limit ? 0 : std::min(limit - before, most);
  output.resize(before + room);
  size_t written = 0;
  const RunEnd end = expandRunsInto(input, output.data() + before, room, written, repeatCount);
  output.resize(before + written);
  return end;
}

size_t rleCount(uint8_t c) { return 256 - static_cast<size_t>(c); }
size_t rleCCount(uint8_t c) { return static_cast<size_t>(c & 0x7F) + 1; }

// expandLzg with an explicit output limit (0 is a limit of 0 here). The
// output is its own window: the 1024 slots before its first byte are the
// zeros a copy reads there.
int expandLzgLimited(std::span<const uint8_t> input, std::vector<uint8_t>& output,
                     size_t limit) {
  const uint8_t* in = input.data();
  const size_t n = input.size();
  // Past 33 x the input the limit can never be reached; clamping keeps the
  // sums below from wrapping.
  const size_t growth = n > SIZE_MAX / (2 * kLzgMaxGrowth) ? SIZE_MAX / 2 : n * kLzgMaxGrowth;
  limit = std::min(limit, growth);
  const size_t capacity = std::min(limit + kLzgGroupOverrun, growth);
  // Copies move 16 bytes at a time and may write up to 15 bytes past their
  // end, which the next items overwrite or the final size leaves out.
  constexpr size_t kSlack = 16;
  output.assign(capacity + kSlack, 0);
  uint8_t* out = output.data();
  size_t i = 0;
  auto copy = [out, &i](uint8_t b0, uint8_t b1) {
    const size_t length = static_cast<size_t>(b0 >> 2) + kLzgMinMatch;
    const size_t p = ((static_cast<size_t>(b0 & 3) << 8) | b1) + kLzgPositionBias;
    size_t d = (i - p) & (kWindowSize - 1);
    if (d == 0) d = kWindowSize;
    if (d > i) {
      // Starts in the zeros before the output.
      for (size_t j = 0; j < length; ++j, ++i) out[i] = i >= d ? out[i - d] : 0;
      return;
    }
    // Each block reads only bytes that are final already.
    if (d >= kSlack) {
      for (size_t j = 0; j < length; j += kSlack) std::memcpy(out + i + j, out + i + j - d, kSlack);
    } else if (d >= 8) {
      for (size_t j = 0; j < length; j += 8) std::memcpy(out + i + j, out + i + j - d, 8);
    } else {
      for (size_t j = 0; j < length; ++j) out[i + j] = out[i + j - d];
    }
    i += length;
  };
  // A group of eight items takes at most 16 bytes after its mask.
  constexpr size_t kLongestGroup = 16;
  size_t pos = 0;
  int result = 0;
  while (pos < n && i < limit) {
    uint8_t mask = in[pos++];
    if (n - pos >= kLongestGroup) {
      if (mask == 0xFF) {
        std::memcpy(out + i, in + pos, 8);
        i += 8;
        pos += 8;
        continue;
      }
      for (int item = 0; item < 8; ++item, mask = static_cast<uint8_t>(mask >> 1)) {
        if (mask & 1) {
          out[i++] = in[pos++];
        } else {
          copy(in[pos], in[pos + 1]);
          pos += 2;
        }
      }
      continue;
    }
    for (int item = 0; item < 8 && pos < n; ++item, mask = static_cast<uint8_t>(mask >> 1)) {
      if (mask & 1) {
        out[i++] = in[pos++];
        continue;
      }
      if (pos + 1 >= n) {
        // Only b0 of a copy item: the missing byte counts as read, the item
        // yields nothing.
        pos = n;
        result = -1;
        break;
      }
      copy(in[pos], in[pos + 1]);
      pos += 2;
    }
  }
  output.resize(i);
  return result == -1 ? -1 : static_cast<int>(n - pos);
}

}  // namespace

int expandRle(std::span<const uint8_t> input, std::vector<uint8_t>& output, size_t limit) {
  output.clear();
  return expandRuns(input, output, limit, rleCount) == RunEnd::kComplete ? kResultSuccess
                                                                          : kResultImageStream;
}

int expandRleC(std::span<const uint8_t> input, std::vector<uint8_t>& output, size_t limit) {
  if (input.empty()) return kResultImageStream;
  return expandRuns(input, output, limit, rleCCount) == RunEnd::kComplete ? kResultSuccess
                                                                           : kResultImageStream;
}

int expandRleCInto(std::span<const uint8_t> input, std::span<uint8_t> out, size_t& written) {
  written = 0;
  if (input.empty()) return kResultImageStream;
  const RunEnd end = expandRunsInto(input, out.data(), out.size(), written, rleCCount);
  return end == RunEnd::kComplete ? kResultSuccess : kResultImageStream;
}

int expandLzg(std::span<const uint8_t> input, std::vector<uint8_t>& output, size_t expectedSize) {
  return expandLzgLimited(input, output, expectedSize == 0 ? kLzgDefaultLimit : expectedSize);
}

int popBit(uint8_t& mask) {
  const int bit = mask & 1;
  mask = static_cast<uint8_t>(mask >> 1);
  return bit;
}

int mExpandGraphic(std::span<const uint8_t> resource, Image& image) {
  const std::optional<ImageHeader> header = readImageHeader(resource);
  if (!header) return kResultImageDecode;
  image.height = header->height;
  image.width = header->width;
  image.infoByte = header->info;
  if (header->byte4 > 1) return kResultImageDecode;
  image.bitsPerPixel = header->bitsPerPixel();
  if (image.bitsPerPixel != 1 && image.bitsPerPixel != 4 && image.bitsPerPixel != 8) {
    return kResultImageDecode;
  }
  image.bytesPerRow = bytesPerRowFor(image.width, image.bitsPerPixel);
  const size_t expected = static_cast<size_t>(image.height) * static_cast<size_t>(image.bytesPerRow);
  const std::span<const uint8_t> body = resource.subspan(kImageHeaderSize);
  const int method = header->method();

  std::vector<uint8_t> expanded;
  int result = kResultSuccess;
  switch (method) {
    case 0:
      // The image writers read height x bytes per row bytes, so a shorter
      // body cannot make an image; bytes past the image are left out.
      if (body.size() < expected) return kResultImageDecode;
      expanded.assign(body.begin(), body.begin() + expected);
      break;
    case 1:
    case 2: {
      // Room for the image at once (no regrowth per run), but never more
      // than the stream can give: a repeat run turns 2 bytes into 128.
      expanded.reserve(std::min(expected, body.size() * 64));
      // A stream holding more than the image is a size disagreement.
      const RunEnd end = expandRuns(body, expanded, expected, rleCount);
      if (end == RunEnd::kOverrun) return kResultImageDecode;
      if (end == RunEnd::kTruncated) result = kResultImageStream;
      break;
    }
    case 3:
    case 4:
      result = expandLzgLimited(body, expanded, expected);
      break;
    default:
      return kResultImageDecode;
  }
  if (expanded.size() != expected) return kResultImageDecode;
  if (method == 2 || method == 4) {
    image.pixels = cmp_transposeImage(expanded, image.bytesPerRow, image.height);
  } else {
    image.pixels = std::move(expanded);
  }
  return result;
}

}  // namespace kr
