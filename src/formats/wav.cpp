// WAV files of the digital sounds: a fixed 44-byte header and the samples.
//
//   0   4  "RIFF"
//   4   4  n + 36 (RIFF size)
//   8   4  "WAVE"
//   12  4  "fmt "
//   16  4  16 (format chunk size)
//   20  2  1 (PCM)
//   22  2  1 (channels)
//   24  4  11025 (samples per second)
//   28  4  11025 (bytes per second)
//   32  2  1 (block alignment)
//   34  2  8 (bits per sample)
//   36  4  "data"
//   40  4  n
//   44  n  the samples, 8-bit unsigned PCM
//
// The reader takes exactly this chunk sequence: no chunk between "fmt " and
// "data", PCM, block alignment = channels * bits / 8 and data size + 36 =
// RIFF size. Channels, rate and sample size are returned for the caller to
// judge.
#include "formats/wav.h"

#include <array>
#include <cstring>
#include <limits>

#include "common/coding.h"
#include "common/result.h"

namespace kr {
namespace {

constexpr size_t kHeaderSize = 44;

constexpr std::array<uint8_t, kHeaderSize> kTemplate = {
    'R', 'I', 'F', 'F', 0,   0,   0,   0,   'W', 'A', 'V', 'E', 'f', 'm', 't',
    ' ', 16,  0,   0,   0,   1,   0,   1,   0,   0x11, 0x2B, 0, 0,   0x11, 0x2B,
    0,   0,   1,   0,   8,   0,   'd', 'a', 't', 'a', 0,   0,   0,   0};

bool wav_tagIs(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

}  // namespace

int encodeWav(std::span<const uint8_t> samples, std::vector<uint8_t>& out) {
  out.clear();
  if (samples.size() > std::numeric_limits<uint32_t>::max() - 36) return kResultFailure;
  out.assign(kTemplate.begin(), kTemplate.end());
  const uint32_t n = static_cast<uint32_t>(samples.size());
  writeU32(out.data() + 4, n + 36);
  writeU32(out.data() + 40, n);
  out.insert(out.end(), samples.begin(), samples.end());
  return kResultSuccess;
}

int decodeWav(std::span<const uint8_t> file, WavSound& sound) {
  sound = WavSound{};
  if (file.size() < kHeaderSize) return kResultFileReadDenied;
  const uint8_t* p = file.data();
  if (!wav_tagIs(p, "RIFF") || !wav_tagIs(p + 8, "WAVE") || !wav_tagIs(p + 12, "fmt ") ||
      !wav_tagIs(p + 36, "data")) {
    return kResultFileReadDenied;
  }
  const uint64_t riffSize = readU32(p + 4);
  const uint64_t formatSize = readU32(p + 16);
  const int formatTag = readU16(p + 20);
  const int channels = readU16(p + 22);
  const uint32_t rate = readU32(p + 24);
  const int blockAlign = readU16(p + 32);
  const int bits = readU16(p + 34);
  const uint64_t dataSize = readU32(p + 40);
  if (formatTag != 1 || blockAlign != int64_t{channels} * bits / 8 || formatSize != 16 ||
      dataSize + formatSize + 20 != riffSize) {
    return kResultFileReadDenied;
  }
  if (dataSize > file.size() - kHeaderSize) return kResultFileReadDenied;
  sound.samples.assign(p + kHeaderSize, p + kHeaderSize + dataSize);
  sound.channels = channels;
  sound.samplesPerSecond = static_cast<int>(std::min<uint32_t>(
      rate, static_cast<uint32_t>(std::numeric_limits<int>::max())));
  sound.bitsPerSample = bits;
  return kResultSuccess;
}

}  // namespace kr
