// Fuzzes the name format language and the resource selections: the input is
// split at its first NUL into a format and a file string with a selection.
#include <cstdint>
#include <cstring>
#include <string>

#include "dat/reslist.h"
#include "driver/idlist.h"
#include "resdb/stringformat.h"

// Formats a name from the bytes before the NUL, then parses the rest as a selection and matches it
// against three fixed resource numbers, with and without a path. Match results are discarded, so
// there only a crash counts; the name length and the released selection are checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const void* nul = std::memchr(data, 0, size);
  size_t formatLength = nul != nullptr ? static_cast<const uint8_t*>(nul) - data : size;
  std::string format(text, formatLength);
  std::optional<std::string> name = kr::parseformat(format, 12, "shpl", "image", "bmp", 3, 1,
                                                    std::string("a description"), std::nullopt);
  if (name && name->size() >= 200) __builtin_trap();

  // For the four bytes "ab", NUL, "c", formatLength is 2 and the file string gets 4 - 2 - 1 = 1
  // byte.
  std::string fileString = nul != nullptr ? std::string(text + formatLength + 1, size - formatLength - 1)
                                          : std::string();
  kr::ItemMatchingList selection;
  if (selection.parseGivenPath(fileString) == 0) {
    const kr::ResourceId ids[] = {kr::makeResourceId(1000, "shap", 0),
                                  kr::makeResourceId(0, "pop1", 65535),
                                  kr::makeResourceId(7, "shpl", 2)};
    for (const auto& id : ids) {
      selection.isInTheItemMatchingList(std::string("/folder/x.bmp"), id);
      selection.isInTheItemMatchingList(std::nullopt, id);
    }
  }
  // Runs after a refused parse too, so whatever parseGivenPath stored must be released here as
  // well.
  selection.freeItemMatchingList();
  if (selection.itemMatchingListActive()) __builtin_trap();
  return 0;
}
