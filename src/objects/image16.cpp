// 16-colour first-version images (type 2) and the pieces every image type
// shares: the constant palettes, the choice of a BMP's depth and colour
// table from the palette an image is drawn with, BMP reading and the
// first-version encoder. The resource is the header of dat/layout.h (byte 4
// 0) followed by height rows of bytes-per-row bytes encoded by the method.
#include <algorithm>
#include <array>
#include <utility>

#include "common/output.h"
#include "common/result.h"
#include "dat/layout.h"
#include "formats/bmp.h"
#include "objects/binary.h"
#include "objects/compress.h"
#include "objects/expand.h"
#include "objects/images.h"

namespace kr {

namespace {

// Sixteen three-byte entries, so objPalette_16().size() / 3 gives img_chooseColours a count of 16.
constexpr std::array<uint8_t, 48> kPalette16 = {
    0,   0,   0,   0,   0,   160, 0,   167, 0,   0,   167, 160, 160, 0,   0,   160,
    0,   160, 160, 80,  0,   160, 167, 160, 80,  80,  80,  80,  80,  255, 80,  248,
    80,  80,  248, 255, 255, 80,  80,  255, 80,  255, 255, 248, 80,  255, 255, 255};

// Entry 0 is black and entry 1 white, so a set bit in a 1-bit row is drawn white.
constexpr std::array<uint8_t, 6> kPaletteMono = {0, 0, 0, 255, 255, 255};

// Entry i is the triple i, i, i, so a pixel value is its own brightness: value 200 finds its
// colour at bytes 600 to 602.
constexpr std::array<uint8_t, 768> makeGreyRamp() {
  std::array<uint8_t, 768> ramp{};
  for (size_t i = 0; i < 256; ++i) ramp[3 * i] = ramp[3 * i + 1] = ramp[3 * i + 2] =
      static_cast<uint8_t>(i);
  return ramp;
}
constexpr std::array<uint8_t, 768> kPalette256 = makeGreyRamp();

}  // namespace

std::span<const uint8_t> objPalette_16() { return kPalette16; }
std::span<const uint8_t> objPalette_pop1_monoGetColors() { return kPaletteMono; }
std::span<const uint8_t> objPalette_256() { return kPalette256; }

// Picks the colours in falling order of fit: the palette's own count when its depth equals the
// image's, then the first colours of a palette that is large enough, then the kind's default. The
// returned depth is the image's in each case. A 4-bit image with a 256-colour palette of depth 8
// takes the first 16 colours, 48 of its 768 bytes.
BmpColours img_chooseColours(int bits, const PaletteFacts& palette, std::span<const uint8_t> kindDefault) {
  const size_t own = size_t{1} << bits;
  auto fromDefault = [&]() {
    // A default smaller than the depth asks for limits the count: at 8 bits the 16-colour table
    // gives 16 colours, not 256.
    size_t count = std::min(own, kindDefault.size() / 3);
    return BmpColours{bits, static_cast<int>(count), kindDefault.first(count * 3)};
  };
  if (!palette.present()) return fromDefault();
  const int paletteBits = palette.bits;
  const int paletteCount = palette.count;
  std::span<const uint8_t> colors = palette.colors;
  // Depth 0 means the palette states none, so it can't count as a match. The size test keeps
  // first() inside the span when the count promises more colours than are there.
  if (paletteBits != 0 && paletteBits == bits &&
      colors.size() >= static_cast<size_t>(paletteCount) * 3) {
    return BmpColours{bits, paletteCount, colors.first(static_cast<size_t>(paletteCount) * 3)};
  }
  // A palette of another depth, or of none: keep the image's own layout so
  // that the BMP's header and rows agree.
  if (colors.size() >= own * 3) return BmpColours{bits, static_cast<int>(own), colors.first(own * 3)};
  // Reached when the palette has too few colours for the depth, such as 16 colours (48 bytes) for
  // an 8-bit image that needs 768.
  return fromDefault();
}

// Fills out.data with the header and the encoded rows. infoHigh brings the upper bits of the info
// byte and must leave the low four clear, because the method chosen here is ORed into them.
int img_encodePop1(const Image& image, uint8_t infoHigh, int compressionLevel, Encoded& out) {
  if (image.width < 0 || image.height < 0 || static_cast<uint32_t>(image.width) > kMaxImageDimension ||
      static_cast<uint32_t>(image.height) > kMaxImageDimension) {
    return kResultResourceTooLarge;
  }
  // Multiplied as size_t so that large dimensions don't overflow int. The value is used only after
  // the row length has been checked against the width and depth.
  const size_t size = static_cast<size_t>(image.bytesPerRow) * image.height;
  if (image.bytesPerRow != bytesPerRowFor(image.width, image.bitsPerPixel) ||
      image.pixels.size() < size) {
    return kResultFailure;
  }
  std::vector<uint8_t>& encoded = out.data;
  // The header size is passed along because the header goes in front of the rows, and it can be
  // written only afterwards, once the method is known.
  const int method = mCompressGraphic(std::span<const uint8_t>(image.pixels).first(size), encoded,
                                      kImageHeaderSize, image.bytesPerRow, image.height, compressionLevel);
  if (encoded.size() < kImageHeaderSize) return kResultFailure;
  writeImageHeader(encoded.data(), ImageHeader{image.height, image.width, 0,
                                               static_cast<uint8_t>(infoHigh | (method & 0x0F))});
  return kResultSuccess;
}

// Only kResultImageDecode discards the image. After another error the caller gets both the image
// and the nonzero result.
std::shared_ptr<ObjectRecord> objImage16Create(const ResourceInfo& res, const PaletteFacts& palette,
                                               CodecReport& report, int& result) {
  auto image = std::make_shared<Image>();
  result = mExpandGraphic(resourceBytes(res), *image);
  if (result == kResultImageDecode) return nullptr;
  // Bits 4 to 6 of the info byte hold the depth minus one: 0xB3 gives 3, so 4 bits per pixel.
  const int headerBits = ((image->infoByte >> 4) & 7) + 1;
  img_attachPalette(*image, palette, headerBits, report);
  image->bitsPerPixel = headerBits;
  return image;
}

// The palette is attached even when its depth differs; the mismatch only adds a notice, and
// img_chooseColours settles the colours at export. A palette of depth 0 gives no notice.
void img_attachPalette(Image& image, const PaletteFacts& palette, int bits, CodecReport& report) {
  image.palette = palette;
  if (palette.bits != 0 && palette.bits != bits)
    appendPrintf(report.notices, "error, palette mismatch (pal=%d bits=%d)\n", palette.bits, bits);
}

int objImage16Write(const ObjectRecord& record, const FileTarget& target, std::vector<ExchangeFile>& files,
                    CodecReport& report) {
  const Image* image = recordAs<Image>(record);
  if (image == nullptr) return kResultFailure;
  // Added whenever a palette is attached, whether or not the export then succeeds.
  if (image->palette.present()) report.notices += "paso por aqui\n";
  return img_writeImageFile(*image, target,
                            img_chooseColours(image->bitsPerPixel, image->palette, objPalette_16()), files);
}

std::shared_ptr<ObjectRecord> objImage16Read(const FileSource& source, const ResourceInfo&,
                                             const PaletteFacts& palette, CodecReport& report, int& result) {
  return img_readPicture(source, palette, kTypeImage, report, result);
}

// The method is passed as 0 because img_encodePop1 fills it in. An 8-bit image is refused here
// with kResultBmpDepth, before any encoding.
int objImage16Set(const ObjectRecord& record, const EncodeSettings& settings, Encoded& out, CodecReport&) {
  const Image* image = recordAs<Image>(record);
  if (image == nullptr) return kResultFailure;
  if (image->bitsPerPixel != 1 && image->bitsPerPixel != 4) return kResultBmpDepth;
  return img_encodePop1(*image, imageInfo(true, image->bitsPerPixel, 0), settings.compressionLevel, out);
}

}  // namespace kr
