// The entry points: one export, import or listing of one DAT file, and the C
// interface of include/kr/kr.h over them. A null string there means the
// argument is absent; every C call runs in a session of its own, so that
// host threads can call it at once, and no C++ exception leaves it.
#include "driver/kr.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "common/output.h"
#include "common/result.h"
#include "dat/autodetect.h"
#include "dat/classify.h"
#include "dat/dat.h"
#include "dat/reslist.h"
#include "disk/disk.h"
#include "disk/mapped.h"
#include "driver/export.h"
#include "driver/idlist.h"
#include "driver/import.h"
#include "driver/report.h"
#include "kr/kr.h"
#include "objects/types.h"

namespace kr {
namespace {

// The steps both entries share: selection, DAT name, XML descriptions, then
// `run` with the selection, the DAT path, the DAT name and the list.
template <class Run>
int runEntry(Session& session, std::string_view datFile, const std::optional<std::string>& resourcesXmlFile,
             const std::optional<std::string>& datName, Run run) {
  // A caller may keep one session for many DAT files, so the outcome is emptied before the first
  // return. Otherwise a call that fails early would still show the failure text and left-out
  // entries of the file before it.
  session.outcome = ArchiveOutcome{};
  ResourceList list = resourceListCreate(0);
  ItemMatchingList selection;
  std::string datPath(datFile);
  // Cuts the selection off `datPath`, so it has to run before the name is taken from that path:
  // "data/GAME1.DAT@2" leaves "data/GAME1.DAT" and the name "GAME1.DAT". A selection that does not
  // compile ends the call before the XML or the archive is touched.
  if (selection.parseGivenPath(datPath) != kResultSuccess) return kResultSyntax;
  // A given name wins even when it is an empty string; only an absent one falls back to the path.
  const std::string name = datName ? *datName : std::string(getFileNameFromPath(datPath));
  // Runs before the archive is opened, so an unreadable XML file is the error returned even when
  // the DAT file is missing too.
  const int result = session.xml.xmlParseFileForResource(resourcesXmlFile, name, list);
  if (result != kResultSuccess) {
    reportFileFailure(resourcesXmlFile.value_or("resources.xml"), result, session.xml.failure());
    return result;
  }
  const int done = run(selection, datPath, name, list);
  // Only negative results are failures of the archive as a whole. A positive one is a count, of
  // resources exported, failed or listed depending on `run`, and passes through without a message.
  if (done < 0) reportFileFailure(datPath, done, session.outcome.archiveFailure);
  return done;
}

// Keeps null and "" apart: null becomes an absent option, "" a present but empty one.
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
    // This handler must stay ahead of the catch-all, which would otherwise turn running out of
    // memory into the general failure code.
    return kResultMemory;
  } catch (...) {
    return kResultFailure;
  }
}

}  // namespace

// The lambda may capture everything by reference because `runEntry` calls it before returning and
// does not keep it.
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

// Entries left out by the import are not reported here. They stay in `session.outcome` for the
// caller to read before the session's next call empties it.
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

int krListDat(Session& session, std::string_view datFile, const std::optional<std::string>& resourcesXmlFile,
              OptionFlags optionFlags, const std::optional<std::string>& datName,
              const ListCallback& callback) {
  return runEntry(session, datFile, resourcesXmlFile, datName,
                  [&](const ItemMatchingList& selection, const std::string& datPath, const std::string&,
                      ResourceList& list) {
                    // The walk writes its failure text straight into the session's outcome, where
                    // `runEntry` looks for it once the result turns out negative.
                    return listEntries(selection, datPath, list, optionFlags, callback,
                                       &session.outcome.archiveFailure);
                  });
}

// Walks the archive by position and decides on the first entry that fits. Types come from the
// bytes alone, as no resources XML is consulted. `reason` is written only on failure, so a success
// leaves its old text in place.
int loadNamedPalette(std::string_view source, Object& palette, std::string& reason) {
  // Emptied first and filled only after a successful decode, so every failure leaves an empty
  // object and not the palette of an earlier call.
  palette = Object{};
  // The first "@" splits the text: "PAL.DAT@750" gives the archive "PAL.DAT" and the digits "750".
  // Without one, `at` is npos and `substr` keeps the whole string as the archive.
  const size_t at = source.find('@');
  const std::string archive(source.substr(0, at));
  std::optional<int> value;
  if (at != std::string_view::npos) {
    const std::string digits(source.substr(at + 1));
    char* end = nullptr;
    const long number = std::strtol(digits.c_str(), &end, 10);
    // Empty digits need their own test: `strtol` returns 0 for "" with `end` at the terminator, so
    // "PAL.DAT@" would pass as resource 0. "75x" fails on `*end`, and a number too big for a long
    // comes back clamped and fails the range check.
    if (digits.empty() || *end != '\0' || number < 0 || number > 65535) {
      reason = "\"" + digits + "\" is no resource number";
      return kResultSyntax;
    }
    value = static_cast<int>(number);
  }
  DatReader reader;
  uint16_t count = 0;
  const int opened = reader.mReadBeginDatFile(count, archive);
  if (opened != kResultSuccess) {
    reason = "cannot read " + archive + ": " + resultText(opened);
    return opened;
  }
  for (int position = 0; position < count; ++position) {
    ResourceInfo res;
    const int read = reader.mReadFileInDatFile(res, position);
    // An entry with a wrong checksum is still tried, as its data were read. Other read errors pass
    // over the entry and the search goes on.
    if (read != kResultSuccess && read != kResultChecksum) continue;
    // Only the value is compared, not the index name or order, so the first entry with that value
    // settles the search.
    if (value && res.id.value != *value) continue;
    res.type = verifyHeader(res.data);
    if (!becomesCurrentPalette(res.type)) {
      // Without a number, entries of other kinds are skipped until a palette turns up. With one,
      // the entry asked for is the answer, so a wrong kind is an error.
      if (!value) continue;
      reason = "resource " + std::to_string(*value) + " of " + archive + " is no palette";
      return kResultPaletteColors;
    }
    int error = 0;
    CodecReport report;
    Object object = getObject(&res, report, error);
    // A palette that cannot be decoded ends the search, even when no number was given and a later
    // palette might have served.
    if (error != kResultSuccess) {
      reason = "the palette " + std::to_string(res.id.value) + " of " + archive +
               " cannot be read: " + resultText(error);
      return error;
    }
    palette = std::move(object);
    return kResultSuccess;
  }
  reason = value ? archive + " holds no resource " + std::to_string(*value) : archive + " holds no palette";
  return kResultNoEntry;
}

}  // namespace kr

