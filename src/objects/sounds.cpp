// Sound resources: digital sound (wave), MIDI music and PC-speaker sounds.
//
// Stored form in the archive:
//   byte 0     kind: 0 PC speaker, 1 digital sound, 2 MIDI (dat/layout.h)
//   bytes 1..  payload: 8-bit unsigned mono PCM at 11025 Hz (wave), a
//              standard MIDI file (MIDI), opaque bytes (PC speaker)
// Export drops the kind byte without reading it (the resource type decides);
// import writes the kind byte of the type in front of the file's bytes.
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

}  // namespace

std::shared_ptr<ObjectRecord> objSoundCreate(const ResourceInfo& res, const PaletteFacts&, CodecReport&,
                                             int& result) {
  auto record = std::make_shared<BinaryRecord>();
  const std::span<const uint8_t> data = resourceBytes(res);
  if (!data.empty()) record->data = data.subspan(1);
  result = kResultSuccess;
  return record;
}

int objWaveWrite(const ObjectRecord& record, const FileTarget& target, std::vector<ExchangeFile>& files,
                 CodecReport&) {
  const BinaryRecord* sound = recordAs<BinaryRecord>(record);
  if (sound == nullptr) return kResultFailure;
  ExchangeFile file{std::string(target.path), {}};
  if (encodeWav(sound->data, file.bytes) != kResultSuccess) return kResultFileWriteDenied;
  files.push_back(std::move(file));
  return kResultSuccess;
}

std::shared_ptr<ObjectRecord> objWaveRead(std::string_view path, const ResourceInfo&, const PaletteFacts&,
                                          CodecReport& report, int& result) {
  std::vector<uint8_t> bytes;
  result = readExchangeFile(path, bytes);
  if (result != kResultSuccess) return nullptr;
  WavSound sound;
  result = decodeWav(bytes, sound);
  if (result != kResultSuccess) return nullptr;
  if (sound.channels != 1) {
    result = kResultWaveChannels;
  } else if (sound.samplesPerSecond != 11025) {
    result = kResultWaveRate;
  } else if (sound.bitsPerSample != 8) {
    result = kResultWaveBits;
  }
  if (result != kResultSuccess) return nullptr;
  auto record = std::make_shared<BinaryRecord>();
  record->owned = std::move(sound.samples);
  record->data = std::span<const uint8_t>(record->owned);
  return record;
}

int objWaveSet(const ObjectRecord& record, const EncodeSettings&, Encoded& out, CodecReport&) {
  return storeSound(kSoundKindWave, record, out);
}

int objMidiSet(const ObjectRecord& record, const EncodeSettings&, Encoded& out, CodecReport&) {
  return storeSound(kSoundKindMidi, record, out);
}

int objPcspeakerSet(const ObjectRecord& record, const EncodeSettings&, Encoded& out, CodecReport&) {
  return storeSound(kSoundKindPcspeaker, record, out);
}

}  // namespace kr
