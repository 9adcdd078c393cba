// The shape of a codec: what the operations of a resource type take and
// give. A codec is pure: decoding takes a resource's bytes (and, for images,
// the palette it is drawn with) and returns the type's record; encoding takes
// a record and returns the bytes to store. The exchange side turns a record
// into the files that hold it (written by the caller) and reads those files
// back. What a codec has to say about a resource ("palette mismatch"...) is
// handed back as text for the caller to print in its place. The type table
// (types.h) names each type's operations.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/object.h"
#include "dat/reslist.h"
#include "disk/disk.h"
#include "objects/records.h"

namespace kr {

// What an encoder needs besides the record.
struct EncodeSettings {
  int compressionLevel = 3;  // 1 to 8; outside, the nearest of them
};

// The bytes to store for a resource. `checksum` is set when the stored
// checksum byte comes with the record (a level keeps its PLV file's) rather
// than from the bytes.
struct Encoded {
  std::vector<uint8_t> data;
  std::optional<uint8_t> checksum;
};

// One file an export writes for a resource.
struct ExchangeFile {
  std::string path;
  std::vector<uint8_t> bytes;
};

// Where a resource's files go, and when they are written (levels record it).
struct FileTarget {
  std::string_view path;
  std::time_t now = 0;
};

// What an operation says about the resource besides its result: the lines
// to print in the resource's place (on the output stream), and, when it
// refuses the resource, why in words: the detail it knows ("16-bit stereo",
// "colour (1, 2, 3) at pixel (4, 5) is not in the palette"). The caller
// names the archive, the resource and the file.
struct CodecReport {
  std::string notices;
  std::string reason;
};

// The operations of a type. Each returns its result code (through `result`
// where it returns a record). The palette given to the decoder and the
// reader is the one the resource is drawn with (see records.h), as the type
// table describes it.
using DecodeOp = std::shared_ptr<ObjectRecord> (*)(const ResourceInfo& res, const PaletteFacts& palette,
                                                   CodecReport& report, int& result);
using EncodeOp = int (*)(const ObjectRecord& record, const EncodeSettings& settings, Encoded& out,
                         CodecReport& report);
using WriteFileOp = int (*)(const ObjectRecord& record, const FileTarget& target,
                            std::vector<ExchangeFile>& files, CodecReport& report);
using ReadFileOp = std::shared_ptr<ObjectRecord> (*)(const FileSource& source, const ResourceInfo& res,
                                                     const PaletteFacts& palette, CodecReport& report,
                                                     int& result);
using PaletteColoursOp = std::span<const uint8_t> (*)(const ObjectRecord* record);

}  // namespace kr
