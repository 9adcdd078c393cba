// DAT file selection: turns the DATFILEPATH arguments of the command line
// into the list of DAT files to work on. Each file comes with its resource
// selection (the argument's text from its first "@") and with the bare file
// name under which it is looked up in the resources XML.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resdb/search.h"

namespace kr {

// Two stacks kept in step (the n-th entries belong together); the head of a
// stack is the back of its vector.
//   option list: pathStack = path part of an argument, extraStack = its selection
//   file list:   pathStack = file string (path + selection), extraStack = bare name
struct FileDirList {
  std::vector<std::string> pathStack;
  std::vector<std::string> extraStack;
};

// Pushes `text`; with `refuseDuplicate`, refuses (-1) a text equal under
// equalsIgnoreCase2 to one already on the stack. 0 when pushed.
int filedir_push(std::string_view text, std::vector<std::string>& stack, bool refuseDuplicate);

// Removes and returns the head, or none when the stack is empty.
std::optional<std::string> filedir_pop(std::vector<std::string>& stack);

void fileDirClearOptions(FileDirList& list);

// Splits one argument into its path part and its selection and pushes them.
void fileDirAddOption(FileDirList& list, std::string_view argument);

// Consumes the option list into the file list. 0, -20, -21, -22 or an XML
// result code. The import reads the resources XML through `xml`.
int fileDirGetFiles(FileDirList& options, FileDirList& files, bool notImport, bool notRecursive,
                    ResourcesXml& xml, const std::optional<std::string>& resourcesXmlFile,
                    bool datOverrideGiven);

// Pops the next file string, and its bare name into `bareName`; none (and
// none in `bareName`) when the list is empty.
std::optional<std::string> fileDirGetFile(FileDirList& files, std::optional<std::string>& bareName);

int fd_GetFilesExport(FileDirList& options, FileDirList& files, bool notRecursive);
int fd_GetFilesImport(FileDirList& options, FileDirList& files, ResourcesXml& xml,
                      const std::optional<std::string>& resourcesXmlFile, bool datOverrideGiven);

// 1 when the bare name of `path` is the file of some tag of the resources
// XML, 0 when not, or the XML's negative result code.
int fd_isADatFile(ResourcesXml& xml, const std::optional<std::string>& resourcesXmlFile,
                  std::string_view path);

}  // namespace kr
