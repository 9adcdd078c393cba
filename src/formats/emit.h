// The one way the exchange-format writers put a finished file on disk: the
// whole content goes through the disk layer's writeOpen / writeClose, and a
// failed write abandons the file so the old one stays as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/options.h"

namespace kr {

// 0 when the file was opened, written and put in place; -9 otherwise (then
// the target is left untouched).
int fmt_writeFile(std::string_view path, std::span<const uint8_t> bytes, OptionFlags optionFlags,
                  const std::optional<std::string>& backupExtension);

}  // namespace kr
