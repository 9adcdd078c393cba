// The depth rules shared by every image type: how many bytes one pixel row
// takes at 1, 4 and 8 bits per pixel (rows are packed, no padding).
#include "objects/image.h"

namespace kr {

int bytesPerRowFor(int width, int bitsPerPixel) {
  switch (bitsPerPixel) {
    case 1:
      return (width + 7) / 8;
    case 4:
      return (width + 1) / 2;
    case 8:
      return width;
    default:
      return 0;
  }
}

}  // namespace kr
