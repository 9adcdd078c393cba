// BMP files: written uncompressed at 1, 4 or 8 bits per pixel with a colour
// table; read in every form common programs save (see bmp.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/raster.h"

namespace kr {

// The bytes of a BMP file in `file`. Colours are (red, green, blue) triples.
// 0; -1 (nothing made) when the arguments describe no file the reader would
// take back: depth other than 1, 4 or 8, no colours or more than the depth
// has, bytesPerRow other than (width * bits + 7) / 8, pixels or colours
// shorter than they say, or a negative or over-65535 size.
int encodeBmp(std::span<const uint8_t> pixels, int width, int height, int bitsPerPixel, int colorCount,
              std::span<const uint8_t> colors, int bytesPerRow, std::vector<uint8_t>& file);

// The picture of a BMP file: indexed (1, 4 or 8 bits, RLE4 and RLE8 expanded)
// or, for 16, 24 and 32 bits, a colour per pixel. 0; -1 for a compression
// the decoder does not read (JPEG or PNG inside a BMP); -8 for every other
// failure. `reason`, when given, receives what is wrong in words. Width and
// height must be 1 to 65535.
int decodeBmp(std::span<const uint8_t> file, RasterImage& image, std::string* reason = nullptr);

}  // namespace kr
