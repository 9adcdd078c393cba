// WAV files of the digital sounds.
//
// A WAV file is a RIFF chunk whose body is a sequence of chunks:
//
//   0   4  "RIFF"
//   4   4  RIFF size: the bytes after this field
//   8   4  "WAVE"
//   12 ..  chunks, each: 4 id, 4 size s, s bytes, and one pad byte when s
//          is odd (counted by the RIFF size, not by s)
//
// The writer makes exactly two chunks, 44 header bytes in all:
//
//   12  4  "fmt "        16  4  16
//   20  2  1 (PCM)       22  2  1 (channels)
//   24  4  rate          28  4  rate (bytes per second)
//   32  2  1 (alignment) 34  2  8 (bits per sample)
//   36  4  "data"        40  4  n
//   44  n  the samples, 8-bit unsigned, then a zero pad byte when n is odd
//
// The "fmt " chunk the reader takes is 16, 18 or 40 bytes:
//
//   0   2  format: 1 PCM, or 0xFFFE extensible
//   2   2  channels
//   4   4  samples per second
//   8   4  bytes per second (not checked: writers disagree on it)
//   12  2  block alignment: channels * bits per sample / 8
//   14  2  bits per sample
//   16  2  size of the extension: at most the bytes left, 22 when extensible
//   18  2  valid bits per sample (extensible)
//   20  4  channel mask (extensible)
//   24  16 subformat (extensible): PCM is 00000001-0000-0010-8000-00AA00389B71
//
// The reader walks every chunk of the RIFF body and keeps "fmt " and "data"
// (one of each, in either order); LIST, fact, cue and the others are
// skipped. Sound tools write the pad byte; older writers (this one too,
// before it did) and Python's wave module leave out the one after the last
// chunk: both are taken. Bytes after the RIFF chunk (some writers add a pad
// byte the RIFF size does not count) are ignored. A file shorter than its
// RIFF size, a chunk or a chunk header that runs past the RIFF body, and a
// fmt chunk that is not PCM are refused.
#include "formats/wav.h"

#include <array>
#include <cstring>
#include <limits>
#include <optional>

#include "common/coding.h"
#include "common/result.h"

