// PNG files, through libpng: indexed PNGs written from an image's rows and
// palette, and any PNG read back into a RasterImage.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/raster.h"

namespace kr {

// True when `file` starts with the PNG signature: readers take a file for a
// PNG by its content, whatever its name.
bool looksLikePng(std::span<const uint8_t> file);

// The bytes of an indexed PNG of `height` rows of `bytesPerRow` bytes at
// 1, 4 or 8 bits per pixel (packed as in RasterImage) with `colorCount`
// (red, green, blue) colours. 0; -1 (nothing made) for arguments that
// describe no such file, or when libpng fails.
int encodePng(std::span<const uint8_t> pixels, int width, int height, int bitsPerPixel, int colorCount,
              std::span<const uint8_t> colors, int bytesPerRow, std::vector<uint8_t>& file);

// The picture of a PNG file: palette PNGs stay indexed (1, 4 and 8 bits as
// they are, 2 bits widened to 8), every other kind becomes a colour per
// pixel (grey and 16-bit channels reduced to 8-bit red, green and blue),
// with the first pixel that is not opaque noted. 0, or -8 with `reason`
// when the file is no PNG or a damaged one.
int decodePng(std::span<const uint8_t> file, RasterImage& image, std::string* reason = nullptr);

}  // namespace kr
