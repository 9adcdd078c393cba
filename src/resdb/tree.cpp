// Operations on a tag tree as the reader builds it (every tag holding the
// effective value of the inherited attributes, paths composed with the
// ancestors' paths): the common-factor optimiser, inheritance fixing and the
// writer of resources XML files.
//
// The written form, well-formed XML:
//   <?xml version="1.0" encoding="UTF-8"?>          or "ISO-8859-1", see below
//   <!DOCTYPE resources SYSTEM "http://kestrand.invalid/standards/xml/resources/std1.dtd">
//   <!--a comment of the root-->                     comments where they stood
//   <resources version="build-1">                    one tab per level of depth
//   \t<folder path="data" file="game1.dat">
//   \t\t<item value="1" index="shape">Title</item>     a leaf with a name
//   \t\t<item value="2" index="shape" />               a leaf without one
//   \t\t<item value="3"><!--an end comment--></item>  a leaf with comments inside
//   \t\t<!--a comment that ends the folder-->
//   \t</folder>
//                                                    an empty line after each closing tag
//   </resources>
// Attributes come in a fixed order (name, path, file, type, desc, palette,
// value, index, order, paletteindex, paletteorder, version, number, flags,
// colors). In values, & < > " \ tab, line feed and carriage return are
// written as references (&amp; &lt; &gt; &quot; &#92; &#9; &#10; &#13;),
// and the control bytes that XML admits in no form as \xHH; text escapes
// & < > and a carriage return. Other bytes are written as held: the file
// is declared UTF-8 when all of it is, ISO-8859-1 otherwise.
#include "resdb/tree.h"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_set>
#include <vector>

#include "common/memory.h"
#include "common/result.h"
#include "disk/disk.h"
#include "resdb/search.h"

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
constexpr const char* kUtf8Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr const char* kLatin1Declaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";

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

// The paths of a child that moves one folder level down and of everything
// inside it, so that they still compose to the same files once the new
// folder's "/" is added. The paths inside were composed through the
// child's: they take the extra "/" at the same place.
void deepenPath(Tag& child, std::string_view tagPath) {
  if (!child.path) return;
  std::string path(*child.path);
  size_t at;
  if (path.size() > tagPath.size() && path.compare(0, tagPath.size(), tagPath) == 0 &&
      path[tagPath.size()] == '/') {
    // Composed as the tag's path, "/" and the child's own part: the own part
    // stays as written.
    at = tagPath.size();
  } else {
    size_t slash = path.rfind('/');
    at = slash != std::string::npos && slash >= 1 ? slash : 0;
  }
  const std::string prefix = path.substr(0, at);
  auto deepen = [at](Tag& t) {
    std::string deeper(*t.path);
    deeper.insert(at, "/");
    t.path = deeper;
  };
  deepen(child);
  std::vector<Tag*> pending;
  if (child.child) pending.push_back(child.child.get());
  while (!pending.empty()) {
    Tag* t = pending.back();
    pending.pop_back();
    if (t->next) pending.push_back(t->next.get());
    if (t->child) pending.push_back(t->child.get());
    if (t->path && t->path->size() > at && t->path->substr(0, at) == prefix) deepen(*t);
  }
}

// The resources whose order among the descriptions of their DAT file must
// stay: those of every DAT file that describes one resource twice. Which of
// two equal descriptions the lookup finds depends on the order in which the
// DAT file's descriptions come, and a split reorders a tag's children.
using KeepOrder = std::unordered_set<const Tag*>;

KeepOrder describedTwice(const Tag* first) {
  struct Chain {
    const Tag* first;
    std::optional<std::string_view> file, index, order;  // inherited
  };
  struct Described {
    const Tag* tag;
    std::string file;  // as the lookup matches DAT file names
  };
  std::vector<Described> resources;
  std::unordered_set<std::string> seen;  // file, a 0 byte, identity
  std::unordered_set<std::string> ambiguous;
  std::vector<Chain> pending{{first, std::nullopt, std::nullopt, std::nullopt}};
  while (!pending.empty()) {
    const Chain chain = pending.back();
    pending.pop_back();
    for (const Tag* t = chain.first; t; t = t->next.get()) {
      Chain own{t->child.get(), chain.file, chain.index, chain.order};
      if (t->file) own.file = *t->file;
      if (t->index) own.index = *t->index;
      if (t->order) own.order = *t->order;
      if (own.first) pending.push_back(own);
      if (!t->value || !t->tag || !equalsIgnoreCase2(*t->tag, "item") || !own.file || !own.index) continue;
      const ResourceId id = describedResourceId(*t->value, *own.index, own.order);
      Described described{t, ignoreCase2Key(*own.file)};
      std::string key = described.file + '\0' + std::to_string(id.value) + ' ' + id.index.data() + ' ' +
                        std::to_string(id.order);
      if (!seen.insert(std::move(key)).second) ambiguous.insert(described.file);
      resources.push_back(std::move(described));
    }
  }
  KeepOrder keep;
  if (ambiguous.empty()) return keep;
  for (const Described& r : resources) {
    if (ambiguous.count(r.file)) keep.insert(r.tag);
  }
  return keep;
}

