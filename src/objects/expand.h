// The expanders of the image compression streams (RLE, RLE-C, LZG) and the
// decoder of first-version image bodies. Stream formats are described at the
// top of expand.cpp. Every output is bounded: an expander never writes past
// the limit it is given, and a stream that would is an error of that image.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "objects/records.h"

namespace kr {

// The fixed numbers of the LZG stream (format at the top of expand.cpp),
// shared by its expander, its compressor and the second-version body layout.
constexpr size_t kLzgWindowSize = 1024;  // slots of the circular window, zeros at first
constexpr size_t kLzgMinMatch = 3;       // shortest copy
constexpr size_t kLzgMaxMatch = 66;      // longest copy
constexpr size_t kLzgPositionBias = 66;  // a copy's position is its 10-bit field plus this
// The output limit when none is given.
constexpr size_t kLzgDefaultLimit = 65000 - kLzgWindowSize;
// The limit is checked before each mask byte only: a group that starts below
// it can add eight longest copies, so the output passes the limit by at most
// this much.
constexpr size_t kLzgGroupOverrun = 8 * kLzgMaxMatch - 1;

// RLE: 0 (also for empty input), -27 when the input ends inside a run or the
// output would pass `limit` bytes.
int expandRle(std::span<const uint8_t> input, std::vector<uint8_t>& output, size_t limit);

// RLE-C: appends to `output`; 0, or -27 when the input is empty, ends inside
// a run, or the output would pass `limit` bytes in all.
int expandRleC(std::span<const uint8_t> input, std::vector<uint8_t>& output, size_t limit);

// RLE-C into `out`, for callers that expand many streams into one buffer:
// `written` receives the size of the output, and the bytes after it, up to
// the end of `out`, may have been written as well. 0, or -27 when the input
// is empty, ends inside a run, or would write past the end of `out`.
int expandRleCInto(std::span<const uint8_t> input, std::span<uint8_t> out, size_t& written);

// LZG: `expectedSize` 0 means the default limit (kLzgDefaultLimit); the
// limit is checked before each mask byte. Returns the number of input bytes left
// unread (0 when all were consumed), or -1 when the input ended inside a copy
// item.
int expandLzg(std::span<const uint8_t> input, std::vector<uint8_t>& output, size_t expectedSize);

// The least significant bit of the mask; the mask is shifted right by one.
int popBit(uint8_t& mask);

// Decodes a first-version image resource (header and body) into `image`:
// width, bytesPerRow, height, pixels and infoByte. 0 or the expander's result
// when the sizes agree; -26 on a bad header, an unknown method or a size
// mismatch.
int mExpandGraphic(std::span<const uint8_t> resource, Image& image);

}  // namespace kr
