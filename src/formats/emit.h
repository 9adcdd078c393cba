// How the exchange formats reach the disk: writers put a finished file in
// place through the disk layer's writeOpen / writeClose (a failed write
// abandons the file so the old one stays as it was); readers load the whole
// file and parse it from memory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/options.h"

namespace kr {

// 0 when the file was opened, written and put in place; -9 otherwise (then
// the target is left untouched).
int fmt_writeFile(std::string_view path, std::span<const uint8_t> bytes, OptionFlags optionFlags,
                  const std::optional<std::string>& backupExtension);

// The whole content of `path` in `data` (empty for an empty file): 0, or -8
// when the file cannot be read, whatever the reason.
int fmt_readFile(std::string_view path, std::vector<uint8_t>& data);

}  // namespace kr
