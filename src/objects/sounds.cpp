// Sound resources: digital sound (wave), MIDI music and PC-speaker sounds.
//
// Stored form in the archive:
//   byte 0     kind: 0 PC speaker, 1 digital sound, 2 MIDI
//   bytes 1..  payload: 8-bit unsigned mono PCM at 11025 Hz (wave), a
//              standard MIDI file (MIDI), opaque bytes (PC speaker)
// Export drops the kind byte without reading it (the resource type decides);
// import writes the kind byte of the type in front of the file's bytes.
#include <utility>

#include "common/result.h"
#include "formats/wav.h"
#include "objects/binary.h"

namespace kr {

namespace {

int storeSound(uint8_t kind, const BinaryRecord& record, ResourceInfo& res) {
  std::vector<uint8_t> bytes;
  bytes.reserve(record.data.size() + 1);
  bytes.push_back(kind);
  bytes.insert(bytes.end(), record.data.begin(), record.data.end());
  return obj_storeResource(res, std::move(bytes));
}

}  // namespace

std::shared_ptr<BinaryRecord> objSoundCreate(std::span<const uint8_t> data, int& result) {
  auto record = std::make_shared<BinaryRecord>();
  if (!data.empty()) record->data = data.subspan(1);
  result = kResultSuccess;
  return record;
}

int objWaveWrite(const BinaryRecord& record, std::string_view path, OptionFlags optionFlags,
                 const std::optional<std::string>& backupExtension) {
  return writeWav(path, record.data, optionFlags, backupExtension);
}

std::shared_ptr<BinaryRecord> objWaveRead(std::string_view path, int& result) {
  WavSound sound;
  result = readWav(path, sound);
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

int objWaveSet(const BinaryRecord& record, ResourceInfo& res) {
  return storeSound(kSoundKindWave, record, res);
}

int objMidiSet(const BinaryRecord& record, ResourceInfo& res) {
  return storeSound(kSoundKindMidi, record, res);
}

int objPcspeakerSet(const BinaryRecord& record, ResourceInfo& res) {
  return storeSound(kSoundKindPcspeaker, record, res);
}

}  // namespace kr
