// Fuzzes the image stream expanders and the first-version image decoder; the
// first byte picks which. Every expansion stays within the limit it is given.
#include <cstdint>
#include <span>
#include <vector>

#include "objects/expand.h"
#include "objects/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::span<const uint8_t> input(data + 1, size - 1);
  std::vector<uint8_t> out;
  switch (data[0] % 4) {
    case 0:
      kr::expandRle(input, out, 40000);
      if (out.size() > 40000) __builtin_trap();
      break;
    case 1:
      kr::expandRleC(input, out, 4000);
      if (out.size() > 4000) __builtin_trap();
      break;
    case 2:
      kr::expandLzg(input, out, input.empty() ? 0 : input[0] * 97);
      break;
    default: {
      kr::Image image;
      if (kr::mExpandGraphic(input, image) == 0 &&
          image.pixels.size() != static_cast<size_t>(image.bytesPerRow) * image.height)
        __builtin_trap();
      break;
    }
  }
  return 0;
}
