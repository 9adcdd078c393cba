// `Object`: a resource type code together with that type's own record, and
// the resource type codes. The records (binary data, levels, images,
// palettes) and everything else about a type live in the type table of the
// object layer (objects/types.h); this floor only knows the handle, so that
// a resource record can carry the palette an image is drawn with, and the
// shape of the names the table gives the floors below it.
#pragma once

#include <memory>
#include <span>
#include <string_view>

namespace kr {

// Base of every type's record; the object layer casts back by type code.
struct ObjectRecord {
  virtual ~ObjectRecord() = default;
};

struct Object {
  int type = -1;                         // resource type code, -1 for the empty object
  std::shared_ptr<ObjectRecord> record;  // none for the empty object

  bool empty() const { return type == -1 && record == nullptr; }
};

// Resource type codes, shared by the XML, the detection and the object layer.
enum ResourceTypeCode : int {
  kTypeAutodetect = 0,
  kTypeBinary = 1,
  kTypeImage = 2,
  kTypeImageMono = 3,
  kTypeImageFull = 4,
  kTypeLevel = 5,
  kTypeMidi = 6,
  kTypePcspeaker = 7,
  kTypePalettePop1_4bits = 8,
  kTypePalettePop1Guards = 9,
  kTypePaletteMono = 10,
  kTypePalettePop2_320cols = 11,
  kTypePalettePop2_4bits = 12,
  kTypeText = 13,
  kTypeWave = 14,
  kTypeCount = 15,
};

// The names a type is known by: its name in the resources XML and the
// extension of its files. The XML code and the name maker are handed these,
// indexed by type code, from the type table.
struct TypeName {
  std::string_view name;
  std::string_view extension;
};
using TypeNames = std::span<const TypeName>;

}  // namespace kr
