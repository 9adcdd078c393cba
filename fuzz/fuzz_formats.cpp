// Fuzzes the decoders of the exchange files: the first byte picks the format.
#include <cstdint>
#include <span>

#include "formats/bmp.h"
#include "formats/pal.h"
#include "formats/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::span<const uint8_t> file(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      kr::BmpImage image;
      if (kr::decodeBmp(file, image) == 0) {
        // What the reader accepts must be consistent with itself.
        if (image.pixels.size() != static_cast<size_t>(image.bytesPerRow) * image.height) __builtin_trap();
        if (image.colors.size() != static_cast<size_t>(image.colorCount) * 3) __builtin_trap();
      }
      break;
    }
    case 1: {
      std::vector<uint8_t> colors;
      int count = 0;
      if (kr::decodePal(file, colors, count) == 0 && colors.size() != static_cast<size_t>(count) * 3)
        __builtin_trap();
      break;
    }
    default: {
      kr::WavSound sound;
      kr::decodeWav(file, sound);
      break;
    }
  }
  return 0;
}
