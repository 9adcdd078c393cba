// PLV level files: one level with its checksum byte and nine text pairs.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kr {

struct PlvLevel {
  std::span<const uint8_t> data;
  int gameVersion = 1;  // 2 for levels of 12025 bytes
  int levelNumber = 0;
  std::string fileName;  // recorded as "Original Filename"
  std::optional<std::string> description;
  std::optional<std::string> title;
  std::optional<std::string> author;  // "KR user" when none
  std::time_t written = 0;            // recorded as both time stamps
};

// The bytes of a PLV file of `level`. 0, or -1 (nothing made) when the level
// is too large for the file's size field.
int encodePlv(const PlvLevel& level, std::vector<uint8_t>& file);

// The level block of a PLV file: its checksum byte followed by the level
// bytes, exactly as an archive stores them (borrowed from the file's bytes).
// None when the bytes are no PLV file: too short for the header and the
// level it announces, or another signature (what is wrong in `reason` when
// one is given).
std::optional<std::span<const uint8_t>> decodePlv(std::span<const uint8_t> file,
                                                  std::string* reason = nullptr);

// `time` in UTC as "%.4d-%.2d-%.2d %.2d:%.2d:%.2d".
std::string plvDate(std::time_t time);

}  // namespace kr
