// JASC palette files.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kr {

// The text of a JASC file in `file`; `colors` holds count (red, green, blue)
// triples. 0, or -1 (nothing made) for a negative count or fewer triples than
// it says.
int encodePal(int count, std::span<const uint8_t> colors, std::vector<uint8_t>& file);

// 0 with the triples and their count; -40 for any format problem.
int decodePal(std::span<const uint8_t> file, std::vector<uint8_t>& colors, int& count);

}  // namespace kr
