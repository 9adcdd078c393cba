// The log of undescribed resources ("unknown/unknown.xml" below the export
// directory). It is started before the first DAT file of an export and
// written after the last. The earlier log is read back at start; at stop the
// entries of every DAT file exported again are replaced, the others are kept
// and tidied, and the file is written anew under the next build version.
//
// The file has the vocabulary of the resources XML:
//   <resources version="build-N">
//     <folder name="unknown" path="DATPATH" file="DATNAME" palette="P" paletteindex="PI">
//       <item path="image001.bmp" type="image" desc="Unknown image 1" value="V"
//             index="IDX" order="O" flags="0xF" />
//     </folder>
//   </resources>
// Index names are written in their long form ("shape palette" for "shpl").
// The comments of the earlier log are kept; those that stood with a DAT
// file's replaced entries go with the new folder that takes their place.
#include "resdb/unknown.h"

#include <cstdio>
#include <cstring>

#include "common/memory.h"
#include "common/result.h"
#include "disk/disk.h"
#include "resdb/search.h"
#include "resdb/tree.h"

namespace kr {
namespace {

constexpr const char* kDefaultLogName = "unknown.xml";
constexpr const char* kFirstVersion = "build-1";

// The index of an identity as the log writes it: lower-cased, then the short
// code turned into its long name.
std::string longIndexName(const IndexName& index) {
  std::string_view code(index.data(), strnlen(index.data(), index.size()));
  return translate(strToLower(code), TranslateDirection::kShortToLong);
}

}  // namespace

// The folder of one DAT file, appended to the chain.
void UnknownLog::treeStatusFolder(std::string_view datName, std::string_view datPath,
                                  const ResourceId& paletteId) {
  auto folder = std::make_unique<Tag>();
  folder->tag = "folder";
  folder->name = "unknown";
  folder->path = std::string(datPath);
  folder->file = std::string(datName);
  folder->palette = std::to_string(paletteId.value);
  folder->paletteindex = longIndexName(paletteId.index);
  Tag* made = folder.get();
  if (lastNewFolder_)
    lastNewFolder_->next = std::move(folder);
  else
    firstNewFolder_ = std::move(folder);
  lastNewFolder_ = made;
  lastNewItem_ = nullptr;
}

// The item of one resource, the last child of the last folder.
void UnknownLog::treeStatusItem(const ResourceId& id, std::string_view typeName, int number, long flags,
                                std::string_view fileName) {
  auto item = std::make_unique<Tag>();
  item->tag = "item";
  item->value = std::to_string(id.value);
  item->order = std::to_string(id.order);
  item->index = longIndexName(id.index);
  item->path = std::string(fileName);
  item->type = std::string(typeName);
  char text[64];
  std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(flags));
  item->flags = text;
  item->desc = "Unknown " + std::string(typeName) + " " + std::to_string(number);
  Tag* made = item.get();
  if (lastNewItem_)
    lastNewItem_->next = std::move(item);
  else
    lastNewFolder_->child = std::move(item);
  lastNewItem_ = made;
}

void UnknownLog::clearState() {
  if (output_) writeClose(std::move(output_), true, optionFlags_, backupExtension_);
  tree_.reset();
  firstNewFolder_.reset();
  lastNewFolder_ = nullptr;
  lastNewItem_ = nullptr;
  currentDatName_.reset();
  backupExtension_.reset();
}

UnknownLog::~UnknownLog() { clearState(); }

namespace {

void append(std::vector<std::string>& to, std::vector<std::string>& from) {
  for (std::string& c : from) to.push_back(std::move(c));
}

// Examines the chain starting in `slot` (`tree_rec`): a tag of the DAT file
// is replaced in its chain by its children, which are examined in turn. The
// comments of the removed tags are collected in `comments`.
void tree_rec(std::string_view datName, std::unique_ptr<Tag>* slot, TagComments& comments) {
  while (*slot) {
    Tag& tag = **slot;
    if (tag.file && equalsIgnoreCase2(*tag.file, datName)) {
      std::unique_ptr<Tag> removed = std::move(*slot);
      if (removed->comments) {
        append(comments.before, removed->comments->before);
        append(comments.end, removed->comments->end);
        append(comments.end, removed->comments->after);
      }
      std::unique_ptr<Tag> rest = std::move(removed->next);
      *slot = std::move(removed->child);
      std::unique_ptr<Tag>* end = slot;
      while (*end) end = &(*end)->next;
      *end = std::move(rest);
      continue;  // the removed tag's first child now sits in `slot`
    }
    tree_rec(datName, &tag.child, comments);
    slot = &tag.next;
  }
}

}  // namespace

