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

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include "common/memory.h"
#include "common/result.h"
#include "disk/disk.h"

namespace kr {
namespace {

using Field = TagText Tag::*;

// The attributes that the optimiser moves and the fixer removes, in slot order.
constexpr std::array<Field, 8> kSlots = {&Tag::palette, &Tag::paletteindex, &Tag::paletteorder,
                                         &Tag::type,    &Tag::file,         &Tag::index,
                                         &Tag::order,   &Tag::flags};
constexpr size_t kTypeSlot = 3;
constexpr size_t kFileSlot = 4;

using Values = std::array<std::optional<std::string>, kSlots.size()>;

constexpr const char* kDocType =
    "<!DOCTYPE resources SYSTEM \"http://kestrand.invalid/standards/xml/resources/std1.dtd\">\n";
constexpr size_t kMaxValueLength = 3000;  // the longest value the reader takes
constexpr size_t kMaxDepth = 1000;        // the deepest nesting of tags with content it takes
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
void deepenPath(Tag& child, std::string_view tagPath) {
  if (!child.path) return;
  std::string path(*child.path);
  if (path.size() > tagPath.size() && path.compare(0, tagPath.size(), tagPath) == 0 &&
      path[tagPath.size()] == '/') {
    // Composed as the tag's path, "/" and the child's own part: the own part
    // stays as written.
    path.insert(tagPath.size(), "/");
  } else {
    size_t slash = path.rfind('/');
    path.insert(slash != std::string::npos && slash >= 1 ? slash : 0, "/");
  }
  child.path = path;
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
    // A tag without a path composes as an empty one, so its new folder is
    // "/" like any other folder without a path of its own below it.
    folder->path = tag.path.value_or("") + "/";
    record.folder = folder.get();
    folder->next = std::move(tag.child);
    tag.child = std::move(folder);
  }
  while (former) {
    std::unique_ptr<Tag> child = std::move(former);
    former = std::move(child->next);
    Tag* destination = &tag;
    if (child.get()->*field) {
      Tag* folder = counts.values.at(std::string(*(child.get()->*field))).folder;
      if (folder) {
        destination = folder;
        (child.get()->*field).reset();
        deepenPath(*child, tag.path.value_or(""));
      }
    }
    child->next = std::move(destination->child);
    destination->child = std::move(child);
  }
}

// The optimisation of one tag whose children are already optimised
// (`tree_TagCommonFactor`). `effective` holds the tag's effective values.
// Returns true when the tag was split (its subtree is one level deeper).
bool tree_TagCommonFactor(Tag& tag, const Values& effective, bool maySplit) {
  if (!tag.child) return false;
  std::vector<Tag*> children = chainOf(tag.child.get());
  const size_t n = children.size();
  std::array<SlotCounts, kSlots.size()> counts;
  for (Tag* child : children) {
    for (size_t s = 0; s < kSlots.size(); ++s) {
      const auto& value = child->*kSlots[s];
      if (value)
        ++counts[s].values[std::string(*value)].count;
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
      // An item's own values describe a resource, and a tag's file names a
      // DAT file that the file list of a directory export includes.
      bool same = effective[s] == *common;
      bool keepsLacking = slot.lacking == 0 || same;
      bool keepsTag = same || (!isResource(tag) && (s != kFileSlot || !effective[s]));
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
  if (!candidate || !maySplit) return false;
  splitBy(tag, *candidate, counts[*candidate]);
  return true;
}

// Optimises a chain of tags at nesting `level` (the root is level 1) and
// returns the height of its deepest tag with children (0 when none has any),
// so that a split never nests a file deeper than the reader takes.
size_t optimizeChain(Tag* first, const Values& parentEffective, size_t level) {
  size_t height = 0;
  std::vector<Tag*> chain = chainOf(first);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    Tag& tag = **it;
    Values effective;
    for (size_t s = 0; s < kSlots.size(); ++s)
      effective[s] = tag.*kSlots[s] ? tag.*kSlots[s] : parentEffective[s];
    if (!tag.child) continue;
    size_t own = 1 + optimizeChain(tag.child.get(), effective, level + 1);
    bool maySplit = level + own <= kMaxDepth;
    if (tree_TagCommonFactor(tag, effective, maySplit)) ++own;
    height = std::max(height, own);
  }
  return height;
}

bool sameValue(size_t slot, std::string_view a, std::string_view b) {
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
  std::string_view parentPath = parent && parent->path ? *parent->path : "";
  std::string path(*tag.path);
  size_t common = 0;
  while (common < path.size() && common < parentPath.size() && path[common] == parentPath[common])
    ++common;
  if (common < path.size() && path[common] == '/') ++common;
  path.erase(0, common);
  tag.path = path;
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

std::string escaped(std::string_view value) {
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
bool readsBackAsText(std::string_view text) {
  if (text.empty() || text.find('<') != std::string_view::npos) return false;
  char c = text[0];
  return c != ' ' && c != '\t' && c != '\r' && c != '\n';
}

struct Writer {
  OutputFile& out;
  bool ok = true;

  void put(std::string_view text) {
    if (ok && !out.write(text)) ok = false;
  }
  void attribute(const char* name, const TagText& value) {
    if (!value) return;
    put(" ");
    put(name);
    put("=\"");
    put(escaped(*value));
    put("\"");
  }
  void tag(int depth, const Tag& tag) {
    std::string indent(static_cast<size_t>(depth), '\t');
    const std::string_view element = tag.tag ? *tag.tag : "item";
    // A leaf's name is its text; a parent's is an attribute, unless it is a
    // text too long to be read back as one.
    bool nameAsText = tag.name && readsBackAsText(*tag.name) &&
                      (!tag.child || tag.name->size() > kMaxValueLength);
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
    if (nameAsText) put(*tag.name);  // the blanks before it are not part of the text
    put("</");
    put(element);
    put(">\n\n");
  }
};

}  // namespace

void xmlOptimizeCommonFactor(Tag* tag) {
  // Callers start at the root's first child or at the root itself: counting
  // from the deeper of the two keeps the nesting limit in either case.
  optimizeChain(tag, Values{}, 2);
}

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
  DiskSession disk;
  std::unique_ptr<OutputFile> out = disk.writeOpen(fileName, forceFlag);
  if (!out) return kResultXmlCannotWrite;
  bool written = treeXmlGenerate(0, tree, *out);
  int closed = writeClose(std::move(out), !written, forceFlag, std::nullopt);
  return written && closed == 0 ? kResultSuccess : kResultXmlCannotWrite;
}

}  // namespace kr
