// Operations on a tag tree as the reader builds it (every tag holding the
// effective value of the inherited attributes, paths composed with the
// ancestors' paths): the common-factor optimiser, inheritance fixing and the
// writer of resources XML files.
//
// The written form:
//   <!DOCTYPE resources SYSTEM "http://kestrand.invalid/standards/xml/resources/std1.dtd">
//   <?xml version="1.0" ?>
//   <resources version="build-1">          one tab per level of depth
//   \t<folder path="data" file="game1.dat">
//   \t\t<item value="1" index="shape">Title</item>     a leaf with a name
//   \t\t<item value="2" index="shape" />               a leaf without one
//   \t</folder>
//                                          an empty line after each closing tag
//   </resources>
// Attributes come in a fixed order (name, path, file, type, desc, palette,
// value, index, order, paletteindex, paletteorder, version, number, flags,
// colors); a value's double quotes and backslashes get a backslash in front.
#include "resdb/tree.h"

#include <array>
#include <map>
#include <vector>

#include "common/memory.h"
#include "common/result.h"
#include "disk/disk.h"

namespace kr {
namespace {

using Field = std::optional<std::string> Tag::*;

// The attributes that the optimiser moves and the fixer removes, in slot order.
constexpr std::array<Field, 8> kSlots = {&Tag::palette, &Tag::paletteindex, &Tag::paletteorder,
                                         &Tag::type,    &Tag::file,         &Tag::index,
                                         &Tag::order,   &Tag::flags};
constexpr size_t kTypeSlot = 3;

using Values = std::array<std::optional<std::string>, kSlots.size()>;

constexpr const char* kDocType =
    "<!DOCTYPE resources SYSTEM \"http://kestrand.invalid/standards/xml/resources/std1.dtd\">\n";
constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" ?>\n";

std::vector<Tag*> chainOf(Tag* first) {
  std::vector<Tag*> tags;
  for (Tag* t = first; t; t = t->next.get()) tags.push_back(t);
  return tags;
}

// A tag that the resource lookup turns into a resource: its own values must
// never change.
bool isResource(const Tag& tag) {
  return tag.value && tag.tag && equalsIgnoreCase2(*tag.tag, "item");
}

// One value of one attribute among a tag's children (`tree_attrcmp` order:
// byte by byte, which std::map's string ordering is).
struct ValueCount {
  size_t count = 0;
  Tag* folder = nullptr;  // destination when the tag is split
};

struct SlotCounts {
  std::map<std::string, ValueCount> values;
  size_t lacking = 0;
};

// The path of a child that moves one folder level down, so that it still
// composes to the same file once the new folder's "/" is added.
void deepenPath(Tag& child, const Tag& tag) {
  if (!child.path) return;
  std::string& path = *child.path;
  if (tag.path && path.size() > tag.path->size() && path.compare(0, tag.path->size(), *tag.path) == 0 &&
      path[tag.path->size()] == '/') {
    // Composed as the tag's path, "/" and the child's own part: the own part
    // stays as written.
    path.insert(tag.path->size(), "/");
    return;
  }
  size_t slash = path.rfind('/');
  path.insert(slash != std::string::npos && slash >= 1 ? slash : 0, "/");
}

void splitBy(Tag& tag, size_t slot, SlotCounts& counts) {
  Field field = kSlots[slot];
  std::unique_ptr<Tag> former = std::move(tag.child);
  // New folders go in front one by one, so they end in descending order.
  for (auto& [value, record] : counts.values) {
    if (record.count <= 3) continue;
    auto folder = std::make_unique<Tag>();
    folder->tag = "folder";
    (*folder).*field = value;
    if (tag.path) folder->path = *tag.path + "/";
    record.folder = folder.get();
    folder->next = std::move(tag.child);
    tag.child = std::move(folder);
  }
  while (former) {
    std::unique_ptr<Tag> child = std::move(former);
    former = std::move(child->next);
    Tag* destination = &tag;
    if (child.get()->*field) {
      Tag* folder = counts.values.at(*(child.get()->*field)).folder;
      if (folder) {
        destination = folder;
        (child.get()->*field).reset();
        deepenPath(*child, tag);
      }
    }
    child->next = std::move(destination->child);
    destination->child = std::move(child);
  }
}

// The optimisation of one tag whose children are already optimised
// (`tree_TagCommonFactor`). `effective` holds the tag's effective values.
void tree_TagCommonFactor(Tag& tag, const Values& effective) {
  if (!tag.child) return;
  std::vector<Tag*> children = chainOf(tag.child.get());
  const size_t n = children.size();
  std::array<SlotCounts, kSlots.size()> counts;
  for (Tag* child : children) {
    for (size_t s = 0; s < kSlots.size(); ++s) {
      const auto& value = child->*kSlots[s];
      if (value)
        ++counts[s].values[*value].count;
      else
        ++counts[s].lacking;
    }
  }

  std::optional<size_t> candidate;
  size_t bestAverage = 0;
  for (size_t s = 0; s < kSlots.size(); ++s) {
    const SlotCounts& slot = counts[s];
    size_t sum = 0;
    const std::string* common = nullptr;
    for (const auto& [value, record] : slot.values) {
      sum += record.count;
      if (3 * record.count > 2 * n) common = &value;
    }
    if (common) {
      // Children without a value of their own inherit the tag's: the move is
      // made only when that leaves them, and the tag itself, as they were.
      bool keepsLacking = slot.lacking == 0 || effective[s] == *common;
      bool keepsTag = !isResource(tag) || effective[s] == *common;
      if (keepsLacking && keepsTag) {
        std::string value = *common;
        for (Tag* child : children) {
          auto& own = child->*kSlots[s];
          if (own && *own == value) own.reset();
        }
        tag.*kSlots[s] = std::move(value);
        continue;
      }
    }
    // No value moved (none is common enough, or moving it would change
    // what the file describes): the attribute may split the tag instead.
    size_t distinct = slot.values.size();
    if (distinct >= 2) {
      size_t average = sum / distinct;
      if (average > 6 && average > bestAverage) {
        bestAverage = average;
        candidate = s;
      }
    }
  }
  if (candidate) splitBy(tag, *candidate, counts[*candidate]);
}

void optimizeChain(Tag* first, const Values& parentEffective) {
  std::vector<Tag*> chain = chainOf(first);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    Tag& tag = **it;
    Values effective;
    for (size_t s = 0; s < kSlots.size(); ++s)
      effective[s] = tag.*kSlots[s] ? tag.*kSlots[s] : parentEffective[s];
    optimizeChain(tag.child.get(), effective);
    tree_TagCommonFactor(tag, effective);
  }
}

bool sameValue(size_t slot, const std::string& a, const std::string& b) {
  // Only type names are read without regard to case; palette "monochrome",
  // index names (translated case-sensitively) and file names are not.
  return slot == kTypeSlot ? equalsIgnoreCase2(a, b) : a == b;
}

// Fixes one tag against its parent (null for the root, which is composed as
// if under an empty parent).
void fixTag(const Tag* parent, Tag& tag) {
  if (parent) {
    for (size_t s = 0; s < kSlots.size(); ++s) {
      auto& own = tag.*kSlots[s];
      const auto& inherited = parent->*kSlots[s];
      if (own && inherited && sameValue(s, *own, *inherited)) own.reset();
    }
  }
  if (!tag.path) return;
  std::string_view parentPath = parent && parent->path ? std::string_view(*parent->path) : "";
  std::string& path = *tag.path;
  size_t common = 0;
  while (common < path.size() && common < parentPath.size() && path[common] == parentPath[common])
    ++common;
  if (common < path.size() && path[common] == '/') ++common;
  path.erase(0, common);
  // An item's own empty path still gives it a path; anything else composes
  // the same without one.
  if (path.empty() && !tag.value) tag.path.reset();
}

void tree_rec_fix(const Tag* parent, Tag* first) {
  std::vector<Tag*> chain = chainOf(first);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    tree_rec_fix(*it, (*it)->child.get());
    fixTag(parent, **it);
  }
}

