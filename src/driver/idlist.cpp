// The item matching list: compiling resource selections and testing
// resources against them. An entry point compiles one file string's
// selection and the export or import loop queries it.
#include "driver/idlist.h"

#include <cstdlib>
#include <vector>

#include "common/memory.h"
#include "common/result.h"
#include "disk/disk.h"
#include "resdb/search.h"

namespace kr {
namespace {

// The part of a pattern being read. Reading starts in kValue, and kPath is final: once a slash has
// opened it, "#" and ":" are plain text.
enum class Part { kValue, kIndex, kOrder, kPath };

bool isSlash(char c) { return c == '/' || c == '\\'; }

// The text of the part being read, with the flag that says whether any
// character reached it (a ":" with nothing after it keeps no text).
struct PartText {
  std::string text;
  bool touched = false;
  void add(char c) {
    touched = true;
    // Characters past kMatchPartLimit are dropped without an error.
    if (text.size() < kMatchPartLimit) text.push_back(c);
  }
};

// Stores the collected text in the field of its part and empties the collector. An untouched part
// leaves its field at the default, though initRM may already have set the flag that makes runRM
// test it.
void finishPart(Part part, PartText& collected, ResourceMatch& rm) {
  if (collected.touched) {
    switch (part) {
      case Part::kValue: rm.value = std::atoi(collected.text.c_str()); break;
      case Part::kIndex: rm.index = collected.text; break;
      case Part::kOrder: rm.order = getOrder(collected.text); break;
      case Part::kPath: rm.path = collected.text; break;
    }
  }
  collected = PartText{};
}

}  // namespace

// Reads one pattern in a single pass, the flags recording which conditions runRM tests.
// "1000:!abc/x" gives value 1000, index "abc" negated and path "/x". After a syntax error `rm` may
// still hold flags and numbers.
int initRM(std::string_view text, ResourceMatch& rm) {
  rm = ResourceMatch{};
  Part part = Part::kValue;
  PartText collected;
  auto switchTo = [&](Part next) {
    finishPart(part, collected, rm);
    part = next;
  };

  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool hasNext = i + 1 < text.size();
    const char next = hasNext ? text[i + 1] : '\0';
    if (c == '!') {
      if (hasNext && isSlash(next)) {
        // Only the flag is set here; the slash is read in the next round and opens the path.
        rm.flags |= kMatchNotPath;
      } else if (part != Part::kValue) {
        collected.add(c);
      } else if (i == 0) {
        rm.flags |= kMatchNotValue;
      } else {
        freeRM(rm);
        return kResultSyntax;
      }
    } else if ((c == '#' || c == ':') && part != Part::kPath) {
      const bool order = c == '#';
      const int given = order ? kMatchOrder : kMatchIndex;
      if (next == '!') {
        rm.flags |= order ? kMatchNotOrder : kMatchNotIndex;
        // Skips the "!", which would otherwise be collected as text of the new part.
        ++i;
      }
      // Each of "#" and ":" may open its part once, so "#1#2" is refused.
      if (rm.flags & given) {
        freeRM(rm);
        return kResultSyntax;
      }
      rm.flags |= given;
      switchTo(order ? Part::kOrder : Part::kIndex);
    } else if (isSlash(c)) {
      rm.flags |= kMatchPath;
      if (part != Part::kPath) switchTo(Part::kPath);
      // Both kinds of slash are stored as "/", and the leading one belongs to the path text.
      collected.add('/');
    } else {
      if (part == Part::kValue) rm.flags |= kMatchValue;
      collected.add(c);
    }
  }
  finishPart(part, collected, rm);
  // A lone "!" or "!:abc" negates a value that was never given.
  if ((rm.flags & kMatchNotValue) && !(rm.flags & kMatchValue)) {
    freeRM(rm);
    return kResultSyntax;
  }
  return kResultSuccess;
}

// All conditions given must hold. A test fails when its outcome equals its negation flag: order 3
// against 3 gives true, which rejects the resource only under kMatchNotOrder.
int runRM(const ResourceMatch& rm, const std::optional<std::string>& path, const ResourceId& id) {
  if (rm.flags & kMatchOrder) {
    if ((rm.order == id.order) == static_cast<bool>(rm.flags & kMatchNotOrder)) return 0;
  }
  if (rm.flags & kMatchValue) {
    if ((rm.value == id.value) == static_cast<bool>(rm.flags & kMatchNotValue)) return 0;
  }
  if (rm.flags & kMatchIndex) {
    const std::string pattern = rm.index.value_or("");
    const std::string_view shortName = indexNameText(id.index);
    // Either the short or the translated long name may match; negation applies to the combined
    // outcome, so it requires that neither does.
    const bool matched =
        matchesIn(shortName, pattern) == 1 ||
        matchesIn(translate(shortName, TranslateDirection::kShortToLong), pattern) == 1;
    if (matched == static_cast<bool>(rm.flags & kMatchNotIndex)) return 0;
  }
  if (rm.flags & kMatchPath) {
    const bool matched = matchesIn(path.value_or(""), rm.path.value_or("")) == 1;
    if (matched == static_cast<bool>(rm.flags & kMatchNotPath)) return 0;
  }
  return 1;
}

void freeRM(ResourceMatch& rm) {
  rm.index.reset();
  rm.path.reset();
}

// Cuts the selection off `text` at the first "@" and compiles its comma-separated patterns. `text`
// stays shortened even when a pattern is then refused.
int ItemMatchingList::parseGivenPath(std::string& text) {
  if (itemMatchingListActive()) return kResultSelectionInForce;
  if (!text.empty() && isSlash(text.back())) text.pop_back();
  const size_t at = text.find('@');
  if (at == std::string::npos) return kResultSuccess;
  const std::string selection = text.substr(at + 1);
  text.resize(at);

  std::vector<ResourceMatch> patterns;
  size_t start = 0;
  while (true) {
    const size_t comma = selection.find(',', start);
    const std::string_view one = std::string_view(selection).substr(
        start, comma == std::string::npos ? std::string::npos : comma - start);
    // An empty item, as in "f.dat@" or "1,,2", gets no flags and so matches every resource.
    ResourceMatch rm;
    if (initRM(one, rm) != kResultSuccess) return kResultSyntax;  // `patterns` goes with it
    patterns.push_back(std::move(rm));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Assigned only once every pattern has compiled, so an error leaves the list as it was.
  patterns_ = std::move(patterns);
  return kResultSuccess;
}

int ItemMatchingList::isInTheItemMatchingList(const std::optional<std::string>& path,
                                              const ResourceId& id) const {
  if (patterns_.empty()) return 1;
  const std::optional<std::string> normalised = repairFolders(path.value_or(""));
  // One matching pattern is enough.
  for (const ResourceMatch& rm : patterns_) {
    if (runRM(rm, normalised, id)) return 1;
  }
  return 0;
}

}  // namespace kr
