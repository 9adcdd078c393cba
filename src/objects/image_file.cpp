// The image files of the image types: written as BMP, or as indexed PNG when
// the file's name ends in ".png", with the colours the image is drawn with;
// read from any BMP or PNG (taken by its content, whatever its name) and
// turned into the resource's rows by colour.
//
// Import goes by colours, not indexes. The colours an image is stored
// against are exactly those its export writes (img_chooseColours: its
// palette, or the built-in colours of its type) at the depth it is stored
// at. A file whose colour table agrees with them entry for entry keeps its
// indexes, so that every file the export wrote imports to the same bytes
// even when a palette holds one colour twice; in any other file (a table in
// another order, another depth, a colour for every pixel) each pixel takes
// the first entry of exactly its colour, and a colour that is not there
// refuses the file with the colour and the first pixel that has it. No
// image is stored with colours other than its file's.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "common/memory.h"
#include "common/result.h"
#include "formats/bmp.h"
#include "formats/png.h"
#include "objects/binary.h"
#include "objects/images.h"

namespace kr {
namespace {

bool endsWithPng(std::string_view path) {
  return path.size() >= 4 && strToLower(path.substr(path.size() - 4)) == ".png";
}

std::string colourText(const uint8_t* rgb) {
  char text[40];
  std::snprintf(text, sizeof text, "(%d, %d, %d)", rgb[0], rgb[1], rgb[2]);
  return text;
}

std::string pixelText(size_t x, size_t y) { return "(" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

constexpr uint16_t kUnmapped = 0xFFFF;

// A colour as one 24-bit number.
uint32_t colourKey(const uint8_t* rgb) { return uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2]; }

// Colour to palette entry: the first entry of each colour, found by a small
// open-addressing table keyed by the 24-bit colour.
class ColourIndex {
 public:
  explicit ColourIndex(std::span<const uint8_t> palette) {
    slots_.fill(Slot{});
    for (size_t i = 0; i * 3 + 2 < palette.size(); ++i) {
      const uint32_t key = colourKey(palette.data() + 3 * i);
      Slot* slot = find(key);
      if (!slot->used) *slot = Slot{key, static_cast<uint16_t>(i), true};
    }
  }

  uint16_t indexOf(const uint8_t* rgb) {
    const uint32_t key = colourKey(rgb);
    const Slot* slot = find(key);
    return slot->used ? slot->index : kUnmapped;
  }

