// The command line of the kr program: option parsing through getopt_long
// and the program's fixed texts.
#include "driver/commandline.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/output.h"
#include "common/result.h"
#include "objects/compress.h"

namespace kr {
namespace {

// The options whose help shows a mandatory value (-a, -s, -t, -z) take it
// attached or as the next argument; those with an optional one must have it
// attached.
constexpr char kShortOptions[] = "z:i::m::cx::e::b::a:fgs:t:Rrvh?wl";

// Values of the long-only options, beyond every character.
enum LongOnly : int {
  kOptFormat = 256,
  kOptUnknown,
  kOptVersion,
  kOptXmlOptimize,
  kOptPng,
  kOptPalette,
  kOptQuiet,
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
    {"png", no_argument, nullptr, kOptPng},
    {"palette", required_argument, nullptr, kOptPalette},
    {"quiet", no_argument, nullptr, kOptQuiet},
    {"list", no_argument, nullptr, 'l'},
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
    "and exit\n       --xml-optimize=XMLFILE optimize a resources XML file\n",
    "   -l, --list                 list the entries of given DAT file, one a line\n"
    "       --png                  export images as indexed PNG files instead of BMP\n"
    "       --palette=ARCHIVE[@RESID]  draw images that have no palette of their own\n"
    "                              with this palette of another DAT file (export,\n"
    "                              and the colours an import accepts)\n"
    "       --quiet                print no banner and no line naming each DAT\n"
    "                              file: only results and what went wrong\n\n",
};

std::optional<std::string> optionalArgument() {
  if (optarg == nullptr) return std::nullopt;
  return std::string(optarg);
}

// The long option just read, as the user wrote it, without its value.
std::string modeOptionText(char** argv) {
  std::string text = argv[optind - 1];
  const size_t equals = text.find('=');
  if (text.rfind("--", 0) == 0 && equals != std::string::npos) text.resize(equals);
  return text;
}

// `modeOption` is the option that chose the mode first, for the line that
// says two clash.
void setMode(CommandLine& cl, OptionFlags mode, OptionFlags conflicting, const std::string& option,
             std::string& modeOption) {
  if (cl.optionFlags & conflicting) {
    cl.optionFlags |= helpFlag;
    if (!cl.usageError) cl.usageError = option + " cannot be combined with " + modeOption;
  }
  if (modeOption.empty()) modeOption = option;
  cl.optionFlags |= mode;
}

// The value of -z: a whole number from 1 to the highest level.
std::optional<int> compressionLevelValue(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < 1 || value > kMaxCompressionLevel) return std::nullopt;
  return static_cast<int>(value);
}

// The long option that the name `typed` (what follows "--", up to any "=")
// stands for, resolved as getopt_long resolves it: the option of exactly
// that name, else the first one it abbreviates. When abbreviations that
// mean different things match, none is found and `ambiguous` lists the first
// of them and every later one that differs from it, in table order.
const struct option* longOption(std::string_view typed, std::vector<const struct option*>& ambiguous) {
  ambiguous.clear();
  const struct option* found = nullptr;
  bool differs = false;
  for (const struct option* o = kLongOptions; o->name != nullptr; ++o) {
    const std::string_view name = o->name;
    if (!name.starts_with(typed)) continue;
    if (name.size() == typed.size()) {
      ambiguous.clear();
      return o;
    }
    if (found == nullptr) {
      found = o;
      ambiguous.push_back(o);
    } else if (o->has_arg != found->has_arg || o->flag != found->flag || o->val != found->val) {
      differs = true;
      ambiguous.push_back(o);
    }
  }
  if (differs) return nullptr;
  ambiguous.clear();
  return found;
}

// What getopt_long found wrong, in the words of the GNU C library's parser:
// the parser itself is kept quiet (opterr 0), because its messages differ
// from one C library to another and some name the program by its full path.
// Called when getopt_long answered '?' for a mistake, with `optindBefore`
// the optind before that call.
std::string optionMistake(char** argv, int optindBefore) {
  // A mistake inside a cluster of short options (-fq) leaves optind on that
  // element; every other one steps over it.
  const char* element = optind > optindBefore ? argv[optind - 1] : "";
  const bool isLong = element[0] == '-' && element[1] == '-' && element[2] != '\0';
  if (isLong) {
    const std::string_view text = element + 2;
    const std::string_view typed = text.substr(0, text.find('='));
    std::vector<const struct option*> ambiguous;
    const struct option* o = longOption(typed, ambiguous);
    if (!ambiguous.empty()) {
      std::string line = "option '--" + std::string(text) + "' is ambiguous; possibilities:";
      for (const struct option* p : ambiguous) line += " '--" + std::string(p->name) + "'";
      return line;
    }
    if (o == nullptr) return "unrecognized option '--" + std::string(text) + "'";
    if (typed.size() < text.size())
      return "option '--" + std::string(o->name) + "' doesn't allow an argument";
    return "option '--" + std::string(o->name) + "' requires an argument";
  }
  const char* known = optopt > 0 && optopt != ':' ? std::strchr(kShortOptions, optopt) : nullptr;
  if (known != nullptr && known[1] == ':' && known[2] != ':')
    return std::string("option requires an argument -- '") + static_cast<char>(optopt) + "'";
  return std::string("invalid option -- '") + static_cast<char>(optopt) + "'";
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
  opterr = 0;  // optionMistake says what is wrong
  std::string modeOption;  // the option that chose the mode
  bool reported = false;   // getopt_long has said what is wrong
  while (true) {
    const int optindBefore = optind;
    // Set by getopt_long for a mistake only: cleared, it tells a mistake
    // from the option -?.
    optopt = 0;
    const int c = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr);
    if (c == -1) break;
    const auto mode = [&](OptionFlags bit, OptionFlags conflicting) {
      const bool isLong =
          c >= 256 || (optind > optindBefore && argv[optind - 1][0] == '-' && argv[optind - 1][1] == '-');
      setMode(cl, bit, conflicting,
              isLong ? modeOptionText(argv.data()) : std::string("-") + static_cast<char>(c), modeOption);
    };
    switch (c) {
      case 'i':
      case 'm':
        mode(importFlag, kModeMask & ~importFlag);
        cl.directory = optionalArgument();
        break;
      case 'e':
      case 'x':
        mode(exportFlag, kModeMask & ~exportFlag);
        cl.directory = optionalArgument();
        break;
      case kOptUnknown:
        cl.optionFlags |= unknownOnlyFlag;
        mode(exportFlag, kModeMask & ~exportFlag);
        cl.directory.reset();
        break;
      case 'c':
        mode(classifyFlag, kModeMask & ~classifyFlag);
        break;
      case 'g':
        cl.optionFlags |= cgiFlag;
        mode(classifyFlag, kModeMask & ~classifyFlag);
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
        cl.compressionLevel = compressionLevelValue(optarg);
        if (!cl.compressionLevel) {
          cl.optionFlags |= helpFlag;
          if (!cl.usageError)
            cl.usageError = "-z: \"" + std::string(optarg) + "\" is no compression level (1 to " +
                            std::to_string(kMaxCompressionLevel) + ")";
        }
        break;
      case kOptQuiet:
        cl.quiet = true;
        break;
      case kOptPng:
        cl.optionFlags |= pngFlag;
        break;
      case kOptPalette:
        cl.palette = optionalArgument();
        break;
      case 'l':
        mode(listFlag, kModeMask & ~listFlag);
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
        if (isHelpQuestionMark(argv.data(), optindBefore)) {
          cl.helpAsked = true;
        } else {
          errWrite("kr: " + optionMistake(argv.data(), optindBefore) + "\n");
          reported = true;
        }
        cl.optionFlags |= helpFlag;
        break;
      default: cl.optionFlags |= helpFlag; break;
    }
  }
  for (int i = optind; i < argc; ++i) cl.paths.emplace_back(argv[i]);

  const OptionFlags mode = cl.optionFlags & kModeMask;
  if (cl.xmlOptimizeFile.has_value() == (mode != 0)) {
    cl.optionFlags |= helpFlag;
    if (!cl.usageError && !cl.helpAsked && !reported && !(cl.optionFlags & versionFlag) && args.size() > 1)
      cl.usageError = mode != 0 ? "--xml-optimize cannot be combined with " + modeOption
                                : "say what to do: -x, -m, -c, -l or --xml-optimize";
  }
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
