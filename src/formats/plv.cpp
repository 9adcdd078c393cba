// PLV level files: one level outside the archive, with its checksum byte and
// a block of text pairs for level editors.
//
//   0       7  "POP_LVL" (no NUL)
//   7       1  game version: 1 or 2
//   8       1  1 (file format version)
//   9       1  level number, low 8 bits
//   10      4  9 (number of text pairs)
//   14      4  n: number of level bytes
//   18      1  checksum byte: complement of the 8-bit sum of the level bytes
//   19      n  the level, as stored in the archive
//   19+n    4  u: number of bytes of text pairs
//   23+n    u  9 pairs of NUL-terminated key and value: "Editor Name",
//              "Editor Version", "Level Author", "Level Title", "Level
//              Description", "Original Filename", "Time Created", "Time Last
//              Modified" (UTC, "YYYY-MM-DD hh:mm:ss"), "Original Level Number"
//
// Decoding takes only the level block; the header's other fields and the text
// pairs are not used.
#include "formats/plv.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "common/coding.h"
#include "common/result.h"
#include "dat/dat.h"

namespace kr {
namespace {

constexpr char kMagic[] = "POP_LVL";
constexpr size_t kMagicSize = 7;
constexpr size_t kHeaderSize = 18;  // up to the checksum byte
constexpr uint32_t kPairCount = 9;

void plv_appendText(std::vector<uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

}  // namespace

// The UTC calendar fields come from the standard calendar arithmetic rather
// than the C library's thread-safe gmtime, which not every platform has
// under one name. A time past the calendar's years (±32767) is written as
// the zero date, as when a time cannot be converted.
std::string plvDate(std::time_t time) {
  using namespace std::chrono;
  const sys_seconds at{seconds{time}};
  const sys_days day = floor<days>(at);
  constexpr sys_days kFirst{year::min() / January / 1};
  constexpr sys_days kLast{year::max() / December / 31};
  int fields[6] = {1900, 1, 0, 0, 0, 0};
  if (day >= kFirst && day <= kLast) {
    const year_month_day date{day};
    const hh_mm_ss clock{at - day};
    fields[0] = static_cast<int>(date.year());
    fields[1] = static_cast<int>(static_cast<unsigned>(date.month()));
    fields[2] = static_cast<int>(static_cast<unsigned>(date.day()));
    fields[3] = static_cast<int>(clock.hours().count());
    fields[4] = static_cast<int>(clock.minutes().count());
    fields[5] = static_cast<int>(clock.seconds().count());
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", fields[0], fields[1], fields[2],
                fields[3], fields[4], fields[5]);
  return text;
}

int encodePlv(const PlvLevel& level, std::vector<uint8_t>& out) {
  out.clear();
  const std::string formated = plvDate(level.written);
  const std::span<const uint8_t> data = level.data;
  if (data.size() > std::numeric_limits<uint32_t>::max() - kHeaderSize) return kResultFailure;

  std::vector<uint8_t> pairs;
  const std::string number = std::to_string(level.levelNumber);
  // The views below point into these, so they are named, not temporaries.
  const std::string author = level.author.value_or("KR user");
  const std::string title = level.title.value_or("");
  const std::string description = level.description.value_or("");
  const std::string_view ordered[2 * kPairCount] = {
      "Editor Name",        "KR",        "Editor Version",    "v1.2",
      "Level Author",       author,      "Level Title",       title,
      "Level Description",  description, "Original Filename", level.fileName,
      "Time Created",       formated,    "Time Last Modified", formated,
      "Original Level Number", number,
  };
  for (std::string_view text : ordered) plv_appendText(pairs, text);

  out.reserve(kHeaderSize + 1 + data.size() + 4 + pairs.size());
  out.insert(out.end(), kMagic, kMagic + kMagicSize);
  out.push_back(static_cast<uint8_t>(level.gameVersion));
  out.push_back(1);
  out.push_back(static_cast<uint8_t>(level.levelNumber));
  appendU32(out, kPairCount);
  appendU32(out, static_cast<uint32_t>(data.size()));
  out.push_back(getChecksum(data));
  out.insert(out.end(), data.begin(), data.end());
  appendU32(out, static_cast<uint32_t>(pairs.size()));
  out.insert(out.end(), pairs.begin(), pairs.end());
  return kResultSuccess;
}

std::optional<std::span<const uint8_t>> decodePlv(std::span<const uint8_t> file, std::string* reason) {
  auto refuse = [reason](std::string text) -> std::optional<std::span<const uint8_t>> {
    if (reason != nullptr) *reason = std::move(text);
    return std::nullopt;
  };
  if (file.size() < kMagicSize || std::memcmp(file.data(), kMagic, kMagicSize) != 0)
    return refuse("not a PLV file (no PLV signature)");
  if (file.size() < kHeaderSize) return refuse("the PLV file ends inside its header");
  const uint64_t n = readU32(file.data() + 14);
  if (kHeaderSize + 1 + n > file.size())
    return refuse("the PLV file announces a level of " + std::to_string(n) + " bytes and its checksum, but " +
                  std::to_string(file.size() - kHeaderSize) + " bytes follow its header");
  return file.subspan(kHeaderSize, static_cast<size_t>(n) + 1);
}

}  // namespace kr
