// BMP files: the encoder of the program's images and the decoder that takes
// them, and the BMP files other programs save, back.
//
// File layout as the encoder writes it (numbers little-endian; C colours,
// R = bytes per row, P = (4 - R mod 4) mod 4, H = height):
//
//   0   2  "BM"
//   2   4  file size: (R + P) * H + 54 + 4 * C
//   6   4  0 (reserved)
//   10  4  offset of the pixel rows: 54 + 4 * C
//   14  4  info header size: 40
//   18  4  width
//   22  4  height: positive for rows stored bottom-up, negative for top-down
//   26  2  1 (planes)
//   28  2  bits per pixel: 1, 4 or 8
//   30  4  0 (no compression)
//   34  4  0 (image size)
//   38  4  1000 (horizontal resolution)
//   42  4  1000 (vertical resolution)
//   46  4  C: colours used
//   50  4  0 (important colours)
//   54     colour table: per colour blue, green, red, 0
//   pixel offset: the rows, each R bytes followed by P zero bytes
//
// The decoder also reads what other programs write:
//   - info headers of 40, 108 and 124 bytes (the later fields are not
//     needed), and the 12-byte core header: width, height, planes and bits
//     as 16-bit numbers at 18, 20, 22 and 24, a colour table of 3-byte
//     entries (blue, green, red), no compression, rows bottom-up;
//   - 1, 4, 8, 16, 24 and 32 bits per pixel; colours used 0 means 2^bits;
//     16 and 32 bits may carry a table that is not needed, which is skipped;
//   - compression 0 (none), 1 (RLE8, 8 bits), 2 (RLE4, 4 bits) and 3 or 6
//     (bit fields, 16 or 32 bits): the red, green and blue masks (and alpha,
//     not used) at 54 after a 40-byte header, or inside a longer header at
//     the same place; 16 bits without masks are 5-5-5, 32 bits are 8-8-8;
//   - RLE8: pairs (n, v): n > 0 writes v n times; 0 0 ends a row, 0 1 ends
//     the picture, 0 2 dx dy moves right and up, 0 n (n > 2) copies the next
//     n bytes, padded to an even count. RLE4 is the same with nibbles: a run
//     writes the two nibbles of v in turn, a copy takes n nibbles. Rows are
//     bottom-up; what the stream does not reach is colour 0.
// Every size is checked against the file before anything is read or made.
#include "formats/bmp.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>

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

namespace {

constexpr uint32_t kCoreHeaderSize = 12;

int refuse(std::string* reason, std::string text, int code = kResultFileReadDenied) {
  if (reason != nullptr) *reason = std::move(text);
  return code;
}

// A mask's shift and width, for bit-field pixels; false for a mask whose
// bits are not one run.
bool maskShape(uint32_t mask, int& shift, int& width) {
  shift = 0;
  width = 0;
  if (mask == 0) return true;
  shift = std::countr_zero(mask);
  width = std::popcount(mask);
  return (mask >> shift) == ((uint64_t{1} << width) - 1);
}

uint8_t scaleField(uint32_t pixel, uint32_t mask, int shift, int width) {
  if (width == 0) return 0;
  const uint32_t value = (pixel & mask) >> shift;
  if (width >= 8) return static_cast<uint8_t>(value >> (width - 8));
  const uint32_t most = (1u << width) - 1;
  return static_cast<uint8_t>((value * 255 + most / 2) / most);
}

void setNibble(std::vector<uint8_t>& rows, size_t rowStart, size_t x, uint8_t value) {
  uint8_t& byte = rows[rowStart + x / 2];
  byte = (x % 2 == 0) ? static_cast<uint8_t>((byte & 0x0F) | (value << 4))
                      : static_cast<uint8_t>((byte & 0xF0) | (value & 0x0F));
}

// Expands an RLE8 or RLE4 stream into indexed rows (top row first).
int expandRunLengths(std::span<const uint8_t> stream, bool nibbles, RasterImage& out, std::string* reason) {
  const size_t width = static_cast<size_t>(out.width);
  const size_t height = static_cast<size_t>(out.height);
  const size_t rowBytes = static_cast<size_t>(out.bytesPerRow);
  size_t x = 0;
  size_t up = 0;  // rows from the bottom
  size_t pos = 0;
  auto put = [&](uint8_t value) {
    if (x < width && up < height) {
      const size_t row = (height - 1 - up) * rowBytes;
      if (nibbles) {
        setNibble(out.pixels, row, x, value);
      } else {
        out.pixels[row + x] = value;
      }
    }
    ++x;
  };
  while (pos < stream.size()) {
    if (stream.size() - pos < 2) return refuse(reason, "the run-length data ends inside a run");
    const uint8_t n = stream[pos];
    const uint8_t v = stream[pos + 1];
    pos += 2;
    if (n > 0) {
      if (!nibbles && up < height && x < width) {
        // A whole run in one row: the common case, filled at once.
        const size_t inRow = std::min<size_t>(n, width - x);
        uint8_t* row = out.pixels.data() + (height - 1 - up) * rowBytes;
        std::fill(row + x, row + x + inRow, v);
        x += n;
        continue;
      }
      for (int i = 0; i < n; ++i) put(nibbles ? static_cast<uint8_t>(i % 2 == 0 ? v >> 4 : v & 0x0F) : v);
      continue;
    }
    if (v == 0) {
      x = 0;
      ++up;
    } else if (v == 1) {
      return kResultSuccess;
    } else if (v == 2) {
      if (stream.size() - pos < 2) return refuse(reason, "the run-length data ends inside a move");
      x += stream[pos];
      up += stream[pos + 1];
      pos += 2;
    } else {
      const size_t bytes = nibbles ? (v + 1u) / 2 : v;
      const size_t padded = bytes + bytes % 2;
      if (stream.size() - pos < bytes) return refuse(reason, "the run-length data ends inside a copy");
      for (size_t i = 0; i < v; ++i) {
        const uint8_t b = stream[pos + (nibbles ? i / 2 : i)];
        put(nibbles ? static_cast<uint8_t>(i % 2 == 0 ? b >> 4 : b & 0x0F) : b);
      }
      pos += std::min(padded, stream.size() - pos);
    }
    // Past the last row nothing more can be written.
    if (up >= height) return kResultSuccess;
  }
  return kResultSuccess;  // a stream that ends without its end mark leaves the rest colour 0
}

}  // namespace

