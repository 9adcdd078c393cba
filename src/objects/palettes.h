// Palette resources: the 16-colour first-version palette (type 8, JASC file
// plus a "%s.more" companion keeping the whole resource), the 256/320-colour
// second-version palette (type 11, JASC file), and the palettes without a
// codec of their own (types 9, 10, 12), whose stored bytes are their file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/options.h"
#include "dat/reslist.h"
#include "objects/object.h"

namespace kr {

constexpr size_t kPop1PaletteSize = 100;

// None and -25 when the resource is not 100 bytes.
std::shared_ptr<Pop1Palette> objPalette_pop1_4bitsCreate(std::span<const uint8_t> data,
                                                         int& result);
// Writes the companion "%s.more", then the JASC file; the JASC writer's result.
int objPalette_pop1_4bitsWrite(const Pop1Palette& palette, std::string_view path,
                               OptionFlags optionFlags,
                               const std::optional<std::string>& backupExtension);
std::span<const uint8_t> objPalette_pop1_4bitsGetColors(const Pop1Palette& palette);
// From the JASC file and its companion. A companion that cannot be loaded
// gives the loader's code (-6, -7, -8, -11), one that is not 100 bytes -25;
// then the JASC reader's -8 or -40, and -32 for a colour count other than 16.
std::shared_ptr<Pop1Palette> objPop1Palette4bitsRead(std::string_view path, int& result);
// The companion's bytes with the 16 colours put back as (v + 2) / 4.
int objPop1Palette4bitsSet(const Pop1Palette& palette, ResourceInfo& res);

// None and -14 when a byte is above 63, -32 unless the resource holds
// exactly 256 or 320 colours (768 or 960 bytes).
std::shared_ptr<Pop2Palette> objPop2PaletteNColorsCreate(std::span<const uint8_t> data,
                                                         int& result);
std::span<const uint8_t> objPalette_pop2_ncolorsGetColors(const Pop2Palette& palette);
// A JASC file of all `count` colours.
int objPop2PaletteNColorsWrite(const Pop2Palette& palette, std::string_view path,
                               OptionFlags optionFlags,
                               const std::optional<std::string>& backupExtension);
// The JASC reader's -8 or -40; -32 for a count other than 256 or 320.
std::shared_ptr<Pop2Palette> objPop2PaletteNColorsRead(std::string_view path, int& result);
// Stores the colours as 6-bit values (v + 2) / 4, at most 63.
int objPop2PaletteNColorsSet(const Pop2Palette& palette, ResourceInfo& res);

}  // namespace kr
