// The records the resource types decode into and encode from. Each type's
// row in the type table (types.h) names the record it uses.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/object.h"

namespace kr {

// Opaque bytes: types 0, 1, 13, the palettes without a codec of their own
// (9, 10, 12) and, without their kind byte, the sounds 6 and 7. On export
// `data` borrows the stored bytes; `owned` holds the bytes a reader loaded.
struct BinaryRecord : ObjectRecord {
  std::span<const uint8_t> data;
  std::vector<uint8_t> owned;
};

// Type 14: a digital sound, the samples its WAV file holds and their rate.
// With `header`, the resource is the kind byte, the header made from `rate`
// and the samples' count (dat/layout.h), then the samples; without it, the
// kind byte and then `samples` as they are: a resource that had no header,
// or a file whose samples begin with the resource's own header. `samples`
// borrows the stored bytes on export; `owned` holds what a reader loaded.
struct WaveRecord : ObjectRecord {
  std::span<const uint8_t> samples;
  std::vector<uint8_t> owned;
  uint32_t rate = 0;
  bool header = false;
};

// Type 5: the level bytes and the texts its PLV file records.
struct LevelRecord : ObjectRecord {
  std::span<const uint8_t> data;  // the level (export) or the whole PLV file (import)
  int levelNumber = 0;
  std::optional<std::string> datPath;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> author;
  std::vector<uint8_t> owned;  // a whole PLV file read for import
};

// Type 8: 16 colours of a first-version palette and the whole resource.
struct Pop1Palette : ObjectRecord {
  uint8_t colors[48] = {};
  uint8_t resourceBytes[100] = {};
};

// Type 11: 256 or 320 colours of a second-version palette.
struct Pop2Palette : ObjectRecord {
  std::vector<uint8_t> colors;  // (red, green, blue) 8-bit triples
  int count = 0;
};

// The palette an image is drawn with, as the type table describes the
// palette's type: its depth (0 when the type has none of its own), its
// colour count and its colours as (red, green, blue) triples. `source` keeps
// the colours alive; the empty object means no palette at all.
struct PaletteFacts {
  Object source;
  int bits = 0;
  int count = 0;
  std::span<const uint8_t> colors;

  bool present() const { return !source.empty(); }
};

// Types 2, 3 and 4: a decoded image, pixel rows top to bottom, each
// bytesPerRow long with no padding, in BMP order (at 4 bits the left pixel
// is the high nibble, at 1 bit the leftmost pixel is the top bit).
struct Image : ObjectRecord {
  int width = 0;
  int bytesPerRow = 0;
  int height = 0;
  int bitsPerPixel = 0;
  std::vector<uint8_t> pixels;  // height * bytesPerRow bytes
  PaletteFacts palette;         // none when not present()
  uint8_t infoByte = 0;         // byte 5 of the resource header (decoded images)
};

// The record as the type `T` it must be; null when it is another.
template <class T>
const T* recordAs(const ObjectRecord& record) {
  return dynamic_cast<const T*>(&record);
}
// The same for a record that may be missing (null gives null).
template <class T>
const T* recordAs(const ObjectRecord* record) {
  return dynamic_cast<const T*>(record);
}

// Bytes per row for a depth of 1, 4 or 8 bits; 0 for any other depth.
constexpr int bytesPerRowFor(int width, int bitsPerPixel) {
  switch (bitsPerPixel) {
    case 1:
      return (width + 7) / 8;
    case 4:
      return (width + 1) / 2;
    case 8:
      return width;
    default:
      return 0;
  }
}

}  // namespace kr
