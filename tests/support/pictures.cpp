// Test support: image files as other programs save them.
#include "support/pictures.h"

#include <png.h>

#include <stdexcept>

#include "common/coding.h"
#include "formats/bmp.h"

namespace kr::testing {
namespace {

// Converts pictures between packed pixels, flat colour or index bytes, and finished BMP and PNG
// files. Reading goes through indexAt, which coloursOf, indexesOf and reordered share: the
// leftmost pixel sits in the highest bits, so at 1 bit x = 10 is bit 5 of byte 1, and at 4 bits an
// even x is the high half of its byte. The BMP functions lay out the pixel data first, because
// bmpHeader needs its size, then join header, table and data. The PNG functions leave the encoding
// to libpng.
uint8_t indexAt(const RasterImage& p, size_t y, size_t x) {
  const uint8_t* row = p.pixels.data() + y * static_cast<size_t>(p.bytesPerRow);
  switch (p.bitsPerPixel) {
    case 1:
      return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4:
      return x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15;
    default:
      return row[x];
  }
}

Bytes bmpHeader(int width, int height, int bits, uint32_t compression, size_t tableColours, size_t dataSize) {
  Bytes out = {'B', 'M'};
  // The pixels start after a 14-byte file header, a 40-byte info header and 4 bytes for each table
  // entry: 54 without a table, 54 + 4 * 256 = 1078 with a full one.
  const uint32_t offset = static_cast<uint32_t>(54 + 4 * tableColours);
  appendU32(out, offset + static_cast<uint32_t>(dataSize));
  appendU32(out, 0);
  appendU32(out, offset);
  appendU32(out, 40);
  appendU32(out, static_cast<uint32_t>(width));
  // A positive height means that rows are stored bottom-up, which is the order both callers write.
  appendU32(out, static_cast<uint32_t>(height));
  appendU16(out, 1);
  appendU16(out, static_cast<uint16_t>(bits));
  appendU32(out, compression);
  appendU32(out, static_cast<uint32_t>(dataSize));
  // Pixels per metre, across and then down; 2835 is about 72 dots an inch.
  appendU32(out, 2835);
  appendU32(out, 2835);
  appendU32(out, static_cast<uint32_t>(tableColours));
  appendU32(out, 0);
  return out;
}

Bytes writtenByLibpng(int width, int height, png_uint_32 format, const Bytes& pixels) {
  png_image image{};
  // libpng refuses an image whose version field is not set.
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  png_alloc_size_t size = 0;
  // The first of two passes: it only works out how much memory the file needs. This is a macro
  // that takes the addresses of image and size itself, hence no & here, unlike in the call below.
  // The row stride of 0 means rows packed without gaps.
  if (!png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr))
    throw std::runtime_error("libpng could not size the file");
  Bytes out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr))
    throw std::runtime_error("libpng could not write the file");
  // The write call has set size to the number of bytes it really wrote.
  out.resize(size);
  return out;
}

}  // namespace

Bytes coloursOf(const RasterImage& p) {
  if (!p.indexed) return p.rgb;
  Bytes rgb;
  rgb.reserve(static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 3);
  for (size_t y = 0; y < static_cast<size_t>(p.height); ++y)
    for (size_t x = 0; x < static_cast<size_t>(p.width); ++x) {
      // Entry i takes the three bytes from 3 * i on, so index 2 copies bytes 6, 7 and 8 of the
      // table.
      const size_t i = indexAt(p, y, x);
      rgb.insert(rgb.end(), p.colors.begin() + static_cast<ptrdiff_t>(3 * i),
                 p.colors.begin() + static_cast<ptrdiff_t>(3 * i + 3));
    }
  return rgb;
}

Bytes indexesOf(const RasterImage& p) {
  Bytes out;
  for (size_t y = 0; y < static_cast<size_t>(p.height); ++y)
    for (size_t x = 0; x < static_cast<size_t>(p.width); ++x) out.push_back(indexAt(p, y, x));
  return out;
}

Bytes bmp24(int width, int height, const Bytes& rgb) {
  // BMP rows take a multiple of 4 bytes: a width of 5 needs 15 and gets (15 + 3) / 4 * 4 = 16. The
  // spare bytes stay at the zero that data is filled with.
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  Bytes data(stride * static_cast<size_t>(height), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* c =
          rgb.data() + 3 * (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x));
      // Row 0 is the top of the picture and goes into the last stride of the data. Each pixel is
      // then stored as blue, green, red.
      uint8_t* out = data.data() + stride * static_cast<size_t>(height - 1 - y) + 3 * static_cast<size_t>(x);
      out[0] = c[2];
      out[1] = c[1];
      out[2] = c[0];
    }
  Bytes file = bmpHeader(width, height, 24, 0, 0, data.size());
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