std::string escaped(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Text content reads back unchanged only when it is not empty, does not
// start with white space and holds no "<".
bool readsBackAsText(const std::string& text) {
  if (text.empty() || text.find('<') != std::string::npos) return false;
  char c = text[0];
  return c != ' ' && c != '\t' && c != '\r' && c != '\n';
}

struct Writer {
  OutputFile& out;
  bool ok = true;

  void put(std::string_view text) {
    if (ok && !out.write(text)) ok = false;
  }
  void attribute(const char* name, const std::optional<std::string>& value) {
    if (!value) return;
    put(" ");
    put(name);
    put("=\"");
    put(escaped(*value));
    put("\"");
  }
  void tag(int depth, const Tag& tag) {
    std::string indent(static_cast<size_t>(depth), '\t');
    const std::string element = tag.tag ? *tag.tag : "item";
    bool nameAsText = !tag.child && tag.name && readsBackAsText(*tag.name);
    put(indent);
    put("<");
    put(element);
    if (!nameAsText) attribute("name", tag.name);
    attribute("path", tag.path);
    attribute("file", tag.file);
    attribute("type", tag.type);
    attribute("desc", tag.desc);
    attribute("palette", tag.palette);
    attribute("value", tag.value);
    attribute("index", tag.index);
    attribute("order", tag.order);
    attribute("paletteindex", tag.paletteindex);
    attribute("paletteorder", tag.paletteorder);
    attribute("version", tag.version);
    attribute("number", tag.number);
    attribute("flags", tag.flags);
    attribute("colors", tag.colors);
    if (!tag.child) {
      if (nameAsText) {
        put(">");
        put(*tag.name);
        put("</");
        put(element);
        put(">\n");
      } else {
        put(" />\n");
      }
      return;
    }
    put(">\n");
    for (const Tag* child = tag.child.get(); child && ok; child = child->next.get())
      this->tag(depth + 1, *child);
    put(indent);
    put("</");
    put(element);
    put(">\n\n");
  }
};

}  // namespace

void xmlOptimizeCommonFactor(Tag* tag) { optimizeChain(tag, Values{}); }

void resourceTreeFixInheritances(std::unique_ptr<Tag>& tree) {
  if (!tree) return;
  tree_rec_fix(tree.get(), tree->child.get());
  fixTag(nullptr, *tree);
}

bool treeXmlGenerate(int depth, const Tag* tag, OutputFile& out) {
  Writer writer{out};
  if (depth == 0) {
    writer.put(kDocType);
    writer.put(kXmlDeclaration);
  }
  if (tag) writer.tag(depth, *tag);
  return writer.ok;
}

int xmlGenerateFile(std::string_view fileName, const Tag* tree) {
  // The file is rewritten in place without a question: it is the one just read.
  std::unique_ptr<OutputFile> out = writeOpen(fileName, forceFlag);
  if (!out) return kResultXmlCannotWrite;
  bool written = treeXmlGenerate(0, tree, *out);
  int closed = writeClose(std::move(out), !written, forceFlag, std::nullopt);
  return written && closed == 0 ? kResultSuccess : kResultXmlCannotWrite;
}

}  // namespace kr
