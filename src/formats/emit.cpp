// Whole-file output and input for the exchange formats.
#include "formats/emit.h"

#include "common/result.h"
#include "disk/disk.h"

namespace kr {

int fmt_writeFile(std::string_view path, std::span<const uint8_t> bytes, OptionFlags optionFlags,
                  const std::optional<std::string>& backupExtension) {
  std::unique_ptr<OutputFile> file = writeOpen(path, optionFlags);
  if (file == nullptr) return kResultFileWriteDenied;
  // A short write must not replace a good file with a truncated one, so it
  // abandons the new content instead of closing it.
  if (!bytes.empty() && !file->write(bytes)) {
    writeClose(std::move(file), true, optionFlags, backupExtension);
    return kResultFileWriteDenied;
  }
  if (writeClose(std::move(file), false, optionFlags, backupExtension) != 0) {
    return kResultFileWriteDenied;
  }
  return kResultSuccess;
}

int fmt_readFile(std::string_view path, std::vector<uint8_t>& data) {
  return mLoadFileArray(path, data) < 0 ? kResultFileReadDenied : kResultSuccess;
}

}  // namespace kr
