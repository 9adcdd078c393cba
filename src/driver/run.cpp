// The run modes of the kr program: the preamble, usage and credits, the XML
// optimisation and the file driver that exports, imports, classifies or
// lists each DAT file named on the command line.
#include <cstdio>
#include <memory>

#include "common/output.h"
#include "common/result.h"
#include "dat/classify.h"
#include "disk/disk.h"
#include "driver/commandline.h"
#include "driver/filedir.h"
#include "driver/kr.h"
#include "driver/report.h"
#include "driver/listing.h"
#include "driver/session.h"
#include "kr/kr.h"
#include "resdb/parse.h"
#include "resdb/tree.h"
#include "resdb/unknown.h"

namespace kr {
namespace {

// The empty line ends the CGI header, so whatever is printed after it belongs to the body.
constexpr char kCgiHeader[] = "Content-Type:text/html\n\nRunning as a cgi\n";

// Reads the file and writes the result back under the same name. When parsing fails, both tree
// passes and the write are skipped and the parser's code becomes the exit status.
int xmlOptimizeMode(const std::string& file) {
  int r = 0;
  std::unique_ptr<Tag> tree = xmlParseFile(file, r);
  if (r == 0) {
    // This pass starts at the root's first child and needs one, so an empty tree or a childless
    // root goes round it. The inheritance pass then works on the tree this one leaves.
    if (tree && tree->child) xmlOptimizeCommonFactor(tree->child.get());
    resourceTreeFixInheritances(tree);
    r = xmlGenerateFile(file, tree.get());
    tree.reset();
  }
  outPrintf("%s", resultLine(r).c_str());
  return r;
}

// The exit status of a run over several DAT files: the first failure of a
// whole file wins over resources that failed, which win over success.
class RunStatus {
 public:
  void archiveFailed(int code) {
    // Later failures do not replace the first: codes -2 and then -5 leave -2.
    if (firstFailure_ == 0) firstFailure_ = code;
  }
  void resourcesFailed() { resourcesFailed_ = true; }
  // Here the last call wins, the reverse of archiveFailed: classes 3 and then 5 give exit status
  // 5.
  void classified(int code) { lastClass_ = code; }
  int status() const {
    if (firstFailure_ != 0) return firstFailure_;
    // A class and failed resources do not meet in one run, because the flags that choose the mode
    // are the same for every file.
    if (lastClass_ != 0) return lastClass_;
    return resourcesFailed_ ? kStatusResourcesFailed : kResultSuccess;
  }

