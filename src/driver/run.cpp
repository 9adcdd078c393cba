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
#include "driver/listing.h"
#include "driver/session.h"
#include "kr/kr.h"
#include "resdb/parse.h"
#include "resdb/tree.h"
#include "resdb/unknown.h"

namespace kr {
namespace {

constexpr char kCgiHeader[] = "Content-Type:text/html\n\nRunning as a cgi\n";

int xmlOptimizeMode(const std::string& file) {
  int r = 0;
  std::unique_ptr<Tag> tree = xmlParseFile(file, r);
  if (r == 0) {
    if (tree && tree->child) xmlOptimizeCommonFactor(tree->child.get());
    resourceTreeFixInheritances(tree);
    r = xmlGenerateFile(file, tree.get());
    tree.reset();
  }
  outPrintf("%s", resultLine(r).c_str());
  return r;
}

int fileDriverMode(Session& session, const CommandLine& cl) {
  const OptionFlags flags = cl.optionFlags;
  FileDirList options;
  FileDirList files;
  fileDirClearOptions(options);
  const std::string directory = cl.directory.value_or(".");
  if (cl.paths.empty()) {
    fileDirAddOption(options, ".");
  } else {
    for (const std::string& path : cl.paths) fileDirAddOption(options, path);
  }
  int r = fileDirGetFiles(options, files, !(flags & importFlag), !(flags & recursiveFlag), session.xml,
                          cl.resourcesXmlFile, cl.datName.has_value());
  if (r != 0) {
    outPrintf("%s", resultLine(r).c_str());
    return r;
  }
  UnknownLog log(session.disk);
  if (flags & exportFlag) {
    log.unknownLogStart(directory + "/unknown/unknown.xml", flags, cl.backupExtension);
    session.unknownLog = &log;
  }
  std::optional<std::string> bareName;
  while (std::optional<std::string> file = fileDirGetFile(files, bareName)) {
    const std::optional<std::string> datName = cl.datName ? cl.datName : bareName;
    if (flags & importFlag) {
      outPrintf("Importing '%s' from '%s'\n", file->c_str(), directory.c_str());
      r = krImportDatOpt(session, *file, directory, cl.resourcesXmlFile, flags, datName, cl.backupExtension);
      if (r > 0) {
        outPrintf("Result: %d files with errors (%d)\n", r, r);
      } else {
        outPrintf("%s", resultLine(r).c_str());
      }
    } else if (flags & exportFlag) {
      outPrintf("Exporting '%s' to '%s'\n", file->c_str(), directory.c_str());
      r = krExportDatOpt(session, *file, directory, cl.resourcesXmlFile, flags, datName, cl.author,
                         cl.backupExtension, cl.format);
      if (r > 0) {
        outPrintf("Result: %d files successfully exported (%d)\n", r, r);
      } else {
        outPrintf("%s", resultLine(r).c_str());
      }
    } else if (flags & classifyFlag) {
      outPrintf("Classifying '%s'\n", file->c_str());
      r = krClassifyDat(*file);
      if (r > 0) {
        outPrintf("Result: Detected as %s (%d)\n", className(r).c_str(), r);
      } else {
        outPrintf("%s", resultLine(r).c_str());
      }
    } else if (flags & listFlag) {
      outPrintf("Listing '%s'\n", file->c_str());
      ListingTotal total;
      r = krListDat(session, *file, cl.resourcesXmlFile, flags, datName, [&](const ListedEntry& entry) {
        outWrite(listingLine(entry));
        total.add(entry);
        return 0;
      });
      if (r >= 0) outWrite(listingTotalLine(total));
      if (r > 0) {
        outPrintf("Result: %d entries listed (%d)\n", r, r);
      } else {
        outPrintf("%s", resultLine(r).c_str());
      }
    }
  }
  outPrintf("\n");
  if (flags & exportFlag) {
    log.unknownLogStop();
    session.unknownLog = nullptr;
  }
  return r;
}

}  // namespace

int runProgram(const std::vector<std::string>& args) {
  ::krInstallSignalHandlers();
  const CommandLine cl = parseCommandLine(args);
  Session session;
  if (cl.compressionLevel) session.encode.compressionLevel = *cl.compressionLevel;

  setOutputStream(stdout);
  if (cl.optionFlags & cgiFlag) outPrintf("%s", kCgiHeader);
  outPrintf("%s", bannerText().c_str());
  if (cl.optionFlags & versionFlag) {
    outPrintf("%s", creditsText().c_str());
    std::fflush(stdout);
    return kResultFailure;
  }

  int r = 0;
  if (cl.palette && !(cl.optionFlags & helpFlag)) {
    std::string reason;
    if (loadNamedPalette(*cl.palette, session.startPalette, reason) != kResultSuccess) {
      errWrite("kr: --palette=" + *cl.palette + ": " + reason + "\n");
      main_syntax();
      std::fflush(stdout);
      return kStatusUsage;
    }
  }
  if (cl.optionFlags & helpFlag) {
    main_syntax();
    r = cl.helpAsked ? kStatusHelp : kStatusUsage;
  } else if (cl.xmlOptimizeFile) {
    r = xmlOptimizeMode(*cl.xmlOptimizeFile);
  } else {
    r = fileDriverMode(session, cl);
  }
  std::fflush(stdout);
  return r;
}

}  // namespace kr
