// WAV files of 8-bit PCM sound; MID and PC-speaker files are stored payloads
// written and read unchanged and need no codec.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/options.h"

namespace kr {

// Mono, 11025 Hz, 8 bits. 0, or -9 for any open, write or close failure.
int writeWav(std::string_view path, std::span<const uint8_t> samples, OptionFlags optionFlags,
             const std::optional<std::string>& backupExtension);

struct WavSound {
  std::vector<uint8_t> samples;
  int channels = 0;
  int samplesPerSecond = 0;
  int bitsPerSample = 0;
};

// 0, or -8 for every failure (missing file, other chunks, inconsistent sizes).
int readWav(std::string_view path, WavSound& sound);
int readWavBytes(std::span<const uint8_t> file, WavSound& sound);

}  // namespace kr
