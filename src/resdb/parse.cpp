// The resources XML reader and its one-file cache.
//
// The files are read by this scanner's own rules, a small subset of XML:
//
//   document  := BOM? (blank | comment | other)* element (blank | comment | other | text)*
//   comment   := "<" blank* "!--" any* "-->"             (kept, see below)
//   other     := "<" blank* ("!" | "?") any-but-">"* ">"  (declarations, skipped)
//   element   := "<" blank* NAME attribute* blank* (">" content "<" blank* "/" NAME any-char
//                                                  | "/" blank* ">")
//   attribute := blank* NAME ("=" '"' value '"')?      (no blanks around "=")
//   content   := (blank | comment | other | element | text)*
//   NAME      := [A-Za-z_?-]+                           (no digits, ":" or ".")
//   blank     := " " | "\t" | "\r" | "\n"
//
// A value may hold raw line breaks and the escapes \n, \r, \t, \xHH (the
// byte of two hex digits) and "\" before any other character (which stands
// for that character); it holds at most 3000 characters once unescaped.
// Values and text decode the references &amp; &lt; &gt; &quot; &apos;, &#N;
// and &#xH; (a character produced by a reference is never an escape); an "&"
// that starts none of these stays as written, as files made before the
// writer escaped "&" have it. Text is otherwise kept raw, from its first
// non-blank character up to the next "<"; the last text segment of an
// element becomes its name. The closing name is compared ignoring case and
// the character after it is skipped unread. A 0 byte ends the text.
//
// The encoding of the declaration ("<?xml ... encoding=...?>" at the start)
// only decides what a reference above 0x7F stands for: its UTF-8 bytes, or,
// in an ISO-8859-1 document, its one byte. Other bytes are kept as they are.
//
// A comment without its "-->" ends at the first ">" (as every "<!" did once).
// Comments are kept on the element that follows them, or on the parent whose
// content they end, so that a rewritten file keeps them where they stood.
//
// While the tree is built, nine attributes are inherited from the nearest
// ancestor that has them and every path is composed with its ancestors'.
#include "resdb/parse.h"

#include <array>
#include <new>
#include <utility>
#include <vector>

#include "common/memory.h"
#include "common/result.h"
#include "disk/disk.h"

namespace kr {
namespace {

constexpr size_t kMaxValueLength = 3000;
// Nesting beyond this is refused, so that no reader of a tree (the writer, the
// optimiser) can be driven into deep recursion by a hostile file.
constexpr size_t kMaxDepth = 1000;
constexpr const char* kDefaultXmlFile = "resources.xml";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool hexDigit(char c, int& value) {
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
    value = (c | 0x20) - 'a' + 10;
  } else {
    return false;
  }
  return true;
}

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_' || c == '?';
}

enum class TokenKind { kEnd, kText, kOpen, kClose };

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string_view text;  // the text, or the element name
};

// A position in the document; `text` ends at the first 0 byte.
struct Cursor {
  std::string_view text;
  size_t pos = 0;
  bool latin1 = false;                // the document declares ISO-8859-1
  std::vector<std::string> comments;  // read since the last element started or ended

  bool atEnd() const { return pos >= text.size(); }
  char peek() const { return atEnd() ? '\0' : text[pos]; }
  void skipBlanks() {
    while (!atEnd() && isBlank(text[pos])) ++pos;
  }
  std::string_view readName() {
    size_t start = pos;
    while (!atEnd() && isNameChar(text[pos])) ++pos;
    return text.substr(start, pos - start);
  }
};

// Reads the next token; 0 or -14.
int getNextTag(Cursor& cursor, Token& token) {
  for (;;) {
    cursor.skipBlanks();
    if (cursor.atEnd()) {
      token = {TokenKind::kEnd, {}};
      return kResultSuccess;
    }
    if (cursor.peek() != '<') {
      size_t start = cursor.pos;
      size_t lt = cursor.text.find('<', start);
      if (lt == std::string_view::npos) {
        cursor.pos = cursor.text.size();
        token = {TokenKind::kEnd, {}};
        return kResultSuccess;
      }
      cursor.pos = lt;
      token = {TokenKind::kText, cursor.text.substr(start, lt - start)};
      return kResultSuccess;
    }
    ++cursor.pos;
    cursor.skipBlanks();
    char c = cursor.peek();
    if (c == '!' || c == '?') {
      const bool comment = cursor.text.compare(cursor.pos, 3, "!--") == 0;
      if (comment) {
        size_t close = cursor.text.find("-->", cursor.pos + 3);
        if (close != std::string_view::npos) {
          cursor.comments.emplace_back(cursor.text.substr(cursor.pos + 3, close - cursor.pos - 3));
          cursor.pos = close + 3;
          continue;
        }
      }
      size_t gt = cursor.text.find('>', cursor.pos);
      if (gt == std::string_view::npos) return kResultXmlParse;
      if (comment) cursor.comments.emplace_back(cursor.text.substr(cursor.pos + 3, gt - cursor.pos - 3));
      cursor.pos = gt + 1;
      continue;
    }
    bool closing = false;
    if (c == '/') {
      closing = true;
      ++cursor.pos;
    }
    std::string_view name = cursor.readName();
    if (name.empty() || cursor.atEnd()) return kResultXmlParse;
    if (closing) {
      ++cursor.pos;  // the closing ">", not looked at
      token = {TokenKind::kClose, name};
    } else {
      token = {TokenKind::kOpen, name};
    }
    return kResultSuccess;
  }
}

