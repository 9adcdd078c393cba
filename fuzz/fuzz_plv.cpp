// Fuzzes the PLV reader, storing into an archive that is then abandoned.
#include <cstdint>

#include "dat/dat.h"
#include "formats/plv.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string archive = kr::fuzz::scratchDirectory() + "/level.dat";
  if (kr::mWriteBeginDatFile(archive, kr::forceFlag) != 0) return 0;
  kr::ResourceInfo res;
  res.id = kr::makeResourceId(1, "pop1", 0);
  res.data = std::span<const uint8_t>(data, size);
  res.size = static_cast<long>(size);
  kr::readPlv(res);
  kr::mWriteCloseDatFile(true, kr::forceFlag, std::nullopt);
  return 0;
}
