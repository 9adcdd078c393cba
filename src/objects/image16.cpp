// 16-colour first-version images (type 2) and the pieces every image type
// shares: the constant palettes and the choice of a BMP's depth and colour
// table from the palette an image is drawn with.
//
// Image resource (types 2 and 3):
//   0  2  height, little-endian
//   2  2  width, little-endian
//   4  1  0
//   5  1  info: bit 7 flag, bits 4-6 bits per pixel - 1, bits 0-3 method
//         (0 raw, 1 RLE, 2 RLE column order, 3 LZG, 4 LZG column order)
//   6  .. body: height rows of bytes-per-row bytes, encoded by the method
#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "common/coding.h"
#include "common/output.h"
#include "common/result.h"
#include "formats/bmp.h"
#include "objects/compress.h"
#include "objects/expand.h"
#include "objects/binary.h"
#include "objects/images.h"

namespace kr {

namespace {

constexpr std::array<uint8_t, 48> kPalette16 = {
    0,   0,   0,   0,   0,   160, 0,   167, 0,   0,   167, 160, 160, 0,   0,   160,
    0,   160, 160, 80,  0,   160, 167, 160, 80,  80,  80,  80,  80,  255, 80,  248,
    80,  80,  248, 255, 255, 80,  80,  255, 80,  255, 255, 248, 80,  255, 255, 255};

constexpr std::array<uint8_t, 6> kPaletteMono = {0, 0, 0, 255, 255, 255};

constexpr std::array<uint8_t, 768> makeGreyRamp() {
  std::array<uint8_t, 768> ramp{};
  for (size_t i = 0; i < 256; ++i) ramp[3 * i] = ramp[3 * i + 1] = ramp[3 * i + 2] =
      static_cast<uint8_t>(i);
  return ramp;
}
constexpr std::array<uint8_t, 768> kPalette256 = makeGreyRamp();

constexpr uint32_t kMaxDimension = 65535;

}  // namespace

std::span<const uint8_t> objPalette_16() { return kPalette16; }
std::span<const uint8_t> objPalette_pop1_monoGetColors() { return kPaletteMono; }
std::span<const uint8_t> objPalette_256() { return kPalette256; }

BmpColours img_chooseColours(const Image& image, std::span<const uint8_t> kindDefault) {
  const int bits = image.bitsPerPixel;
  const size_t own = size_t{1} << bits;
  auto fromDefault = [&]() {
    size_t count = std::min(own, kindDefault.size() / 3);
    return BmpColours{bits, static_cast<int>(count), kindDefault.first(count * 3)};
  };
  if (image.palette.empty()) return fromDefault();
  const int paletteBits = paletteGetBits(image.palette.type);
  const int paletteCount = paletteGetColors(image.palette.type);
  std::span<const uint8_t> colors =
      paletteGetColorArray(image.palette.type, image.palette.record.get());
  if (paletteBits != 0 && paletteBits == bits &&
      colors.size() >= static_cast<size_t>(paletteCount) * 3) {
    return BmpColours{bits, paletteCount, colors.first(static_cast<size_t>(paletteCount) * 3)};
  }
  // A palette of another depth, or of none: keep the image's own layout so
  // that the BMP's header and rows agree.
  if (colors.size() >= own * 3) return BmpColours{bits, static_cast<int>(own), colors.first(own * 3)};
  return fromDefault();
}

int img_writeBmp(const Image& image, std::string_view path, const BmpColours& colours,
                 OptionFlags optionFlags, const std::optional<std::string>& backupExtension) {
  const size_t rowBytes = static_cast<size_t>(bytesPerRowFor(image.width, colours.bits));
  if (image.width < 0 || image.height < 0 || rowBytes != static_cast<size_t>(image.bytesPerRow) ||
      image.pixels.size() < rowBytes * static_cast<size_t>(image.height)) {
    return kResultFailure;
  }
  return mWriteBmp(path, image.pixels, image.width, image.height, colours.bits, colours.count,
                   colours.colors, image.bytesPerRow, optionFlags, backupExtension);
}

std::shared_ptr<Image> img_readBmp(std::string_view path, const Object& palette,
                                   std::initializer_list<int> depths, int& result) {
  BmpImage bmp;
  result = readBmp(path, bmp);
  if (result != kResultSuccess) return nullptr;
  bool suits = false;
  for (int depth : depths) suits = suits || depth == bmp.bitsPerPixel;
  const int paletteBits = paletteGetBits(palette.type);
  if (!suits || (paletteBits != 0 && paletteBits != bmp.bitsPerPixel)) {
    result = kResultBmpDepth;
    return nullptr;
  }
  auto image = std::make_shared<Image>();
  image->width = bmp.width;
  image->height = bmp.height;
  image->bitsPerPixel = bmp.bitsPerPixel;
  image->bytesPerRow = bmp.bytesPerRow;
  image->pixels = std::move(bmp.pixels);
  image->palette = palette;
  if (image->bytesPerRow != bytesPerRowFor(image->width, image->bitsPerPixel) ||
      image->pixels.size() != static_cast<size_t>(image->bytesPerRow) * image->height) {
    result = kResultFileReadDenied;
    return nullptr;
  }
  return image;
}

int img_encodePop1(const Image& image, uint8_t infoHigh, ResourceInfo& res) {
  if (image.width < 0 || image.height < 0 ||
      static_cast<uint32_t>(image.width) > kMaxDimension ||
      static_cast<uint32_t>(image.height) > kMaxDimension) {
    return kResultResourceTooLarge;
  }
  const size_t size = static_cast<size_t>(image.bytesPerRow) * image.height;
  if (image.bytesPerRow != bytesPerRowFor(image.width, image.bitsPerPixel) ||
      image.pixels.size() < size) {
    return kResultFailure;
  }
  std::vector<uint8_t> encoded;
  int method = mCompressGraphic(std::span<const uint8_t>(image.pixels).first(size), encoded, 6,
                                image.bytesPerRow, image.height);
  if (encoded.size() < 6) return kResultFailure;
  writeU16(encoded.data(), static_cast<uint16_t>(image.height));
  writeU16(encoded.data() + 2, static_cast<uint16_t>(image.width));
  encoded[4] = 0;
  encoded[5] = static_cast<uint8_t>(infoHigh | (method & 0x0F));
  return obj_storeResource(res, std::move(encoded));
}

std::shared_ptr<Image> objImage16Create(std::span<const uint8_t> data, const Object& palette,
                                        int& result) {
  auto image = std::make_shared<Image>();
  result = mExpandGraphic(data, *image);
  if (result == kResultImageDecode) return nullptr;
  const int headerBits = ((image->infoByte >> 4) & 7) + 1;
  img_attachPalette(*image, palette, headerBits);
  image->bitsPerPixel = headerBits;
  return image;
}

void img_attachPalette(Image& image, const Object& palette, int bits) {
  image.palette = palette;
  const int paletteBits = paletteGetBits(palette.type);
  if (paletteBits != 0 && paletteBits != bits)
    noticePrintf("error, palette mismatch (pal=%d bits=%d)\n", paletteBits, bits);
}

int objImage16Write(const Image& image, std::string_view path, OptionFlags optionFlags,
                    const std::optional<std::string>& backupExtension) {
  if (!image.palette.empty()) std::printf("paso por aqui\n");
  return img_writeBmp(image, path, img_chooseColours(image, objPalette_16()), optionFlags,
                      backupExtension);
}

std::shared_ptr<Image> objImage16Read(std::string_view path, const Object& palette, int& result) {
  return img_readBmp(path, palette, {1, 4}, result);
}

int objImage16Set(const Image& image, ResourceInfo& res) {
  if (image.bitsPerPixel != 1 && image.bitsPerPixel != 4) return kResultBmpDepth;
  return img_encodePop1(image, static_cast<uint8_t>(0x80 | ((image.bitsPerPixel - 1) << 4)), res);
}

}  // namespace kr
