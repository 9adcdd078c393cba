// BMP files: uncompressed, 1, 4 or 8 bits per pixel, with a colour table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/options.h"

namespace kr {

// Colours are (red, green, blue) triples. 0; -9 when the file cannot be
// opened, written or put in place; -1 (nothing written) when the arguments
// describe no file the reader would take back: depth other than 1, 4 or 8,
// no colours or more than the depth has, bytesPerRow other than
// (width * bits + 7) / 8, pixels or colours shorter than they say, or a
// negative or over-65535 size.
int mWriteBmp(std::string_view path, std::span<const uint8_t> pixels, int width, int height,
              int bitsPerPixel, int colorCount, std::span<const uint8_t> colors, int bytesPerRow,
              OptionFlags optionFlags, const std::optional<std::string>& backupExtension);

struct BmpImage {
  std::vector<uint8_t> pixels;  // rows top to bottom, bytesPerRow each, no padding
  int height = 0;
  int width = 0;
  int bitsPerPixel = 0;
  int colorCount = 0;
  std::vector<uint8_t> colors;  // (red, green, blue) triples
  int bytesPerRow = 0;
};

// 0, -1 for a compressed BMP, -8 for every other failure. Reads 40-, 108-
// and 124-byte info headers alike, the colour table right after the info
// header (colours used 0 meaning 2^bits), the rows at the pixel-data offset,
// top-down when the height is negative. Width and height must be 1 to 65535.
int readBmp(std::string_view path, BmpImage& image);
int readBmpBytes(std::span<const uint8_t> file, BmpImage& image);

}  // namespace kr
