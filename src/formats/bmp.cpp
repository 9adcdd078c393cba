// BMP files: the encoder of the program's images and the decoder that takes
// them (and the same kind of file from other tools) back.
//
// File layout (numbers little-endian; C colours, R = bytes per row,
// P = (4 - R mod 4) mod 4, H = height):
//
//   0   2  "BM"
//   2   4  file size: (R + P) * H + 54 + 4 * C
//   6   4  0 (reserved)
//   10  4  offset of the pixel rows: 54 + 4 * C
//   14  4  info header size: 40 (108 and 124 are read the same way)
//   18  4  width
//   22  4  height: positive for rows stored bottom-up, negative for top-down
//   26  2  1 (planes)
//   28  2  bits per pixel: 1, 4 or 8
//   30  4  0 (no compression)
//   34  4  0 (image size)
//   38  4  1000 (horizontal resolution)
//   42  4  1000 (vertical resolution)
//   46  4  C: colours used (0 in a read file means 2^bits)
//   50  4  0 (important colours)
//   14 + header size: colour table, per colour blue, green, red, 0
//   pixel offset: the rows, each R bytes followed by P zero bytes
//
// The encoder always writes a 40-byte header and bottom-up rows.
#include "formats/bmp.h"

#include <algorithm>
#include <cstdint>

#include "common/coding.h"
#include "common/result.h"

namespace kr {
namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr int kMaxDimension = 65535;

int bmp_bytesPerRow(int width, int bitsPerPixel) {
  return static_cast<int>((static_cast<int64_t>(width) * bitsPerPixel + 7) / 8);
}

int bmp_padding(int bytesPerRow) { return (4 - bytesPerRow % 4) % 4; }

bool bmp_validDepth(int bitsPerPixel) {
  return bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8;
}

}  // namespace

int encodeBmp(std::span<const uint8_t> pixels, int width, int height, int bitsPerPixel, int colorCount,
              std::span<const uint8_t> colors, int bytesPerRow, std::vector<uint8_t>& out) {
  out.clear();
  // A file whose header and rows disagree is never written: the caller's
  // description must be one the reader takes back. (Colours used 0 would
  // announce a full table that is not there.)
  if (!bmp_validDepth(bitsPerPixel) || width < 0 || height < 0 || width > kMaxDimension ||
      height > kMaxDimension || colorCount < 1 || colorCount > (1 << bitsPerPixel) ||
      bytesPerRow != bmp_bytesPerRow(width, bitsPerPixel) ||
      colors.size() < static_cast<size_t>(colorCount) * 3 ||
      pixels.size() < static_cast<size_t>(bytesPerRow) * static_cast<size_t>(height)) {
    return kResultFailure;
  }
  const uint32_t padding = static_cast<uint32_t>(bmp_padding(bytesPerRow));
  const uint32_t offset = kFileHeaderSize + kInfoHeaderSize + 4 * static_cast<uint32_t>(colorCount);
  const uint64_t stride = static_cast<uint64_t>(bytesPerRow) + padding;
  const uint64_t fileSize = stride * static_cast<uint64_t>(height) + offset;
  if (fileSize > UINT32_MAX) return kResultFailure;  // the size field would be cut

  out.reserve(static_cast<size_t>(fileSize));
  out.push_back('B');
  out.push_back('M');
  appendU32(out, static_cast<uint32_t>(fileSize));
  appendU32(out, 0);
  appendU32(out, offset);
  appendU32(out, kInfoHeaderSize);
  appendU32(out, static_cast<uint32_t>(width));
  appendU32(out, static_cast<uint32_t>(height));
  appendU16(out, 1);
  appendU16(out, static_cast<uint16_t>(bitsPerPixel));
  appendU32(out, 0);
  appendU32(out, 0);
  appendU32(out, 1000);
  appendU32(out, 1000);
  appendU32(out, static_cast<uint32_t>(colorCount));
  appendU32(out, 0);
  for (int i = 0; i < colorCount; ++i) {
    const uint8_t* rgb = colors.data() + 3 * i;
    out.push_back(rgb[2]);
    out.push_back(rgb[1]);
    out.push_back(rgb[0]);
    out.push_back(0);
  }
  for (int row = height - 1; row >= 0; --row) {
    const auto begin = pixels.begin() + static_cast<ptrdiff_t>(row) * bytesPerRow;
    out.insert(out.end(), begin, begin + bytesPerRow);
    out.insert(out.end(), padding, 0);
  }
  return kResultSuccess;
}

