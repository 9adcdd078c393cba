// The entry points: one export or import of one DAT file, and the C
// interface of include/kr/kr.h over them. A null string there means the
// argument is absent; every C call runs in a session of its own, so that
// host threads can call it at once, and no C++ exception leaves it.
#include "driver/kr.h"

#include <new>

#include "common/output.h"
#include "common/result.h"
#include "dat/classify.h"
#include "dat/reslist.h"
#include "disk/disk.h"
#include "disk/mapped.h"
#include "driver/export.h"
#include "driver/idlist.h"
#include "driver/import.h"
#include "kr/kr.h"

namespace kr {
namespace {

// The steps both entries share: selection, DAT name, XML descriptions, then
// `run` with the selection, the DAT path, the DAT name and the list.
template <class Run>
int runEntry(Session& session, std::string_view datFile, const std::optional<std::string>& resourcesXmlFile,
             const std::optional<std::string>& datName, Run run) {
  ResourceList list = resourceListCreate(0);
  ItemMatchingList selection;
  std::string datPath(datFile);
  if (selection.parseGivenPath(datPath) != kResultSuccess) return kResultSyntax;
  const std::string name = datName ? *datName : std::string(getFileNameFromPath(datPath));
  const int result = session.xml.xmlParseFileForResource(resourcesXmlFile, name, list);
  if (result != kResultSuccess) return result;
  return run(selection, datPath, name, list);
}

std::optional<std::string> optionalText(const char* text) {
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

// Runs one call of the C interface: what it throws becomes a result code.
template <class Call>
int guarded(Call call) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return kResultMemory;
  } catch (...) {
    return kResultFailure;
  }
}

}  // namespace

int krExportDatOpt(Session& session, std::string_view datFile, std::string_view directory,
                   const std::optional<std::string>& resourcesXmlFile, OptionFlags optionFlags,
                   const std::optional<std::string>& datName, const std::optional<std::string>& author,
                   const std::optional<std::string>& backupExtension,
                   const std::optional<std::string>& format) {
  return runEntry(session, datFile, resourcesXmlFile, datName,
                  [&](const ItemMatchingList& selection, const std::string& datPath, const std::string& name,
                      ResourceList& list) {
                    return extract(session, selection, datPath, directory, list, optionFlags, name, author,
                                   backupExtension, format);
                  });
}

int krImportDatOpt(Session& session, std::string_view datFile, std::string_view directory,
                   const std::optional<std::string>& resourcesXmlFile, OptionFlags optionFlags,
                   const std::optional<std::string>& datName,
                   const std::optional<std::string>& backupExtension) {
  return runEntry(session, datFile, resourcesXmlFile, datName,
                  [&](const ItemMatchingList& selection, const std::string& datPath, const std::string& name,
                      ResourceList& list) {
                    return compile(session, selection, datPath, directory, list, optionFlags, name,
                                   backupExtension);
                  });
}

}  // namespace kr

// The C interface. A missing DAT file string names no DAT file; a missing
// directory is the current one.
extern "C" {

FILE* krSetOutput(FILE* stream) {
  kr::setOutputStream(stream);
  return stream;
}

int krInstallSignalHandlers(void) {
  return kr::guarded([] {
    kr::installTempFileCleanupOnSignals();
    kr::installBusErrorHandler();
    return kr::kResultSuccess;
  });
}

int krExportDatOpt(const char* datFile, const char* directory, const char* resourcesXmlFile,
                   unsigned int optionFlags, const char* datName, const char* author,
                   const char* backupExtension, const char* format) {
  if (datFile == nullptr) return kr::kResultDatNotFound;
  return kr::guarded([&] {
    kr::Session session;
    return kr::krExportDatOpt(session, datFile, directory != nullptr ? directory : ".",
                              kr::optionalText(resourcesXmlFile), optionFlags, kr::optionalText(datName),
                              kr::optionalText(author), kr::optionalText(backupExtension),
                              kr::optionalText(format));
  });
}

int krExportDat(const char* datFile, const char* directory, const char* resourcesXmlFile) {
  kr::setOutputStream(stdout);
  return krExportDatOpt(datFile, directory, resourcesXmlFile, kr::exportFlag, nullptr, nullptr, nullptr,
                        nullptr);
}

int krImportDatOpt(const char* datFile, const char* directory, const char* resourcesXmlFile,
                   unsigned int optionFlags, const char* datName, const char* backupExtension) {
  if (datFile == nullptr) return kr::kResultDatNotFound;
  return kr::guarded([&] {
    kr::Session session;
    return kr::krImportDatOpt(session, datFile, directory != nullptr ? directory : ".",
                              kr::optionalText(resourcesXmlFile), optionFlags, kr::optionalText(datName),
                              kr::optionalText(backupExtension));
  });
}

int krImportDat(const char* datFile, const char* directory, const char* resourcesXmlFile) {
  kr::setOutputStream(stdout);
  return krImportDatOpt(datFile, directory, resourcesXmlFile, 0, nullptr, nullptr);
}

int krClassifyDat(const char* datFile) {
  if (datFile == nullptr) return kr::kResultDatNotFound;
  return kr::guarded([&] { return kr::krClassifyDat(datFile); });
}

}  // extern "C"