int decodeBmp(std::span<const uint8_t> file, RasterImage& image, std::string* reason) {
  image = RasterImage{};
  const uint8_t* p = file.data();
  const uint64_t size = file.size();

  if (size < kFileHeaderSize + 4 || p[0] != 'B' || p[1] != 'M') return refuse(reason, "not a BMP file");
  if (readU32(p + 6) != 0) return refuse(reason, "the reserved field of the BMP header is not 0");
  const uint32_t pixelOffset = readU32(p + 10);
  const uint32_t headerSize = readU32(p + 14);
  const bool core = headerSize == kCoreHeaderSize;
  if (!core && headerSize != kInfoHeaderSize && headerSize != 108 && headerSize != 124) {
    return refuse(reason, "a BMP header of " + std::to_string(headerSize) + " bytes");
  }
  if (size < kFileHeaderSize + headerSize) return refuse(reason, "the BMP file ends inside its header");

  int64_t width = 0;
  int64_t storedHeight = 0;
  int planes = 0;
  int bits = 0;
  uint32_t compression = 0;
  if (core) {
    width = readU16(p + 18);
    storedHeight = readU16(p + 20);
    planes = readU16(p + 22);
    bits = readU16(p + 24);
  } else {
    width = readS32(p + 18);
    storedHeight = readS32(p + 22);
    planes = readU16(p + 26);
    bits = readU16(p + 28);
    compression = readU32(p + 30);
  }
  const bool topDown = storedHeight < 0;
  const int64_t height = topDown ? -storedHeight : storedHeight;
  if (planes != 1) return refuse(reason, std::to_string(planes) + " planes");
  const bool indexedDepth = bits == 1 || bits == 4 || bits == 8;
  if (!indexedDepth && bits != 16 && bits != 24 && bits != 32) {
    return refuse(reason, std::to_string(bits) + " bits per pixel");
  }
  if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension ||
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxRasterPixels) {
    return refuse(reason, "a size of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
  }
  const bool rle8 = compression == 1;
  const bool rle4 = compression == 2;
  const bool fields = compression == 3 || compression == 6;
  if (compression > 6 || compression == 4 || compression == 5) {
    return refuse(reason, "compression " + std::to_string(compression) + " (JPEG or PNG inside a BMP)",
                  kResultFailure);
  }
  if ((rle8 && bits != 8) || (rle4 && bits != 4) || (fields && bits != 16 && bits != 32)) {
    return refuse(reason, "compression " + std::to_string(compression) + " at " + std::to_string(bits) +
                              " bits per pixel");
  }
  if ((rle8 || rle4) && topDown) return refuse(reason, "run-length rows stored top-down");

  // Bit-field masks follow a 40-byte header, or lie inside a longer one.
  uint64_t tableOffset = kFileHeaderSize + headerSize;
  uint32_t masks[3] = {0, 0, 0};
  if (bits == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  } else if (bits == 32) {
    masks[0] = 0x00FF0000;
    masks[1] = 0x0000FF00;
    masks[2] = 0x000000FF;
  }
  if (fields) {
    const uint64_t maskBytes = compression == 6 ? 16 : 12;
    if (headerSize == kInfoHeaderSize) tableOffset += maskBytes;
    if (size < kFileHeaderSize + kInfoHeaderSize + maskBytes)
      return refuse(reason, "the BMP file ends inside its colour masks");
    for (int i = 0; i < 3; ++i) masks[i] = readU32(p + kFileHeaderSize + kInfoHeaderSize + 4 * i);
  }

  // The colour table: entries of 4 bytes (3 after a core header).
  const uint64_t entryBytes = core ? 3 : 4;
  uint64_t colorCount = 0;
  if (indexedDepth) {
    colorCount = core ? (uint64_t{1} << bits) : readU32(p + 46);
    if (colorCount == 0) colorCount = uint64_t{1} << bits;
    if (colorCount > (uint64_t{1} << bits)) {
      return refuse(reason,
                    std::to_string(colorCount) + " colours at " + std::to_string(bits) + " bits per pixel");
    }
    // A core table may be shorter than the depth allows: the rows say where it ends.
    if (core && pixelOffset >= tableOffset && (pixelOffset - tableOffset) / entryBytes < colorCount) {
      colorCount = (pixelOffset - tableOffset) / entryBytes;
    }
  }
  const uint64_t tableEnd = tableOffset + entryBytes * colorCount;
  if (tableEnd > size || pixelOffset < tableEnd || pixelOffset > size) {
    return refuse(reason, "the colour table or the pixel rows lie outside the BMP file");
  }

  RasterImage result;
  result.width = static_cast<int>(width);
  result.height = static_cast<int>(height);
  result.colorCount = static_cast<int>(colorCount);
  result.colors.reserve(3 * colorCount);
  for (uint64_t i = 0; i < colorCount; ++i) {
    const uint8_t* bgr = p + tableOffset + entryBytes * i;
    result.colors.insert(result.colors.end(), {bgr[2], bgr[1], bgr[0]});
  }
  result.storedAs = rle8 ? "RLE8" : rle4 ? "RLE4" : std::to_string(bits) + "-bit";
  const std::span<const uint8_t> data = file.subspan(pixelOffset);

  if (rle8 || rle4) {
    result.bitsPerPixel = bits;
    result.bytesPerRow = bmp_bytesPerRow(result.width, bits);
    result.pixels.assign(static_cast<size_t>(result.bytesPerRow) * static_cast<size_t>(height), 0);
    const int expanded = expandRunLengths(data, rle4, result, reason);
    if (expanded != kResultSuccess) return expanded;
    image = std::move(result);
    return kResultSuccess;
  }

  const int bytesPerRow = bmp_bytesPerRow(result.width, bits);
  const uint64_t rowBytes = static_cast<uint64_t>(bytesPerRow);
  const uint64_t stride = rowBytes + static_cast<uint64_t>(bmp_padding(bytesPerRow));
  // The last row's padding may be missing; its pixels may not.
  if (stride * static_cast<uint64_t>(height - 1) + rowBytes > data.size()) {
    return refuse(reason, "the BMP file ends inside its pixel rows");
  }
  auto fileRow = [&](int64_t imageRow) {
    const int64_t stored = topDown ? imageRow : height - 1 - imageRow;
    return data.data() + stride * static_cast<uint64_t>(stored);
  };
  if (indexedDepth) {
    result.bitsPerPixel = bits;
    result.bytesPerRow = bytesPerRow;
    result.pixels.resize(static_cast<size_t>(rowBytes) * static_cast<size_t>(height));
    for (int64_t row = 0; row < height; ++row) {
      const uint8_t* src = fileRow(row);
      std::copy(src, src + rowBytes,
                result.pixels.begin() + static_cast<ptrdiff_t>(row * static_cast<int64_t>(rowBytes)));
    }
    image = std::move(result);
    return kResultSuccess;
  }

  int shift[3];
  int fieldWidth[3];
  for (int i = 0; i < 3; ++i) {
    if (!maskShape(masks[i], shift[i], fieldWidth[i]))
      return refuse(reason, "a colour mask whose bits are not one run");
  }
  result.indexed = false;
  result.colorCount = 0;
  result.colors.clear();
  result.rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  uint8_t* out = result.rgb.data();
  for (int64_t row = 0; row < height; ++row) {
    const uint8_t* src = fileRow(row);
    if (bits == 24) {
      for (int64_t x = 0; x < width; ++x, src += 3, out += 3) {
        out[0] = src[2];
        out[1] = src[1];
        out[2] = src[0];
      }
      continue;
    }
    for (int64_t x = 0; x < width; ++x, out += 3) {
      const uint32_t pixel = bits == 16 ? readU16(src + 2 * x) : readU32(src + 4 * x);
      for (int i = 0; i < 3; ++i) out[i] = scaleField(pixel, masks[i], shift[i], fieldWidth[i]);
    }
  }
  image = std::move(result);
  return kResultSuccess;
}

}  // namespace kr