// The field an attribute name stands for; `known` is false for names outside
// the vocabulary, and the field is null for "?" (accepted, dropped).
TagText* attributeField(std::string_view name, Tag& tag, bool& known) {
  struct Entry {
    std::string_view name;
    TagText Tag::*field;
  };
  static constexpr Entry vocabulary[] = {
      {"desc", &Tag::desc},       {"external", &Tag::path},
      {"path", &Tag::path},       {"file", &Tag::file},
      {"type", &Tag::type},       {"itemtype", &Tag::type},
      {"name", &Tag::name},       {"title", &Tag::name},
      {"palette", &Tag::palette}, {"paletteindex", &Tag::paletteindex},
      {"paletteorder", &Tag::paletteorder}, {"value", &Tag::value},
      {"index", &Tag::index},     {"order", &Tag::order},
      {"version", &Tag::version}, {"levelnumber", &Tag::number},
      {"number", &Tag::number},   {"flags", &Tag::flags},
      {"colors", &Tag::colors},
  };
  known = true;
  for (const Entry& e : vocabulary) {
    if (equalsIgnoreCase2(name, e.name)) return &(tag.*(e.field));
  }
  if (name == "?") return nullptr;
  known = false;
  return nullptr;
}

int parse_attribFill(std::string_view attributeName, std::string&& value, Tag& tag) {
  bool known = false;
  TagText* field = attributeField(attributeName, tag, known);
  if (!known) return kResultXmlAttribute;
  if (field != nullptr) *field = std::move(value);
  return kResultSuccess;
}

enum class StartTagEnd { kMore, kContent, kEmpty };

// Reads one attribute, or the end of the start tag; 0, -12 or -14.
int parse_parseNext(Cursor& cursor, Tag& tag, StartTagEnd& state, std::string& work) {
  cursor.skipBlanks();
  if (cursor.atEnd()) return kResultXmlParse;
  char c = cursor.peek();
  if (c == '>') {
    ++cursor.pos;
    state = StartTagEnd::kContent;
    return kResultSuccess;
  }
  if (c == '/') {
    ++cursor.pos;
    cursor.skipBlanks();
    if (cursor.peek() != '>' || cursor.atEnd()) return kResultXmlParse;
    ++cursor.pos;
    state = StartTagEnd::kEmpty;
    return kResultSuccess;
  }
  std::string_view name = cursor.readName();
  if (name.empty() || cursor.atEnd()) return kResultXmlParse;
  char end = cursor.peek();
  if (!isBlank(end) && end != '=' && end != '>') return kResultXmlParse;
  work.clear();
  if (end == '=') {
    ++cursor.pos;
    if (cursor.peek() != '"' || cursor.atEnd()) return kResultXmlParse;
    ++cursor.pos;
    for (;;) {
      if (cursor.atEnd()) return kResultXmlParse;
      char v = cursor.text[cursor.pos];
      if (v == '"') {
        ++cursor.pos;
        break;
      }
      if (v == '&' && decodeReference(cursor.text, cursor.pos, cursor.latin1, work)) {
        if (work.size() > kMaxValueLength) return kResultXmlParse;
        continue;
      }
      ++cursor.pos;
      if (v == '\\') {
        if (cursor.atEnd()) return kResultXmlParse;
        char e = cursor.text[cursor.pos++];
        int high = 0, low = 0;
        if (e == 'x' && cursor.pos + 1 < cursor.text.size() && hexDigit(cursor.text[cursor.pos], high) &&
            hexDigit(cursor.text[cursor.pos + 1], low)) {
          cursor.pos += 2;
          v = static_cast<char>(high * 16 + low);
        } else {
          v = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
        }
      }
      if (work.size() >= kMaxValueLength) return kResultXmlParse;
      work.push_back(v);
    }
  }
  state = StartTagEnd::kMore;
  return parse_attribFill(name, std::string(work), tag);
}

