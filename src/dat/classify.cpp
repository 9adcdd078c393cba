// Archive classification: the first entry, in index order, that the content
// detection recognises as something other than binary decides the kind.
// Files that are not DAT archives are not recognised here: an archive that
// does not open is reported with the reader's result code.
#include "dat/classify.h"

#include <cstdint>

#include "common/result.h"
#include "dat/autodetect.h"
#include "dat/dat.h"

namespace kr {

namespace {

constexpr int kPop2Offset = 10;

}  // namespace

int krClassifyDat(std::string_view path, std::string* failure) {
  DatReader reader;
  uint16_t count = 0;
  int opened = reader.mReadBeginDatFile(count, path);
  if (opened != kResultSuccess) {
    if (failure != nullptr) *failure = reader.openFailure();
    return opened;
  }
  const int version = reader.mReadGetVersion();
  int code = kTypeBinary;
  for (int position = 0; position < count && code == kTypeBinary; ++position) {
    ResourceInfo res;
    if (reader.mReadFileInDatFile(res, position) == kResultNoEntry) return kResultInvalidDat;
    if (res.id.value != kSkippedEntryValue) code = verifyHeader(res.data);
  }
  return version == 2 ? code + kPop2Offset : code;
}

int krClassify(std::string_view path) { return krClassifyDat(path); }

std::string className(int code) {
  switch (code) {
    case 1: return "Valid DAT file with undefined content";
    case 2:
    case 4: return "Graphic DAT file without palette";
    case 5: return "Levels file";
    case 6: return "Midis file";
    case 7: return "Internal PC Speaker DAT file";
    case 8: return "Graphic DAT file";
    case 14: return "Waves/Digital sound file";
    case 11:
    case 17: return "Pop2 valid DAT file";
    case 12:
    case 18:
    case 21: return "Pop2 graphic DAT file";
    case 15: return "Pop2 level file";
    case 16: return "Pop2 midi DAT file";
    case 24: return "Pop2 wav DAT file";
    default: break;
  }
  if (code <= 0) return resultText(code);
  return "Unrecognised DAT file kind";
}

}  // namespace kr
