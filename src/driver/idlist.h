// Resource selections: the patterns written after the first "@" of a DAT file
// path, compiled into the item matching list of one export or import, and
// the test that tells whether one resource of the archive being walked is
// selected.
//
// Selection syntax, a comma-separated list of patterns, any one of which
// selects a resource:
//   [!]RESID   decimal value at the start of the pattern
//   :[!]TEXT   index name wildcard (short code or long name)
//   #[!]TEXT   order number or the words first, second, last
//   [!]/TEXT   XML path wildcard; runs to the end of the pattern
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dat/reslist.h"

namespace kr {

// Bits of ResourceMatch::flags.
constexpr int kMatchValue = 0x01;
constexpr int kMatchIndex = 0x02;
constexpr int kMatchOrder = 0x04;
constexpr int kMatchPath = 0x08;
constexpr int kMatchNotValue = 0x10;
constexpr int kMatchNotIndex = 0x20;
constexpr int kMatchNotOrder = 0x40;
constexpr int kMatchNotPath = 0x80;

// Longest text kept for one part of a pattern; further characters are dropped.
constexpr size_t kMatchPartLimit = 199;

// One compiled pattern.
struct ResourceMatch {
  int flags = 0;
  int value = 0;
  int order = 0;
  std::optional<std::string> index;
  std::optional<std::string> path;
};

// Compiles one pattern: 0, or -17 when it does not compile.
int initRM(std::string_view text, ResourceMatch& pattern);

// 1 when `pattern` accepts the resource with XML path `path` and identity `id`.
int runRM(const ResourceMatch& pattern, const std::optional<std::string>& path, const ResourceId& id);

// Releases the pattern's texts.
void freeRM(ResourceMatch& pattern);

// The selection of one export or import: the compiled patterns of its file
// string, any one of which selects a resource.
class ItemMatchingList {
 public:
  // Cuts the selection off `text` (which keeps only the DAT path) and
  // compiles it. 0 (also when there is no selection), -17 for a pattern that
  // does not compile (no selection stays in force), -19 when a selection is
  // already in force.
  int parseGivenPath(std::string& text);

  // Non-zero (the number of patterns) while a selection is in force.
  int itemMatchingListActive() const { return static_cast<int>(patterns_.size()); }

  // 1 when the resource is selected (always 1 with no selection in force).
  int isInTheItemMatchingList(const std::optional<std::string>& path, const ResourceId& id) const;

  // Ends the selection in force, if any.
  void freeItemMatchingList() { patterns_.clear(); }

 private:
  std::vector<ResourceMatch> patterns_;
};

}  // namespace kr