 private:
  int firstFailure_ = 0;
  int lastClass_ = 0;
  bool resourcesFailed_ = false;
};

int fileDriverMode(Session& session, const CommandLine& cl) {
  const OptionFlags flags = cl.optionFlags;
  FileDirList options;
  FileDirList files;
  fileDirClearOptions(options);
  const std::string directory = cl.directory.value_or(".");
  // With no paths named, the current directory is searched, whatever `directory` says.
  if (cl.paths.empty()) {
    fileDirAddOption(options, ".");
  } else {
    for (const std::string& path : cl.paths) fileDirAddOption(options, path);
  }
  int r = fileDirGetFiles(options, files, !(flags & importFlag), !(flags & recursiveFlag), session.xml,
                          cl.resourcesXmlFile, cl.datName.has_value());
  // A failed search ends the run here, before the log is started or the loop entered.
  if (r != 0) {
    outPrintf("%s", resultLine(r).c_str());
    return r;
  }
  // The line that names each DAT file, unless the run is quiet.
  const auto heading = [&](const char* format, const std::string& file) {
    // Both names are passed for every format. One with a single %s, such as the classify heading,
    // leaves the directory unused, which printf formatting allows.
    if (!cl.quiet) outPrintf(format, file.c_str(), directory.c_str());
  };
  UnknownLog log(session.disk);
  const std::string logName = directory + "/unknown/unknown.xml";
  if (flags & exportFlag) {
    const int started = log.unknownLogStart(logName, flags, cl.backupExtension, exportConfinement(directory));
    // A log that does not start is reported but neither stops the export nor changes the exit
    // status.
    if (started != kResultSuccess) reportFileFailure(logName, started, session.disk.lastFailure());
    // The session borrows a pointer to a local object, so it has to be cleared before this
    // function returns.
    session.unknownLog = &log;
  }
  RunStatus status;
  // The log is written when an export went through (even with nothing to
  // record) or recorded something: a run whose exports all failed leaves
  // the log as it was, or absent.
  bool exported = false;
  std::optional<std::string> bareName;
  while (std::optional<std::string> file = fileDirGetFile(files, bareName)) {
    // A name from the command line applies to every file; otherwise the one fileDirGetFile set for
    // this file is used, which may be none.
    const std::optional<std::string> datName = cl.datName ? cl.datName : bareName;
    // The flags are tested in the order import, export, classify, list, and the first one set
    // decides. With none set, the file is passed over without a line.
    if (flags & importFlag) {
      heading("Importing '%s' from '%s'\n", *file);
      r = krImportDatOpt(session, *file, directory, cl.resourcesXmlFile, flags, datName, cl.backupExtension);
      // A positive import result counts files with errors, so 3 marks the run as having failed
      // resources. Only a negative one is a failure of the whole archive.
      if (r > 0) {
        outPrintf("Result: %d files with errors (%d)\n", r, r);
        status.resourcesFailed();
      } else {
        outPrintf("%s", resultLine(r).c_str());
        if (r < 0) status.archiveFailed(r);
      }
      // The outcome has to be read before the next file, since each entry point starts it afresh.
      reportEntriesLeftOut(*file, session.outcome.entriesLeftOut);
    } else if (flags & exportFlag) {
      heading("Exporting '%s' to '%s'\n", *file);
      r = krExportDatOpt(session, *file, directory, cl.resourcesXmlFile, flags, datName, cl.author,
                         cl.backupExtension, cl.format);
      // A positive export result counts successes, so it cannot show that some resources failed;
      // that comes from session.outcome below.
      if (r > 0) {
        outPrintf("Result: %d files successfully exported (%d)\n", r, r);
      } else {
        outPrintf("%s", resultLine(r).c_str());
      }
      if (r < 0) status.archiveFailed(r);
      // Zero counts too: an export that wrote no files still went through.
      if (r >= 0) exported = true;
      if (session.outcome.resourceFailures > 0) status.resourcesFailed();
    } else if (flags & classifyFlag) {
      heading("Classifying '%s'\n", *file);
      std::string why;
      r = krClassifyDat(*file, &why);
      // Only a positive result is a class. Zero takes the other branch, where archiveFailed(0)
      // leaves the status unchanged.
      if (r > 0) {
        outPrintf("Result: Detected as %s (%d)\n", className(r).c_str(), r);
        status.classified(r);
      } else {
        reportFileFailure(*file, r, why);
        outPrintf("%s", resultLine(r).c_str());
        status.archiveFailed(r);
      }
    } else if (flags & listFlag) {
      heading("Listing '%s'\n", *file);
      ListingTotal total;
      // Each line is printed as its entry arrives, so a listing that fails midway has already
      // shown some of them.
      r = krListDat(session, *file, cl.resourcesXmlFile, flags, datName, [&](const ListedEntry& entry) {
        outWrite(listingLine(entry));
        total.add(entry);
        return 0;
      });
      // An empty listing, with result 0, still gets its total line; a failed one does not.
      if (r >= 0) outWrite(listingTotalLine(total));
      if (r > 0) {
        outPrintf("Result: %d entries listed (%d)\n", r, r);
      } else {
        outPrintf("%s", resultLine(r).c_str());
      }
      if (r < 0) status.archiveFailed(r);
    }
  }
  if (!cl.quiet) outPrintf("\n");
  if (flags & exportFlag) {
    // Writing it says on the error stream what went wrong, if anything.
    if (exported || log.unknownLogRecorded()) {
      log.unknownLogStop();
    } else {
      log.unknownLogAbandon();
    }
    // The log is destroyed when this function returns, while the session lives on in runProgram.
    session.unknownLog = nullptr;
  }
  return status.status();
}

}  // namespace

int runProgram(const std::vector<std::string>& args) {
  ::krInstallSignalHandlers();
  const CommandLine cl = parseCommandLine(args);
  Session session;
  if (cl.compressionLevel) session.encode.compressionLevel = *cl.compressionLevel;

  setOutputStream(stdout);
  // The header has to come before any other output, the banner included.
  if (cl.optionFlags & cgiFlag) outPrintf("%s", kCgiHeader);
  // Asking for the version prints the banner even in a quiet run.
  if (!cl.quiet || (cl.optionFlags & versionFlag)) outPrintf("%s", bannerText().c_str());
  if (cl.optionFlags & versionFlag) {
    outPrintf("%s", creditsText().c_str());
    std::fflush(stdout);
    return kStatusHelp;
  }

  int r = 0;
  // A request for help skips the palette, so a bad palette name cannot hide the usage text or its
  // status.
  if (cl.palette && !(cl.optionFlags & helpFlag)) {
    std::string reason;
    if (loadNamedPalette(*cl.palette, session.startPalette, reason) != kResultSuccess) {
      errWrite("kr: --palette=" + *cl.palette + ": " + reason + "\n");
      main_syntax();
      std::fflush(stdout);
      return kStatusUsage;
    }
  }
  // The help flag covers both a request and a faulty command line; helpAsked tells them apart for
  // the exit status.
  if (cl.optionFlags & helpFlag) {
    if (cl.usageError) errWrite("kr: " + *cl.usageError + "\n");
    main_syntax();
    r = cl.helpAsked ? kStatusHelp : kStatusUsage;
  } else if (cl.xmlOptimizeFile) {
    r = xmlOptimizeMode(*cl.xmlOptimizeFile);
  } else {
    r = fileDriverMode(session, cl);
  }
  // The three modes share this flush; the early returns above do their own.
  std::fflush(stdout);
  return r;
}

}  // namespace kr
