// The command line of the kr program: the options parsed into the option
// bits and option strings, the program's fixed texts, and the run modes
// (usage, credits, XML optimisation, file driver) that main dispatches to.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/options.h"

namespace kr {

// What the options say. Each string is absent unless its option gave one; a
// later occurrence of an option replaces the earlier value.
struct CommandLine {
  OptionFlags optionFlags = 0;
  bool helpAsked = false;  // -h, -?, --help (the usage text then ends with status 0)
  bool quiet = false;      // --quiet: no banner, no heading line per DAT file
  // What is wrong with the command line, in one line without the program
  // name, when the usage text is printed for a mistake that getopt_long
  // does not report itself (two modes, a level out of range...).
  std::optional<std::string> usageError;
  std::optional<std::string> directory;
  std::optional<std::string> author;
  std::optional<std::string> backupExtension;
  std::optional<std::string> format;
  std::optional<std::string> resourcesXmlFile;
  std::optional<std::string> datName;
  std::optional<std::string> xmlOptimizeFile;
  std::optional<int> compressionLevel;  // the last -z value given
  std::optional<std::string> palette;   // --palette=ARCHIVE[@RESID]
  std::vector<std::string> paths;       // the DATFILEPATH arguments, in order
};

// Parses `args` (args[0] is the program name, whatever it is: diagnostics on
// standard error always name the program "kr").
CommandLine parseCommandLine(const std::vector<std::string>& args);

// The fixed texts.
std::string bannerText();
std::string creditsText();
std::string usageText();

// Writes the usage text to the output stream.
void main_syntax();

// The exit status after the usage text: 0 when help was asked for, 2 when the
// usage text is printed for any other reason.
constexpr int kStatusHelp = 0;
constexpr int kStatusUsage = 2;
// The exit status of a run whose DAT files were all written although some
// of their resources failed.
constexpr int kStatusResourcesFailed = 1;

// The line for a result code that is 0 or negative: "Result: %s (%d)\n".
std::string resultLine(int code);

// Runs the whole program on `args` and gives its exit status (the platform
// keeps its low 8 bits): 0 when everything asked for succeeded; 1 when
// resources failed but every DAT file was written; the result code of the
// first DAT file (or of the XML file, or of the file selection) that failed;
// 0 for --help and --version, 2 for a usage error; in classify mode the
// classification code of the last file, unless one failed.
int runProgram(const std::vector<std::string>& args);

}  // namespace kr
