// The operations of the simplest resource types: opaque binary data (types
// 0, 1, 13 and the palettes without a codec of their own), levels (5) and
// sounds (6 MIDI, 7 PC speaker, 14 wave). A sound resource stores a kind
// byte in front of its payload; decoding drops it and encoding puts the
// type's kind byte back. A digital sound's payload starts with the rest of
// its header (dat/layout.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "objects/codec.h"

namespace kr {

// The whole content of an exchange file in `bytes`: 0, or -8 when it cannot
// be read, whatever the reason (the rule of the image, palette and sound
// readers), but -18 when its source's confinement refuses it.
int readExchangeFile(const FileSource& source, std::vector<uint8_t>& bytes);

// The record borrows the resource's bytes.
std::shared_ptr<ObjectRecord> objBinaryCreate(const ResourceInfo& res, const PaletteFacts& palette,
                                              CodecReport& report, int& result);
// The stored bytes as the file.
int objBinaryWrite(const ObjectRecord& record, const FileTarget& target, std::vector<ExchangeFile>& files,
                   CodecReport& report);
// A record owning the file's bytes; none and the loader's code (-6, -7, -8,
// -11) on failure. An empty file reads as an empty record.
std::shared_ptr<ObjectRecord> objBinaryRead(const FileSource& source, const ResourceInfo& res,
                                            const PaletteFacts& palette, CodecReport& report, int& result);
// The record's bytes unchanged.
int objBinarySet(const ObjectRecord& record, const EncodeSettings& settings, Encoded& out,
                 CodecReport& report);

// The level with the texts of its PLV file (number, datPath, name as the
// title, desc, author).
std::shared_ptr<ObjectRecord> objLevelCreate(const ResourceInfo& res, const PaletteFacts& palette,
                                             CodecReport& report, int& result);
// A PLV file; game version 2 for levels of exactly 12025 bytes, else 1.
int objLevelWrite(const ObjectRecord& record, const FileTarget& target, std::vector<ExchangeFile>& files,
                  CodecReport& report);
// Loads a whole PLV file for import: the loader's codes, or -8 when the
// bytes are no PLV file (too short for the header and the level, or another
// signature).
std::shared_ptr<ObjectRecord> objLevelRead(const FileSource& source, const ResourceInfo& res,
                                           const PaletteFacts& palette, CodecReport& report, int& result);
// The level of the PLV file with the file's own checksum byte; says
// "Warning: PLV file may be corrupt" when that byte does not match. 0, or
// -8 when the bytes are no PLV file.
int objLevelSet(const ObjectRecord& record, const EncodeSettings& settings, Encoded& out,
                CodecReport& report);

// The payload after the kind byte (borrowed); an empty resource gives an
// empty payload. MIDI and PC-speaker sounds.
std::shared_ptr<ObjectRecord> objSoundCreate(const ResourceInfo& res, const PaletteFacts& palette,
                                             CodecReport& report, int& result);
// A digital sound: the samples after its header and its rate, or, for a
// resource without a valid header, every byte after the kind byte at 11025 Hz
// (borrowed; see sounds.cpp).
std::shared_ptr<ObjectRecord> objWaveCreate(const ResourceInfo& res, const PaletteFacts& palette,
                                            CodecReport& report, int& result);
// A mono 8-bit WAV file of the samples at their rate.
int objWaveWrite(const ObjectRecord& record, const FileTarget& target, std::vector<ExchangeFile>& files,
                 CodecReport& report);
// The samples of a mono 8-bit WAV file at 1 to 65535 Hz. -8 when it is no
// WAV file, else -30 (channels), -29 (rate), -28 (bits) in that priority,
// with the reason in `report`; none on failure. When `res` holds the
// resource being replaced and it has a header, the reason gives its format.
std::shared_ptr<ObjectRecord> objWaveRead(const FileSource& source, const ResourceInfo& res,
                                          const PaletteFacts& palette, CodecReport& report, int& result);
// Kind byte 1, the header made from the record's rate and sample count, the
// samples; or kind byte 1 and the samples alone for a record without a
// header. -29 for a rate the header cannot hold.
int objWaveSet(const ObjectRecord& record, const EncodeSettings& settings, Encoded& out, CodecReport& report);
int objMidiSet(const ObjectRecord& record, const EncodeSettings& settings, Encoded& out, CodecReport& report);
int objPcspeakerSet(const ObjectRecord& record, const EncodeSettings& settings, Encoded& out,
                    CodecReport& report);

}  // namespace kr
