// Palette resources: the 16-colour first-version palette (type 8, JASC file
// plus a "%s.more" companion keeping the whole resource) and the 256/320-colour
// second-version palette (type 11, JASC file). The palettes without a codec
// of their own (types 9, 10, 12) travel as their stored bytes (binary.h).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "objects/codec.h"

namespace kr {

// None and -25 when the resource is not 100 bytes.
std::shared_ptr<ObjectRecord> objPalette_pop1_4bitsCreate(const ResourceInfo& res,
                                                          const PaletteFacts& palette, CodecReport& report,
                                                          int& result);
// The companion "%s.more" first, then the JASC file.
int objPalette_pop1_4bitsWrite(const ObjectRecord& record, const FileTarget& target,
                               std::vector<ExchangeFile>& files, CodecReport& report);
std::span<const uint8_t> objPalette_pop1_4bitsGetColors(const ObjectRecord* record);
// From the JASC file and its companion. A companion that cannot be loaded
// gives the loader's code (-6, -7, -8, -11), one that is not 100 bytes -25;
// then the JASC file's -8 or -40, and -32 for a colour count other than 16.
std::shared_ptr<ObjectRecord> objPop1Palette4bitsRead(const FileSource& source, const ResourceInfo& res,
                                                      const PaletteFacts& palette, CodecReport& report,
                                                      int& result);
// The companion's bytes with the 16 colours put back as (v + 2) / 4.
int objPop1Palette4bitsSet(const ObjectRecord& record, const EncodeSettings& settings, Encoded& out,
                           CodecReport& report);

// The constant black and white of the monochrome palette (type 10).
std::span<const uint8_t> objPalette_monoGetColors(const ObjectRecord* record);

// None and -14 when a byte is above 63, -32 unless the resource holds
// exactly 256 or 320 colours (768 or 960 bytes).
std::shared_ptr<ObjectRecord> objPop2PaletteNColorsCreate(const ResourceInfo& res,
                                                          const PaletteFacts& palette, CodecReport& report,
                                                          int& result);
std::span<const uint8_t> objPalette_pop2_ncolorsGetColors(const ObjectRecord* record);
// A JASC file of all `count` colours.
int objPop2PaletteNColorsWrite(const ObjectRecord& record, const FileTarget& target,
                               std::vector<ExchangeFile>& files, CodecReport& report);
// The JASC file's -8 or -40; -32 for a count other than 256 or 320.
std::shared_ptr<ObjectRecord> objPop2PaletteNColorsRead(const FileSource& source, const ResourceInfo& res,
                                                        const PaletteFacts& palette, CodecReport& report,
                                                        int& result);
// Stores the colours as 6-bit values (v + 2) / 4, at most 63.
int objPop2PaletteNColorsSet(const ObjectRecord& record, const EncodeSettings& settings, Encoded& out,
                             CodecReport& report);

}  // namespace kr