// Copies the nearest ancestor's values and composes the path; `parent` is
// already complete.
void completeFromParent(Tag& tag, const Tag& parent) {
  static constexpr TagText Tag::*inherited[] = {
      &Tag::palette, &Tag::paletteindex, &Tag::paletteorder, &Tag::type, &Tag::file,
      &Tag::index,   &Tag::order,        &Tag::flags,        &Tag::colors};
  for (auto field : inherited) {
    if (!(tag.*field) && (parent.*field)) tag.*field = parent.*field;
  }
  if (!tag.value || tag.path) {
    std::string composed = parent.path.value_or("");
    composed += '/';
    composed += tag.path.value_or("");
    tag.path = std::move(composed);
  }
}

// Hands the comments read so far to one of the lists of `tag`.
void takeComments(Cursor& cursor, Tag& tag, std::vector<std::string> TagComments::*list) {
  if (cursor.comments.empty()) return;
  std::vector<std::string>& to = tagComments(tag).*list;
  for (std::string& c : cursor.comments) to.push_back(std::move(c));
  cursor.comments.clear();
}

// Text content with its references decoded.
std::string decodeText(std::string_view text, bool latin1) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    if (text[pos] == '&' && decodeReference(text, pos, latin1, out)) continue;
    out.push_back(text[pos++]);
  }
  return out;
}

// Whether the XML declaration at the start of the document names ISO-8859-1.
bool declaresLatin1(std::string_view text) {
  if (text.compare(0, 5, "<?xml") != 0 || text.size() < 6 || !isBlank(text[5])) return false;
  std::string_view declaration = text.substr(0, text.find("?>"));
  size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return false;
  Cursor cursor;
  cursor.text = declaration;
  cursor.pos = at + 8;
  cursor.skipBlanks();
  if (cursor.peek() != '=') return false;
  ++cursor.pos;
  cursor.skipBlanks();
  char quote = cursor.peek();
  if (quote != '"' && quote != '\'') return false;
  size_t end = declaration.find(quote, cursor.pos + 1);
  if (end == std::string_view::npos) return false;
  std::string_view name = declaration.substr(cursor.pos + 1, end - cursor.pos - 1);
  for (std::string_view latin1 : {"ISO-8859-1", "ISO_8859-1", "ISO8859-1", "LATIN1", "L1"}) {
    if (equalsIgnoreCase2(name, latin1)) return true;
  }
  return false;
}

// Reads a start tag whose name has been read; the element is complete but
// for its content. 0, -12 or -14.
int parse_startElement(Cursor& cursor, std::string_view tagName, const Tag& parent,
                       std::unique_ptr<Tag>& out, bool& empty, std::string& work) {
  auto tag = std::make_unique<Tag>();
  tag->tag = std::string(tagName);
  takeComments(cursor, *tag, &TagComments::before);
  StartTagEnd state = StartTagEnd::kMore;
  while (state == StartTagEnd::kMore) {
    int rc = parse_parseNext(cursor, *tag, state, work);
    if (rc < 0) return rc;
  }
  completeFromParent(*tag, parent);
  empty = state == StartTagEnd::kEmpty;
  out = std::move(tag);
  return kResultSuccess;
}

// Builds one element with its subtree. Iterative: the open elements are kept
// on an explicit stack, each with the last of its children so that appending
// stays constant-time. On failure `root` is left null (the partial subtree is
// freed with it).
int parse_makeTree(Cursor& cursor, std::string_view tagName, const Tag& parent,
                   std::unique_ptr<Tag>& root) {
  struct Open {
    Tag* tag;
    Tag* lastChild;
  };
  std::string work;
  work.reserve(kMaxValueLength);
  std::unique_ptr<Tag> built;
  bool empty = false;
  int rc = parse_startElement(cursor, tagName, parent, built, empty, work);
  if (rc < 0) return rc;
  if (empty) {
    root = std::move(built);
    return kResultSuccess;
  }
  std::vector<Open> stack;
  stack.push_back({built.get(), nullptr});
  while (!stack.empty()) {
    Token token;
    rc = getNextTag(cursor, token);
    if (rc < 0) return rc;
    Open& top = stack.back();
    switch (token.kind) {
      case TokenKind::kEnd:
        return kResultXmlParse;
      case TokenKind::kText:
        top.tag->name = decodeText(token.text, cursor.latin1);
        break;
      case TokenKind::kClose:
        if (!equalsIgnoreCase2(token.text, *top.tag->tag)) return kResultXmlParse;
        takeComments(cursor, *top.tag, &TagComments::end);
        stack.pop_back();
        break;
      case TokenKind::kOpen: {
        std::unique_ptr<Tag> child;
        rc = parse_startElement(cursor, token.text, *top.tag, child, empty, work);
        if (rc < 0) return rc;
        Tag* raw = child.get();
        if (top.lastChild == nullptr) {
          top.tag->child = std::move(child);
        } else {
          top.lastChild->next = std::move(child);
        }
        top.lastChild = raw;
        if (!empty) {
          if (stack.size() >= kMaxDepth) return kResultXmlParse;
          stack.push_back({raw, nullptr});
        }
        break;
      }
    }
  }
  root = std::move(built);
  return kResultSuccess;
}

}  // namespace

