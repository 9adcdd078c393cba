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
// 1000 colours; a colour value outside 0 to 255, or one that is missing,
// refuses the file (with the colour and line in the reason); lines after the
// colours are ignored.
#include "formats/pal.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "common/result.h"

namespace kr {
namespace {

constexpr int kMaxColors = 1000;

// A cursor over the file's bytes that scans the way formatted input does,
// without needing a terminating NUL.
struct PalScanner {
  std::span<const uint8_t> bytes;
  size_t pos = 0;
  size_t numberBegin = 0;  // where the last number read starts

  // The last number read, as it is written.
  std::string numberText() const {
    return std::string(bytes.begin() + static_cast<long>(numberBegin),
                       bytes.begin() + static_cast<long>(pos));
  }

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

  // The line `pos` is on, counted from 1.
  size_t line() const {
    return 1 + static_cast<size_t>(std::count(bytes.begin(), bytes.begin() + static_cast<long>(pos), '\n'));
  }

  // A decimal number with an optional sign after optional white space. The
  // value is kept exact up to a cap (enough to tell a count above 1000 or a
  // colour above 255).
  bool number(int64_t& capped) {
    skipSpace();
    numberBegin = pos;
    size_t at = pos;
    bool negative = false;
    if (at < bytes.size() && (bytes[at] == '+' || bytes[at] == '-')) {
      negative = bytes[at] == '-';
      ++at;
    }
    const size_t digitsBegin = at;
    int64_t value = 0;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
      const int digit = bytes[at] - '0';
      if (value < (int64_t{1} << 40)) value = value * 10 + digit;
      ++at;
    }
    if (at == digitsBegin) return false;
    pos = at;
    capped = negative ? -value : value;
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

int decodePal(std::span<const uint8_t> file, std::vector<uint8_t>& colors, int& count, std::string* reason) {
  colors.clear();
  count = 0;
  auto refuse = [reason](std::string text) {
    if (reason != nullptr) *reason = std::move(text);
    return kResultJascSyntax;
  };
  PalScanner scan{file};
  int64_t announced = 0;
  if (!scan.literal("JASC-PAL")) return refuse("no JASC-PAL signature");
  scan.skipSpace();
  if (!scan.literal("0100")) return refuse("no version 0100 after the signature");
  if (!scan.number(announced)) return refuse("no colour count on line " + std::to_string(scan.line()));
  // A count of 0 (or below) reads no colour line and so is refused too.
  if (announced > kMaxColors || announced <= 0)
    return refuse("a colour count of " + scan.numberText() + " (1 to " + std::to_string(kMaxColors) + ")");

  static constexpr const char* kComponents[] = {"red", "green", "blue"};
  std::vector<uint8_t> triples;
  triples.reserve(static_cast<size_t>(announced) * 3);
  for (int64_t i = 0; i < announced; ++i) {
    for (int component = 0; component < 3; ++component) {
      int64_t value = 0;
      auto which = [&] {
        return "colour " + std::to_string(i) + " of " + std::to_string(announced) + ": its " +
               kComponents[component];
      };
      if (!scan.number(value))
        return refuse(which() + " is missing (line " + std::to_string(scan.line()) + ")");
      if (value < 0 || value > 255)
        return refuse(which() + " is " + scan.numberText() + ", outside 0 to 255 (line " +
                      std::to_string(scan.line()) + ")");
      triples.push_back(static_cast<uint8_t>(value));
    }
  }
  colors = std::move(triples);
  count = static_cast<int>(announced);
  return kResultSuccess;
}

}  // namespace kr
