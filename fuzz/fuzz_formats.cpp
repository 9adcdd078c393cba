// Fuzzes the decoders of the exchange files: the first byte picks the format.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/bmp.h"
#include "formats/pal.h"
#include "formats/png.h"
#include "formats/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::span<const uint8_t> file(data + 1, size - 1);
  // What an image decoder accepts must be consistent with itself.
  auto check = [](const kr::RasterImage& image) {
    const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    if (image.indexed) {
      if (image.pixels.size() != static_cast<size_t>(image.bytesPerRow) * image.height) __builtin_trap();
      if (image.colors.size() != static_cast<size_t>(image.colorCount) * 3) __builtin_trap();
    } else if (image.rgb.size() != 3 * pixels) {
      __builtin_trap();
    }
  };
  switch (data[0] % 4) {
    case 0: {
      kr::RasterImage image;
      std::string reason;
      if (kr::decodeBmp(file, image, &reason) == 0) check(image);
      break;
    }
    case 3: {
      kr::RasterImage image;
      std::string reason;
      if (kr::decodePng(file, image, &reason) == 0) check(image);
      break;
    }
    case 1: {
      std::vector<uint8_t> colors;
      int count = 0;
      if (kr::decodePal(file, colors, count) == 0 && colors.size() != static_cast<size_t>(count) * 3)
        __builtin_trap();
      break;
    }
    case 2: {
      kr::WavSound sound;
      std::string reason;
      if (kr::decodeWav(file, sound, reason) != 0) {
        // A refusal always says why, and leaves no half-read sound.
        if (reason.empty() || !sound.samples.empty()) __builtin_trap();
        break;
      }
      // The samples lie within the file, and what the reader takes the
      // writer writes again: its file reads back to the same sound.
      if (sound.samples.size() > file.size()) __builtin_trap();
      std::vector<uint8_t> again;
      if (kr::encodeWav(sound.samples, sound.samplesPerSecond, again) != 0) __builtin_trap();
      kr::WavSound back;
      if (kr::decodeWav(again, back, reason) != 0 || back.samples != sound.samples ||
          back.samplesPerSecond != sound.samplesPerSecond || back.channels != 1 || back.bitsPerSample != 8)
        __builtin_trap();
      break;
    }
  }
  return 0;
}