// Whether a tag inside `tag` is one of `keep`.
bool holdsOneOf(const Tag& tag, const KeepOrder& keep) {
  if (keep.empty()) return false;
  std::vector<const Tag*> pending;
  if (tag.child) pending.push_back(tag.child.get());
  while (!pending.empty()) {
    const Tag* t = pending.back();
    pending.pop_back();
    if (keep.count(t)) return true;
    if (t->next) pending.push_back(t->next.get());
    if (t->child) pending.push_back(t->child.get());
  }
  return false;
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
bool tree_TagCommonFactor(Tag& tag, const Values& effective, bool maySplit, const KeepOrder& keep) {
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
  if (!candidate || !maySplit || holdsOneOf(tag, keep)) return false;
  splitBy(tag, *candidate, counts[*candidate]);
  return true;
}

// Optimises a chain of tags at nesting `level` (the root is level 1) and
// returns the height of its deepest tag with children (0 when none has any),
// so that a split never nests a file deeper than the reader takes.
size_t optimizeChain(Tag* first, const Values& parentEffective, size_t level, const KeepOrder& keep) {
  size_t height = 0;
  std::vector<Tag*> chain = chainOf(first);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    Tag& tag = **it;
    Values effective;
    for (size_t s = 0; s < kSlots.size(); ++s)
      effective[s] = tag.*kSlots[s] ? tag.*kSlots[s] : parentEffective[s];
    if (!tag.child) continue;
    size_t own = 1 + optimizeChain(tag.child.get(), effective, level + 1, keep);
    bool maySplit = level + own <= kMaxDepth;
    if (tree_TagCommonFactor(tag, effective, maySplit, keep)) ++own;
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

// The bytes that XML 1.0 admits in no form, not even as a reference.
bool forbiddenInXml(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

void putHexEscape(std::string& out, unsigned char c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[c >> 4];
  out += kDigits[c & 0xF];
}

// An attribute value as written between double quotes. The references
// (backslash and line breaks among them) read back unchanged by this
// reader and by any XML parser, which would turn raw line breaks and tabs
// into blanks; a raw backslash is always an escape of this reader's. The
// bytes XML has no form for take the escape \xHH, which only this reader
// decodes: other parsers see those four characters.
std::string attributeText(std::string_view value) {
  static constexpr std::pair<char, std::string_view> kReferences[] = {
      {'&', "&amp;"},  {'<', "&lt;"},  {'>', "&gt;"},   {'"', "&quot;"},
      {'\\', "&#92;"}, {'\t', "&#9;"}, {'\n', "&#10;"}, {'\r', "&#13;"}};
  std::string out;
  out.reserve(value.size());
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    const auto* reference = std::find_if(std::begin(kReferences), std::end(kReferences),
                                         [ch](const auto& r) { return r.first == ch; });
    if (reference != std::end(kReferences)) {
      out += reference->second;
    } else if (forbiddenInXml(c)) {
      putHexEscape(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

// Text content as written: a carriage return (which XML parsers turn into a
// line feed) and a leading blank (which this reader skips) as references.
// Backslashes are no escapes in text. The bytes XML has no form for stay raw:
// only a name too long for an attribute is written as text with them.
std::string contentText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '\r' || (i == 0 && (c == ' ' || c == '\t' || c == '\n'))) {
      out += "&#" + std::to_string(static_cast<int>(c)) + ";";
    } else {
      out += c;
    }
  }
  return out;
}

// A comment's text, made fit to stand between "<!--" and "-->": XML admits
// no "--" inside and no "-" at the end, so a blank is put in between, and the
// bytes it has no form for become \xHH.
std::string commentText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '-' && !out.empty() && out.back() == '-') out += ' ';
    if (forbiddenInXml(c)) {
      putHexEscape(out, c);
    } else {
      out += ch;
    }
  }
  if (!out.empty() && out.back() == '-') out += ' ';
  return out;
}