 private:
  struct Slot {
    uint32_t key = 0;
    uint16_t index = 0;
    bool used = false;
  };
  Slot* find(uint32_t key) {
    // At most 256 colours in 1024 slots: probes stay short.
    size_t at = (key * 2654435761u) >> 22;
    while (slots_[at].used && slots_[at].key != key) at = (at + 1) % slots_.size();
    return &slots_[at];
  }
  std::array<Slot, 1024> slots_;
};

// One row of indexes, one a byte, from rows packed at 1, 4 or 8 bits.
void unpackRow(const uint8_t* row, int bits, size_t width, uint8_t* out) {
  switch (bits) {
    case 1:
      for (size_t x = 0; x < width; ++x) out[x] = (row[x / 8] >> (7 - x % 8)) & 1;
      break;
    case 4:
      for (size_t x = 0; x + 1 < width; x += 2) {
        out[x] = row[x / 2] >> 4;
        out[x + 1] = row[x / 2] & 0x0F;
      }
      if (width % 2 != 0) out[width - 1] = row[width / 2] >> 4;
      break;
    default:
      std::copy(row, row + width, out);
      break;
  }
}

// The same row packed at 1, 4 or 8 bits (the tail bits of the last byte 0).
void packRow(const uint8_t* indexes, int bits, size_t width, uint8_t* row) {
  switch (bits) {
    case 1:
      for (size_t x = 0; x < width; x += 8) {
        uint8_t byte = 0;
        for (size_t k = 0; k < 8 && x + k < width; ++k)
          byte = static_cast<uint8_t>(byte | (indexes[x + k] & 1) << (7 - k));
        row[x / 8] = byte;
      }
      break;
    case 4:
      for (size_t x = 0; x + 1 < width; x += 2)
        row[x / 2] = static_cast<uint8_t>(indexes[x] << 4 | (indexes[x + 1] & 0x0F));
      if (width % 2 != 0) row[width / 2] = static_cast<uint8_t>(indexes[width - 1] << 4);
      break;
    default:
      std::copy(indexes, indexes + width, row);
      break;
  }
}

// The depth an image of `type` is stored at from a file of this picture: a
// first-version image keeps a 1-bit file's depth (1-bit images exist) and
// is 4 bits otherwise; monochrome images are 1 bit, 256-colour ones 8.
int storedDepth(int type, const RasterImage& raster) {
  if (type == kTypeImageMono) return 1;
  if (type == kTypeImageFull) return 8;
  return raster.indexed && raster.bitsPerPixel == 1 ? 1 : 4;
}

std::span<const uint8_t> builtInColours(int type) {
  if (type == kTypeImageMono) return objPalette_pop1_monoGetColors();
  if (type == kTypeImageFull) return objPalette_256();
  return objPalette_16();
}

// Maps the picture onto `colours` at their depth: 0; -35 with `reason` for a
// pixel whose colour is not among them, -8 for a pixel beyond its file's
// colour table.
int mapByColour(const RasterImage& raster, const BmpColours& colours, Image& image, std::string& reason) {
  const size_t width = static_cast<size_t>(raster.width);
  const size_t height = static_cast<size_t>(raster.height);
  image.width = raster.width;
  image.height = raster.height;
  image.bitsPerPixel = colours.bits;
  image.bytesPerRow = bytesPerRowFor(raster.width, colours.bits);
  const std::span<const uint8_t> target = colours.colors.first(static_cast<size_t>(colours.count) * 3);
  ColourIndex lookup(target);
  image.pixels.assign(static_cast<size_t>(image.bytesPerRow) * height, 0);
  std::vector<uint8_t> source(width);
  std::vector<uint8_t> mapped(width);
  if (raster.indexed) {
    // Each file index once: kept where the tables agree entry for entry,
    // else by colour.
    const size_t fileColours = static_cast<size_t>(raster.colorCount);
    const size_t shared = std::min(fileColours, static_cast<size_t>(colours.count));
    const bool agree = std::equal(raster.colors.begin(),
                                  raster.colors.begin() + static_cast<ptrdiff_t>(3 * shared), target.begin());
    if (agree && raster.bitsPerPixel == colours.bits && shared == (size_t{1} << colours.bits)) {
      image.pixels = raster.pixels;  // the file's rows are the image's
      return kResultSuccess;
    }
    std::array<uint16_t, 256> entry;
    entry.fill(kUnmapped);
    for (size_t i = 0; i < fileColours && i < entry.size(); ++i)
      entry[i] =
          agree && i < shared ? static_cast<uint16_t>(i) : lookup.indexOf(raster.colors.data() + 3 * i);
    // The first pixel whose index has no entry, for the reason.
    auto refuse = [&]() {
      for (size_t y = 0; y < height; ++y) {
        unpackRow(raster.pixels.data() + y * static_cast<size_t>(raster.bytesPerRow), raster.bitsPerPixel,
                  width, source.data());
        for (size_t x = 0; x < width; ++x) {
          const uint8_t index = source[x];
          if (entry[index] != kUnmapped) continue;
          if (index >= fileColours) {
            reason = "pixel " + pixelText(x, y) + " uses colour " + std::to_string(index) +
                     " of a table of " + std::to_string(fileColours);
            return kResultFileReadDenied;
          }
          reason =
              "colour " + colourText(raster.colors.data() + 3 * index) + " first at pixel " + pixelText(x, y);
          return kResultColourNotInPalette;
        }
      }
      return kResultFailure;  // not reached: a caller found such a pixel
    };
    const size_t sourceRow = static_cast<size_t>(raster.bytesPerRow);
    const size_t targetRow = static_cast<size_t>(image.bytesPerRow);
    // The usual pairs of depths go a byte at a time through one table: the
    // picture at its own depth (a table in another order), and 8-bit files
    // of 16-colour images.
    if (raster.bitsPerPixel == colours.bits) {
      std::array<uint16_t, 256> byte;
      for (size_t b = 0; b < 256; ++b) {
        uint16_t out = 0;
        bool mapped = true;
        const int per = 8 / colours.bits;
        for (int k = 0; k < per; ++k) {
          const int shift = 8 - colours.bits * (k + 1);
          const uint16_t to = entry[(b >> shift) & ((1u << colours.bits) - 1)];
          mapped = mapped && to != kUnmapped;
          out = static_cast<uint16_t>(out | (to & ((1u << colours.bits) - 1)) << shift);
        }
        byte[b] = mapped ? out : kUnmapped;
      }
      // Indexes past a row's last pixel are not the picture's: a last byte
      // goes through the table only for the pixels it holds.
      const size_t whole = width * static_cast<size_t>(colours.bits) / 8;
      for (size_t y = 0; y < height; ++y) {
        const uint8_t* in = raster.pixels.data() + y * sourceRow;
        uint8_t* out = image.pixels.data() + y * targetRow;
        for (size_t i = 0; i < whole; ++i) {
          const uint16_t to = byte[in[i]];
          if (to == kUnmapped) return refuse();
          out[i] = static_cast<uint8_t>(to);
        }
        if (whole < targetRow) {
          // The last byte holds fewer pixels than it could.
          const int bits = colours.bits;
          const unsigned mask = (1u << bits) - 1;
          uint8_t last = 0;
          for (size_t x = whole * 8 / static_cast<size_t>(bits), k = 1; x < width; ++x, ++k) {
            const int shift = 8 - bits * static_cast<int>(k);
            const uint16_t to = entry[(in[whole] >> shift) & mask];
            if (to == kUnmapped) return refuse();
            last = static_cast<uint8_t>(last | (to & mask) << shift);
          }
          out[whole] = last;
        }
      }
      return kResultSuccess;
    }
    if (raster.bitsPerPixel == 8 && colours.bits == 4) {
      for (size_t y = 0; y < height; ++y) {
        const uint8_t* in = raster.pixels.data() + y * sourceRow;
        uint8_t* out = image.pixels.data() + y * targetRow;
        size_t x = 0;
        for (; x + 1 < width; x += 2) {
          const uint16_t a = entry[in[x]];
          const uint16_t b = entry[in[x + 1]];
          if (a == kUnmapped || b == kUnmapped) return refuse();
          out[x / 2] = static_cast<uint8_t>(a << 4 | b);
        }
        if (x < width) {
          const uint16_t a = entry[in[x]];
          if (a == kUnmapped) return refuse();
          out[x / 2] = static_cast<uint8_t>(a << 4);
        }
      }
      return kResultSuccess;
    }
    for (size_t y = 0; y < height; ++y) {
      unpackRow(raster.pixels.data() + y * sourceRow, raster.bitsPerPixel, width, source.data());
      for (size_t x = 0; x < width; ++x) {
        const uint16_t to = entry[source[x]];
        if (to == kUnmapped) return refuse();
        mapped[x] = static_cast<uint8_t>(to);
      }
      packRow(mapped.data(), colours.bits, width, image.pixels.data() + y * targetRow);
    }
    return kResultSuccess;
  }

  if (raster.firstTranslucent) {
    reason = "pixel " +
             pixelText(static_cast<size_t>(raster.firstTranslucent->first),
                       static_cast<size_t>(raster.firstTranslucent->second)) +
             " is not opaque (alpha " + std::to_string(raster.translucentAlpha) +
             "); save the image without transparency or as an indexed PNG";
    return kResultColourNotInPalette;
  }
  const uint8_t* rgb = raster.rgb.data();
  uint32_t lastKey = 0xFFFFFFFF;
  uint16_t last = kUnmapped;
  for (size_t y = 0; y < height; ++y) {
    for (size_t x = 0; x < width; ++x, rgb += 3) {
      // Pictures come in runs of one colour: look each run up once.
      const uint32_t key = colourKey(rgb);
      if (key != lastKey) {
        last = lookup.indexOf(rgb);
        lastKey = key;
        if (last == kUnmapped) {
          reason = "colour " + colourText(rgb) + " first at pixel " + pixelText(x, y);
          return kResultColourNotInPalette;
        }
      }
      mapped[x] = static_cast<uint8_t>(last);
    }
    packRow(mapped.data(), colours.bits, width,
            image.pixels.data() + y * static_cast<size_t>(image.bytesPerRow));
  }
  return kResultSuccess;
}

}  // namespace

int img_writeImageFile(const Image& image, const FileTarget& target, const BmpColours& colours,
                       std::vector<ExchangeFile>& files) {
  const size_t rowBytes = static_cast<size_t>(bytesPerRowFor(image.width, colours.bits));
  if (image.width < 0 || image.height < 0 || rowBytes != static_cast<size_t>(image.bytesPerRow) ||
      image.pixels.size() < rowBytes * static_cast<size_t>(image.height)) {
    return kResultFailure;
  }
  ExchangeFile file{std::string(target.path), {}};
  const int encoded = endsWithPng(target.path)
                          ? encodePng(image.pixels, image.width, image.height, colours.bits, colours.count,
                                      colours.colors, image.bytesPerRow, file.bytes)
                          : encodeBmp(image.pixels, image.width, image.height, colours.bits, colours.count,
                                      colours.colors, image.bytesPerRow, file.bytes);
  if (encoded != kResultSuccess) return encoded;
  files.push_back(std::move(file));
  return kResultSuccess;
}

int img_decodePicture(std::span<const uint8_t> file, RasterImage& raster, std::string& reason) {
  return looksLikePng(file) ? decodePng(file, raster, &reason) : decodeBmp(file, raster, &reason);
}

std::shared_ptr<Image> img_readPicture(const FileSource& source, const PaletteFacts& palette, int type,
                                       CodecReport& report, int& result) {
  std::vector<uint8_t> bytes;
  result = readExchangeFile(source, bytes);
  if (result != kResultSuccess) return nullptr;
  RasterImage raster;
  result = img_decodePicture(bytes, raster, report.reason);
  if (result != kResultSuccess) return nullptr;
  const int bits = storedDepth(type, raster);
  // A monochrome image is always drawn black on white.
  const BmpColours colours =
      img_chooseColours(bits, type == kTypeImageMono ? PaletteFacts{} : palette, builtInColours(type));
  auto image = std::make_shared<Image>();
  image->palette = palette;
  result = mapByColour(raster, colours, *image, report.reason);
  return result == kResultSuccess ? image : nullptr;
}

}  // namespace kr
