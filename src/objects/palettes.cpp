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
//
// The companion comes first among a first-version palette's files: without
// it the palette cannot be imported again, so the export fails when it
// cannot be written (but not when the user chose to keep the old one).
#include "objects/palettes.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/result.h"
#include "dat/layout.h"
#include "disk/disk.h"
#include "formats/pal.h"
#include "objects/binary.h"
#include "objects/images.h"

namespace kr {

namespace {

constexpr size_t kPop1ColorOffset = 4;
constexpr size_t kPop1ColorBytes = 48;

constexpr char kCompanionSuffix[] = ".more";

std::string companionPath(std::string_view path) { return std::string(path) + kCompanionSuffix; }

uint8_t to6bits(uint8_t v) { return static_cast<uint8_t>((v + 2) / 4); }

int addJasc(std::string_view path, int count, std::span<const uint8_t> colors,
            std::vector<ExchangeFile>& files) {
  ExchangeFile file{std::string(path), {}};
  if (encodePal(count, colors, file.bytes) != kResultSuccess) return kResultFailure;
  files.push_back(std::move(file));
  return kResultSuccess;
}

// The colours of a JASC file: its -8 when it cannot be read, -40 when it is
// no JASC file.
int readJasc(const FileSource& source, std::vector<uint8_t>& colors, int& count, CodecReport& report) {
  std::vector<uint8_t> file;
  const int loaded = readExchangeFile(source, file);
  return loaded != kResultSuccess ? loaded : decodePal(file, colors, count, &report.reason);
}

}  // namespace

std::shared_ptr<ObjectRecord> objPalette_pop1_4bitsCreate(const ResourceInfo& res, const PaletteFacts&,
                                                          CodecReport&, int& result) {
  const std::span<const uint8_t> data = resourceBytes(res);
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

int objPalette_pop1_4bitsWrite(const ObjectRecord& record, const FileTarget& target,
                               std::vector<ExchangeFile>& files, CodecReport&) {
  const Pop1Palette* palette = recordAs<Pop1Palette>(record);
  if (palette == nullptr) return kResultFailure;
  files.push_back(ExchangeFile{companionPath(target.path),
                               {palette->resourceBytes, palette->resourceBytes + kPop1PaletteSize}});
  return addJasc(target.path, 16, palette->colors, files);
}

std::span<const uint8_t> objPalette_pop1_4bitsGetColors(const ObjectRecord* record) {
  const Pop1Palette* palette = recordAs<Pop1Palette>(record);
  if (palette == nullptr) return {};
  return std::span<const uint8_t>(palette->colors);
}

std::shared_ptr<ObjectRecord> objPop1Palette4bitsRead(const FileSource& source, const ResourceInfo&,
                                                      const PaletteFacts&, CodecReport& report, int& result) {
  std::vector<uint8_t> companion;
  const FileSource companionFile = source.beside(kCompanionSuffix);
  long size = mLoadFileArray(companionFile, companion);
  if (size < 0) {
    report.reason =
        "its companion " + companionFile.path + ", which holds the whole palette resource, cannot be read";
    result = static_cast<int>(size);
    return nullptr;
  }
  if (static_cast<size_t>(size) != kPop1PaletteSize) {
    report.reason = "its companion " + companionFile.path + " has " + std::to_string(size) + " bytes, not " +
                    std::to_string(kPop1PaletteSize);
    result = kResultPop1PaletteSize;
    return nullptr;
  }
  std::vector<uint8_t> colors;
  int count = 0;
  result = readJasc(source, colors, count, report);
  if (result != kResultSuccess) return nullptr;
  if (count != 16 || colors.size() < kPop1ColorBytes) {
    report.reason = std::to_string(count) + " colours where the palette has 16";
    result = kResultPaletteColors;
    return nullptr;
  }
  auto palette = std::make_shared<Pop1Palette>();
  std::memcpy(palette->resourceBytes, companion.data(), kPop1PaletteSize);
  std::memcpy(palette->colors, colors.data(), kPop1ColorBytes);
  return palette;
}

int objPop1Palette4bitsSet(const ObjectRecord& record, const EncodeSettings&, Encoded& out, CodecReport&) {
  const Pop1Palette* palette = recordAs<Pop1Palette>(record);
  if (palette == nullptr) return kResultFailure;
  out.data.assign(palette->resourceBytes, palette->resourceBytes + kPop1PaletteSize);
  for (size_t k = 0; k < kPop1ColorBytes; ++k) out.data[kPop1ColorOffset + k] = to6bits(palette->colors[k]);
  return kResultSuccess;
}

std::span<const uint8_t> objPalette_monoGetColors(const ObjectRecord*) {
  return objPalette_pop1_monoGetColors();
}

std::shared_ptr<ObjectRecord> objPop2PaletteNColorsCreate(const ResourceInfo& res, const PaletteFacts&,
                                                          CodecReport&, int& result) {
  const std::span<const uint8_t> data = resourceBytes(res);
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

std::span<const uint8_t> objPalette_pop2_ncolorsGetColors(const ObjectRecord* record) {
  const Pop2Palette* palette = recordAs<Pop2Palette>(record);
  if (palette == nullptr) return {};
  return std::span<const uint8_t>(palette->colors);
}

int objPop2PaletteNColorsWrite(const ObjectRecord& record, const FileTarget& target,
                               std::vector<ExchangeFile>& files, CodecReport&) {
  const Pop2Palette* palette = recordAs<Pop2Palette>(record);
  if (palette == nullptr) return kResultFailure;
  return addJasc(target.path, palette->count, palette->colors, files);
}

std::shared_ptr<ObjectRecord> objPop2PaletteNColorsRead(const FileSource& source, const ResourceInfo&,
                                                        const PaletteFacts&, CodecReport& report, int& result) {
  std::vector<uint8_t> colors;
  int count = 0;
  result = readJasc(source, colors, count, report);
  if (result != kResultSuccess) return nullptr;
  if ((count != 256 && count != 320) || colors.size() < static_cast<size_t>(count) * 3) {
    report.reason = std::to_string(count) + " colours where the palette has 256 or 320";
    result = kResultPaletteColors;
    return nullptr;
  }
  colors.resize(static_cast<size_t>(count) * 3);
  auto palette = std::make_shared<Pop2Palette>();
  palette->count = count;
  palette->colors = std::move(colors);
  return palette;
}

int objPop2PaletteNColorsSet(const ObjectRecord& record, const EncodeSettings&, Encoded& out, CodecReport&) {
  const Pop2Palette* palette = recordAs<Pop2Palette>(record);
  if (palette == nullptr) return kResultFailure;
  out.data.clear();
  out.data.reserve(palette->colors.size());
  // 254 and 255 would give 64, a value this palette cannot hold.
  for (uint8_t v : palette->colors) out.data.push_back(std::min<uint8_t>(to6bits(v), 63));
  return kResultSuccess;
}

}  // namespace kr
