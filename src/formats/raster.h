// A picture as an image file holds it, whatever the file's format: indexed
// rows with their colour table, or a colour for every pixel. The BMP and PNG
// decoders give one; the image types map it onto a resource's palette.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kr {

struct RasterImage {
  int width = 0;
  int height = 0;
  // Indexed pictures: the rows top to bottom, `bytesPerRow` each with no
  // padding, packed at `bitsPerPixel` (1, 4 or 8; at 4 bits the left pixel
  // is the high nibble, at 1 bit the leftmost pixel is the top bit), and the
  // colour table as (red, green, blue) triples.
  bool indexed = true;
  int bitsPerPixel = 0;
  int bytesPerRow = 0;
  std::vector<uint8_t> pixels;
  int colorCount = 0;
  std::vector<uint8_t> colors;
  // Other pictures: (red, green, blue) for every pixel, rows top to bottom.
  std::vector<uint8_t> rgb;
  // The first pixel (x, y) that is partly or wholly transparent, and its
  // opacity, in a picture that is not indexed.
  std::optional<std::pair<int, int>> firstTranslucent;
  int translucentAlpha = 255;
  // How the file stores its pixels, for messages ("24-bit", "RLE8").
  std::string storedAs;
};

// The largest picture any reader makes: far above any image the archives
// hold (65535 x 65535 would be their field limit), and small enough that a
// header asking for it cannot exhaust memory.
constexpr uint64_t kMaxRasterPixels = uint64_t{1} << 26;

}  // namespace kr
