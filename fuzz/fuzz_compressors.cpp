// Fuzzes the compressors: whatever they produce must expand back to the input,
// and the optimal forms must be no longer than the greedy ones.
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
  switch (data[0] % 5) {
    case 0:
      kr::compressRle(input, packed);
      if (kr::expandRle(packed, unpacked, input.size() + 1) != 0) __builtin_trap();
      break;
    case 3: {
      kr::compressRleOptimal(input, packed);
      if (kr::expandRle(packed, unpacked, input.size() + 1) != 0) __builtin_trap();
      // The shortest stream is never longer than the greedy one, nor shorter
      // than the bound the encoder trusts to skip it.
      std::vector<uint8_t> greedy;
      kr::compressRle(input, greedy);
      if (packed.size() > greedy.size() || packed.size() < kr::rleSizeLowerBound(input)) __builtin_trap();
      break;
    }
    case 4: {
      kr::compressLzgOptimal(input, packed);
      if (kr::expandLzg(packed, unpacked, input.size()) != 0) __builtin_trap();
      std::vector<uint8_t> greedy;
      kr::compressLzg(input, greedy, true);
      if (packed.size() > greedy.size()) __builtin_trap();
      break;
    }
    default:
      kr::compressLzg(input, packed, data[0] % 5 == 2);
      if (kr::expandLzg(packed, unpacked, input.size()) != 0) __builtin_trap();
      break;
  }
  if (unpacked.size() != input.size() ||
      (!input.empty() && std::memcmp(unpacked.data(), input.data(), input.size()) != 0))
    __builtin_trap();
  return 0;
}