Bytes bmp8(int width, int height, const Bytes& indexes, const Bytes& table, bool rle) {
  Bytes data;
  const size_t w = static_cast<size_t>(width);
  for (int y = height - 1; y >= 0; --y) {
    const uint8_t* row = indexes.data() + static_cast<size_t>(y) * w;
    if (!rle) {
      data.insert(data.end(), row, row + w);
      // A width of 5 gets 3 zero bytes and a width of 6 gets 2; the outer remainder turns the 4
      // that a width of 8 would get into 0.
      data.resize(data.size() + (4 - w % 4) % 4, 0);
      continue;
    }
    // Runs of equal bytes, up to 255 each, then the end of the row.
    for (size_t x = 0; x < w;) {
      // The count starts at 1 because a count of 0 marks an escape in RLE8. The row 7 7 7 2
      // becomes 3 7 1 2, then 0 0 for its end.
      size_t n = 1;
      while (x + n < w && n < 255 && row[x + n] == row[x]) ++n;
      data.push_back(static_cast<uint8_t>(n));
      data.push_back(row[x]);
      x += n;
    }
    data.insert(data.end(), {0, 0});
  }
  // The escape 0 1 ends the whole bitmap, after the 0 0 of the last row.
  if (rle) data.insert(data.end(), {0, 1});
  Bytes file = bmpHeader(width, height, 8, rle ? 1 : 0, 256, data.size());
  for (size_t i = 0; i < 256; ++i) {
    // Tests the last byte of the triple, so an incomplete triple at the end of the table becomes
    // black instead of being read past its end.
    if (3 * i + 2 < table.size()) {
      file.insert(file.end(), {table[3 * i + 2], table[3 * i + 1], table[3 * i], 0});
    } else {
      file.insert(file.end(), {0, 0, 0, 0});
    }
  }
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

Bytes pngRgb(int width, int height, const Bytes& rgb) {
  return writtenByLibpng(width, height, PNG_FORMAT_RGB, rgb);
}

Bytes pngRgba(int width, int height, const Bytes& rgba) {
  return writtenByLibpng(width, height, PNG_FORMAT_RGBA, rgba);
}

RasterImage reordered(const RasterImage& p) {
  const size_t n = static_cast<size_t>(p.colorCount);
  std::vector<size_t> moved(n);
  // With 16 colours, entry 0 moves to 3, entry 1 to 10 and entry 2 to 17 % 16 = 1.
  for (size_t i = 0; i < n; ++i) moved[i] = (i * 7 + 3) % n;
  // i * 7 + 3 is a permutation when n has no factor 7; otherwise leave it.
  std::vector<bool> seen(n, false);
  for (size_t m : moved) {
    // Two entries landing in one place would lose a colour, so the picture goes back unchanged;
    // with 14 colours entries 0 and 2 both move to 3.
    if (seen[m]) return p;
    seen[m] = true;
  }
  RasterImage out = p;
  for (size_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k)
      out.colors[3 * moved[i] + static_cast<size_t>(k)] = p.colors[3 * i + static_cast<size_t>(k)];
  for (size_t y = 0; y < static_cast<size_t>(p.height); ++y)
    for (size_t x = 0; x < static_cast<size_t>(p.width); ++x) {
      // The old index is read from p, not from out, so pixels already rewritten cannot be mapped
      // twice. It must be below colorCount, the length of moved.
      const uint8_t v = static_cast<uint8_t>(moved[indexAt(p, y, x)]);
      uint8_t* row = out.pixels.data() + y * static_cast<size_t>(p.bytesPerRow);
      switch (p.bitsPerPixel) {
        case 1:
          // Clears this pixel's bit before setting it, which leaves the other seven pixels of the
          // byte alone; the 4-bit case does the same with half a byte.
          row[x / 8] = static_cast<uint8_t>((row[x / 8] & ~(1 << (7 - x % 8))) | (v << (7 - x % 8)));
          break;
        case 4:
          row[x / 2] =
              static_cast<uint8_t>(x % 2 == 0 ? (row[x / 2] & 0x0F) | v << 4 : (row[x / 2] & 0xF0) | v);
          break;
        default:
          row[x] = v;
          break;
      }
    }
  return out;
}

}  // namespace kr::testing
