// Fuzzes the compressors: whatever they produce must expand back to the input.
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "objects/compress.h"
#include "objects/expand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 20000) return 0;
  std::span<const uint8_t> input(data + 1, size - 1);
  std::vector<uint8_t> packed, unpacked;
  switch (data[0] % 3) {
    case 0:
      kr::compressRle(input, packed);
      if (kr::expandRle(packed, unpacked, input.size() + 1) != 0) __builtin_trap();
      break;
    default:
      kr::compressLzg(input, packed, data[0] % 3 == 2);
      if (kr::expandLzg(packed, unpacked, input.size()) != 0) __builtin_trap();
      break;
  }
  if (unpacked.size() != input.size() ||
      (!input.empty() && std::memcmp(unpacked.data(), input.data(), input.size()) != 0))
    __builtin_trap();
  return 0;
}
