// The resources XML reader: a small scanner for the subset of XML that
// resources files use, building a tree of Tag records with the inherited
// attributes copied in and the paths composed, plus a one-file cache that a
// run keeps.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "disk/disk.h"
#include "resdb/tagtext.h"

namespace kr {

// One element of a resources XML file. Every field is absent unless the file
// (or, for the inherited attributes, an ancestor) gives it. Freeing a tag
// frees its children and its following siblings.
struct Tag {
  std::unique_ptr<Tag> child;
  std::unique_ptr<Tag> next;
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
