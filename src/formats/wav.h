// WAV files of 8-bit PCM sound; MID and PC-speaker files are stored payloads
// written and read unchanged and need no codec.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kr {

// The bytes of a mono, 11025 Hz, 8-bit WAV file of `samples`. 0, or -1
// (nothing made) when the samples are too many for the file's sizes.
int encodeWav(std::span<const uint8_t> samples, std::vector<uint8_t>& file);

struct WavSound {
  std::vector<uint8_t> samples;
  int channels = 0;
  int samplesPerSecond = 0;
  int bitsPerSample = 0;
};

// 0, or -8 for every failure (other chunks, inconsistent sizes).
int decodeWav(std::span<const uint8_t> file, WavSound& sound);

}  // namespace kr
