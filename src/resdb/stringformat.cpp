// Output file names and the name format language.
//
// A format is copied character by character; "%" starts a directive:
//
//   "%" ["0"] [WIDTH] LETTER
//
// "0" fills with zeros instead of blanks, WIDTH is the minimum width (filled
// on the left; nothing is ever cut). Letters: "%" a percent sign, "v" value,
// "i" index code, "I" long index name, "o" order, "t" type name, "e"
// extension, "n" running number, "d" description, "m" name. A name of 200
// characters or more, an unknown letter or a format ending inside a
// directive gives no name.
#include "resdb/stringformat.h"

#include <array>
#include <cstring>

#include "common/object.h"
#include "disk/disk.h"
#include "resdb/parse.h"
#include "resdb/search.h"
#include "resdb/unknown.h"

namespace kr {

const char* const kDefaultFormat = "%t%03n.%e";

namespace {

constexpr size_t kWorkArea = 200;  // characters, the terminator included

constexpr std::array<const char*, kTypeCount> extarray = {
    "raw", "bin", "bmp", "bmp", "bmp", "plv", "mid", "pcs",
    "pal", "pal", "pal", "pal", "pal", "txt", "wav"};

// Running numbers of the undescribed resources, one per type code.
std::array<int, kTypeCount> typeCounters{};

// The work area of the format being applied.
std::string buffer;

bool sf_emit(char c) {
  if (buffer.size() >= kWorkArea) return false;
  buffer.push_back(c);
  return true;
}

void sf_fill(size_t length, size_t width, bool zeros) {
  for (size_t i = length; i < width && sf_emit(zeros ? '0' : ' '); ++i) {
  }
}

void sf_emitString(std::string_view text, size_t width, bool zeros) {
  sf_fill(text.size(), width, zeros);
  for (char c : text) {
    if (!sf_emit(c)) return;
  }
}

void sf_recursiveEmit(unsigned long long n) {
  if (n >= 10) sf_recursiveEmit(n / 10);
  sf_emit(static_cast<char>('0' + n % 10));
}

// A negative number keeps its sign in front of the zeros ("-0005"), the way
// printf fills; blanks go before the sign.
void sf_emitNumber(long long n, size_t width, bool zeros) {
  unsigned long long magnitude = n < 0 ? 0ULL - static_cast<unsigned long long>(n)
                                       : static_cast<unsigned long long>(n);
  size_t digits = 1;
  for (unsigned long long m = magnitude; m >= 10; m /= 10) ++digits;
  size_t length = digits + (n < 0 ? 1 : 0);
  if (!zeros) sf_fill(length, width, false);
  if (n < 0) sf_emit('-');
  if (zeros) sf_fill(length, width, true);
  sf_recursiveEmit(magnitude);
}

int typeCodeOf(int type) { return type >= 0 && type < kTypeCount ? type : kTypeBinary; }

std::string indexText(const IndexName& index) {
  return std::string(index.data(), strnlen(index.data(), index.size()));
}

bool hasParentComponent(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// An empty directory would turn "%s/%s" into a path from the root.
std::string baseOf(std::string_view directory) {
  return directory.empty() ? std::string(".") : std::string(directory);
}

}  // namespace

const char* getExtension(int type) { return extarray[static_cast<size_t>(typeCodeOf(type))]; }

void resetTypeCounters() { typeCounters.fill(0); }

void countUndescribed(const ResourceInfo& res) {
  if (res.path) return;
  ++typeCounters[static_cast<size_t>(typeCodeOf(res.type))];
}

std::optional<std::string> parseformat(std::string_view format, int value, std::string_view index,
                                       std::string_view typeName, std::string_view extension,
                                       int number, int order,
                                       const std::optional<std::string>& desc,
                                       const std::optional<std::string>& name) {
  buffer.clear();
  buffer.reserve(kWorkArea);
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      sf_emit(c);
      continue;
    }
    if (++i >= format.size()) return std::nullopt;
    bool zeros = false;
    if (format[i] == '0') {
      zeros = true;
      if (++i >= format.size()) return std::nullopt;
    }
    size_t width = 0;
    while (format[i] >= '0' && format[i] <= '9') {
      // No name is longer than the work area, so a wider width changes nothing.
      width = std::min(width * 10 + static_cast<size_t>(format[i] - '0'), kWorkArea);
      if (++i >= format.size()) return std::nullopt;
    }
    switch (format[i]) {
      case '%': sf_emit('%'); break;
      case 'v': sf_emitNumber(value, width, zeros); break;
      case 'i': sf_emitString(index, width, zeros); break;
      case 'I': sf_emitString(translate(index, TranslateDirection::kShortToLong), width, zeros); break;
      case 'o': sf_emitNumber(order, width, zeros); break;
      case 't': sf_emitString(typeName, width, zeros); break;
      case 'e': sf_emitString(extension, width, zeros); break;
      case 'n': sf_emitNumber(number, width, zeros); break;
      case 'd': sf_emitString(desc.value_or(""), width, zeros); break;
      case 'm': sf_emitString(name.value_or(""), width, zeros); break;
      default: return std::nullopt;
    }
  }
  if (buffer.size() >= kWorkArea) return std::nullopt;
  return buffer;
}

std::optional<std::string> getFileName(std::string_view directory, const ResourceInfo& res,
                                       std::string_view datPath, std::string_view datName,
                                       [[maybe_unused]] OptionFlags optionFlags,
                                       const std::optional<std::string>& format) {
  if (res.path) {
    if (hasParentComponent(*res.path)) return std::nullopt;
    return repairFolders(baseOf(directory) + "/" + *res.path);
  }
  int code = typeCodeOf(res.type);
  int number = ++typeCounters[static_cast<size_t>(code)];
  std::optional<std::string> name =
      parseformat(format.value_or(kDefaultFormat), res.id.value, indexText(res.id.index),
                  getExtDesc(code), getExtension(code), number, res.id.order, res.desc, res.name);
  // The description and the name come from the XML too: they must not lead
  // outside the directory either.
  if (!name || hasParentComponent(*name)) return std::nullopt;
  unknownLogAppend(datName, datPath, res.id, res.paletteId, code, number, res.flags, *name);
  return repairFolders(baseOf(directory) + "/unknown/" + std::string(datName) + "/" + *name);
}

}  // namespace kr
