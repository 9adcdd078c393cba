// Content detection: cheap tests on a resource's size and a few of its bytes,
// tried in a fixed order. The image header and the sizes are in layout.h.
//
// Palettes are recognised only at the sizes their decoders accept: a
// first-version palette is 100 bytes with bytes 1 and 2 zero and byte 3 equal
// to 16; a second-version palette is 768 or 960 bytes, each at most 63.
//
// A digital sound is recognised by its header (layout.h) at a rate the sound
// cards of the game's time play, 4000 Hz and up, or, as before the header
// was known, by kind byte 1 at a size of 2 modulo 3 (the made-up sounds that
// have no header). The header test is exact enough that no real sound fails
// it and almost nothing else passes: the kind byte, the bits byte and a
// 32-bit count of the rest must all agree.
#include "dat/autodetect.h"

#include "common/object.h"
#include "dat/layout.h"

namespace kr {

namespace {

// Images are recognised by their header and at least two body bytes.
bool imageWith(std::span<const uint8_t> d, int byte4, int bitsPerPixel) {
  const std::optional<ImageHeader> header = readImageHeader(d);
  return header && d.size() > kImageHeaderSize + 1 && header->byte4 == byte4 &&
         header->bitsPerPixel() == bitsPerPixel;
}

}  // namespace

int verifyLevelHeader(std::span<const uint8_t> d) {
  if (d.size() == kPop2LevelSize) return 1;
  if (d.size() != kPop1LevelSize && d.size() != kPop1LevelSize + 1) return 0;
  return (d[1697] & 0x0F) == 0 && (d[1699] & 0x0F) == 0 && (d[1701] & 0x0F) == 0 ? 1 : 0;
}

int verifyMidiHeader(std::span<const uint8_t> d) {
  return d.size() > 6 && d[0] == kSoundKindMidi && d[1] == 'M' && d[2] == 'T' && d[3] == 'h' && d[4] == 'd'
             ? 1
             : 0;
}

int verifyImage16Header(std::span<const uint8_t> d) { return imageWith(d, 0, 4) ? 1 : 0; }

int verifyImage256Header(std::span<const uint8_t> d) { return imageWith(d, 1, 8) ? 1 : 0; }

int verifyPaletteHeaderPop1(std::span<const uint8_t> d) {
  return d.size() == kPop1PaletteSize && d[1] == 0 && d[2] == 0 && d[3] == 16 ? 1 : 0;
}

int verifyPaletteHeaderPop2_256(std::span<const uint8_t> d) {
  return (d.size() == 768 || d.size() == 960) && isA64kPalette(d) ? 1 : 0;
}

namespace {
constexpr uint32_t kMinDetectedWaveRate = 4000;
}  // namespace

int verifyWaveHeader(std::span<const uint8_t> d) {
  if (d.size() > 1 && d[0] == kSoundKindWave && d.size() % 3 == 2) return 1;
  const std::optional<WaveHeader> header = readWaveHeader(d);
  return header && header->rate >= kMinDetectedWaveRate ? 1 : 0;
}

int verifySpeakerHeader(std::span<const uint8_t> d) {
  return d.size() > 4 && d[0] == kSoundKindPcspeaker && (d[1] & 1) == 0 && d.size() % 3 == 0 ? 1 : 0;
}

int isA64kPalette(std::span<const uint8_t> d) {
  for (uint8_t b : d) {
    if (b > 63) return 0;
  }
  return 1;
}

int verifyHeader(std::span<const uint8_t> d) {
  if (verifyLevelHeader(d)) return kTypeLevel;
  if (verifyMidiHeader(d)) return kTypeMidi;
  if (verifyImage16Header(d)) return kTypeImage;
  if (verifyImage256Header(d)) return kTypeImageFull;
  if (verifyPaletteHeaderPop1(d)) return kTypePalettePop1_4bits;
  if (verifyPaletteHeaderPop2_256(d)) return kTypePalettePop2_320cols;
  if (verifyWaveHeader(d)) return kTypeWave;
  if (verifySpeakerHeader(d)) return kTypePcspeaker;
  return kTypeBinary;
}

}  // namespace kr
