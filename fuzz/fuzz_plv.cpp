// Fuzzes the PLV decoder and the level import that stores what it finds.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "formats/plv.h"
#include "objects/types.h"

// Decodes the input directly and again through the level import, and traps when the two disagree
// on whether it holds a block.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);
  const std::optional<std::span<const uint8_t>> block = kr::decodePlv(file);
  if (block && (block->empty() || block->data() < data || block->data() + block->size() > data + size))
    __builtin_trap();
  auto level = std::make_shared<kr::LevelRecord>();
  level->data = file;
  kr::Encoded encoded;
  kr::CodecReport notices;
  const int result = kr::setObject(kr::Object{kr::kTypeLevel, level}, kr::EncodeSettings{}, encoded, notices);
  if ((result == 0) != block.has_value()) __builtin_trap();
  // The import stores one byte less than the block: a block of 11 bytes must give 10.
  if (result == 0 && encoded.data.size() + 1 != block->size()) __builtin_trap();
  return 0;
}
