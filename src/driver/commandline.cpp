// The command line of the kr program: option parsing through getopt_long
// and the program's fixed texts.
#include "driver/commandline.h"

#include <getopt.h>

#include <cstdlib>

#include "common/output.h"
#include "common/result.h"

namespace kr {
namespace {

constexpr char kShortOptions[] = "z::i::m::cx::e::b::a::fgs::t::Rrvh?w";

// Values of the long-only options, beyond every character.
enum LongOnly : int {
  kOptFormat = 256,
  kOptUnknown,
  kOptVersion,
  kOptXmlOptimize,
};

// In this order: getopt_long resolves abbreviations against it.
const struct option kLongOptions[] = {
    {"import", optional_argument, nullptr, 'm'},
    {"classify", no_argument, nullptr, 'c'},
    {"export", optional_argument, nullptr, 'x'},
    {"setauthor", required_argument, nullptr, 'a'},
    {"backup", optional_argument, nullptr, 'b'},
    {"force", no_argument, nullptr, 'f'},
    {"format", required_argument, nullptr, kOptFormat},
    {"cgi", no_argument, nullptr, 'g'},
    {"help", no_argument, nullptr, 'h'},
    {"resource", required_argument, nullptr, 's'},
    {"compression-level", required_argument, nullptr, 'z'},
    {"recursive", no_argument, nullptr, 'r'},
    {"datfile", required_argument, nullptr, 't'},
    {"unknown", no_argument, nullptr, kOptUnknown},
    {"verbose", no_argument, nullptr, 'v'},
    {"version", no_argument, nullptr, kOptVersion},
    {"xml-optimize", required_argument, nullptr, kOptXmlOptimize},
    {"raw", no_argument, nullptr, 'w'},
    {nullptr, 0, nullptr, 0},
};

constexpr const char* kUsage[] = {
    "Usage: \n  kr [OPTIONS] [-x[EXPORTDIR]|-m[IMPORTDIR]|-c] [DATFILEPATH[ ...]]\n  kr --help\n  kr "
    "--version\n\n   DATFILEPATH syntax is FILE.DAT[@[RESID][:RESINDEX][#ORDER], ...]\n\n  "
    "Mandatory arguments to long options are mandatory for short options too.\n\n",
    "   -i, -m, --import[=DIRNAME] import from DIRNAME into given DAT file\n   -c, --classify    "
    "         return the DAT file type\n   -e, -x, --export[=DIRNAME] export given DAT file into "
    "DIRNAME\n\n",
    "   -a, --setauthor=NAME       set your name in extracted plv files\n   -b, "
    "--backup[=EXTENSION]   backup your files\n   -f, --force                rewrite your files "
    "without prompting\n   -g, --cgi                  run as CGI and output mime headers\n   -h, "
    "-?, --help             display this help and exit\n   -s, --resource=RESFILE     use an "
    "user-specific resource XML file\n   -w, --raw                  uses raw format\n",
    "   -r, --recursive            searche for all DAT files (only if DATFILEPATH\n              "
    "                is not a DAT file)\n   -t, --datfile=DATFILE      specify a DAT file to read "
    "resources different\n                              than the original file\n",
    "   -z, --compression-level=N  a number from 1 to 7 specifying how hard has KR\n             "
    "                 to try to reduce the generated DAT files\n                              1 "
    "is high speed, low compression, 7 is high\n                              compression but "
    "low speed\n"
    "                              8 is the smallest, at about 3 times 7's time\n",
    "       --format=FORMAT        generate the item files in the unknown file using\n           "
    "                   the given format\n       --unknown              generate the unknown file "
    "without performing\n                              any extraction\n   -v, --verbose          "
    "    explain what is being done\n       --version              output version information "
    "and exit\n       --xml-optimize=XMLFILE optimize a resources XML file\n\n",
};

std::optional<std::string> optionalArgument() {
  if (optarg == nullptr) return std::nullopt;
  return std::string(optarg);
}

void setMode(CommandLine& cl, OptionFlags mode, OptionFlags conflicting) {
  if (cl.optionFlags & conflicting) cl.optionFlags |= helpFlag;
  cl.optionFlags |= mode;
}

// getopt_long answers '?' both for the option -? and for an option it does
// not accept; it names the offending option in optopt, except for an unknown
// or ambiguous long option, which it has just stepped over.
bool isHelpQuestionMark(char** argv, int optindBefore) {
  if (optopt != 0) return false;
  if (optind == optindBefore) return true;  // inside a cluster such as -?f
  const char* element = argv[optind - 1];
  return !(element[0] == '-' && element[1] == '-');
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  // getopt_long permutes its argument vector and names the program after
  // argv[0] in its diagnostics: give it a private copy that says "kr".
  std::vector<std::string> storage = args;
  if (storage.empty()) storage.emplace_back();
  storage[0] = "kr";
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  optind = 0;  // a full restart of getopt's state, also for a second parse
  opterr = 1;
  while (true) {
    const int optindBefore = optind;
    const int c = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'i':
      case 'm':
        setMode(cl, importFlag, classifyFlag | exportFlag);
        cl.directory = optionalArgument();
        break;
      case 'e':
      case 'x':
        setMode(cl, exportFlag, importFlag | classifyFlag);
        cl.directory = optionalArgument();
        break;
      case kOptUnknown:
        cl.optionFlags |= unknownOnlyFlag;
        setMode(cl, exportFlag, importFlag | classifyFlag);
        cl.directory.reset();
        break;
      case 'c':
        setMode(cl, classifyFlag, importFlag | exportFlag);
        break;
      case 'g':
        cl.optionFlags |= cgiFlag;
        setMode(cl, classifyFlag, importFlag | exportFlag);
        break;
      case 'b':
        cl.optionFlags |= backupFlag;
        cl.backupExtension = optionalArgument();
        break;
      case 'a': cl.author = optionalArgument(); break;
      case 's': cl.resourcesXmlFile = optionalArgument(); break;
      case 't': cl.datName = optionalArgument(); break;
      case kOptFormat: cl.format = optionalArgument(); break;
      case kOptXmlOptimize:
        cl.xmlOptimizeFile = optionalArgument();
        if (!cl.xmlOptimizeFile) cl.optionFlags |= helpFlag;
        break;
      case 'z':
        if (optarg != nullptr) cl.compressionLevel = std::atoi(optarg);
        break;
      case 'f': cl.optionFlags |= forceFlag; break;
      case 'w': cl.optionFlags |= rawFlag; break;
      case 'r':
      case 'R': cl.optionFlags |= recursiveFlag; break;
      case 'v': cl.optionFlags |= verboseFlag; break;
      case kOptVersion: cl.optionFlags |= versionFlag | helpFlag; break;
      case 'h':
        cl.helpAsked = true;
        cl.optionFlags |= helpFlag;
        break;
      case '?':
        if (isHelpQuestionMark(argv.data(), optindBefore)) cl.helpAsked = true;
        cl.optionFlags |= helpFlag;
        break;
      default: cl.optionFlags |= helpFlag; break;
    }
  }
  for (int i = optind; i < argc; ++i) cl.paths.emplace_back(argv[i]);

  const OptionFlags mode = cl.optionFlags & kModeMask;
  if (cl.xmlOptimizeFile.has_value() == (mode != 0)) cl.optionFlags |= helpFlag;
  return cl;
}

std::string bannerText() {
  return "Kestrand resources (KR) v1.2 Win32\n"
         "Written by the Kestrand resources developers\n"
         "http://kestrand.invalid/\n"
         "\n";
}

std::string creditsText() {
  return "Authors: \n"
         "   Coding and main routines\n"
         "    The Kestrand resources developers\n"
         "\n"
         "   Archive formats and graphic compression\n"
         "    The Kestrand resources developers\n"
         "\n"
         "   Resources XML and documentation\n"
         "    The Kestrand resources contributors\n"
         "\n";
}

std::string usageText() {
  std::string text;
  for (const char* part : kUsage) text += part;
  return text;
}

void main_syntax() { outPrintf("%s", usageText().c_str()); }

std::string resultLine(int code) {
  return "Result: " + resultText(code) + " (" + std::to_string(code) + ")\n";
}

}  // namespace kr
