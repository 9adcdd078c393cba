// JASC palette files: a text signature, a version, a colour count and one
// line per colour.
//
//   JASC-PAL\r\n
//   0100\r\n
//   <n>\r\n
//   <red> <green> <blue>\r\n      (n times, decimal 0 to 255)
//
// The encoder produces exactly this. The reader is tolerant in the way of a
// formatted scan of "JASC-PAL\n0100\n%d\n" and then "%d %d %d\n" per colour:
// any run of white space (none included) stands where a line break is, and
// numbers are separated by any white space and may carry a sign. At most
// 1000 colours; each number keeps its low 8 bits; lines after the colours are
// ignored.
#include "formats/pal.h"

#include <algorithm>
#include <cstdio>

#include "common/result.h"

namespace kr {
namespace {

constexpr int kMaxColors = 1000;

// A cursor over the file's bytes that scans the way formatted input does,
// without needing a terminating NUL.
struct PalScanner {
  std::span<const uint8_t> bytes;
  size_t pos = 0;

  static bool isSpace(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  }

  void skipSpace() {
    while (pos < bytes.size() && isSpace(bytes[pos])) ++pos;
  }

  bool literal(std::string_view text) {
    if (bytes.size() - pos < text.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
      if (bytes[pos + i] != static_cast<uint8_t>(text[i])) return false;
    }
    pos += text.size();
    return true;
  }

  // A decimal number with an optional sign after optional white space. The
  // value is kept exact up to a cap (enough to tell a count above 1000) and,
  // separately, modulo 256 for colour values of any size.
  bool number(int64_t& capped, uint8_t& low8) {
    skipSpace();
    size_t at = pos;
    bool negative = false;
    if (at < bytes.size() && (bytes[at] == '+' || bytes[at] == '-')) {
      negative = bytes[at] == '-';
      ++at;
    }
    const size_t digitsBegin = at;
    int64_t value = 0;
    unsigned mod = 0;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
      const int digit = bytes[at] - '0';
      if (value < (int64_t{1} << 40)) value = value * 10 + digit;
      mod = (mod * 10 + static_cast<unsigned>(digit)) % 256;
      ++at;
    }
    if (at == digitsBegin) return false;
    pos = at;
    capped = negative ? -value : value;
    low8 = static_cast<uint8_t>(negative ? (256 - mod) % 256 : mod);
    return true;
  }
};

}  // namespace

int encodePal(int count, std::span<const uint8_t> colors, std::vector<uint8_t>& text) {
  text.clear();
  if (count < 0 || colors.size() < static_cast<size_t>(count) * 3) return kResultFailure;
  auto print = [&text](const char* format, auto... values) {
    char line[48];
    const int length = std::snprintf(line, sizeof line, format, values...);
    text.insert(text.end(), line, line + std::clamp(length, 0, static_cast<int>(sizeof line) - 1));
  };
  print("JASC-PAL\r\n0100\r\n%d\r\n", count);
  for (size_t i = 0; i < static_cast<size_t>(count) * 3; i += 3) {
    print("%d %d %d\r\n", colors[i], colors[i + 1], colors[i + 2]);
  }
  return kResultSuccess;
}

int decodePal(std::span<const uint8_t> file, std::vector<uint8_t>& colors, int& count) {
  colors.clear();
  count = 0;
  PalScanner scan{file};
  int64_t announced = 0;
  uint8_t ignored = 0;
  if (!scan.literal("JASC-PAL")) return kResultJascSyntax;
  scan.skipSpace();
  if (!scan.literal("0100")) return kResultJascSyntax;
  if (!scan.number(announced, ignored)) return kResultJascSyntax;
  // A count of 0 (or below) reads no colour line and so is refused too.
  if (announced > kMaxColors || announced <= 0) return kResultJascSyntax;

  std::vector<uint8_t> triples;
  triples.reserve(static_cast<size_t>(announced) * 3);
  for (int64_t i = 0; i < announced; ++i) {
    for (int component = 0; component < 3; ++component) {
      int64_t value = 0;
      uint8_t low8 = 0;
      if (!scan.number(value, low8)) return kResultJascSyntax;
      triples.push_back(low8);
    }
  }
  colors = std::move(triples);
  count = static_cast<int>(announced);
  return kResultSuccess;
}

}  // namespace kr
