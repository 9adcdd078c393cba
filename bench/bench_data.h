// Shared by the benchmark programs: realistic 320x200 pictures made in code
// (16-colour and 256-colour scenes of sky, walls, floors and sprites, each
// picture a little different), archives of them written through the
// library's own encoders at a chosen compression level, resources XML texts
// describing them, and scratch directories.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dat/dat.h"
#include "dat/reslist.h"
#include "disk/disk.h"
#include "objects/compress.h"
#include "objects/records.h"
#include "objects/types.h"

namespace kr::bench {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

using Bytes = std::vector<uint8_t>;

[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "benchmark set-up failed: %s\n", what.c_str());
  std::exit(1);
}

// One colour index per pixel, 320x200.
struct Canvas {
  Bytes px = Bytes(static_cast<size_t>(kWidth) * kHeight, 0);
  uint8_t& at(int x, int y) { return px[static_cast<size_t>(y) * kWidth + x]; }
  void fill(int x0, int y0, int w, int h, uint8_t colour) {
    for (int y = std::max(0, y0); y < std::min(kHeight, y0 + h); ++y)
      for (int x = std::max(0, x0); x < std::min(kWidth, x0 + w); ++x) at(x, y) = colour;
  }
  void sprite(int x0, int y0, int size, uint8_t body, uint8_t outline) {
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const int dx = 2 * x - size + 1, dy = 2 * y - size + 1, r2 = dx * dx + dy * dy;
        if (r2 > size * size || x0 + x < 0 || x0 + x >= kWidth || y0 + y < 0 || y0 + y >= kHeight) continue;
        at(x0 + x, y0 + y) = r2 > size * size - 4 * size ? outline : static_cast<uint8_t>(body + ((x ^ y) & 1));
      }
    }
  }
};

inline uint8_t dither(int x, int y, int level, uint8_t a, uint8_t b) {
  static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return kBayer[y & 3][x & 3] < level ? b : a;
}

// Scene `n`: one of four kinds, shifted and decorated by `n`; colours are
// taken modulo `colours`.
inline Canvas scene(int n, int colours) {
  Canvas c;
  std::mt19937 rng(static_cast<uint32_t>(n) * 2654435761u + 7);
  const int shift = n % 37;
  switch (n % 4) {
    case 0:  // dithered sky over a floor
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
          c.at(x, y) = y < 140 ? dither(x, y, (y * 16 / 35 + shift) % 16, static_cast<uint8_t>(1 + y / 35),
                                        static_cast<uint8_t>(2 + y / 35))
                               : static_cast<uint8_t>(8 + ((x + shift) / 16 + y / 8) % 2);
      break;
    case 1:  // brick wall with a doorway
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          const int bx = (x + shift + ((y / 8) & 1) * 8) % 16;
          c.at(x, y) = (y % 8 == 7 || bx == 15) ? 7 : static_cast<uint8_t>(((x * 7 + y * 3) % 11) < 3 ? 5 : 6);
        }
      c.fill(80 + shift, 60, 60, 100, 0);
      break;
    case 2:  // plain backdrop
      c.fill(0, 0, kWidth, kHeight, 3);
      c.fill(0, 150 - shift / 2, kWidth, 60, 8);
      break;
    default:  // textured floor with some noise
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
          c.at(x, y) = rng() % 10 < 2 ? static_cast<uint8_t>(rng() % 16) : static_cast<uint8_t>(2 + (y / 25) % 3);
      break;
  }
  for (int s = 0; s < 6 + n % 5; ++s)
    c.sprite(static_cast<int>(rng() % 300), static_cast<int>(rng() % 180), 10 + static_cast<int>(rng() % 4) * 5,
             static_cast<uint8_t>(10 + rng() % 4), 0);
  if (colours > 16) {  // spread the shades over the 256 colours
    for (size_t i = 0; i < c.px.size(); ++i)
      c.px[i] = static_cast<uint8_t>(c.px[i] * 16 + (i / kWidth) % 8 + (c.px[i] == 3 ? (i % kWidth) / 40 : 0));
  }
  return c;
}

