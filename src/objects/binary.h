// The operations of the simplest resource types: opaque binary data (types
// 0, 1, 13), levels (5) and sounds (6 MIDI, 7 PC speaker, 14 wave). A sound
// resource stores a kind byte in front of its payload; the create operations
// drop it and the set operations write it back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/options.h"
#include "dat/reslist.h"
#include "objects/object.h"

namespace kr {

// Kind bytes of the sound resources.
constexpr uint8_t kSoundKindPcspeaker = 0;
constexpr uint8_t kSoundKindWave = 1;
constexpr uint8_t kSoundKindMidi = 2;

// The record borrows `data`.
std::shared_ptr<BinaryRecord> objBinaryCreate(std::span<const uint8_t> data, int& result);
// 0, or -9 when the file cannot be written.
int objBinaryWrite(const BinaryRecord& record, std::string_view path, OptionFlags optionFlags,
                   const std::optional<std::string>& backupExtension);
// A record owning the file's bytes; none and the loader's code (-6, -7, -8,
// -11) on failure. An empty file reads as an empty record.
std::shared_ptr<BinaryRecord> objBinaryRead(std::string_view path, int& result);
// Stores the bytes under the record's id and flags: the archive writer's result.
int objBinarySet(const BinaryRecord& record, ResourceInfo& res);

std::shared_ptr<LevelRecord> objLevelCreate(std::span<const uint8_t> data, int number,
                                            const std::optional<std::string>& datPath,
                                            const std::optional<std::string>& title,
                                            const std::optional<std::string>& description,
                                            const std::optional<std::string>& author,
                                            int& result);
// Game version 2 for levels of exactly 12025 bytes, else 1. 0 or -9.
int objLevelWrite(const LevelRecord& record, std::string_view path, OptionFlags optionFlags,
                  const std::optional<std::string>& backupExtension);
// Loads a whole PLV file for import: the loader's codes, or -8 when the
// bytes are no PLV file (too short for the header and the level, or another
// signature).
std::shared_ptr<LevelRecord> objLevelRead(std::string_view path, int& result);
// Stores the level of the PLV file with the file's checksum byte under the
// record's id and flags. 0; -8 when the bytes are no PLV file; -33 when the
// level is too large for an archive entry.
int objLevelSet(const LevelRecord& record, ResourceInfo& res);

// The payload after the kind byte (borrowed); an empty resource gives an
// empty payload.
std::shared_ptr<BinaryRecord> objSoundCreate(std::span<const uint8_t> data, int& result);
// 0 or -9.
int objWaveWrite(const BinaryRecord& record, std::string_view path, OptionFlags optionFlags,
                 const std::optional<std::string>& backupExtension);
// The samples of a mono 11025 Hz 8-bit WAV file. The reader's -8, else -30
// (channels), -29 (rate), -28 (bits) in that priority; none on failure.
std::shared_ptr<BinaryRecord> objWaveRead(std::string_view path, int& result);
int objWaveSet(const BinaryRecord& record, ResourceInfo& res);
int objMidiSet(const BinaryRecord& record, ResourceInfo& res);
int objPcspeakerSet(const BinaryRecord& record, ResourceInfo& res);

// Hands `bytes` to the archive writer as the data of `res` (id and flags
// unchanged) and returns the writer's result. The bytes stay alive, and
// `res.data` valid, until the next call.
int obj_storeResource(ResourceInfo& res, std::vector<uint8_t> bytes);

}  // namespace kr
