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
// its last. Each run has its own. The file is read, merged and written at
// the stop: until then nothing on disk changes, so a run that is abandoned
// leaves no trace, and the earlier log is read as late as possible.
class UnknownLog {
 public:
  explicit UnknownLog(DiskSession& disk) : disk_(disk) {}
  ~UnknownLog();  // a log still active is abandoned (the old file stays)
  UnknownLog(const UnknownLog&) = delete;
  UnknownLog& operator=(const UnknownLog&) = delete;

  // 0, -15 when already active, -13 when a directory stands where the file
  // would be. A null name means "unknown.xml". The earlier log is read, and
  // the new one written, inside `confinement` (its root is copied).
  int unknownLogStart(const std::optional<std::string>& fileName, OptionFlags optionFlags,
                      const std::optional<std::string>& backupExtension, const Confinement& confinement = {});

  bool unknownLogActive() const { return active_; }

  // Records one undescribed resource (`typeName` as the XML names its type,
  // `number` its running number, `fileName` the name the format made): 0,
  // or -16 when the log is not active.
  int unknownLogAppend(std::string_view datName, std::string_view datPath, const ResourceId& id,
                       const ResourceId& paletteId, std::string_view typeName, int number, long flags,
                       std::string_view fileName);

  // Whether anything was recorded since the start.
  bool unknownLogRecorded() const { return firstNewFolder_ != nullptr; }

  // Writes the file and ends the log. The earlier log is read now: the
  // entries of the DAT files recorded again are replaced, the others kept.
  // A file there that is no log of this kind (not XML, or another root) is
  // kept, renamed beside it with a warning on the error stream. 0; -13 when
  // the file cannot be opened for writing (the overwrite was declined, or an
  // error, which is said on the error stream); -16 when the log is not
  // active or writing it failed.
  int unknownLogStop();

  // Ends the log without writing anything: 0, or -16 when not active.
  int unknownLogAbandon();

 private:
  void treeStatusFolder(std::string_view datName, std::string_view datPath, const ResourceId& paletteId);
  void treeStatusItem(const ResourceId& id, std::string_view typeName, int number, long flags,
                      std::string_view fileName);
  void clearState();

  DiskSession& disk_;
  bool active_ = false;
  std::string fileName_;
  std::string confinementRoot_;
  std::string confinementName_;
  std::optional<std::string> backupExtension_;
  std::optional<std::string> currentDatName_;
  // New folders stay apart from the tree read from the file until the stop;
  // the chain of new folders runs through `next`.
  std::unique_ptr<Tag> firstNewFolder_;
  Tag* lastNewFolder_ = nullptr;
  Tag* lastNewItem_ = nullptr;
  OptionFlags optionFlags_ = 0;
};

// The next build version ("build-1" for none).
std::string unknown_getVersion(const std::optional<std::string>& version);

// Removes the entries of a DAT file from a tree (its root stays) and returns
// the comments that stood with them: in front of them, and inside them after
// their last child.
TagComments treeDeleteFile(std::string_view datName, Tag& tree);

}  // namespace kr
