// The resource types: one row per type code holding everything the program
// knows of that type (its names, its codec, its exchange files and its
// palette facts), and the dispatchers that go through the table. The shape
// of the operations is in codec.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/object.h"
#include "dat/reslist.h"
#include "objects/codec.h"

namespace kr {

struct ResourceType {
  int code;
  const char* name;       // in the resources XML and the unknown log
  const char* extension;  // of its exchange file
  DecodeOp decode;
  EncodeOp encode;
  WriteFileOp writeFile;  // null: nothing is exported for the type
  ReadFileOp readFile;
  // As a palette: its depth, its colour count and its colours as (red,
  // green, blue) triples; 0, 0 and null for the types that are no palette
  // with colours of their own.
  int paletteBits;
  int paletteColors;
  PaletteColoursOp paletteColours;
  bool becomesCurrentPalette;  // the images after it in the archive are drawn with it
};

// The row of a type code; none outside 0 to 14.
const ResourceType* resourceType(int code);
std::span<const ResourceType> resourceTypes();
// The names of every type, by code, for the XML code and the name maker;
// with `pngImages`, the image types' files are PNG files (".png").
TypeNames resourceTypeNames(bool pngImages = false);

// Decodes a resource (type, data, palette, and for levels number, datPath,
// name, desc, author). With no resource, or a type code outside the table:
// the empty record, result 0.
Object getObject(const ResourceInfo* res, CodecReport& report, int& result);

// The files an object is exported as, in the order they are to be written.
// None for types without a write operation. 0 or a negative code.
int writeObject(const Object& object, const FileTarget& target, std::vector<ExchangeFile>& files,
                CodecReport& report);

// Reads an exchange file into an object of the record's type (for images the
// record's palette decides the accepted depth). Codes outside the table read
// as binary data.
Object readObject(const FileSource& source, const ResourceInfo& res, CodecReport& report, int& result);

// Encodes an object into the bytes to store. Codes outside the table store
// as binary data. 0 or a negative code (-1 for a record of the wrong kind).
int setObject(const Object& object, const EncodeSettings& settings, Encoded& out, CodecReport& report);

// The palette facts of a type: 4 for type 8, 1 for type 10, 8 for type 11,
// else 0; 16, 2, 256, else 0; the colours (empty for other types or
// records).
int paletteGetBits(int paletteType);
int paletteGetColors(int paletteType);
std::span<const uint8_t> paletteGetColorArray(int paletteType, const ObjectRecord* record);
// All three for a decoded palette (nothing for the empty object).
PaletteFacts paletteFactsOf(const Object& palette);

}  // namespace kr