Tag::~Tag() {
  // Detach every descendant and sibling into a work list, so that each tag is
  // destroyed with no links left and no destructor ever recurses.
  std::vector<std::unique_ptr<Tag>> pending;
  if (child) pending.push_back(std::move(child));
  if (next) pending.push_back(std::move(next));
  while (!pending.empty()) {
    std::unique_ptr<Tag> t = std::move(pending.back());
    pending.pop_back();
    if (t->child) pending.push_back(std::move(t->child));
    if (t->next) pending.push_back(std::move(t->next));
  }
}

std::unique_ptr<Tag> getTagStructure() { return std::make_unique<Tag>(); }

TagComments& tagComments(Tag& tag) {
  if (!tag.comments) tag.comments = std::make_unique<TagComments>();
  return *tag.comments;
}

bool decodeReference(std::string_view text, size_t& pos, bool latin1, std::string& out) {
  std::string_view rest = text.substr(pos + 1);
  size_t semicolon = rest.find(';');
  // Leading zeros aside, no reference is longer; the ";" is not looked for further.
  if (semicolon == std::string_view::npos || semicolon > 32) return false;
  std::string_view body = rest.substr(0, semicolon);
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& [name, c] : kEntities) {
    if (body == name) {
      out.push_back(c);
      pos += semicolon + 2;
      return true;
    }
  }
  if (body.size() < 2 || body[0] != '#') return false;
  const bool hex = body[1] == 'x';
  std::string_view digits = body.substr(hex ? 2 : 1);
  if (digits.empty()) return false;
  unsigned long code = 0;
  for (char d : digits) {
    int value = 0;
    if (hex ? !hexDigit(d, value) : (d < '0' || d > '9')) return false;
    if (!hex) value = d - '0';
    code = code * (hex ? 16 : 10) + static_cast<unsigned long>(value);
    if (code > 0x10FFFF) return false;
  }
  // No 0 byte (it ends a document) and no half of a surrogate pair.
  if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) return false;
  if (code < 0x80 || (latin1 && code <= 0xFF)) {
    out.push_back(static_cast<char>(code));
  } else if (latin1) {
    return false;  // not a character of the document's encoding
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
  pos += semicolon + 2;
  return true;
}

std::unique_ptr<Tag> xmlParseText(std::string_view text, int& result) {
  size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  // A byte order mark, as editors may put in front of a UTF-8 document.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.remove_prefix(3);
  try {
    Cursor cursor;
    cursor.text = text;
    cursor.latin1 = declaresLatin1(text);
    Token token;
    result = getNextTag(cursor, token);
    if (result < 0) return nullptr;
    if (token.kind != TokenKind::kOpen) {
      result = kResultXmlParse;
      return nullptr;
    }
    const Tag noParent;
    std::unique_ptr<Tag> root;
    result = parse_makeTree(cursor, token.text, noParent, root);
    if (result < 0) return nullptr;
    result = getNextTag(cursor, token);
    if (result < 0) return nullptr;
    if (token.kind != TokenKind::kEnd) {
      result = kResultXmlParse;
      return nullptr;
    }
    takeComments(cursor, *root, &TagComments::after);
    return root;
  } catch (const std::bad_alloc&) {
    result = kResultMemory;
    return nullptr;
  }
}

std::unique_ptr<Tag> xmlParseFile(const FileSource& file, int& result) {
  std::vector<uint8_t> data;
  long size = mLoadFileArray(file, data);
  if (size <= 0) {
    result = kResultXmlCannotOpen;
    return nullptr;
  }
  size_t usable = std::min(static_cast<size_t>(size), data.size());
  std::string_view text(reinterpret_cast<const char*>(data.data()), usable);
  return xmlParseText(text, result);
}

int XmlCache::xmlParseStructure(const std::optional<std::string>& fileName, const Tag*& tree) {
  std::string name = fileName.value_or(kDefaultXmlFile);
  if (!lastFile_ || *lastFile_ != name) {
    tree_.reset();
    ++generation_;
    int result = 0;
    failure_.clear();
    tree_ = xmlParseFile(FileSource(name, {}, &failure_), result);
    error_ = result;
    lastFile_ = std::move(name);
  }
  tree = error_ == kResultSuccess ? tree_.get() : nullptr;
  return error_;
}

int XmlCache::freeXmlCache() {
  tree_.reset();
  ++generation_;
  lastFile_.reset();
  error_ = 0;
  failure_.clear();
  return 0;
}

void freeParsedStructure(std::unique_ptr<Tag>& tree) { tree.reset(); }

}  // namespace kr
