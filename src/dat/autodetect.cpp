// Content detection: cheap tests on a resource's size and a few of its bytes,
// tried in a fixed order, and the 6-byte image header.
//
// Image header (first 6 bytes of an image resource):
//
//   height u16 | width u16 | byte4 u8 | info u8
//   info: bit 7 flag, bits 4-6 bits per pixel - 1, bits 0-3 compression method
//
// Palettes are recognised only at the sizes their decoders accept: a
// first-version palette is 100 bytes with bytes 1 and 2 zero and byte 3 equal
// to 16; a second-version palette is 768 or 960 bytes, each at most 63.
#include "dat/autodetect.h"

#include "common/coding.h"
#include "common/object.h"

namespace kr {

namespace {

constexpr size_t kLevelPop2Size = 12025;
constexpr size_t kLevelPop1Size = 2305;
constexpr size_t kPop1PaletteSize = 100;

int bitsField(uint8_t info) { return (info >> 4) & 7; }

}  // namespace

int verifyLevelHeader(std::span<const uint8_t> d) {
  if (d.size() == kLevelPop2Size) return 1;
  if (d.size() != kLevelPop1Size && d.size() != kLevelPop1Size + 1) return 0;
  return (d[1697] & 0x0F) == 0 && (d[1699] & 0x0F) == 0 && (d[1701] & 0x0F) == 0 ? 1 : 0;
}

int verifyMidiHeader(std::span<const uint8_t> d) {
  return d.size() > 6 && d[0] == 2 && d[1] == 'M' && d[2] == 'T' && d[3] == 'h' && d[4] == 'd' ? 1 : 0;
}

int verifyImage16Header(std::span<const uint8_t> d) {
  return d.size() > 7 && d[4] == 0 && bitsField(d[5]) == 3 ? 1 : 0;
}

int verifyImage256Header(std::span<const uint8_t> d) {
  return d.size() > 7 && d[4] == 1 && bitsField(d[5]) == 7 ? 1 : 0;
}

int verifyPaletteHeaderPop1(std::span<const uint8_t> d) {
  return d.size() == kPop1PaletteSize && d[1] == 0 && d[2] == 0 && d[3] == 16 ? 1 : 0;
}

int verifyPaletteHeaderPop2_256(std::span<const uint8_t> d) {
  return (d.size() == 768 || d.size() == 960) && isA64kPalette(d) ? 1 : 0;
}

int verifyWaveHeader(std::span<const uint8_t> d) {
  return d.size() > 1 && d[0] == 1 && d.size() % 3 == 2 ? 1 : 0;
}

int verifySpeakerHeader(std::span<const uint8_t> d) {
  return d.size() > 4 && d[0] == 0 && (d[1] & 1) == 0 && d.size() % 3 == 0 ? 1 : 0;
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

ImageHeader getHeader(const uint8_t* data) {
  ImageHeader h;
  h.height = readU16(data);
  h.width = readU16(data + 2);
  h.byte4 = data[4];
  h.flag = (data[5] >> 7) & 1;
  h.bitsPerPixel = bitsField(data[5]) + 1;
  h.compression = data[5] & 0x0F;
  return h;
}

void setHeader(uint8_t* data, const ImageHeader& h) {
  writeU16(data, static_cast<uint16_t>(h.height));
  writeU16(data + 2, static_cast<uint16_t>(h.width));
  data[4] = static_cast<uint8_t>(h.byte4);
  data[5] = static_cast<uint8_t>((h.flag & 1) * 128 + ((h.bitsPerPixel - 1) & 7) * 16 + (h.compression & 15));
}

}  // namespace kr