std::string unknown_getVersion(const std::optional<std::string>& version) {
  if (!version || version->empty()) return kFirstVersion;
  const std::string& text = *version;
  size_t start = text.size();
  while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
  if (start == text.size()) return text;
  // The digits are raised as a decimal text of any length, so a number too
  // large for a machine integer still grows by one instead of wrapping.
  std::string digits = text.substr(start);
  size_t first = digits.find_first_not_of('0');
  digits = first == std::string::npos ? "0" : digits.substr(first);
  size_t i = digits.size();
  while (i > 0) {
    --i;
    if (digits[i] == '9') {
      digits[i] = '0';
      if (i == 0) digits.insert(digits.begin(), '1');
    } else {
      ++digits[i];
      break;
    }
  }
  return text.substr(0, start) + digits;
}

TagComments treeDeleteFile(std::string_view datName, Tag& tree) {
  TagComments comments;
  tree_rec(datName, &tree.child, comments);
  return comments;
}

int UnknownLog::unknownLogStart(const std::optional<std::string>& fileName, OptionFlags optionFlags,
                                const std::optional<std::string>& backupExtension,
                                const Confinement& confinement) {
  if (unknownLogActive()) return kResultXmlAlreadyOpen;
  clearState();
  std::string name = fileName ? *fileName : kDefaultLogName;
  optionFlags_ = optionFlags;
  backupExtension_ = backupExtension;

  int result = 0;
  tree_ = xmlParseFile(FileSource(name, confinement, nullptr), result);
  if (!tree_) {
    // An unreadable or malformed earlier log is not an error: start anew.
    tree_ = std::make_unique<Tag>();
    tree_->tag = "resources";
    tree_->version = kFirstVersion;
  } else {
    tree_->version = unknown_getVersion(tree_->version);
  }

  output_ = disk_.writeOpen(name, optionFlags, confinement);
  if (!output_) {
    clearState();
    return kResultXmlCannotOpen;
  }
  return kResultSuccess;
}

int UnknownLog::unknownLogAppend(std::string_view datName, std::string_view datPath, const ResourceId& id,
                                 const ResourceId& paletteId, std::string_view typeName, int number,
                                 long flags, std::string_view fileName) {
  if (!unknownLogActive()) return kResultXmlCannotWrite;
  if (!currentDatName_ || !equalsIgnoreCase2(*currentDatName_, datName)) {
    treeStatusFolder(datName, datPath, paletteId);
    currentDatName_ = std::string(datName);
    // The new folder takes the place of the DAT file's old entries, and so
    // the comments that stood with them.
    TagComments replaced = treeDeleteFile(datName, *tree_);
    if (!replaced.empty()) {
      TagComments& comments = tagComments(*lastNewFolder_);
      append(comments.before, replaced.before);
      append(comments.end, replaced.end);
    }
  }
  treeStatusItem(id, typeName, number, flags, fileName);
  return kResultSuccess;
}

int UnknownLog::unknownLogStop() {
  if (!unknownLogActive()) return kResultXmlCannotWrite;
  Tag& root = *tree_;
  // The kept part is optimised twice (the second pass also reaches the root)
  // and fixed last: the optimiser works on paths as the reader composes them,
  // which the fixer turns back into their written form.
  xmlOptimizeCommonFactor(root.child.get());
  xmlOptimizeCommonFactor(&root);
  resourceTreeFixInheritances(tree_);

  // The new folders are written as made; the next run tidies them.
  std::unique_ptr<Tag>* end = &tree_->child;
  while (*end) end = &(*end)->next;
  *end = std::move(firstNewFolder_);

  bool written = treeXmlGenerate(0, tree_.get(), *output_);
  tree_.reset();
  int closed = writeClose(std::move(output_), !written, optionFlags_, backupExtension_);
  clearState();
  return written && closed == 0 ? kResultSuccess : kResultXmlCannotWrite;
}

}  // namespace kr
