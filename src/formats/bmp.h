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

// Colours are (red, green, blue) triples. 0, or -9 when the file cannot be
// opened for writing.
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

// 0, -1 for a compressed BMP, -8 for every other failure.
int readBmp(std::string_view path, BmpImage& image);
int readBmpBytes(std::span<const uint8_t> file, BmpImage& image);

}  // namespace kr