namespace kr {
namespace {

constexpr size_t kWriterHeaderSize = 44;
constexpr size_t kRiffHeaderSize = 12;
constexpr size_t kChunkHeaderSize = 8;
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr std::array<uint8_t, 16> kSubformatPcm = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                   0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

bool tagIs(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// A chunk id for a message: printable bytes as they are, others as '?'.
std::string idText(const uint8_t* p) {
  std::string id = "'";
  for (int i = 0; i < 4; ++i) id += p[i] >= 0x20 && p[i] < 0x7F ? static_cast<char>(p[i]) : '?';
  return id + "'";
}

int refuse(std::string& reason, std::string text) {
  reason = std::move(text);
  return kResultFileReadDenied;
}

// Checks a fmt chunk and fills the format fields of `sound`.
int readFormat(std::span<const uint8_t> fmt, WavSound& sound, std::string& reason) {
  if (fmt.size() < 16) return refuse(reason, "a fmt chunk of " + std::to_string(fmt.size()) + " bytes");
  const uint8_t* p = fmt.data();
  const uint16_t format = readU16(p);
  if (format == kFormatExtensible) {
    if (fmt.size() != 40 || readU16(p + 16) < 22)
      return refuse(reason, "an extensible fmt chunk of " + std::to_string(fmt.size()) + " bytes");
    if (std::memcmp(p + 24, kSubformatPcm.data(), kSubformatPcm.size()) != 0)
      return refuse(reason, "extensible format with subformat " + std::to_string(readU16(p + 24)) +
                                ", which is not PCM");
  } else if (format != kFormatPcm) {
    return refuse(reason, "format " + std::to_string(format) + " is not PCM");
  } else if (fmt.size() != 16 && fmt.size() != 18 && fmt.size() != 40) {
    return refuse(reason, "a PCM fmt chunk of " + std::to_string(fmt.size()) + " bytes");
  }
  if (fmt.size() > 16 && readU16(p + 16) > fmt.size() - 18)
    return refuse(reason, "a fmt extension of " + std::to_string(readU16(p + 16)) + " bytes in a chunk of " +
                              std::to_string(fmt.size()));
  const int channels = readU16(p + 2);
  const int blockAlign = readU16(p + 12);
  const int bits = readU16(p + 14);
  if (blockAlign != int64_t{channels} * bits / 8)
    return refuse(reason, "block alignment " + std::to_string(blockAlign) + " for " +
                              std::to_string(channels) + (channels == 1 ? " channel" : " channels") + " of " +
                              std::to_string(bits) + " bits");
  sound.channels = channels;
  sound.samplesPerSecond = readU32(p + 4);
  sound.bitsPerSample = bits;
  return kResultSuccess;
}

}  // namespace

int encodeWav(std::span<const uint8_t> samples, uint32_t samplesPerSecond, std::vector<uint8_t>& out) {
  out.clear();
  if (samples.size() > std::numeric_limits<uint32_t>::max() - (kWriterHeaderSize - 8) - 1)
    return kResultFailure;
  const auto n = static_cast<uint32_t>(samples.size());
  const uint32_t pad = n & 1;
  out.reserve(kWriterHeaderSize + n + pad);
  auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
  tag("RIFF");
  appendU32(out, static_cast<uint32_t>(kWriterHeaderSize - 8) + n + pad);
  tag("WAVE");
  tag("fmt ");
  appendU32(out, 16);
  appendU16(out, kFormatPcm);
  appendU16(out, 1);
  appendU32(out, samplesPerSecond);
  appendU32(out, samplesPerSecond);
  appendU16(out, 1);
  appendU16(out, 8);
  tag("data");
  appendU32(out, n);
  out.insert(out.end(), samples.begin(), samples.end());
  if (pad != 0) out.push_back(0);
  return kResultSuccess;
}

int decodeWav(std::span<const uint8_t> file, WavSound& sound, std::string& reason) {
  sound = WavSound{};
  reason.clear();
  if (file.size() < kRiffHeaderSize || !tagIs(file.data(), "RIFF") || !tagIs(file.data() + 8, "WAVE"))
    return refuse(reason, "no RIFF WAVE header");
  const uint64_t riffEnd = uint64_t{readU32(file.data() + 4)} + 8;
  if (riffEnd > file.size())
    return refuse(reason, "the RIFF size says " + std::to_string(riffEnd) + " bytes, the file has " +
                              std::to_string(file.size()));
  if (riffEnd < kRiffHeaderSize) return refuse(reason, "a RIFF size of " + std::to_string(riffEnd - 8));

  std::optional<std::span<const uint8_t>> fmt, data;
  uint64_t at = kRiffHeaderSize;
  while (at < riffEnd) {
    if (riffEnd - at < kChunkHeaderSize)
      return refuse(reason,
                    std::to_string(riffEnd - at) + " bytes after the last chunk, too few for another");
    const uint8_t* header = file.data() + at;
    const uint64_t size = readU32(header + 4);
    const uint64_t begin = at + kChunkHeaderSize;
    if (size > riffEnd - begin)
      return refuse(reason, "the chunk " + idText(header) + " of " + std::to_string(size) +
                                " bytes runs past the end of the RIFF chunk");
    const std::span<const uint8_t> body = file.subspan(begin, size);
    if (tagIs(header, "fmt ") || tagIs(header, "data")) {
      std::optional<std::span<const uint8_t>>& slot = tagIs(header, "fmt ") ? fmt : data;
      if (slot) return refuse(reason, "two chunks " + idText(header));
      slot = body;
    }
    // A missing pad byte after the last chunk ends the walk as well.
    at = begin + size + (size & 1);
  }
  if (!fmt) return refuse(reason, "no fmt chunk");
  if (!data) return refuse(reason, "no data chunk");
  if (const int read = readFormat(*fmt, sound, reason); read != kResultSuccess) {
    sound = WavSound{};
    return read;
  }
  sound.samples.assign(data->begin(), data->end());
  return kResultSuccess;
}

}  // namespace kr
