// The entry points: one export or import of one DAT file, and the C
// interface of include/kr/kr.h over them (a null string there means the
// argument is absent).
#include "driver/kr.h"

#include "common/output.h"
#include "common/result.h"
#include "dat/classify.h"
#include "dat/reslist.h"
#include "disk/disk.h"
#include "driver/export.h"
#include "driver/idlist.h"
#include "driver/import.h"
#include "kr/kr.h"
#include "resdb/search.h"

namespace kr {
namespace {

// The steps both entries share: selection, DAT name, XML descriptions, then
// `run` with the DAT path and the DAT name; the selection and the list are
// released on every path.
template <class Run>
int runEntry(std::string_view datFile, const std::optional<std::string>& resourcesXmlFile,
             const std::optional<std::string>& datName, Run run) {
  ResourceList list = resourceListCreate(0);
  std::string datPath(datFile);
  int result = kResultSuccess;
  if (parseGivenPath(datPath) != kResultSuccess) {
    result = kResultSyntax;
  } else {
    const std::string name = datName ? *datName : std::string(getFileNameFromPath(datPath));
    result = xmlParseFileForResource(resourcesXmlFile, name, list);
    if (result == kResultSuccess) result = run(datPath, name, list);
  }
  list_drop(list);
  freeItemMatchingList();
  return result;
}

std::optional<std::string> optionalText(const char* text) {
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

}  // namespace

int krExportDatOpt(std::string_view datFile, std::string_view directory,
                   const std::optional<std::string>& resourcesXmlFile, OptionFlags optionFlags,
                   const std::optional<std::string>& datName,
                   const std::optional<std::string>& author,
                   const std::optional<std::string>& backupExtension,
                   const std::optional<std::string>& format) {
  return runEntry(datFile, resourcesXmlFile, datName,
                  [&](const std::string& datPath, const std::string& name, ResourceList& list) {
                    return extract(datPath, directory, list, optionFlags, name, author,
                                   backupExtension, format);
                  });
}

int krExportDat(std::string_view datFile, std::string_view directory,
                const std::optional<std::string>& resourcesXmlFile) {
  setOutputStream(stdout);
  return krExportDatOpt(datFile, directory, resourcesXmlFile, exportFlag, std::nullopt,
                        std::nullopt, std::nullopt, std::nullopt);
}

int krImportDatOpt(std::string_view datFile, std::string_view directory,
                   const std::optional<std::string>& resourcesXmlFile, OptionFlags optionFlags,
                   const std::optional<std::string>& datName,
                   const std::optional<std::string>& backupExtension) {
  return runEntry(datFile, resourcesXmlFile, datName,
                  [&](const std::string& datPath, const std::string& name, ResourceList& list) {
                    return compile(datPath, directory, list, optionFlags, name, backupExtension);
                  });
}

int krImportDat(std::string_view datFile, std::string_view directory,
                const std::optional<std::string>& resourcesXmlFile) {
  setOutputStream(stdout);
  return krImportDatOpt(datFile, directory, resourcesXmlFile, 0, std::nullopt, std::nullopt);
}

FILE* krSetOutput(FILE* stream) {
  setOutputStream(stream);
  return stream;
}

}  // namespace kr

// The C interface. A missing DAT file string names no DAT file; a missing
// directory is the current one.
extern "C" {

FILE* krSetOutput(FILE* stream) { return kr::krSetOutput(stream); }

int krExportDatOpt(const char* datFile, const char* directory, const char* resourcesXmlFile,
                   unsigned int optionFlags, const char* datName, const char* author,
                   const char* backupExtension, const char* format) {
  if (datFile == nullptr) return kr::kResultDatNotFound;
  return kr::krExportDatOpt(datFile, directory != nullptr ? directory : ".",
                            kr::optionalText(resourcesXmlFile), optionFlags,
                            kr::optionalText(datName), kr::optionalText(author),
                            kr::optionalText(backupExtension), kr::optionalText(format));
}

int krExportDat(const char* datFile, const char* directory, const char* resourcesXmlFile) {
  kr::setOutputStream(stdout);
  return krExportDatOpt(datFile, directory, resourcesXmlFile, kr::exportFlag, nullptr, nullptr,
                        nullptr, nullptr);
}

int krImportDatOpt(const char* datFile, const char* directory, const char* resourcesXmlFile,
                   unsigned int optionFlags, const char* datName, const char* backupExtension) {
  if (datFile == nullptr) return kr::kResultDatNotFound;
  return kr::krImportDatOpt(datFile, directory != nullptr ? directory : ".",
                            kr::optionalText(resourcesXmlFile), optionFlags,
                            kr::optionalText(datName), kr::optionalText(backupExtension));
}

int krImportDat(const char* datFile, const char* directory, const char* resourcesXmlFile) {
  kr::setOutputStream(stdout);
  return krImportDatOpt(datFile, directory, resourcesXmlFile, 0, nullptr, nullptr);
}

int krClassifyDat(const char* datFile) {
  if (datFile == nullptr) return kr::kResultDatNotFound;
  return kr::krClassifyDat(datFile);
}

}  // extern "C"