// A decoded picture ready for the encoders: 4 bits (two pixels a byte, the
// left one high) or 8 bits per pixel.
inline Image picture(int n, int bits) {
  Canvas c = scene(n, bits == 8 ? 256 : 16);
  Image image;
  image.width = kWidth;
  image.height = kHeight;
  image.bitsPerPixel = bits;
  image.bytesPerRow = bits == 8 ? kWidth : kWidth / 2;
  if (bits == 8) {
    image.pixels = std::move(c.px);
  } else {
    image.pixels.resize(static_cast<size_t>(image.bytesPerRow) * kHeight);
    for (size_t i = 0; i < image.pixels.size(); ++i)
      image.pixels[i] = static_cast<uint8_t>((c.px[2 * i] & 15) << 4 | (c.px[2 * i + 1] & 15));
  }
  return image;
}

// Identity of picture i in a bench archive.
inline ResourceId pictureId(int version, int i) {
  return version == 1 ? makeResourceId(1000 + i, "pop1", 0) : makeResourceId(1000 + i, "shap", i);
}

// Writes `count` pictures to `datPath` at compression `level` through the
// library's encoders: 16-colour first-version images or 256-colour second-
// version ones.
inline void writePictureArchive(const std::string& datPath, int version, int count, int level) {
  DiskSession disk;
  DatWriter writer(disk);
  if (writer.mWriteBeginDatFile(datPath, 0) != 0) fail("cannot begin " + datPath);
  for (int i = 0; i < count; ++i) {
    const Object image{version == 1 ? kTypeImage : kTypeImageFull,
                       std::make_shared<Image>(picture(i, version == 1 ? 4 : 8))};
    Encoded encoded;
    CodecReport notices;
    const int r = setObject(image, EncodeSettings{level}, encoded, notices);
    if (r != 0) fail("encoding picture " + std::to_string(i) + " gave " + std::to_string(r));
    ResourceInfo res;
    res.id = pictureId(version, i);
    res.flags = version == 1 ? kPop1Flags : 0x10;
    res.data = encoded.data;
    res.size = static_cast<long>(encoded.data.size());
    if (writer.mWriteFileInDatFile(res) != 0) fail("storing picture " + std::to_string(i));
  }
  if (writer.mWriteCloseDatFile(false, 0, std::nullopt) != 0) fail("cannot close " + datPath);
}

// A resources XML describing the pictures of writePictureArchive as BMP
// files "img/<i>.bmp".
inline std::string pictureXml(const std::string& datName, int version, int count) {
  std::string xml = "<?xml version=\"1.0\"?>\n<resources>\n<folder file=\"" + datName + "\" path=\"img\" type=\"image\"";
  xml += version == 1 ? " index=\"pop1\">\n" : " index=\"shap\" colors=\"256\">\n";
  for (int i = 0; i < count; ++i) {
    const ResourceId id = pictureId(version, i);
    xml += "<item value=\"" + std::to_string(id.value) + "\"";
    if (version == 2) xml += " order=\"" + std::to_string(id.order) + "\"";
    xml += " path=\"" + std::to_string(i) + ".bmp\">picture " + std::to_string(i) + "</item>\n";
  }
  xml += "</folder>\n</resources>\n";
  return xml;
}

inline void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) fail("cannot write " + path);
}

// The scratch area of one benchmark program, removed at exit.
inline const std::string& scratchRoot() {
  static const std::string root = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "kr_bench_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) fail("cannot make a scratch directory");
    std::atexit([] { std::error_code ec; std::filesystem::remove_all(scratchRoot(), ec); });
    return pattern;
  }();
  return root;
}

inline std::string freshDir(const std::string& name) {
  static int serial = 0;
  const std::string path = scratchRoot() + "/" + name + "." + std::to_string(++serial);
  std::filesystem::create_directories(path);
  return path;
}

}  // namespace kr::bench
