// PLV level files: one level with its checksum byte and nine text pairs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/options.h"
#include "dat/reslist.h"

namespace kr {

struct PlvLevel {
  std::span<const uint8_t> data;
  int gameVersion = 1;  // 2 for levels of 12025 bytes
  int levelNumber = 0;
  std::string fileName;  // recorded as "Original Filename"
  std::optional<std::string> description;
  std::optional<std::string> title;
  std::optional<std::string> author;  // "KR user" when none
};

// 0, or -9 when the file cannot be opened, written or closed.
int writePlv(std::string_view path, const PlvLevel& level, OptionFlags optionFlags,
             const std::optional<std::string>& backupExtension);

// `res.data` holds a whole PLV file; the level is stored in the archive being
// written under res.id and res.flags with the checksum byte of the file.
// 1 when stored, 0 when the bytes are no PLV file, the archive writer's
// negative code when it refuses the entry (nothing stored). Prints "Warning: PLV file
// may be corrupt\n" on the output stream when the checksum does not match.
int readPlv(const ResourceInfo& res);

// The current UTC time as "%.4d-%.2d-%.2d %.2d:%.2d:%.2d".
std::string getDate();

// Tests fix the clock; nullopt restores the real time.
void setPlvClockForTesting(std::optional<long long> unixSeconds);

}  // namespace kr
