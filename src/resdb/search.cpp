// Lookup of one DAT file's resources in the resources XML tree, the walk over
// the tree, and the translation between long index names ("shape palette")
// and the archives' short codes ("shpl").
#include "resdb/search.h"

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/memory.h"
#include "common/object.h"
#include "common/result.h"

namespace kr {
namespace {

constexpr size_t kIndexPairs = 14;
constexpr std::array<std::string_view, kIndexPairs> indexExt = {
    "pop 1", "custom", "frame",  "cga palette", "svga palette", "tga palette", "piece",
    "screen", "shape", "shape palette", "string", "sound", "sequence", "text4"};
constexpr std::array<std::string_view, kIndexPairs> indexInt = {
    "pop1", "cust", "fram", "palc", "pals", "palt", "piec",
    "scr",  "shap", "shpl", "strl", "snd",  "seqs", "txt4"};

// A decimal number read like atoi (leading blanks, a sign, digits, anything
// after them ignored), saturated instead of overflowing.
long long decimalOf(std::string_view text) { return std::strtoll(std::string(text).c_str(), nullptr, 10); }

// Resource numbers are 16 bits wide; the remainder is kept non-negative so
// that a negative number in the file still names a valid resource.
int modulo65536(long long n) { return static_cast<int>(((n % 65536) + 65536) % 65536); }

IndexName indexNameOf(std::string_view text) {
  IndexName name{};
  str5lowercpy(name, text);
  return name;
}

// The code of the type a "type" attribute names; the last of equal names
// wins, and a name no type has means "detect it".
int typeCodeOf(const TagText& type, TypeNames types) {
  if (!type) return kTypeAutodetect;
  for (size_t code = types.size(); code-- > 0;) {
    if (equalsIgnoreCase2(*type, types[code].name)) return static_cast<int>(code);
  }
  return kTypeAutodetect;
}

// Flags read like strtol with base 0; false when characters trail the number
// (a text with no number at all but blanks or a sign counts as trailing).
bool flagsOf(const TagText& text, long& flags) {
  flags = 0;
  if (!text) return true;
  const std::string digits(*text);
  const char* begin = digits.c_str();
  char* end = nullptr;
  flags = std::strtol(begin, &end, 0);
  return *end == '\0' && end - begin == static_cast<long>(digits.size());
}

// Fills `info` from an item of the DAT file `datName`; false for any other
// element, and for an item whose flags do not read as a number.
bool search_workTag(const Tag& tag, std::string_view datName, TypeNames types, ResourceInfo& info) {
  if (!tag.file || !equalsIgnoreCase2(*tag.file, datName)) return false;
  if (!tag.value || !tag.index) return false;
  if (!tag.tag || !equalsIgnoreCase2(*tag.tag, "item")) return false;

  if (!flagsOf(tag.flags, info.flags)) return false;

  info.type = typeCodeOf(tag.type, types);
  if (info.type == kTypeImage && tag.colors) {
    long long colors = decimalOf(*tag.colors);
    if (colors == 2) info.type = kTypeImageMono;
    if (colors == 256) info.type = kTypeImageFull;
  }

  info.id = describedResourceId(*tag.value, *tag.index, tag.order.view());

  if (!tag.palette) {
    info.paletteId.value = 0;
  } else if (*tag.palette == "monochrome") {
    info.paletteId.value = -1;
  } else {
    info.paletteId.value = modulo65536(decimalOf(*tag.palette));
  }
  info.paletteId.index =
      tag.paletteindex ? indexNameOf(translate(*tag.paletteindex, TranslateDirection::kLongToShort))
                       : indexNameOf(*tag.index);
  info.paletteId.order = getOrder(tag.paletteorder.view());

  info.number = tag.number ? static_cast<uint8_t>(decimalOf(*tag.number) & 0xFF) : 0;
  info.desc = tag.desc;
  info.name = tag.name;
  info.path = tag.path;
  return true;
}

}  // namespace

ResourceId describedResourceId(std::string_view value, std::string_view index,
                               std::optional<std::string_view> order) {
  ResourceId id;
  id.value = modulo65536(decimalOf(value));
  id.index = indexNameOf(translate(index, TranslateDirection::kLongToShort));
  id.order = getOrder(order);
  return id;
}

std::string translate(std::string_view text, TranslateDirection direction) {
  const auto& from = direction == TranslateDirection::kLongToShort ? indexExt : indexInt;
  const auto& to = direction == TranslateDirection::kLongToShort ? indexInt : indexExt;
  for (size_t i = kIndexPairs; i-- > 0;) {
    if (text == from[i]) return std::string(to[i]);
  }
  return std::string(text);
}

void xmlRunOverTree(const Tag* tag, const std::function<void(const Tag&)>& callback) {
  if (tag == nullptr) return;
  // Explicit stack of the next tag to visit at each level: document order
  // without recursion, whatever the depth.
  std::vector<const Tag*> pending;
  if (tag->file) callback(*tag);
  if (tag->child) pending.push_back(tag->child.get());
  while (!pending.empty()) {
    const Tag* t = pending.back();
    pending.pop_back();
    if (t->next) pending.push_back(t->next.get());
    if (t->file) callback(*t);
    if (t->child) pending.push_back(t->child.get());
  }
}

const std::vector<const Tag*>& ResourcesXml::tagsOfFile(const Tag* tree, std::string_view datName) {
  static const std::vector<const Tag*> none;
  if (indexedTree_ != tree || indexedGeneration_ != cache_.generation()) {
    byFile_.clear();
    xmlRunOverTree(tree, [this](const Tag& tag) { byFile_[ignoreCase2Key(*tag.file)].push_back(&tag); });
    indexedTree_ = tree;
    indexedGeneration_ = cache_.generation();
  }
  auto found = byFile_.find(ignoreCase2Key(datName));
  return found != byFile_.end() ? found->second : none;
}

int ResourcesXml::xmlParseFileForResource(const std::optional<std::string>& xmlFile, std::string_view datName,
                                          ResourceList& list) {
  const Tag* tree = nullptr;
  int result = cache_.xmlParseStructure(xmlFile, tree);
  if (result != kResultSuccess) return result;
  const std::vector<const Tag*>& tags = tagsOfFile(tree, datName);
  // As if added one by one in document order: of two equal descriptions
  // the later is found. In the list's usual order the records go into a
  // batch with their sort keys as they are made.
  using Compare = int (*)(const ResourceInfo&, const ResourceInfo&);
  const Compare* compare = list.comparator().target<Compare>();
  const bool keyed = compare != nullptr && *compare == reslist_compare_OIV;
  ResourceList::KeyedBatch<3> batch;
  std::vector<ResourceInfo> found;
  if (keyed) {
    batch.reserve(tags.size());
  } else {
    found.reserve(tags.size());
  }
  // A large tree lies far outside the caches and its tags are scattered:
  // they are fetched a few tags ahead of their turn.
  constexpr size_t kAhead = 4;
  for (size_t i = 0; i < tags.size(); ++i) {
    if (i + kAhead < tags.size()) {
      const char* ahead = reinterpret_cast<const char*>(tags[i + kAhead]);
      for (size_t line = 0; line < sizeof(Tag); line += 64) __builtin_prefetch(ahead + line);
    }
    ResourceInfo info;
    if (!search_workTag(*tags[i], datName, types_, info)) continue;
    if (keyed) {
      const auto key = reslist_key_OIV(info);
      batch.add(std::move(info), key);
    } else {
      found.push_back(std::move(info));
    }
  }
  if (keyed) {
    list.insertAll(std::move(batch));
  } else {
    list.insertAll(std::move(found));
  }
  return kResultSuccess;
}

}  // namespace kr
