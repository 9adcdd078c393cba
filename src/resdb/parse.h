// The resources XML reader: a small scanner for the subset of XML that
// resources files use, building a tree of Tag records with the inherited
// attributes copied in and the paths composed, plus a one-file cache that a
// run keeps.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk.h"
#include "resdb/tagtext.h"

namespace kr {

// The comments of a file that belong to one element, their text as written
// between "<!--" and "-->". A comment belongs to the element that follows it;
// one that ends its parent's content belongs to the parent, and one after the
// document's root to the root.
struct TagComments {
  std::vector<std::string> before;  // in front of the element
  std::vector<std::string> end;     // inside it, after its last child
  std::vector<std::string> after;   // after its closing tag (the root's only)

  bool empty() const { return before.empty() && end.empty() && after.empty(); }
};

// One element of a resources XML file. Every field is absent unless the file
// (or, for the inherited attributes, an ancestor) gives it. Freeing a tag
// frees its children and its following siblings.
struct Tag {
  std::unique_ptr<Tag> child;
  std::unique_ptr<Tag> next;
  std::unique_ptr<TagComments> comments;  // none for an element without any
  TagText tag;  // element name as written
  TagText desc;
  TagText path;  // "path" or "external", composed with the ancestors' paths
  TagText file;
  TagText type;  // "type" or "itemtype"
  TagText name;  // "name" or "title", or the text content
  TagText palette;
  TagText paletteindex;
  TagText paletteorder;
  TagText value;
  TagText index;
  TagText order;
  TagText version;
  TagText number;  // "number" or "levelnumber"
  TagText flags;
  TagText colors;

  Tag() = default;
  Tag(const Tag&) = delete;
  Tag& operator=(const Tag&) = delete;
  ~Tag();  // iterative over children and siblings: deep or long trees never recurse
};

std::unique_ptr<Tag> getTagStructure();

// The comments of `tag`, made empty when it has none yet.
TagComments& tagComments(Tag& tag);

// Decodes the character or entity reference at `text[pos]` (an "&"): one of
// the five standard entities, or "&#N;" / "&#xH;" -- a character below 0x80
// as that byte, above as UTF-8, or as its one byte up to 0xFF when `latin1`
// (the document declares ISO-8859-1). Appends it to `out`, moves `pos` past
// the ";" and returns true; false (nothing done) for anything else, which the
// reader keeps as written, as it did before references were decoded.
bool decodeReference(std::string_view text, size_t& pos, bool latin1, std::string& out);

// Reads and parses one file; null on failure with `result` set to -11, -12,
// -13 or -14 (the source's `why` says why a file could not be read); the
// caller owns the tree.
std::unique_ptr<Tag> xmlParseFile(const FileSource& file, int& result);

// Parses a document held in memory (a 0 byte ends it) by the same rules.
std::unique_ptr<Tag> xmlParseText(std::string_view text, int& result);

// Frees a caller-owned tree and leaves the pointer null.
void freeParsedStructure(std::unique_ptr<Tag>& tree);

// The last file parsed, kept by a run so that the DAT files of one run read
// their resources XML once.
class XmlCache {
 public:
  // The cached parse: a null name means "resources.xml". Returns the parse's
  // result code and sets `tree` to the cached root (null on failure). The
  // tree belongs to the cache.
  int xmlParseStructure(const std::optional<std::string>& fileName, const Tag*& tree);

  // Empties the cache so that the next request parses again. Returns 0.
  int freeXmlCache();

  // Changes whenever the cached tree is replaced or freed, so that what is
  // worked out from one tree is never used with another.
  unsigned long generation() const { return generation_; }

  // Why the cached file could not be read, in words; empty when it was read.
  const std::string& failure() const { return failure_; }

 private:
  // None until a first request, so that even a request for an empty name is
  // parsed (and fails) rather than answered from nothing.
  std::optional<std::string> lastFile_;
  std::unique_ptr<Tag> tree_;
  int error_ = 0;
  std::string failure_;
  unsigned long generation_ = 0;
};

}  // namespace kr
