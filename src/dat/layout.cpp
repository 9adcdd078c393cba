// The image resource header and the digital sound header (their layouts are
// at the top of layout.h).
#include "dat/layout.h"

#include "common/coding.h"

namespace kr {

std::optional<ImageHeader> readImageHeader(std::span<const uint8_t> resource) {
  if (resource.size() < kImageHeaderSize) return std::nullopt;
  ImageHeader header;
  header.height = readU16(resource.data());
  header.width = readU16(resource.data() + 2);
  header.byte4 = resource[4];
  header.info = resource[5];
  return header;
}

void writeImageHeader(uint8_t* out, const ImageHeader& header) {
  writeU16(out, static_cast<uint16_t>(header.height));
  writeU16(out + 2, static_cast<uint16_t>(header.width));
  out[4] = static_cast<uint8_t>(header.byte4);
  out[5] = header.info;
}

uint8_t imageInfo(bool flag, int bitsPerPixel, int method) {
  // For example (true, 8, 2) gives 0x80 | 0x70 | 0x02 = 0xF2. Depths of 5 to 8 set bit 6, which
  // ImageHeader::method() also reads, so it returns 0x42 here.
  return static_cast<uint8_t>((flag ? 0x80 : 0) | (((bitsPerPixel - 1) & 7) << 4) | (method & 0x0F));
}

std::optional<WaveHeader> readWaveHeaderAfterKind(std::span<const uint8_t> payload) {
  constexpr size_t kFields = kWaveHeaderSize - 1;
  // The length test comes first, as payload[6] needs at least 7 bytes.
  if (payload.size() < kFields || payload[6] != kWaveSampleBits) return std::nullopt;
  const WaveHeader header{readU16(payload.data()), readU32(payload.data() + 2)};
  // A payload of 10 bytes passes only with a sample count of 3. Both missing and surplus bytes
  // make the header invalid.
  if (header.rate == 0 || header.samples != payload.size() - kFields) return std::nullopt;
  return header;
}

std::optional<WaveHeader> readWaveHeader(std::span<const uint8_t> resource) {
  if (resource.empty() || resource[0] != kSoundKindWave) return std::nullopt;
  return readWaveHeaderAfterKind(resource.subspan(1));
}

// The caller appends the kind byte before this and exactly header.samples bytes after it;
// otherwise readWaveHeader finds no header.
void appendWaveHeaderAfterKind(std::vector<uint8_t>& out, const WaveHeader& header) {
  appendU16(out, static_cast<uint16_t>(header.rate));
  appendU32(out, header.samples);
  out.push_back(kWaveSampleBits);
}

}  // namespace kr
