// WAV files of 8-bit PCM sound; MID and PC-speaker files are stored payloads
// written and read unchanged and need no codec.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kr {

// The bytes of a mono 8-bit WAV file of `samples` at `samplesPerSecond`,
// with the pad byte that follows an odd number of samples. 0, or -1 (nothing
// made) when the samples are too many for the file's sizes.
int encodeWav(std::span<const uint8_t> samples, uint32_t samplesPerSecond, std::vector<uint8_t>& file);

struct WavSound {
  std::vector<uint8_t> samples;  // the data chunk, pad byte excluded
  int channels = 0;
  uint32_t samplesPerSecond = 0;
  int bitsPerSample = 0;
};

// 0, or -8 for every failure with `reason` saying what is wrong ("the data
// chunk of 900 bytes runs past the end of the RIFF chunk", "format 3 is not
// PCM"). Any PCM layout is returned for the caller to judge: channels, rate
// and sample size are not checked beyond the block alignment they imply.
int decodeWav(std::span<const uint8_t> file, WavSound& sound, std::string& reason);

}  // namespace kr
