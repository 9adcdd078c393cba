// BMP files: uncompressed, 1, 4 or 8 bits per pixel, with a colour table.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kr {

// The bytes of a BMP file in `file`. Colours are (red, green, blue) triples.
// 0; -1 (nothing made) when the arguments describe no file the reader would
// take back: depth other than 1, 4 or 8, no colours or more than the depth
// has, bytesPerRow other than (width * bits + 7) / 8, pixels or colours
// shorter than they say, or a negative or over-65535 size.
int encodeBmp(std::span<const uint8_t> pixels, int width, int height, int bitsPerPixel, int colorCount,
              std::span<const uint8_t> colors, int bytesPerRow, std::vector<uint8_t>& file);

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
int decodeBmp(std::span<const uint8_t> file, BmpImage& image);

}  // namespace kr