// Whether a leaf's name reads back unchanged as its text content, which is
// how a leaf's name is written when it can be.
bool readsBackAsText(std::string_view text) {
  if (text.empty()) return false;
  char c = text[0];
  if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return false;
  return std::none_of(text.begin(), text.end(),
                      [](char b) { return forbiddenInXml(static_cast<unsigned char>(b)); });
}

// Strict UTF-8 of characters that XML admits (no surrogates, no U+FFFE or
// U+FFFF, nothing above U+10FFFF, no overlong forms).
bool isXmlUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    uint32_t code, least;
    if ((c & 0xE0) == 0xC0) {
      length = 2, code = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, code = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, code = c & 0x07, least = 0x10000;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      code = code << 6 | (b & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE ||
        code == 0xFFFF)
      return false;
    i += length;
  }
  return true;
}

constexpr Field kAllTexts[] = {&Tag::tag,          &Tag::desc,   &Tag::path,    &Tag::file,
                               &Tag::type,         &Tag::name,   &Tag::palette, &Tag::paletteindex,
                               &Tag::paletteorder, &Tag::value,  &Tag::index,   &Tag::order,
                               &Tag::version,      &Tag::number, &Tag::flags,   &Tag::colors};

// Whether everything that `tag` and its subtree write is UTF-8: the file is
// then declared so, and otherwise ISO-8859-1, in which every byte is a
// character (the game's texts are Latin-1). The bytes are written as they
// are in both cases.
bool subtreeIsUtf8(const Tag& top) {
  std::vector<const Tag*> pending{&top};
  while (!pending.empty()) {
    const Tag* tag = pending.back();
    pending.pop_back();
    for (Field f : kAllTexts) {
      if (tag->*f && !isXmlUtf8(*(tag->*f))) return false;
    }
    if (tag->comments) {
      for (const auto* list : {&tag->comments->before, &tag->comments->end, &tag->comments->after}) {
        for (const std::string& c : *list)
          if (!isXmlUtf8(c)) return false;
      }
    }
    for (const Tag* c = tag->child.get(); c; c = c->next.get()) pending.push_back(c);
  }
  return true;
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
    put(attributeText(*value));
    put("\"");
  }
  void comment(std::string_view text) {
    put("<!--");
    put(commentText(text));
    put("-->");
  }
  void commentLines(int depth, const std::vector<std::string>& comments) {
    for (const std::string& c : comments) {
      put(std::string(static_cast<size_t>(depth), '\t'));
      comment(c);
      put("\n");
    }
  }
  void tag(int depth, const Tag& tag) {
    std::string indent(static_cast<size_t>(depth), '\t');
    const std::string_view element = tag.tag ? *tag.tag : "item";
    static const std::vector<std::string> kNone;
    const TagComments* comments = tag.comments.get();
    const std::vector<std::string>& endComments = comments ? comments->end : kNone;
    // A leaf's name is its text where that reads back as it is; a parent's
    // is an attribute. Either is text when it is too long for an attribute.
    const bool nameAsText =
        tag.name && (tag.name->size() > kMaxValueLength || (!tag.child && readsBackAsText(*tag.name)));
    if (comments) commentLines(depth, comments->before);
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
      if (nameAsText || !endComments.empty()) {
        put(">");
        if (nameAsText) put(contentText(*tag.name));
        for (const std::string& c : endComments) comment(c);
        put("</");
        put(element);
        put(">\n");
      } else {
        put(" />\n");
      }
    } else {
      put(">\n");
      for (const Tag* child = tag.child.get(); child && ok; child = child->next.get())
        this->tag(depth + 1, *child);
      commentLines(depth + 1, endComments);
      put(indent);
      if (nameAsText) put(contentText(*tag.name));  // the blanks before it are not part of the text
      put("</");
      put(element);
      put(">\n\n");
    }
    if (comments) commentLines(depth, comments->after);
  }
};

}  // namespace

void xmlOptimizeCommonFactor(Tag* tag) {
  // Callers start at the root's first child or at the root itself: counting
  // from the deeper of the two keeps the nesting limit in either case.
  optimizeChain(tag, Values{}, 2, describedTwice(tag));
}

void resourceTreeFixInheritances(std::unique_ptr<Tag>& tree) {
  if (!tree) return;
  tree_rec_fix(tree.get(), tree->child.get());
  fixTag(nullptr, *tree);
}

bool treeXmlGenerate(int depth, const Tag* tag, OutputFile& out) {
  Writer writer{out};
  if (depth == 0) {
    writer.put(tag && !subtreeIsUtf8(*tag) ? kLatin1Declaration : kUtf8Declaration);
    writer.put(kDocType);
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
