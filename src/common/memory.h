// String helpers used everywhere: index-name copies, case folding, the
// wildcard matcher of resource selections and the order words.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kr {

using IndexName = std::array<char, 5>;  // up to 4 characters and a NUL

// At most the first four characters of `text`, "A" to "Z" lowered, NUL-ended.
void str5lowercpy(IndexName& target, std::string_view text);

// The characters of an index name, up to its NUL (all five when it has none).
std::string_view indexNameText(const IndexName& index);

// The lowercase form ("A" to "Z" only) of `text`.
std::string strToLower(std::string_view text);

// True when both have the same length and every pair of bytes is equal once
// bit 0x20 of both is cleared (letters compare without regard to case; a few
// non-letters pair up too, such as "@" with the backquote).
bool equalsIgnoreCase2(std::string_view a, std::string_view b);
// The text with bit 0x20 of every byte cleared: two texts have the same key
// exactly when equalsIgnoreCase2 finds them equal (for hash lookups).
std::string ignoreCase2Key(std::string_view text);

// 1 when the whole `text` matches the wildcard `pattern`, else 0. "?" is one
// character, "*" any run, "/" and "\" each match either separator, "&" makes
// the next pattern character literal (a trailing lone "&" stands for itself).
int matchesIn(std::string_view text, std::string_view pattern);

// The order number a text names: none gives 0; "first" 0, "second" 1,
// "last" 65535 (compared ignoring bit 0x20); otherwise atoi of the text.
int getOrder(std::optional<std::string_view> text);

}  // namespace kr
