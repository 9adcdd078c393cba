// Test support: WAV files built chunk by chunk, independently of the
// project's WAV writer, in the layouts that sound tools write.
//
//   "RIFF", size of what follows, "WAVE", then chunks: id, size s, s bytes,
//   and one zero pad byte after an odd s (when the layout pads)
//
// The fmt chunk is 16 bytes (format, channels, rate, bytes per second,
// block alignment, bits), 18 (and an extension size of 0) or 40 (extension
// size 22, valid bits, channel mask, subformat GUID).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kr::testing {

struct WavChunk {
  std::string id;  // 4 characters
  std::vector<uint8_t> body;
};

struct WavLayout {
  uint16_t format = 1;  // 1 PCM, 0xFFFE extensible
  uint16_t channels = 1;
  uint32_t rate = 11025;
  uint16_t bits = 8;
  uint32_t fmtSize = 16;             // 16, 18 or 40
  uint16_t subformat = 1;            // the GUID's first field when the chunk has 40 bytes: 1 PCM, 3 float
  bool pad = true;                   // a pad byte after each odd chunk, counted by the RIFF size
  std::vector<WavChunk> beforeData;  // chunks between fmt and data
  std::vector<WavChunk> afterData;
};

std::vector<uint8_t> wavFile(const WavLayout& layout, std::span<const uint8_t> samples);

// 8-bit mono files as the tools write them:
// sox: fmt of 16 bytes, data, the pad byte after odd data.
std::vector<uint8_t> soxWav(uint32_t rate, std::span<const uint8_t> samples);
// Python's wave module: the same without the pad byte.
std::vector<uint8_t> pythonWav(uint32_t rate, std::span<const uint8_t> samples);
// A sound editor: the extensible fmt with the PCM subformat, a fact chunk
// and an odd LIST chunk before the data, padded, and a cue chunk after it.
std::vector<uint8_t> editorWav(uint32_t rate, std::span<const uint8_t> samples);

}  // namespace kr::testing
