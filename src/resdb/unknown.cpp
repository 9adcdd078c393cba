// The log of undescribed resources ("unknown/unknown.xml" below the export
// directory). It is started before the first DAT file of an export and
// written after the last. At the stop the earlier log is read back, the
// entries of every DAT file recorded again are replaced, the others are kept
// and tidied, and the file is written anew under the next build version. A
// file of that name that is no such log is kept under a free name beside it
// ("unknown.xml.old", "unknown.xml.old.1", ...), never replaced.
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

#include "common/memory.h"
#include "common/output.h"
#include "common/result.h"
#include "disk/aside.h"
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
  return translate(strToLower(indexNameText(index)), TranslateDirection::kShortToLong);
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
  active_ = false;
  fileName_.clear();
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

namespace {

// What stands where the log is to be written.
enum class Earlier {
  kNone,        // nothing
  kLog,         // a log of undescribed resources (any resources XML file)
  kOther,       // a file that is no such log
  kUnreadable,  // a file that cannot be read
  kNoFile,      // a directory or special file, or what cannot be looked at
};

Earlier readEarlier(const std::string& name, const Confinement& confinement, std::unique_ptr<Tag>& tree) {
  const PathKind kind = pathKind(name);
  if (kind == PathKind::none) return Earlier::kNone;
  // A pipe or device is never read: it could wait for ever, or be drained.
  if (kind != PathKind::regular) return Earlier::kNoFile;
  std::vector<uint8_t> data;
  const long size = mLoadFileArray(FileSource(name, confinement, nullptr), data);
  if (size == kResultFileNotFound) return Earlier::kNone;
  if (size < 0) return Earlier::kUnreadable;
  int result = 0;
  const std::string_view text(reinterpret_cast<const char*>(data.data()),
                              std::min(static_cast<size_t>(size), data.size()));
  tree = size > 0 ? xmlParseText(text, result) : nullptr;
  if (!tree || !tree->tag || !equalsIgnoreCase2(*tree->tag, "resources")) {
    tree.reset();
    return Earlier::kOther;
  }
  return Earlier::kLog;
}

}  // namespace

int UnknownLog::unknownLogStart(const std::optional<std::string>& fileName, OptionFlags optionFlags,
                                const std::optional<std::string>& backupExtension,
                                const Confinement& confinement) {
  if (unknownLogActive()) return kResultXmlAlreadyOpen;
  clearState();
  std::string name = fileName ? *fileName : kDefaultLogName;
  // Nothing could ever be written there.
  if (isDir(name) == 1) return kResultXmlCannotOpen;
  fileName_ = std::move(name);
  confinementRoot_ = std::string(confinement.root);
  confinementName_ = std::string(confinement.rootName);
  optionFlags_ = optionFlags;
  backupExtension_ = backupExtension;
  active_ = true;
  return kResultSuccess;
}

int UnknownLog::unknownLogAppend(std::string_view datName, std::string_view datPath, const ResourceId& id,
                                 const ResourceId& paletteId, std::string_view typeName, int number,
                                 long flags, std::string_view fileName) {
  if (!unknownLogActive()) return kResultXmlCannotWrite;
  if (!currentDatName_ || !equalsIgnoreCase2(*currentDatName_, datName)) {
    treeStatusFolder(datName, datPath, paletteId);
    currentDatName_ = std::string(datName);
  }
  treeStatusItem(id, typeName, number, flags, fileName);
  return kResultSuccess;
}

int UnknownLog::unknownLogAbandon() {
  if (!unknownLogActive()) return kResultXmlCannotWrite;
  clearState();
  return kResultSuccess;
}

int UnknownLog::unknownLogStop() {
  if (!unknownLogActive()) return kResultXmlCannotWrite;
  const std::string name = repairFolders(fileName_);
  const Confinement confinement{confinementRoot_, confinementName_};
  std::unique_ptr<Tag> tree;
  const Earlier earlier = readEarlier(name, confinement, tree);
  if (earlier == Earlier::kLog) {
    tree->version = unknown_getVersion(tree->version);
  } else {
    tree = std::make_unique<Tag>();
    tree->tag = "resources";
    tree->version = kFirstVersion;
  }
  // Each new folder takes the place of its DAT file's old entries, and so
  // the comments that stood with them.
  for (Tag* folder = firstNewFolder_.get(); folder; folder = folder->next.get()) {
    TagComments replaced = treeDeleteFile(*folder->file, *tree);
    if (!replaced.empty()) {
      TagComments& comments = tagComments(*folder);
      append(comments.before, replaced.before);
      append(comments.end, replaced.end);
    }
  }
  // The kept part is optimised twice (the second pass also reaches the root)
  // and fixed last: the optimiser works on paths as the reader composes them,
  // which the fixer turns back into their written form.
  xmlOptimizeCommonFactor(tree->child.get());
  xmlOptimizeCommonFactor(tree.get());
  resourceTreeFixInheritances(tree);

  // The new folders are written as made; the next run tidies them.
  std::unique_ptr<Tag>* end = &tree->child;
  while (*end) end = &(*end)->next;
  *end = std::move(firstNewFolder_);

  // A file that is no log is moved out of the way first, and back if the
  // log cannot be written after all.
  std::optional<std::string> keptAs;
  if (earlier == Earlier::kOther || earlier == Earlier::kUnreadable) {
    std::string reason;
    keptAs = moveAside(name, ".old", &reason);
    if (!keptAs) {
      errWrite("kr: " + name + " is not a log of undescribed resources and cannot be moved aside (" + reason +
               "); the log is not written\n");
      clearState();
      return kResultXmlCannotOpen;
    }
  }
  const auto failed = [&](int code) {
    if (keptAs) moveBack(*keptAs, name);
    const std::string& words = disk_.lastFailure();
    errWrite("kr: " + name + ": " + resultText(code) + (words.empty() ? "" : ": " + words) +
             "; the log of undescribed resources is not written\n");
    clearState();
    return code;
  };
  std::unique_ptr<OutputFile> output = disk_.writeOpen(name, optionFlags_, confinement);
  if (!output) {
    // A declined overwrite is the user's choice.
    if (disk_.writeOpenDeclined()) {
      clearState();
      return kResultXmlCannotOpen;
    }
    return failed(kResultXmlCannotOpen);
  }
  const bool written = treeXmlGenerate(0, tree.get(), *output);
  tree.reset();
  const int closed = writeClose(std::move(output), !written, optionFlags_, backupExtension_);
  if (!written || closed != 0) return failed(kResultXmlCannotWrite);
  if (keptAs) {
    errWrite("kr: " + name +
             (earlier == Earlier::kUnreadable ? " cannot be read as a log of undescribed resources"
                                              : " is not a log of undescribed resources") +
             "; kept as " + *keptAs + "\n");
  }
  clearState();
  return kResultSuccess;
}

}  // namespace kr
