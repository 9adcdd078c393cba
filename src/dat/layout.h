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
// its payload. Every digital sound of the game's archives starts with this
// header, 8 bytes:
//
//   0  1  kind byte 1
//   1  2  sample rate in Hz, little-endian (11000 for most)
//   3  4  number of samples n, little-endian: exactly the bytes that follow
//   7  1  bits per sample: 8
//   8  n  unsigned 8-bit mono samples
//
// Resources of the digital sound type without such a header (only made-up
// archives have them) are taken as the kind byte and samples at 11025 Hz.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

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

constexpr size_t kWaveHeaderSize = 8;
constexpr uint8_t kWaveSampleBits = 8;
// The rate field is 16 bits; a rate of 0 is none.
constexpr uint32_t kMaxWaveRate = 65535;
// The rate of a digital sound without a header.
constexpr uint32_t kHeaderlessWaveRate = 11025;

struct WaveHeader {
  uint32_t rate = 0;
  uint32_t samples = 0;
};

// The header of a digital sound resource, when it carries one that holds:
// kind byte 1, 8 bits per sample, a sample count equal to the bytes after
// the header and a rate other than 0.
std::optional<WaveHeader> readWaveHeader(std::span<const uint8_t> resource);
// The same test on the bytes after the kind byte.
std::optional<WaveHeader> readWaveHeaderAfterKind(std::span<const uint8_t> payload);
// Appends the 7 header bytes after the kind byte: rate, count, 8 bits.
// REQUIRES: rate <= kMaxWaveRate.
void appendWaveHeaderAfterKind(std::vector<uint8_t>& out, const WaveHeader& header);

// A first-version palette resource is exactly this long.
constexpr size_t kPop1PaletteSize = 100;
// Level sizes: first-version levels (and one byte more), second-version ones.
constexpr size_t kPop1LevelSize = 2305;
constexpr size_t kPop2LevelSize = 12025;

}  // namespace kr