// The C interface. A missing DAT file string names no DAT file; a missing
// directory is the current one.
extern "C" {

// Returns the stream it was given, not the one it replaces; a host that wants to restore the old
// stream must remember it.
FILE* krSetOutput(FILE* stream) {
  kr::setOutputStream(stream);
  return stream;
}

FILE* krSetErrorOutput(FILE* stream) {
  kr::setErrorStream(stream);
  return stream;
}

// Signal handlers belong to the whole process, so no other C entry here installs them; the host
// has to ask.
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
  // Tested before the call because `datFile` becomes a string_view, which must not be built from a
  // null pointer.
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
  // The stream stays on standard output after the call; a host that had redirected it must call
  // `krSetOutput` again.
  kr::setOutputStream(stdout);
  return krExportDatOpt(datFile, directory, resourcesXmlFile, kr::exportFlag, nullptr, nullptr, nullptr,
                        nullptr);
}

int krImportDatOpt(const char* datFile, const char* directory, const char* resourcesXmlFile,
                   unsigned int optionFlags, const char* datName, const char* backupExtension) {
  if (datFile == nullptr) return kr::kResultDatNotFound;
  return kr::guarded([&] {
    kr::Session session;
    const int result = kr::krImportDatOpt(session, datFile, directory != nullptr ? directory : ".",
                                          kr::optionalText(resourcesXmlFile), optionFlags,
                                          kr::optionalText(datName), kr::optionalText(backupExtension));
    // Reported here because the session, and the outcome in it, ends with this lambda.
    kr::reportEntriesLeftOut(datFile, session.outcome.entriesLeftOut);
    return result;
  });
}

int krImportDat(const char* datFile, const char* directory, const char* resourcesXmlFile) {
  kr::setOutputStream(stdout);
  return krImportDatOpt(datFile, directory, resourcesXmlFile, 0, nullptr, nullptr);
}

int krListDat(const char* datFile, const char* resourcesXmlFile, unsigned int optionFlags,
              const char* datName, KrListCallback callback, void* context) {
  if (datFile == nullptr) return kr::kResultDatNotFound;
  if (callback == nullptr) return kr::kResultFailure;
  return kr::guarded([&] {
    kr::Session session;
    return kr::krListDat(session, datFile, kr::optionalText(resourcesXmlFile), optionFlags,
                         kr::optionalText(datName), [&](const kr::ListedEntry& listed) {
                           // A string_view need not end in a null character, so the name is
                           // copied. The copy lives until the callback returns.
                           const std::string type(listed.type);
                           KrEntry entry{};
                           entry.value = listed.id.value;
                           std::memcpy(entry.index, listed.id.index.data(), sizeof entry.index);
                           // The copy fills the whole array, so the last byte is forced to zero to
                           // keep the name terminated whatever the source held.
                           entry.index[sizeof entry.index - 1] = '\0';
                           entry.order = listed.id.order;
                           entry.type = type.c_str();
                           entry.size = listed.size;
                           entry.checksumOk = listed.checksumOk ? 1 : 0;
                           // These pointers lead into `listed`, so a host must copy any text it
                           // wants to keep after its callback returns.
                           entry.path = listed.path ? listed.path->c_str() : nullptr;
                           entry.description = listed.description ? listed.description->c_str() : nullptr;
                           // A non-zero answer stops the walk, and the entry it was given for
                           // still counts in the result.
                           return callback(&entry, context);
                         });
  });
}

int krClassifyDat(const char* datFile) {
  if (datFile == nullptr) return kr::kResultDatNotFound;
  return kr::guarded([&] {
    std::string why;
    const int result = kr::krClassifyDat(datFile, &why);
    // Results of 0 and above are answers, not errors, and reach the caller without a message.
    if (result < 0) kr::reportFileFailure(datFile, result, why);
    return result;
  });
}

}  // extern "C"
