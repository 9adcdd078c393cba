// Sound resources: digital sound (wave), MIDI music and PC-speaker sounds.
//
// Stored form in the archive:
//   byte 0     kind: 0 PC speaker, 1 digital sound, 2 MIDI (dat/layout.h)
//   bytes 1..  payload: a standard MIDI file (MIDI), opaque bytes (PC
//              speaker), or for a digital sound the rest of its header and
//              its samples:
//                1  2  rate in Hz       3  4  sample count n
//                7  1  8 (bits)         8  n  unsigned 8-bit mono samples
//
// MIDI and PC-speaker files are the payload; import writes the kind byte of
// the type in front of the file's bytes.
//
// A digital sound's WAV file holds its samples at its rate, and import makes
// the header from the WAV file. Two kinds of resource do not fit that:
//  - A resource without a valid header (made-up archives) exports as before
//    the header was known: everything after the kind byte, at 11025 Hz. Its
//    file imports as any other WAV file: it gets a header at 11025 Hz in
//    front of those bytes, so the game can play it; the file cannot tell it
//    from a new recording at that rate, which must get one too.
//  - A WAV file exported before the header was known holds the header's
//    seven bytes as its first samples, at 11025 Hz. A file at 11025 Hz whose
//    samples begin with a header that holds for the rest of them is stored
//    as it is, after the kind byte: such a file imports to the bytes it was
//    exported from. A sound at 11025 Hz whose own samples happen to begin
//    that way is taken for such a file; nothing in the file tells them apart.
#include <limits>
#include <string>

#include "common/result.h"
#include "dat/layout.h"
#include "formats/wav.h"
#include "objects/binary.h"

namespace kr {

namespace {

int storeSound(uint8_t kind, const ObjectRecord& record, Encoded& out) {
  const BinaryRecord* sound = recordAs<BinaryRecord>(record);
  if (sound == nullptr) return kResultFailure;
  out.data.clear();
  out.data.reserve(sound->data.size() + 1);
  out.data.push_back(kind);
  out.data.insert(out.data.end(), sound->data.begin(), sound->data.end());
  return kResultSuccess;
}

std::string formatText(int bits, int channels, uint32_t rate) {
  const std::string layout = channels == 1   ? "mono"
                             : channels == 2 ? "stereo"
                                             : std::to_string(channels) + "-channel";
  return std::to_string(bits) + "-bit " + layout + " " + std::to_string(rate) + " Hz";
}

// The result code of a WAV format the game cannot play, -30 (channels), -29
// (rate), -28 (bits) in that priority, with what it is and what the game
// needs in `reason`, and the resource's own format when `old` is a sound
// with a header (the resource being replaced).
int judgeFormat(const WavSound& sound, std::span<const uint8_t> old, std::string& reason) {
  const bool layoutOk = sound.channels == 1 && sound.bitsPerSample == kWaveSampleBits;
  const bool rateOk = sound.samplesPerSecond >= 1 && sound.samplesPerSecond <= kMaxWaveRate;
  if (layoutOk && rateOk) return kResultSuccess;
  reason = formatText(sound.bitsPerSample, sound.channels, sound.samplesPerSecond) + "; the game needs ";
  if (!layoutOk) reason += "8-bit mono";
  if (!layoutOk && !rateOk) reason += " at ";
  if (!rateOk)
    reason += (layoutOk ? "a rate of " : "") + std::string("1 to ") + std::to_string(kMaxWaveRate) + " Hz";
  if (const std::optional<WaveHeader> had = readWaveHeader(old))
    reason += " (the resource is " + formatText(kWaveSampleBits, 1, had->rate) + ")";
  if (sound.channels != 1) return kResultWaveChannels;
  if (!rateOk) return kResultWaveRate;
  return kResultWaveBits;
}

}  // namespace

std::shared_ptr<ObjectRecord> objSoundCreate(const ResourceInfo& res, const PaletteFacts&, CodecReport&,
                                             int& result) {
  auto record = std::make_shared<BinaryRecord>();
  const std::span<const uint8_t> data = resourceBytes(res);
  if (!data.empty()) record->data = data.subspan(1);
  result = kResultSuccess;
  return record;
}

std::shared_ptr<ObjectRecord> objWaveCreate(const ResourceInfo& res, const PaletteFacts&, CodecReport&,
                                            int& result) {
  auto record = std::make_shared<WaveRecord>();
  const std::span<const uint8_t> data = resourceBytes(res);
  if (const std::optional<WaveHeader> header = readWaveHeader(data)) {
    record->header = true;
    record->rate = header->rate;
    record->samples = data.subspan(kWaveHeaderSize);
  } else {
    record->rate = kHeaderlessWaveRate;
    if (!data.empty()) record->samples = data.subspan(1);
  }
  result = kResultSuccess;
  return record;
}

int objWaveWrite(const ObjectRecord& record, const FileTarget& target, std::vector<ExchangeFile>& files,
                 CodecReport&) {
  const WaveRecord* sound = recordAs<WaveRecord>(record);
  if (sound == nullptr) return kResultFailure;
  ExchangeFile file{std::string(target.path), {}};
  if (encodeWav(sound->samples, sound->rate, file.bytes) != kResultSuccess) return kResultFileWriteDenied;
  files.push_back(std::move(file));
  return kResultSuccess;
}

std::shared_ptr<ObjectRecord> objWaveRead(const FileSource& source, const ResourceInfo& res,
                                          const PaletteFacts&, CodecReport& report, int& result) {
  std::vector<uint8_t> bytes;
  result = readExchangeFile(source, bytes);
  if (result != kResultSuccess) return nullptr;
  WavSound sound;
  result = decodeWav(bytes, sound, report.reason);
  if (result != kResultSuccess) return nullptr;
  result = judgeFormat(sound, resourceBytes(res), report.reason);
  if (result != kResultSuccess) return nullptr;
  auto record = std::make_shared<WaveRecord>();
  record->owned = std::move(sound.samples);
  record->samples = std::span<const uint8_t>(record->owned);
  record->rate = sound.samplesPerSecond;
  record->header = !(sound.samplesPerSecond == kHeaderlessWaveRate &&
                     readWaveHeaderAfterKind(record->samples).has_value());
  return record;
}

int objWaveSet(const ObjectRecord& record, const EncodeSettings&, Encoded& out, CodecReport& report) {
  const WaveRecord* sound = recordAs<WaveRecord>(record);
  if (sound == nullptr) return kResultFailure;
  out.data.clear();
  if (sound->header) {
    if (sound->rate == 0 || sound->rate > kMaxWaveRate) {
      report.reason = "a rate of " + std::to_string(sound->rate) + " Hz does not fit the sound's header";
      return kResultWaveRate;
    }
    if (sound->samples.size() > std::numeric_limits<uint32_t>::max())
      return kResultResourceTooLarge;
  }
  out.data.reserve(kWaveHeaderSize + sound->samples.size());
  out.data.push_back(kSoundKindWave);
  if (sound->header)
    appendWaveHeaderAfterKind(out.data,
                              WaveHeader{sound->rate, static_cast<uint32_t>(sound->samples.size())});
  out.data.insert(out.data.end(), sound->samples.begin(), sound->samples.end());
  return kResultSuccess;
}

int objMidiSet(const ObjectRecord& record, const EncodeSettings&, Encoded& out, CodecReport&) {
  return storeSound(kSoundKindMidi, record, out);
}

int objPcspeakerSet(const ObjectRecord& record, const EncodeSettings&, Encoded& out, CodecReport&) {
  return storeSound(kSoundKindPcspeaker, record, out);
}

}  // namespace kr
