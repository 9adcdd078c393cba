// Fixed facts of the resources stored in archives, shared by the content
// detection and the codecs: the header every image resource starts with, the
// kind byte of the sounds, and the sizes the detection and the decoders
// agree on.
//
// Image resource header (both game versions), 6 bytes:
//
//   0  2  height, little-endian
//   2  2  width, little-endian
//   4  1  0 for first-version images, 1 for second-version 256-colour ones
//         (a decoder accepts either; anything above 1 is no image)
//   5  1  info: bit 7 flag, bits 4-6 bits per pixel - 1,
//         bits 0-3 the compression method of a first-version body
//         (0 raw, 1 RLE rows, 2 RLE column order, 3 LZG rows, 4 LZG column
//         order; the method is read as info & 0x4F)
//   6  .. body
//
// Sound resource: kind byte (0 PC speaker, 1 digital sound, 2 MIDI), then
// its payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kr {

struct ImageHeader {
  int height = 0;
  int width = 0;
  int byte4 = 0;
  uint8_t info = 0;

  bool flag() const { return (info >> 7) & 1; }
  int bitsPerPixel() const { return ((info >> 4) & 7) + 1; }
  int method() const { return info & 0x4F; }
};

constexpr size_t kImageHeaderSize = 6;
// Widths and heights are 16-bit fields.
constexpr uint32_t kMaxImageDimension = 65535;

// The header of `resource`; none when it is shorter than a header.
std::optional<ImageHeader> readImageHeader(std::span<const uint8_t> resource);
// Writes the 6 header bytes at `out`. REQUIRES: room for 6 bytes.
void writeImageHeader(uint8_t* out, const ImageHeader& header);
// The info byte of a header: flag, bits per pixel (1 to 8) and method.
uint8_t imageInfo(bool flag, int bitsPerPixel, int method);

constexpr uint8_t kSoundKindPcspeaker = 0;
constexpr uint8_t kSoundKindWave = 1;
constexpr uint8_t kSoundKindMidi = 2;

// A first-version palette resource is exactly this long.
constexpr size_t kPop1PaletteSize = 100;
// Level sizes: first-version levels (and one byte more), second-version ones.
constexpr size_t kPop1LevelSize = 2305;
constexpr size_t kPop2LevelSize = 12025;

}  // namespace kr
