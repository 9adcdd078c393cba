// Test support: image files laid out as everyday image editors save them,
// built from a picture's colours: BMPs at 8 bits with a full table, at 24
// bits, RLE8-compressed or with the table in another order, and PNGs
// written by libpng's own writer (truecolour, with transparency, indexed).
#pragma once

#include <cstdint>
#include <vector>

#include "formats/raster.h"
#include "support/bytes.h"

namespace kr::testing {

// Every pixel's (red, green, blue), rows top to bottom, of a picture.
Bytes coloursOf(const RasterImage& picture);

// A BMP of the picture at 24 bits, bottom-up rows.
Bytes bmp24(int width, int height, const Bytes& rgb);
// An 8-bit BMP of `indexes` (one a pixel) with the colour table `table`
// ((red, green, blue) triples, padded to 256 entries with black), plain or
// RLE8-compressed.
Bytes bmp8(int width, int height, const Bytes& indexes, const Bytes& table, bool rle);
// A PNG written by libpng: truecolour, or with an alpha for every pixel.
Bytes pngRgb(int width, int height, const Bytes& rgb);
Bytes pngRgba(int width, int height, const Bytes& rgba);

// The picture's pixels as one index a byte, for any indexed depth.
Bytes indexesOf(const RasterImage& picture);
// The same picture with its colour table in another order (entry i moved
// to (i * 7 + 3) mod n), the rows changed to match: what an editor that
// sorts or optimises palettes saves.
RasterImage reordered(const RasterImage& picture);

}  // namespace kr::testing
