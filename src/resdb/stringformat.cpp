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

#include "common/memory.h"
#include "disk/disk.h"
#include "resdb/search.h"

namespace kr {

const char* const kDefaultFormat = "%t%03n.%e";

namespace {

constexpr size_t kWorkArea = 200;  // characters, the terminator included

// The name being made, never longer than the work area.
class NameBuffer {
 public:
  NameBuffer() { text_.reserve(kWorkArea); }

  bool emit(char c) {
    if (text_.size() >= kWorkArea) return false;
    text_.push_back(c);
    return true;
  }

  void fill(size_t length, size_t width, bool zeros) {
    for (size_t i = length; i < width && emit(zeros ? '0' : ' '); ++i) {
    }
  }

  void emitString(std::string_view text, size_t width, bool zeros) {
    fill(text.size(), width, zeros);
    for (char c : text) {
      if (!emit(c)) return;
    }
  }

  // A negative number keeps its sign in front of the zeros ("-0005"), the
  // way printf fills; blanks go before the sign.
  void emitNumber(long long n, size_t width, bool zeros) {
    unsigned long long magnitude =
        n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    size_t digits = 1;
    for (unsigned long long m = magnitude; m >= 10; m /= 10) ++digits;
    size_t length = digits + (n < 0 ? 1 : 0);
    if (!zeros) fill(length, width, false);
    if (n < 0) emit('-');
    if (zeros) fill(length, width, true);
    emitDigits(magnitude);
  }

  const std::string& text() const { return text_; }

 private:
  void emitDigits(unsigned long long n) {
    if (n >= 10) emitDigits(n / 10);
    emit(static_cast<char>('0' + n % 10));
  }

  std::string text_;
};

int typeCodeOf(int type) { return type >= 0 && type < kTypeCount ? type : kTypeBinary; }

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

int RunningNumbers::countUndescribed(const ResourceInfo& res) {
  if (res.path) return 0;
  return ++counters_[static_cast<size_t>(typeCodeOf(res.type))];
}

std::optional<std::string> parseformat(std::string_view format, int value, std::string_view index,
                                       std::string_view typeName, std::string_view extension,
                                       int number, int order,
                                       const std::optional<std::string>& desc,
                                       const std::optional<std::string>& name) {
  NameBuffer buffer;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      buffer.emit(c);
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
      case '%':
        buffer.emit('%');
        break;
      case 'v':
        buffer.emitNumber(value, width, zeros);
        break;
      case 'i':
        buffer.emitString(index, width, zeros);
        break;
      case 'I':
        buffer.emitString(translate(index, TranslateDirection::kShortToLong), width, zeros);
        break;
      case 'o':
        buffer.emitNumber(order, width, zeros);
        break;
      case 't':
        buffer.emitString(typeName, width, zeros);
        break;
      case 'e':
        buffer.emitString(extension, width, zeros);
        break;
      case 'n':
        buffer.emitNumber(number, width, zeros);
        break;
      case 'd':
        buffer.emitString(desc.value_or(""), width, zeros);
        break;
      case 'm':
        buffer.emitString(name.value_or(""), width, zeros);
        break;
      default: return std::nullopt;
    }
  }
  if (buffer.text().size() >= kWorkArea) return std::nullopt;
  return buffer.text();
}

std::optional<ResourceFileName> getFileName(std::string_view directory, const ResourceInfo& res,
                                            std::string_view datName, TypeNames types,
                                            const std::optional<std::string>& format, int number) {
  if (res.path) {
    if (hasParentComponent(*res.path)) return std::nullopt;
    return ResourceFileName{repairFolders(baseOf(directory) + "/" + *res.path), std::nullopt,
                            pathProblem(*res.path)};
  }
  const TypeName type = typeNameOf(types, res.type);
  std::optional<std::string> name =
      parseformat(format.value_or(kDefaultFormat), res.id.value, indexNameText(res.id.index), type.name,
                  type.extension, number, res.id.order, res.desc, res.name);
  // The description and the name come from the XML too: they must not lead
  // outside the directory either.
  if (!name || hasParentComponent(*name)) return std::nullopt;
  const std::string below = "unknown/" + std::string(datName) + "/" + *name;
  std::optional<std::string> problem = pathProblem(below);
  return ResourceFileName{repairFolders(baseOf(directory) + "/" + below), std::move(name),
                          std::move(problem)};
}

}  // namespace kr
