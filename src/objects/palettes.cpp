// Palette resources. Colours are 6-bit values (0 to 63) in the archive and
// 8-bit values in the program and its files: v * 4 on the way out, (v + 2) / 4
// on the way back, so exported colours return exactly.
//
// First-version 16-colour palette (type 8), 100 bytes:
//   0   4   kept unchanged
//   4   48  16 colours, red, green, blue, one 6-bit value each
//   52  48  kept unchanged
// Its export is a JASC file of the 16 colours and the companion "%s.more"
// holding the 100 bytes; import takes the colours from the JASC file and the
// other bytes from the companion.
//
// Second-version palette (type 11): 256 or 320 (red, green, blue) triples of
// 6-bit values, 768 or 960 bytes; exported as a JASC file of all its colours.
#include "objects/palettes.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/result.h"
#include "disk/disk.h"
#include "formats/pal.h"
#include "objects/binary.h"

namespace kr {

namespace {

constexpr size_t kPop1ColorOffset = 4;
constexpr size_t kPop1ColorBytes = 48;

std::string companionPath(std::string_view path) { return std::string(path) + ".more"; }

uint8_t to6bits(uint8_t v) { return static_cast<uint8_t>((v + 2) / 4); }

}  // namespace

std::shared_ptr<Pop1Palette> objPalette_pop1_4bitsCreate(std::span<const uint8_t> data,
                                                         int& result) {
  if (data.size() != kPop1PaletteSize) {
    result = kResultPop1PaletteSize;
    return nullptr;
  }
  auto palette = std::make_shared<Pop1Palette>();
  for (size_t k = 0; k < kPop1ColorBytes; ++k)
    palette->colors[k] = static_cast<uint8_t>(data[kPop1ColorOffset + k] * 4);
  std::memcpy(palette->resourceBytes, data.data(), kPop1PaletteSize);
  result = kResultSuccess;
  return palette;
}

int objPalette_pop1_4bitsWrite(const Pop1Palette& palette, std::string_view path,
                               OptionFlags optionFlags,
                               const std::optional<std::string>& backupExtension) {
  // Without its companion the palette cannot be imported again, so a
  // companion that cannot be written fails the write; one the user chose
  // not to overwrite does not.
  const bool companionWritten = writeData(std::span<const uint8_t>(palette.resourceBytes),
                                          companionPath(path), optionFlags, backupExtension) != 0;
  const bool companionDeclined = !companionWritten && writeOpenDeclined();
  const int written = writePal(path, 16, std::span<const uint8_t>(palette.colors), optionFlags,
                               backupExtension);
  if (written != kResultSuccess || companionWritten || companionDeclined) return written;
  return kResultFileWriteDenied;
}

std::span<const uint8_t> objPalette_pop1_4bitsGetColors(const Pop1Palette& palette) {
  return std::span<const uint8_t>(palette.colors);
}

std::shared_ptr<Pop1Palette> objPop1Palette4bitsRead(std::string_view path, int& result) {
  std::vector<uint8_t> companion;
  long size = mLoadFileArray(companionPath(path), companion);
  if (size < 0) {
    result = static_cast<int>(size);
    return nullptr;
  }
  if (static_cast<size_t>(size) != kPop1PaletteSize) {
    result = kResultPop1PaletteSize;
    return nullptr;
  }
  std::vector<uint8_t> colors;
  int count = 0;
  result = readPal(path, colors, count);
  if (result != kResultSuccess) return nullptr;
  if (count != 16 || colors.size() < kPop1ColorBytes) {
    result = kResultPaletteColors;
    return nullptr;
  }
  auto palette = std::make_shared<Pop1Palette>();
  std::memcpy(palette->resourceBytes, companion.data(), kPop1PaletteSize);
  std::memcpy(palette->colors, colors.data(), kPop1ColorBytes);
  return palette;
}

int objPop1Palette4bitsSet(const Pop1Palette& palette, ResourceInfo& res) {
  std::vector<uint8_t> bytes(palette.resourceBytes, palette.resourceBytes + kPop1PaletteSize);
  for (size_t k = 0; k < kPop1ColorBytes; ++k)
    bytes[kPop1ColorOffset + k] = to6bits(palette.colors[k]);
  return obj_storeResource(res, std::move(bytes));
}

std::shared_ptr<Pop2Palette> objPop2PaletteNColorsCreate(std::span<const uint8_t> data,
                                                         int& result) {
  if (std::any_of(data.begin(), data.end(), [](uint8_t b) { return b > 63; })) {
    result = kResultXmlParse;  // the code this palette has always reported for bad values
    return nullptr;
  }
  // Only whole palettes of the two known sizes: a partial last colour could
  // not be stored back as it was.
  if (data.size() != 256 * 3 && data.size() != 320 * 3) {
    result = kResultPaletteColors;
    return nullptr;
  }
  auto palette = std::make_shared<Pop2Palette>();
  palette->count = static_cast<int>(data.size() / 3);
  palette->colors.reserve(data.size());
  for (uint8_t b : data) palette->colors.push_back(static_cast<uint8_t>(b * 4));
  result = kResultSuccess;
  return palette;
}

std::span<const uint8_t> objPalette_pop2_ncolorsGetColors(const Pop2Palette& palette) {
  return std::span<const uint8_t>(palette.colors);
}

int objPop2PaletteNColorsWrite(const Pop2Palette& palette, std::string_view path,
                               OptionFlags optionFlags,
                               const std::optional<std::string>& backupExtension) {
  return writePal(path, palette.count, palette.colors, optionFlags, backupExtension);
}

std::shared_ptr<Pop2Palette> objPop2PaletteNColorsRead(std::string_view path, int& result) {
  std::vector<uint8_t> colors;
  int count = 0;
  result = readPal(path, colors, count);
  if (result != kResultSuccess) return nullptr;
  if ((count != 256 && count != 320) || colors.size() < static_cast<size_t>(count) * 3) {
    result = kResultPaletteColors;
    return nullptr;
  }
  colors.resize(static_cast<size_t>(count) * 3);
  auto palette = std::make_shared<Pop2Palette>();
  palette->count = count;
  palette->colors = std::move(colors);
  return palette;
}

int objPop2PaletteNColorsSet(const Pop2Palette& palette, ResourceInfo& res) {
  std::vector<uint8_t> bytes;
  bytes.reserve(palette.colors.size());
  // 254 and 255 would give 64, a value this palette cannot hold.
  for (uint8_t v : palette.colors) bytes.push_back(std::min<uint8_t>(to6bits(v), 63));
  return obj_storeResource(res, std::move(bytes));
}

}  // namespace kr
