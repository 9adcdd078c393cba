// DAT file selection: argument splitting, and the export and import
// expansions of directories into DAT files.
//
// Both lists are stacks, so the files named on the command line come out in
// command-line order, and the files found by one directory walk or one XML
// listing come out in the reverse of the order they were found, at the place
// of their directory argument.
#include "driver/filedir.h"

#include <unordered_set>
#include <utility>

#include "common/memory.h"
#include "common/result.h"
#include "disk/disk.h"
#include "resdb/parse.h"
#include "resdb/search.h"

namespace kr {
namespace {

// What the directory walk and the XML listing add files with. A file already
// on the list (compared as filedir_push compares) is not added again; the
// keys of the listed files are kept beside it, so that a walk over many
// files does not compare each with all the ones before.
struct TraversalContext {
  TraversalContext(std::optional<std::string> prefix_, std::string selection_, FileDirList& files_)
      : prefix(std::move(prefix_)), selection(std::move(selection_)), files(files_) {
    for (const std::string& listed : files.pathStack) listedKeys.insert(ignoreCase2Key(listed));
  }
  std::optional<std::string> prefix;
  std::string selection;
  FileDirList& files;
  std::unordered_set<std::string> listedKeys;
};

void fd_addFileToList(std::string_view name, TraversalContext& context) {
  std::string path = context.prefix ? *context.prefix + "/" + std::string(name) : std::string(name);
  std::string bare(getFileNameFromPath(path));
  std::string fileString = path + context.selection;
  if (!context.listedKeys.insert(ignoreCase2Key(fileString)).second) return;
  filedir_push(fileString, context.files.pathStack, false);
  context.files.extraStack.push_back(std::move(bare));
}

void pushPlainFile(FileDirList& files, const std::string& path, const std::string& selection) {
  files.extraStack.emplace_back(getFileNameFromPath(path));
  files.pathStack.push_back(path + selection);
}

int fd_listAllDatFiles(ResourcesXml& xml, const std::optional<std::string>& resourcesXmlFile,
                       TraversalContext& context) {
  const Tag* tree = nullptr;
  const int result = xml.xmlParseStructure(resourcesXmlFile, tree);
  if (result != 0) return result;
  xmlRunOverTree(tree, [&](const Tag& tag) {
    if (tag.file) fd_addFileToList(*tag.file, context);
  });
  return kResultSuccess;
}

// Pops one (path, selection) pair of the option list.
bool popOption(FileDirList& options, std::string& path, std::string& selection) {
  std::optional<std::string> p = filedir_pop(options.pathStack);
  std::optional<std::string> s = filedir_pop(options.extraStack);
  if (!p) return false;
  path = std::move(*p);
  selection = s.value_or("");
  return true;
}

void clearList(FileDirList& list) {
  list.pathStack.clear();
  list.extraStack.clear();
}

}  // namespace

int filedir_push(std::string_view text, std::vector<std::string>& stack, bool refuseDuplicate) {
  if (refuseDuplicate) {
    for (const std::string& s : stack) {
      if (equalsIgnoreCase2(s, text)) return -1;
    }
  }
  stack.emplace_back(text);
  return 0;
}

std::optional<std::string> filedir_pop(std::vector<std::string>& stack) {
  if (stack.empty()) return std::nullopt;
  std::string head = std::move(stack.back());
  stack.pop_back();
  return head;
}

void fileDirClearOptions(FileDirList& list) { clearList(list); }

void fileDirAddOption(FileDirList& list, std::string_view argument) {
  const size_t at = argument.find('@');
  const std::string_view pathPart = argument.substr(0, at);
  std::string path;
  for (size_t i = 0; i < pathPart.size(); ++i) {
    // A slash that ends the path part is dropped, so "dir/" names "dir".
    if (pathPart[i] == '/' && i + 1 == pathPart.size()) continue;
    path.push_back(pathPart[i]);
  }
  // An empty path part stands for the current directory, as no argument
  // does; a lone "/" stays the root.
  if (path.empty()) path = pathPart.empty() ? "." : std::string(pathPart);
  list.pathStack.push_back(std::move(path));
  list.extraStack.emplace_back(at == std::string_view::npos ? std::string_view() : argument.substr(at));
}

int fileDirGetFiles(FileDirList& options, FileDirList& files, bool notImport, bool notRecursive,
                    ResourcesXml& xml, const std::optional<std::string>& resourcesXmlFile,
                    bool datOverrideGiven) {
  if (notImport) return fd_GetFilesExport(options, files, notRecursive);
  if (notRecursive) return fd_GetFilesImport(options, files, xml, resourcesXmlFile, datOverrideGiven);
  clearList(options);
  return kResultRecursiveImport;
}

std::optional<std::string> fileDirGetFile(FileDirList& files, std::optional<std::string>& bareName) {
  std::optional<std::string> fileString = filedir_pop(files.pathStack);
  bareName = filedir_pop(files.extraStack);
  if (!fileString) bareName.reset();
  return fileString;
}

int fd_GetFilesExport(FileDirList& options, FileDirList& files, bool notRecursive) {
  clearList(files);
  std::string path, selection;
  while (popOption(options, path, selection)) {
    if (isDir(path) == 1) {
      TraversalContext context(std::nullopt, selection, files);
      recurseDirectory(path, !notRecursive,
                       [&](const std::string& entry) { fd_addFileToList(entry, context); });
    } else {
      pushPlainFile(files, path, selection);
    }
  }
  return kResultSuccess;
}

int fd_GetFilesImport(FileDirList& options, FileDirList& files, ResourcesXml& xml,
                      const std::optional<std::string>& resourcesXmlFile, bool datOverrideGiven) {
  clearList(files);
  int directoryCount = 0;
  int fileCount = 0;
  int pendingError = 0;
  std::string path, selection;
  while (popOption(options, path, selection)) {
    const int kind = isDir(path);
    bool isDatFile = kind == 0;
    if (kind == 2) {
      if (datOverrideGiven) {
        isDatFile = true;
      } else {
        const int known = fd_isADatFile(xml, resourcesXmlFile, path);
        if (known < 0) pendingError = known;
        isDatFile = known != 0;
      }
    }
    if (isDatFile) {
      ++fileCount;
      pushPlainFile(files, path, selection);
    } else {
      if (directoryCount == 0) {
        TraversalContext context(path, selection, files);
        pendingError = fd_listAllDatFiles(xml, resourcesXmlFile, context);
      }
      ++directoryCount;
    }
  }
  if (directoryCount > 1) {
    clearList(files);
    return kResultDirectoryAndFiles;
  }
  if (directoryCount == 0 && fileCount == 0) return kResultNoFiles;
  if (pendingError != 0) {
    clearList(files);
    return pendingError;
  }
  return kResultSuccess;
}

int fd_isADatFile(ResourcesXml& xml, const std::optional<std::string>& resourcesXmlFile,
                  std::string_view path) {
  const std::string_view bare = getFileNameFromPath(path);
  const Tag* tree = nullptr;
  const int result = xml.xmlParseStructure(resourcesXmlFile, tree);
  if (result != 0) return result;
  int found = 0;
  xmlRunOverTree(tree, [&](const Tag& tag) {
    if (tag.file && equalsIgnoreCase2(*tag.file, bare)) found = 1;
  });
  return found;
}

}  // namespace kr
