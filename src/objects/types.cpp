// The type table and the dispatchers that go through it. Every type that
// export writes has a way back in: levels through the PLV reader, images and
// palettes through their own readers and encoders, palettes without a codec
// and the other opaque types as their stored bytes.
#include "objects/types.h"

#include <array>

#include "common/result.h"
#include "objects/binary.h"
#include "objects/images.h"
#include "objects/palettes.h"

namespace kr {

namespace {

// clang-format off
constexpr std::array<ResourceType, kTypeCount> kTypes = {{
  // code                     name                   ext    decode                       encode                  writeFile                    readFile                    bits colours palette colours                     current
  {kTypeAutodetect,          "autodetect",          "raw", objBinaryCreate,             objBinarySet,           objBinaryWrite,              objBinaryRead,              0, 0,   nullptr,                             false},
  {kTypeBinary,              "binary",              "bin", objBinaryCreate,             objBinarySet,           objBinaryWrite,              objBinaryRead,              0, 0,   nullptr,                             false},
  {kTypeImage,               "image",               "bmp", objImage16Create,            objImage16Set,          objImage16Write,             objImage16Read,             0, 0,   nullptr,                             false},
  {kTypeImageMono,           "image-mono",          "bmp", objImage2Create,             objImage2Set,           objImage2Write,              objImage2Read,              0, 0,   nullptr,                             false},
  {kTypeImageFull,           "image-full",          "bmp", objImage256Create,           objImage256Set,         objImage256Write,            objImage256Read,            0, 0,   nullptr,                             false},
  {kTypeLevel,               "level",               "plv", objLevelCreate,              objLevelSet,            objLevelWrite,               objLevelRead,               0, 0,   nullptr,                             false},
  {kTypeMidi,                "mini",                "mid", objSoundCreate,              objMidiSet,             objBinaryWrite,              objBinaryRead,              0, 0,   nullptr,                             false},
  {kTypePcspeaker,           "pcspeaker",           "pcs", objSoundCreate,              objPcspeakerSet,        objBinaryWrite,              objBinaryRead,              0, 0,   nullptr,                             false},
  {kTypePalettePop1_4bits,   "palette-pop1-4bits",  "pal", objPalette_pop1_4bitsCreate, objPop1Palette4bitsSet, objPalette_pop1_4bitsWrite,  objPop1Palette4bitsRead,    4, 16,  objPalette_pop1_4bitsGetColors,      true},
  {kTypePalettePop1Guards,   "palette-pop1-guards", "pal", objBinaryCreate,             objBinarySet,           objBinaryWrite,              objBinaryRead,              0, 0,   nullptr,                             false},
  {kTypePaletteMono,         "palette-mono",        "pal", objBinaryCreate,             objBinarySet,           objBinaryWrite,              objBinaryRead,              1, 2,   objPalette_monoGetColors,            false},
  {kTypePalettePop2_320cols, "palette-pop2-320cols","pal", objPop2PaletteNColorsCreate, objPop2PaletteNColorsSet, objPop2PaletteNColorsWrite, objPop2PaletteNColorsRead, 8, 256, objPalette_pop2_ncolorsGetColors,    true},
  {kTypePalettePop2_4bits,   "palette-pop2-4bits",  "pal", objBinaryCreate,             objBinarySet,           objBinaryWrite,              objBinaryRead,              0, 0,   nullptr,                             true},
  {kTypeText,                "text",                "txt", objBinaryCreate,             objBinarySet,           objBinaryWrite,              objBinaryRead,              0, 0,   nullptr,                             false},
  {kTypeWave,                "wave",                "wav", objWaveCreate,               objWaveSet,             objWaveWrite,                objWaveRead,                0, 0,   nullptr,                             false},
}};
// clang-format on

constexpr bool rowsInCodeOrder() {
  for (size_t i = 0; i < kTypes.size(); ++i)
    if (kTypes[i].code != static_cast<int>(i)) return false;
  return true;
}
// resourceType indexes the table by code without searching, so a swapped or misplaced row would
// silently give a type another type's codec; this stops the build instead. A forgotten row is
// caught too: the unfilled last element has code 0, which does not match its index.
static_assert(rowsInCodeOrder(), "row i of the type table is type code i");

// Decides which rows change extension when images are exchanged as PNG. A new image type has to be
// added here as well as to the table, or makeNames keeps its table extension.
constexpr bool isImageType(int code) {
  return code == kTypeImage || code == kTypeImageMono || code == kTypeImageFull;
}

// Runs at compile time, once for each setting of the flag. Position i in the result is type code
// i, as in the table. With `pngImages` set, "image" gets "png" in place of "bmp", while "level"
// keeps "plv"; only the extension differs between the two lists, never the name.
constexpr std::array<TypeName, kTypeCount> makeNames(bool pngImages) {
  std::array<TypeName, kTypeCount> names{};
  for (size_t i = 0; i < kTypes.size(); ++i)
    names[i] =
        TypeName{kTypes[i].name, pngImages && isImageType(kTypes[i].code) ? "png" : kTypes[i].extension};
  return names;
}
constexpr std::array<TypeName, kTypeCount> kNames = makeNames(false);
constexpr std::array<TypeName, kTypeCount> kPngNames = makeNames(true);

// Codes outside the table are read and stored as binary data.
const ResourceType& rowOrBinary(int code) {
  // The result always refers to a real row, which is why readObject and setObject call through it
  // without a check. Code -1 or 99 gives the row of kTypeBinary.
  const ResourceType* row = resourceType(code);
  return row != nullptr ? *row : kTypes[kTypeBinary];
}

}  // namespace

const ResourceType* resourceType(int code) {
  // Both bounds are needed before the cast: -1 turned into size_t would be a huge index. With the
  // 15 rows, 14 is the last code accepted and 15 gives null.
  if (code < 0 || code >= kTypeCount) return nullptr;
  // Points into the constant table, so it stays valid for the whole run and is not the caller's to
  // free.
  return &kTypes[static_cast<size_t>(code)];
}

std::span<const ResourceType> resourceTypes() { return kTypes; }

TypeNames resourceTypeNames(bool pngImages) { return pngImages ? TypeNames(kPngNames) : TypeNames(kNames); }

Object getObject(const ResourceInfo* res, CodecReport& report, int& result) {
  // Set before the early return, so a missing resource counts as success with an empty object.
  result = kResultSuccess;
  Object object;
  if (res == nullptr) return object;
  // Copied before the lookup, so an object with an unknown code still carries that code, with no
  // record. There is no fallback to binary here, unlike in readObject and setObject.
  object.type = res->type;
  if (const ResourceType* row = resourceType(res->type))
    object.record = row->decode(*res, paletteFactsOf(res->palette), report, result);
  return object;
}

int writeObject(const Object& object, const FileTarget& target, std::vector<ExchangeFile>& files,
                CodecReport& report) {
  const ResourceType* row = resourceType(object.type);
  // Tested before the record: an object of type 99 without a record is a success that adds no
  // files, whereas a "wave" object without one fails on the next line. In the other order, unknown
  // types would be reported as errors.
  if (row == nullptr || row->writeFile == nullptr) return kResultSuccess;  // nothing to write for this type
  if (object.record == nullptr) return kResultFailure;
  return row->writeFile(*object.record, target, files, report);
}

Object readObject(const FileSource& source, const ResourceInfo& res, CodecReport& report, int& result) {
  Object object;
  // Keeps the requested code even when the binary row does the reading. An object of type 99
  // therefore stays 99, and setObject later picks the same binary row for it.
  object.type = res.type;
  object.record = rowOrBinary(res.type).readFile(source, res, paletteFactsOf(res.palette), report, result);
  return object;
}

int setObject(const Object& object, const EncodeSettings& settings, Encoded& out, CodecReport& report) {
  // Cleared first, so that a failure on a null record cannot leave the bytes of an earlier call in
  // `out`.
  out = Encoded{};
  if (object.record == nullptr) return kResultFailure;
  return rowOrBinary(object.type).encode(*object.record, settings, out, report);
}

// A result of 0 does not prove that the type is no palette: kTypePalettePop2_4bits becomes the
// current palette, yet its row has 0 bits and 0 colours.
int paletteGetBits(int paletteType) {
  const ResourceType* row = resourceType(paletteType);
  return row != nullptr ? row->paletteBits : 0;
}

int paletteGetColors(int paletteType) {
  const ResourceType* row = resourceType(paletteType);
  return row != nullptr ? row->paletteColors : 0;
}

// The span owns nothing, so it can be used only while the bytes behind it exist. `record` is
// handed on untested, null included.
std::span<const uint8_t> paletteGetColorArray(int paletteType, const ObjectRecord* record) {
  const ResourceType* row = resourceType(paletteType);
  if (row == nullptr || row->paletteColours == nullptr) return {};
  return row->paletteColours(record);
}

PaletteFacts paletteFactsOf(const Object& palette) {
  PaletteFacts facts;
  if (palette.empty()) return facts;
  // Set for any palette object that is not empty, even one whose row has no colour facts. A
  // kTypePalettePop1_4bits object gives 4 bits and 16 colours; a kTypePalettePop2_4bits one gives
  // 0, 0 and no colours, but decoders still receive the object itself.
  facts.source = palette;
  facts.bits = paletteGetBits(palette.type);
  facts.count = paletteGetColors(palette.type);
  facts.colors = paletteGetColorArray(palette.type, palette.record.get());
  return facts;
}

}  // namespace kr
