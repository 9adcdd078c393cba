// JASC palette files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kr {

// The text of a JASC file in `file`; `colors` holds count (red, green, blue)
// triples. 0, or -1 (nothing made) for a negative count or fewer triples than
// it says.
int encodePal(int count, std::span<const uint8_t> colors, std::vector<uint8_t>& file);

// 0 with the triples and their count; -40 for any format problem (a value
// outside 0 to 255 or missing included), with what is wrong in `reason` when
// one is given.
int decodePal(std::span<const uint8_t> file, std::vector<uint8_t>& colors, int& count,
              std::string* reason = nullptr);

}  // namespace kr
