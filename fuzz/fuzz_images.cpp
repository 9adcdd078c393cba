// Fuzzes both image decoders (first-version 16-colour and monochrome,
// second-version 256-colour); the first byte picks which.
#include <cstdint>
#include <span>

#include "objects/images.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::span<const uint8_t> resource(data + 1, size - 1);
  int result = 0;
  std::shared_ptr<kr::Image> image;
  switch (data[0] % 3) {
    case 0: image = kr::objImage16Create(resource, kr::Object(), result); break;
    case 1: image = kr::objImage2Create(resource, result); break;
    default: image = kr::objImage256Create(resource, kr::Object(), result); break;
  }
  if (image && image->pixels.size() != static_cast<size_t>(image->bytesPerRow) * image->height)
    __builtin_trap();
  return 0;
}
