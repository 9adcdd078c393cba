// The run options: the bits of `optionFlags` that the command line builds and
// every export, import, naming and file-writing operation receives.
#pragma once

#include <cstdint>

namespace kr {

using OptionFlags = uint32_t;

constexpr OptionFlags importFlag = 0x001;
constexpr OptionFlags classifyFlag = 0x002;
constexpr OptionFlags exportFlag = 0x004;
constexpr OptionFlags backupFlag = 0x008;
constexpr OptionFlags forceFlag = 0x010;
constexpr OptionFlags cgiFlag = 0x020;
constexpr OptionFlags helpFlag = 0x040;
constexpr OptionFlags rawFlag = 0x080;
constexpr OptionFlags recursiveFlag = 0x100;
constexpr OptionFlags verboseFlag = 0x200;
constexpr OptionFlags versionFlag = 0x400;
constexpr OptionFlags unknownOnlyFlag = 0x800;
constexpr OptionFlags pngFlag = 0x1000;  // export images as PNG files
constexpr OptionFlags listFlag = 0x2000;  // list the entries of each DAT file

constexpr OptionFlags kModeMask = importFlag | classifyFlag | exportFlag | listFlag;

}  // namespace kr
