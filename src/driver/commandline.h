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

// The line for a result code that is 0 or negative: "Result: %s (%d)\n".
std::string resultLine(int code);

// Runs the whole program on `args`: the result code that becomes the exit
// status.
int runProgram(const std::vector<std::string>& args);

}  // namespace kr
