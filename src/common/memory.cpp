// String helpers and the wildcard matcher.
#include "common/memory.h"

#include <cstdlib>
#include <vector>

namespace kr {
namespace {

// Folds ASCII case, fills index names, matches wildcards and reads order words, with no shared
// state. Two foldings exist: this one changes only A to Z, while the IgnoreCase2 pair clears bit
// 0x20 of every byte. A pattern is first compiled to items, which matchesIn then walks along the
// text.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// One pattern element: a literal character, a separator class, "?" or "*".
struct PatternItem {
  enum Kind { kLiteral, kSeparator, kAny, kStar } kind;
  char c;
};

std::vector<PatternItem> compilePattern(std::string_view pattern) {
  std::vector<PatternItem> items;
  items.reserve(pattern.size());
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    // "&" makes the next character literal: "&*" matches a star, and "&/" only a forward slash. A
    // final "&" stands for itself.
    if (c == '&' && i + 1 < pattern.size()) {
      items.push_back({PatternItem::kLiteral, pattern[++i]});
    } else if (c == '*') {
      if (items.empty() || items.back().kind != PatternItem::kStar)
        items.push_back({PatternItem::kStar, c});
    } else if (c == '?') {
      items.push_back({PatternItem::kAny, c});
    } else if (isSeparator(c)) {
      items.push_back({PatternItem::kSeparator, c});
    } else {
      items.push_back({PatternItem::kLiteral, c});
    }
  }
  return items;
}

bool itemMatches(const PatternItem& item, char c) {
  switch (item.kind) {
    case PatternItem::kLiteral: return item.c == c;
    case PatternItem::kSeparator: return isSeparator(c);
    // "?" also takes a separator.
    case PatternItem::kAny: return true;
    case PatternItem::kStar: return false;
  }
  return false;
}

}  // namespace

// Clearing first leaves no rest of a longer old name; "SHAPE" becomes "shap".
void str5lowercpy(IndexName& target, std::string_view text) {
  target.fill('\0');
  for (size_t i = 0; i < 4 && i < text.size() && text[i] != '\0'; ++i) target[i] = lowerAscii(text[i]);
}

// The view points into `index` and must not outlive it.
std::string_view indexNameText(const IndexName& index) {
  size_t n = 0;
  while (n < index.size() && index[n] != '\0') ++n;
  return std::string_view(index.data(), n);
}

std::string strToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

// Two keys are equal exactly when equalsIgnoreCase2 holds, so both must keep the same mask. It
// merges more than letters: "{" becomes "[".
std::string ignoreCase2Key(std::string_view text) {
  std::string key(text);
  for (char& c : key) c = static_cast<char>(c & ~0x20);
  return key;
}

bool equalsIgnoreCase2(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if ((a[i] & ~0x20) != (b[i] & ~0x20)) return false;
  }
  return true;
}

// Greedy matching with one backtrack point for the last star: linear in the
// common case and never exponential, with the same answer as trying the
// shortest run first.
int matchesIn(std::string_view text, std::string_view pattern) {
  const std::vector<PatternItem> items = compilePattern(pattern);
  size_t t = 0, p = 0;
  size_t starItem = std::string_view::npos, starText = 0;
  while (t < text.size()) {
    if (p < items.size() && items[p].kind == PatternItem::kStar) {
      starItem = p++;
      starText = t;
    } else if (p < items.size() && itemMatches(items[p], text[t])) {
      ++p;
      ++t;
    } else if (starItem != std::string_view::npos) {
      // Lets the last star take one more character and retries. With "*ab" on "aab", the "b" fails
      // at position 1, the star takes the first "a", and "ab" then matches.
      p = starItem + 1;
      t = ++starText;
    } else {
      return 0;
    }
  }
  while (p < items.size() && items[p].kind == PatternItem::kStar) ++p;
  // Items left over mean that the text ended too early.
  return p == items.size() ? 1 : 0;
}

int getOrder(std::optional<std::string_view> maybeText) {
  if (!maybeText) return 0;
  // The copy gives atoi the terminating NUL that a view may lack.
  const std::string text(*maybeText);
  if (equalsIgnoreCase2(text, "first")) return 0;
  if (equalsIgnoreCase2(text, "second")) return 1;
  if (equalsIgnoreCase2(text, "last")) return 65535;
  return std::atoi(text.c_str());
}

}  // namespace kr
