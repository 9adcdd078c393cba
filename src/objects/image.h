// The decoded image shared by every image type: pixel rows top to bottom,
// each bytesPerRow long with no padding, in BMP order (at 4 bits the left
// pixel is the high nibble, at 1 bit the leftmost pixel is the top bit).
#pragma once

#include <cstdint>
#include <vector>

#include "common/object.h"

namespace kr {

struct Image : ObjectRecord {
  int width = 0;
  int bytesPerRow = 0;
  int height = 0;
  int bitsPerPixel = 0;
  std::vector<uint8_t> pixels;  // height * bytesPerRow bytes
  Object palette;               // the empty object for none
  uint8_t infoByte = 0;         // byte 5 of the resource header (decoded images)
};

// Bytes per row for a depth of 1, 4 or 8 bits; 0 for any other depth.
int bytesPerRowFor(int width, int bitsPerPixel);

}  // namespace kr
