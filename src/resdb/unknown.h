// The log of undescribed resources: "unknown/unknown.xml" below the export
// directory, merged over successive runs under a rising build version.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/options.h"
#include "dat/reslist.h"
#include "disk/disk.h"
#include "resdb/parse.h"

namespace kr {

// The log of one export run, kept from before its first DAT file to after
// its last. Each run has its own.
class UnknownLog {
 public:
  explicit UnknownLog(DiskSession& disk) : disk_(disk) {}
  ~UnknownLog();  // a log still active is abandoned (the old file stays)
  UnknownLog(const UnknownLog&) = delete;
  UnknownLog& operator=(const UnknownLog&) = delete;

  // 0, -15 when already active, -13 when the file cannot be opened for
  // writing (the disk session says why). A null name means "unknown.xml".
  // The earlier log is read, and the new one written, inside `confinement`.
  int unknownLogStart(const std::optional<std::string>& fileName, OptionFlags optionFlags,
                      const std::optional<std::string>& backupExtension, const Confinement& confinement = {});

  bool unknownLogActive() const { return output_ != nullptr; }

  // Records one undescribed resource (`typeName` as the XML names its type,
  // `number` its running number, `fileName` the name the format made): 0,
  // or -16 when the log is not active.
  int unknownLogAppend(std::string_view datName, std::string_view datPath, const ResourceId& id,
                       const ResourceId& paletteId, std::string_view typeName, int number, long flags,
                       std::string_view fileName);

  // Writes the file and ends the log: 0, or -16 when not active.
  int unknownLogStop();

 private:
  void treeStatusFolder(std::string_view datName, std::string_view datPath, const ResourceId& paletteId);
  void treeStatusItem(const ResourceId& id, std::string_view typeName, int number, long flags,
                      std::string_view fileName);
  void clearState();

  DiskSession& disk_;
  std::optional<std::string> backupExtension_;
  std::optional<std::string> currentDatName_;
  std::unique_ptr<OutputFile> output_;  // set while the log is active
  // New folders stay apart from the tree read from the file until the stop;
  // the chain of new folders runs through `next`.
  std::unique_ptr<Tag> firstNewFolder_;
  Tag* lastNewFolder_ = nullptr;
  Tag* lastNewItem_ = nullptr;
  std::unique_ptr<Tag> tree_;
  OptionFlags optionFlags_ = 0;
};

// The next build version ("build-1" for none).
std::string unknown_getVersion(const std::optional<std::string>& version);

// Removes the entries of a DAT file from a tree (its root stays) and returns
// the comments that stood with them: in front of them, and inside them after
// their last child.
TagComments treeDeleteFile(std::string_view datName, Tag& tree);

}  // namespace kr
