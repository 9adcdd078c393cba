// Fuzzes the image decoders (first-version 16-colour and monochrome,
// second-version 256-colour) and the BMP and PNG files made of what they
// decode; the first byte picks the type.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "objects/types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const int kTypes[] = {kr::kTypeImage, kr::kTypeImageMono, kr::kTypeImageFull};
  kr::ResourceInfo res;
  res.type = kTypes[data[0] % 3];
  res.data = std::span<const uint8_t>(data + 1, size - 1);
  res.size = static_cast<long>(size - 1);
  int result = 0;
  kr::CodecReport notices;
  kr::Object object = kr::getObject(&res, notices, result);
  const auto* image = dynamic_cast<const kr::Image*>(object.record.get());
  if (image && image->pixels.size() != static_cast<size_t>(image->bytesPerRow) * image->height)
    __builtin_trap();
  if (image && result == 0) {
    std::vector<kr::ExchangeFile> files;
    kr::writeObject(object, kr::FileTarget{"image.bmp"}, files, notices);
    kr::writeObject(object, kr::FileTarget{"image.png"}, files, notices);
  }
  return 0;
}
