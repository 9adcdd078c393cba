// Lookup of one DAT file's resources in the resources XML, the tree walk it
// shares with the DAT file selection, and the index name translation.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/object.h"
#include "dat/reslist.h"
#include "resdb/parse.h"

namespace kr {

enum class TranslateDirection { kLongToShort, kShortToLong };

// The name at the same position of the other table, or `text` itself.
std::string translate(std::string_view text, TranslateDirection direction);

// The identity of the resource that an item of `value`, `index` and `order`
// (its effective texts) describes, as the lookup reads them.
ResourceId describedResourceId(std::string_view value, std::string_view index,
                               std::optional<std::string_view> order);

// Calls `callback` for `tag` and every descendant (document order) that has a
// `file` value; the siblings after `tag` are not visited.
void xmlRunOverTree(const Tag* tag, const std::function<void(const Tag&)>& callback);

// The resources XML of a run: the cached parse, the index of its elements by
// the DAT file they name, and the type names its "type" attributes use.
class ResourcesXml {
 public:
  explicit ResourcesXml(TypeNames types) : types_(types) {}

  // The cached parse (see XmlCache); a null name means "resources.xml".
  int xmlParseStructure(const std::optional<std::string>& fileName, const Tag*& tree) {
    return cache_.xmlParseStructure(fileName, tree);
  }
  int freeXmlCache() { return cache_.freeXmlCache(); }
  // Why the cached file could not be read, in words (see XmlCache).
  const std::string& failure() const { return cache_.failure(); }

  // Adds to `list` one record per "item" of the DAT file `datName` (compared
  // ignoring case). Returns 0 or the XML's failure code (nothing added).
  int xmlParseFileForResource(const std::optional<std::string>& xmlFile, std::string_view datName,
                              ResourceList& list);

 private:
  const std::vector<const Tag*>& tagsOfFile(const Tag* tree, std::string_view datName);

  TypeNames types_;
  XmlCache cache_;
  // The elements of the cached tree that name a DAT file, by that name (keyed
  // by ignoreCase2Key), in document order: each lookup visits only its own
  // file's elements instead of the whole tree.
  const Tag* indexedTree_ = nullptr;
  unsigned long indexedGeneration_ = 0;
  std::unordered_map<std::string, std::vector<const Tag*>> byFile_;
};

}  // namespace kr
