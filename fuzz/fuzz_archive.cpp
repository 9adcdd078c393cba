// Fuzzes the archive reader: opens the input as a DAT file, reads every
// entry, detects its type and decodes it through the type table (images with
// no palette and with a palette found in the archive), and classifies it.
#include <cstdint>
#include <string>

#include "dat/autodetect.h"
#include "dat/classify.h"
#include "dat/dat.h"
#include "fuzz_util.h"
#include "objects/types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = kr::fuzz::writeScratch("archive.dat", data, size);
  kr::DatReader reader;
  uint16_t entries = 0;
  if (reader.mReadBeginDatFile(entries, path) == 0) {
    kr::Object palette;
    for (int i = 0; i <= entries; ++i) {
      kr::ResourceInfo res;
      int read = reader.mReadFileInDatFile(res, i);
      if (read != 0 && read != -24) continue;
      if (res.data.size() != static_cast<size_t>(res.size)) __builtin_trap();
      // The stored record is the checksum byte and the data, in place.
      const std::span<const uint8_t> stored = reader.storedRecord(res);
      if (stored.size() != res.data.size() + 1 || stored.data() + 1 != res.data.data()) __builtin_trap();
      res.type = kr::verifyHeader(res.data);
      res.palette = palette;
      int error = 0;
      kr::CodecReport notices;
      kr::Object object = kr::getObject(&res, notices, error);
      if (error == 0 && (object.type == 8 || object.type == 11)) palette = object;
      // Finding by identity gives an entry of that identity (sections of
      // the same name further on are not searched, so it may find none).
      kr::ResourceInfo again;
      again.id = res.id;
      int found = reader.mReadFileInDatFileId(again);
      if ((found == 0 || found == -24) &&
          (again.id.value != res.id.value || again.id.index != res.id.index))
        __builtin_trap();
    }
  }
  kr::krClassifyDat(path);
  return 0;
}
