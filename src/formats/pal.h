// JASC palette files.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/options.h"

namespace kr {

// `colors` holds count (red, green, blue) triples. 0; -9 when the file
// cannot be written; -1 (nothing written) for a negative count or fewer
// triples than it says.
int writePal(std::string_view path, int count, std::span<const uint8_t> colors,
             OptionFlags optionFlags, const std::optional<std::string>& backupExtension);

// 0 with the triples and their count; -8 when the file cannot be opened, -40
// for any format problem.
int readPal(std::string_view path, std::vector<uint8_t>& colors, int& count);
int readPalBytes(std::span<const uint8_t> file, std::vector<uint8_t>& colors, int& count);

}  // namespace kr