int decodeBmp(std::span<const uint8_t> file, BmpImage& image) {
  image = BmpImage{};
  const uint8_t* p = file.data();
  const uint64_t size = file.size();

  if (size < kFileHeaderSize + 4 || p[0] != 'B' || p[1] != 'M') return kResultFileReadDenied;
  if (readU32(p + 6) != 0) return kResultFileReadDenied;
  const uint32_t pixelOffset = readU32(p + 10);
  const uint32_t headerSize = readU32(p + 14);
  if (headerSize != 40 && headerSize != 108 && headerSize != 124) return kResultFileReadDenied;
  const uint64_t tableOffset = kFileHeaderSize + headerSize;
  if (size < tableOffset) return kResultFileReadDenied;

  const int64_t width = readS32(p + 18);
  const int64_t storedHeight = readS32(p + 22);
  const bool topDown = storedHeight < 0;
  const int64_t height = topDown ? -storedHeight : storedHeight;
  if (readU16(p + 26) != 1) return kResultFileReadDenied;
  const int bits = readU16(p + 28);
  if (readU32(p + 30) != 0) return kResultFailure;  // compressed
  if (!bmp_validDepth(bits)) return kResultFileReadDenied;
  if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension) {
    return kResultFileReadDenied;
  }
  uint32_t colorCount = readU32(p + 46);
  if (colorCount == 0) colorCount = 1u << bits;
  if (colorCount > (1u << bits)) return kResultFileReadDenied;

  const uint64_t tableEnd = tableOffset + 4 * static_cast<uint64_t>(colorCount);
  if (tableEnd > size || pixelOffset < tableEnd) return kResultFileReadDenied;

  const int bytesPerRow = bmp_bytesPerRow(static_cast<int>(width), bits);
  const uint64_t stride = static_cast<uint64_t>(bytesPerRow) + bmp_padding(bytesPerRow);
  // The last row's padding may be missing; its pixels may not.
  const uint64_t rowsEnd = pixelOffset + stride * static_cast<uint64_t>(height - 1) + bytesPerRow;
  if (rowsEnd > size) return kResultFileReadDenied;

  BmpImage result;
  result.width = static_cast<int>(width);
  result.height = static_cast<int>(height);
  result.bitsPerPixel = bits;
  result.bytesPerRow = bytesPerRow;
  result.colorCount = static_cast<int>(colorCount);
  result.colors.reserve(3 * colorCount);
  for (uint32_t i = 0; i < colorCount; ++i) {
    const uint8_t* bgr = p + tableOffset + 4 * i;
    result.colors.push_back(bgr[2]);
    result.colors.push_back(bgr[1]);
    result.colors.push_back(bgr[0]);
  }
  result.pixels.resize(static_cast<size_t>(bytesPerRow) * static_cast<size_t>(height));
  for (int64_t fileRow = 0; fileRow < height; ++fileRow) {
    const int64_t imageRow = topDown ? fileRow : height - 1 - fileRow;
    const uint8_t* src = p + pixelOffset + stride * static_cast<uint64_t>(fileRow);
    std::copy(src, src + bytesPerRow, result.pixels.begin() + imageRow * bytesPerRow);
  }
  image = std::move(result);
  return kResultSuccess;
}

}  // namespace kr
