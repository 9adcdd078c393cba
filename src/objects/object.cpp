// The object layer's dispatchers: one switch per direction on the resource
// type code, and the palette queries the image types use. Every type that
// export writes has a way back in: levels through the PLV reader, images and
// palettes through their own readers and encoders, palettes without a codec
// as their stored bytes.
#include "objects/object.h"

#include <algorithm>

#include "common/result.h"
#include "objects/binary.h"
#include "objects/images.h"
#include "objects/palettes.h"

namespace kr {

namespace {

// Looks at the record without taking ownership, so the pointer lasts only as long as the object
// keeps its record. dynamic_cast turns a null record and a record of another type alike into null,
// which is the single case callers have to check.
template <class T>
const T* recordAs(const Object& object) {
  return dynamic_cast<const T*>(object.record.get());
}

// Runs `op` on the record when it has the type's shape; -1 when the
// object carries no usable record.
template <class T, class F>
int withRecord(const Object& object, F&& op) {
  const T* record = recordAs<T>(object);
  // `op` never runs on a null record, so a type code whose record has another shape fails here
  // before an encoder or file writer is called.
  return record != nullptr ? op(*record) : kResultFailure;
}

}  // namespace

Object getObject(const ResourceInfo* res, int& result) {
  // Decoders are handed this result to report failure; presetting success gives the null resource
  // and the types without a decoder a defined result.
  result = kResultSuccess;
  Object object;
  if (res == nullptr) return object;
  object.type = res->type;
  // The declared size may differ from the bytes held, and first() must not be asked for more than
  // exists. With 10 bytes held, a size of 6 gives 6, 20 gives 10 and -1 gives 0. Clamping to zero
  // has to precede the cast: -1 as size_t would be huge and select all 10 bytes.
  const std::span<const uint8_t> data = res->data.first(
      std::min(res->data.size(), static_cast<size_t>(std::max<long>(res->size, 0))));
  switch (res->type) {
    case kTypeAutodetect:
    case kTypeBinary:
    case kTypeText:
    // The palettes without a codec of their own travel as their stored bytes.
    case kTypePalettePop1Guards:
    case kTypePaletteMono:
    case kTypePalettePop2_4bits:
      // The record borrows `data`, so the resource's bytes must outlive the object.
      object.record = objBinaryCreate(data, result);
      break;
    case kTypeImage:
      object.record = objImage16Create(data, res->palette, result);
      break;
    case kTypeImageMono:
      object.record = objImage2Create(data, result);
      break;
    case kTypeImageFull:
      object.record = objImage256Create(data, res->palette, result);
      break;
    case kTypeLevel:
      object.record = objLevelCreate(data, res->number, res->datPath, res->name, res->desc,
                                     res->author, result);
      break;
    case kTypeMidi:
    case kTypePcspeaker:
    case kTypeWave:
      // One decoder serves these three kinds because it strips the kind byte; from here on only
      // the object's type tells them apart.
      object.record = objSoundCreate(data, result);
      break;
    case kTypePalettePop1_4bits:
      object.record = objPalette_pop1_4bitsCreate(data, result);
      break;
    case kTypePalettePop2_320cols:
      object.record = objPop2PaletteNColorsCreate(data, result);
      break;
    // No decoder means no record but still success, and writeObject likewise succeeds without
    // writing, so an export passes over such a type.
    default:
      break;
  }
  return object;
}

int writeObject(const Object& object, std::string_view path, OptionFlags optionFlags,
                const std::optional<std::string>& backupExtension) {
  switch (object.type) {
    case kTypeAutodetect:
    case kTypeBinary:
    case kTypeText:
    // With the kind byte gone, MIDI and PC speaker sounds go out as plain bytes; a wave has the
    // same record shape but needs its own file writer.
    case kTypeMidi:
    case kTypePcspeaker:
    case kTypePalettePop1Guards:
    case kTypePaletteMono:
    case kTypePalettePop2_4bits:
      return withRecord<BinaryRecord>(object, [&](const BinaryRecord& r) {
        return objBinaryWrite(r, path, optionFlags, backupExtension);
      });
    // The three image types share the Image record, so the type code alone picks the writer; a
    // wrong code would pass the record check.
    case kTypeImage:
      return withRecord<Image>(object, [&](const Image& r) {
        return objImage16Write(r, path, optionFlags, backupExtension);
      });
    case kTypeImageMono:
      return withRecord<Image>(object, [&](const Image& r) {
        return objImage2Write(r, path, optionFlags, backupExtension);
      });
    case kTypeImageFull:
      return withRecord<Image>(object, [&](const Image& r) {
        return objImage256Write(r, path, optionFlags, backupExtension);
      });
    case kTypeLevel:
      return withRecord<LevelRecord>(object, [&](const LevelRecord& r) {
        return objLevelWrite(r, path, optionFlags, backupExtension);
      });
    case kTypeWave:
      return withRecord<BinaryRecord>(object, [&](const BinaryRecord& r) {
        return objWaveWrite(r, path, optionFlags, backupExtension);
      });
    case kTypePalettePop1_4bits:
      return withRecord<Pop1Palette>(object, [&](const Pop1Palette& r) {
        return objPalette_pop1_4bitsWrite(r, path, optionFlags, backupExtension);
      });
    case kTypePalettePop2_320cols:
      return withRecord<Pop2Palette>(object, [&](const Pop2Palette& r) {
        return objPop2PaletteNColorsWrite(r, path, optionFlags, backupExtension);
      });
    default:
      return kResultSuccess;  // nothing to write for this type
  }
}

// Sets the type before reading so that a failed read still names it, and leaves `result` to the
// reader it calls instead of presetting it.
Object readObject(std::string_view path, const ResourceInfo& res, int& result) {
  Object object;
  object.type = res.type;
  switch (res.type) {
    case kTypeImage:
      object.record = objImage16Read(path, res.palette, result);
      break;
    case kTypeImageMono:
      object.record = objImage2Read(path, result);
      break;
    case kTypeImageFull:
      object.record = objImage256Read(path, res.palette, result);
      break;
    case kTypeLevel:
      object.record = objLevelRead(path, result);
      break;
    case kTypeWave:
      object.record = objWaveRead(path, result);
      break;
    case kTypePalettePop1_4bits:
      object.record = objPop1Palette4bitsRead(path, result);
      break;
    case kTypePalettePop2_320cols:
      object.record = objPop2PaletteNColorsRead(path, result);
      break;
    // Sounds other than waves are read here as bare bytes and get their kind byte in setObject.
    // Unknown types land here too, so they can be imported although export writes nothing for
    // them.
    default:
      object.record = objBinaryRead(path, result);
      break;
  }
  return object;
}

void setObject(const Object& object, int& result, ResourceInfo& res) {
  switch (object.type) {
    case kTypeImage:
      result = withRecord<Image>(object, [&](const Image& r) { return objImage16Set(r, res); });
      break;
    case kTypeImageMono:
      result = withRecord<Image>(object, [&](const Image& r) { return objImage2Set(r, res); });
      break;
    case kTypeImageFull:
      result = withRecord<Image>(object, [&](const Image& r) { return objImage256Set(r, res); });
      break;
    case kTypeLevel:
      result = withRecord<LevelRecord>(object,
                                       [&](const LevelRecord& r) { return objLevelSet(r, res); });
      break;
    // Each sound has its own encoder although the records look alike, because the kind byte put
    // back in front depends on the type: 2 for MIDI, 0 for the PC speaker.
    case kTypeMidi:
      result = withRecord<BinaryRecord>(object,
                                        [&](const BinaryRecord& r) { return objMidiSet(r, res); });
      break;
    case kTypePcspeaker:
      result = withRecord<BinaryRecord>(
          object, [&](const BinaryRecord& r) { return objPcspeakerSet(r, res); });
      break;
    case kTypeWave:
      result = withRecord<BinaryRecord>(object,
                                        [&](const BinaryRecord& r) { return objWaveSet(r, res); });
      break;
    case kTypePalettePop1_4bits:
      result = withRecord<Pop1Palette>(
          object, [&](const Pop1Palette& r) { return objPop1Palette4bitsSet(r, res); });
      break;
    case kTypePalettePop2_320cols:
      result = withRecord<Pop2Palette>(
          object, [&](const Pop2Palette& r) { return objPop2PaletteNColorsSet(r, res); });
      break;
    // An empty object ends up here and fails for want of a BinaryRecord, whereas writeObject
    // accepts a type it does not know.
    default:
      result = withRecord<BinaryRecord>(object,
                                        [&](const BinaryRecord& r) { return objBinarySet(r, res); });
      break;
  }
}

int paletteGetBits(int paletteType) {
  switch (paletteType) {
    case kTypePalettePop1_4bits: return 4;
    case kTypePaletteMono: return 1;
    case kTypePalettePop2_320cols: return 8;
    default: return 0;
  }
}

int paletteGetColors(int paletteType) {
  switch (paletteType) {
    case kTypePalettePop1_4bits: return 16;
    case kTypePaletteMono: return 2;
    // Stays 256 when the palette holds 320 colours, matching the 8 bits above; size buffers by the
    // span from paletteGetColorArray, which then has 320 * 3 = 960 bytes.
    case kTypePalettePop2_320cols: return 256;
    default: return 0;
  }
}

std::span<const uint8_t> paletteGetColorArray(int paletteType, const ObjectRecord* record) {
  switch (paletteType) {
    case kTypePalettePop1_4bits:
      // A null record also fails this cast and gives an empty span.
      if (auto* p = dynamic_cast<const Pop1Palette*>(record)) return objPalette_pop1_4bitsGetColors(*p);
      return {};
    case kTypePaletteMono:
      // The colours are fixed, so the record is ignored and may be null.
      return objPalette_pop1_monoGetColors();
    case kTypePalettePop2_320cols:
      if (auto* p = dynamic_cast<const Pop2Palette*>(record)) return objPalette_pop2_ncolorsGetColors(*p);
      return {};
    default:
      return {};
  }
}

}  // namespace kr
