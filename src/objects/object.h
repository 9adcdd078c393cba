// The object layer: the four dispatchers that connect a resource type code
// to its decoder (getObject), file writer (writeObject), file reader
// (readObject) and encoder (setObject), and the palette queries images use.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/object.h"
#include "common/options.h"
#include "dat/reslist.h"

namespace kr {

// Types 0, 1, 13, the palettes without a codec of their own (9, 10, 12) and,
// without their kind byte, the sounds 6, 7, 14. On export
// `data` borrows the stored bytes; `owned` holds the bytes a reader loaded.
struct BinaryRecord : ObjectRecord {
  std::span<const uint8_t> data;
  std::vector<uint8_t> owned;
};

struct LevelRecord : ObjectRecord {
  std::span<const uint8_t> data;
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

// Decodes a resource (type, data, palette, and for levels number, datPath,
// name, desc, author). With no resource: the empty object, result 0.
Object getObject(const ResourceInfo* res, int& result);

// Writes an object to its exchange file. Nothing is written for types
// without a write operation. 0 or a negative code.
int writeObject(const Object& object, std::string_view path, OptionFlags optionFlags,
                const std::optional<std::string>& backupExtension);

// Reads an exchange file into an object of the record's type (for images the
// record's palette decides the accepted depth).
Object readObject(std::string_view path, const ResourceInfo& res, int& result);

// Encodes an object and appends it to the archive being written under the
// record's id and flags.
void setObject(const Object& object, int& result, ResourceInfo& res);

// 4 for type 8, 1 for type 10, 8 for type 11, else 0.
int paletteGetBits(int paletteType);
// 16, 2, 256, else 0.
int paletteGetColors(int paletteType);
// The palette's colours as (red, green, blue) triples; empty for other types.
std::span<const uint8_t> paletteGetColorArray(int paletteType, const ObjectRecord* record);

}  // namespace kr
