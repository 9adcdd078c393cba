// Option parsing: modes, option values, the directory rules of
// --unknown, help and usage conditions, and the fixed texts.
#include "driver/commandline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "common/output.h"

namespace kr {
namespace {

// Turns a one-line command string into the argument vector for parseCommandLine; the tests below
// compare the CommandLine it gives back, or the words it puts on the error stream, with expected
// results. Words are cut at whitespace and quotes have no meaning, so no value in these tests can
// hold a space. An empty line leaves just the program name. That name is not "kr", yet the
// diagnostics expected further down begin with "kr:", so a parser that printed args[0] would fail.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> args{"some/other/name"};
  std::istringstream in(line);
  for (std::string word; in >> word;) args.push_back(word);
  return args;
}

// One row of the table. Rows are brace-initialised by position, so a new field belongs at the end,
// or the rows have to change with it.
struct ParseCase {
  const char* line;
  OptionFlags flags;  // the whole option word
  bool helpAsked;
  std::optional<std::string> directory;
  std::vector<std::string> paths;
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

// Runs once per row. The rows have no names of their own, so the command string is streamed into
// each check to show which one failed.
TEST_P(ParseTable, FlagsDirectoryAndPaths) {
  const ParseCase& c = GetParam();
  const CommandLine cl = parseCommandLine(split(c.line));
  // The whole word is compared, not single bits, so a row also fails when the parser sets a bit it
  // should not.
  EXPECT_EQ(cl.optionFlags, c.flags) << c.line;
  EXPECT_EQ(cl.helpAsked, c.helpAsked) << c.line;
  EXPECT_EQ(cl.directory, c.directory) << c.line;
  EXPECT_EQ(cl.paths, c.paths) << c.line;
}

// Stands for an absent directory in the rows below, which differs from an empty string.
const std::optional<std::string> none;

// A conflict keeps the bits of both modes and adds helpFlag: "-x -c" gives export, classify and
// help. helpAsked is true just for -h, -? and --help; mistakes, --version and the empty line set
// helpFlag without it. --unknown brings exportFlag with it, so after -mout it clashes with import.
// It also drops a directory given earlier, while a later -xout sets "out" again. Parsing goes on
// after a mistake or a help option, so later flags and paths are still collected.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, ParseTable,
    ::testing::Values(
        ParseCase{"", helpFlag, false, none, {}},
        ParseCase{"-xout f.dat", exportFlag, false, "out", {"f.dat"}},
        // A value must be attached: "-x out" exports "out" to the default directory.
        ParseCase{"-x out f.dat", exportFlag, false, none, {"out", "f.dat"}},
        ParseCase{"-xout --unknown f.dat", exportFlag | unknownOnlyFlag, false, none, {"f.dat"}},
        ParseCase{"--unknown -xout f.dat", exportFlag | unknownOnlyFlag, false, "out", {"f.dat"}},
        ParseCase{"-mout --unknown f.dat", importFlag | exportFlag | unknownOnlyFlag | helpFlag,
                  false, none, {"f.dat"}},
        ParseCase{"--import=in a.dat", importFlag, false, "in", {"a.dat"}},
        ParseCase{"-iin a.dat", importFlag, false, "in", {"a.dat"}},
        ParseCase{"-ein a.dat", exportFlag, false, "in", {"a.dat"}},
        ParseCase{"--exp=d a.dat", exportFlag, false, "d", {"a.dat"}},
        // Permuting: paths and options mixed.
        ParseCase{"a.dat -c b.dat -v", classifyFlag | verboseFlag, false, none, {"a.dat", "b.dat"}},
        ParseCase{"-x -c f.dat", exportFlag | classifyFlag | helpFlag, false, none, {"f.dat"}},
        ParseCase{"-m -x f.dat", importFlag | exportFlag | helpFlag, false, none, {"f.dat"}},
        ParseCase{"-c -m f.dat", importFlag | classifyFlag | helpFlag, false, none, {"f.dat"}},
        ParseCase{"-g -x f.dat", exportFlag | classifyFlag | cgiFlag | helpFlag, false, none,
                  {"f.dat"}},
        ParseCase{"-x -g f.dat", exportFlag | classifyFlag | cgiFlag | helpFlag, false, none,
                  {"f.dat"}},
        ParseCase{"-g f.dat", classifyFlag | cgiFlag, false, none, {"f.dat"}},
        ParseCase{"-fwrRv -b -c x", classifyFlag | forceFlag | rawFlag | recursiveFlag |
                                        verboseFlag | backupFlag,
                  false, none, {"x"}},
        ParseCase{"-h", helpFlag, true, none, {}},
        ParseCase{"-?", helpFlag, true, none, {}},
        ParseCase{"-c -f? x", classifyFlag | forceFlag | helpFlag, true, none, {"x"}},
        ParseCase{"--force -?v -c", classifyFlag | forceFlag | verboseFlag | helpFlag, true, none,
                  {}},
        ParseCase{"--help -c", classifyFlag | helpFlag, true, none, {}},
        ParseCase{"--he -c", classifyFlag | helpFlag, true, none, {}},
        ParseCase{"-c --bogus x", classifyFlag | helpFlag, false, none, {"x"}},
        ParseCase{"-c -q x", classifyFlag | helpFlag, false, none, {"x"}},
        ParseCase{"-c --classify=yes x", classifyFlag | helpFlag, false, none, {"x"}},
        // "--f" could be --force or --format.
        ParseCase{"-c --f x", classifyFlag | helpFlag, false, none, {"x"}},
        ParseCase{"-c --format", classifyFlag | helpFlag, false, none, {}},
        ParseCase{"--version -c x", classifyFlag | versionFlag | helpFlag, false, none, {"x"}},
        // The listing is a mode of its own; "--li" abbreviates it.
        ParseCase{"-l a.dat", listFlag, false, none, {"a.dat"}},
        ParseCase{"--li -w a.dat@1", listFlag | rawFlag, false, none, {"a.dat@1"}},
        ParseCase{"-vl a.dat", listFlag | verboseFlag, false, none, {"a.dat"}},
        ParseCase{"-l -xout f.dat", listFlag | exportFlag | helpFlag, false, "out", {"f.dat"}},
        ParseCase{"-m --list f.dat", listFlag | importFlag | helpFlag, false, none, {"f.dat"}},
        ParseCase{"-l -g f.dat", listFlag | classifyFlag | cgiFlag | helpFlag, false, none, {"f.dat"}},
        ParseCase{"--xml-optimize=r.xml -l", listFlag | helpFlag, false, none, {}},
        ParseCase{"--xml-optimize=r.xml", 0, false, none, {}},
        ParseCase{"--xml-optimize=r.xml -x", exportFlag | helpFlag, false, none, {}},
        ParseCase{"--xml-optimize r.xml", 0, false, none, {}}));

// Short and long spellings write to the same field, so --setauthor=two replaces the "one" from
// -aone. "-bold" is -b with the attached value "old", not a cluster of four options.
TEST(CommandLine, OptionStringsTakeTheLastValue) {
  const CommandLine cl = parseCommandLine(
      split("-aone --setauthor=two -sres.xml -tGAME.DAT --format=%v.%e -bold --backup=new "
            "--datfile=OTHER.DAT -x f.dat"));
  EXPECT_EQ(cl.author, "two");
  EXPECT_EQ(cl.resourcesXmlFile, "res.xml");
  EXPECT_EQ(cl.datName, "OTHER.DAT");
  EXPECT_EQ(cl.format, "%v.%e");
  EXPECT_EQ(cl.backupExtension, "new");
  // Of the string options on this line, the backup one alone sets a bit; the others leave the
  // option word as it was.
  EXPECT_EQ(cl.optionFlags, exportFlag | backupFlag);

  // -b without a value leaves no extension.
  const CommandLine bare = parseCommandLine(split("-bx -b -x f.dat"));
  // The "x" from the first -b must not survive: the later bare -b resets the field instead of
  // leaving it alone.
  EXPECT_EQ(bare.backupExtension, std::nullopt);
}

// The options shown with a mandatory value take it attached or as the next
// argument; those with an optional one only attached.
TEST(CommandLine, MandatoryValuesAttachedOrNext) {
  // The expected strings come in the order resources, datName, author, directory, which is not the
  // order of the options in the rows.
  struct Case {
    const char* line;
    std::optional<std::string> resources, datName, author, directory;
    std::vector<std::string> paths;
  };
  const std::optional<std::string> none;
  const Case cases[] = {
      {"-s r.xml -t OTHER.DAT -a me -x f.dat", "r.xml", "OTHER.DAT", "me", none, {"f.dat"}},
      {"-sr.xml -tOTHER.DAT -ame -xout f.dat", "r.xml", "OTHER.DAT", "me", "out", {"f.dat"}},
      {"-x out -b bak f.dat", none, none, none, none, {"out", "bak", "f.dat"}},
      // The next argument is the value whatever it looks like.
      {"-x -s -t f.dat", "-t", none, none, none, {"f.dat"}},
  };
  for (const Case& c : cases) {
    const CommandLine cl = parseCommandLine(split(c.line));
    EXPECT_EQ(cl.resourcesXmlFile, c.resources) << c.line;
    EXPECT_EQ(cl.datName, c.datName) << c.line;
    EXPECT_EQ(cl.author, c.author) << c.line;
    EXPECT_EQ(cl.directory, c.directory) << c.line;
    EXPECT_EQ(cl.paths, c.paths) << c.line;
    // A clear help bit shows that the parser found a value for each option that needs one. In the
    // last row -s takes "-t" as its value, so no -t option is left to miss one, and f.dat stays a
    // path.
    EXPECT_FALSE(cl.optionFlags & helpFlag) << c.line;
  }
  // A value missing at the end is a usage error getopt_long reports.
  for (const char* line : {"-x f.dat -s", "-x f.dat -t", "-x f.dat -z"}) {
    const CommandLine cl = parseCommandLine(split(line));
    EXPECT_TRUE(cl.optionFlags & helpFlag) << line;
    // Not asked for, so a run would end with the usage error status and not with 0.
    EXPECT_FALSE(cl.helpAsked) << line;
    // usageError stays empty because the parser has already reported the mistake; filling it would
    // say the same thing twice.
    EXPECT_EQ(cl.usageError, std::nullopt) << line;
  }
}

// Levels 1 to 8 pass, and 0 and 9 test both edges. In "-z-3" the attached "-3" is the value and
// not another option. "5x" must fail as a whole rather than count as 5, and the twenty-digit
// number must be refused rather than wrap into range.
TEST(CommandLine, CompressionLevels) {
  struct Case {
    const char* line;
    std::optional<int> level;  // none: a usage error
  };
  const Case cases[] = {
      {"-z 5 -c f.dat", 5},
      {"-z5 -c f.dat", 5},
      {"--compression-level=1 -c f.dat", 1},
      {"--compression-level 7 -c f.dat", 7},
      {"-z8 -c f.dat", 8},
      {"-z2 -z6 -c f.dat", 6},
      {"-z0 -c f.dat", std::nullopt},
      {"-z9 -c f.dat", std::nullopt},
      {"-z-3 -c f.dat", std::nullopt},
      {"-zfast -c f.dat", std::nullopt},
      {"-z5x -c f.dat", std::nullopt},
      {"-z99999999999999999999 -c f.dat", std::nullopt},
  };
  for (const Case& c : cases) {
    const CommandLine cl = parseCommandLine(split(c.line));
    // Checked for bad levels too: a refused value does not stop the parser from collecting what
    // follows it.
    EXPECT_EQ(cl.paths, std::vector<std::string>{"f.dat"}) << c.line;
    if (c.level) {
      EXPECT_EQ(cl.compressionLevel, c.level) << c.line;
      // A valid level is kept in its own field and adds no bit to the option word.
      EXPECT_EQ(cl.optionFlags, classifyFlag) << c.line;
      EXPECT_EQ(cl.usageError, std::nullopt) << c.line;
    } else {
      EXPECT_EQ(cl.optionFlags, classifyFlag | helpFlag) << c.line;
      ASSERT_TRUE(cl.usageError.has_value()) << c.line;
      // rfind with position 0 can match at the very start only, so this is a "begins with" test.
      // The opening quote belongs to it because the message quotes the refused value.
      EXPECT_EQ(cl.usageError->rfind("-z: \"", 0), 0u) << *cl.usageError;
      EXPECT_NE(cl.usageError->find("is no compression level (1 to 8)"), std::string::npos) << *cl.usageError;
    }
  }
}

// The one line that says what is wrong, for the mistakes getopt_long does
// not report itself.
TEST(CommandLine, UsageErrorsSayWhatIsWrong) {
  struct Case {
    const char* line;
    std::optional<std::string> error;
  };
  // The option that comes later is named first, as the one that cannot be combined. Both are named
  // as typed, without their value: "--exp=d" appears as "--exp", and the m inside "-fm" as "-m".
  // Repeating one mode, as in "-x -x", is no conflict.
  const Case cases[] = {
      {"-x -c f.dat", "-c cannot be combined with -x"},
      {"--import=in --export f.dat", "--export cannot be combined with --import"},
      {"--exp=d -fm f.dat", "-m cannot be combined with --exp"},
      {"-g -x f.dat", "-x cannot be combined with -g"},
      {"--xml-optimize=r.xml -c", "--xml-optimize cannot be combined with -c"},
      {"f.dat", "say what to do: -x, -m, -c, -l or --xml-optimize"},
      {"-x -x f.dat", std::nullopt},
      {"", std::nullopt},               // the bare usage text
      {"-h f.dat", std::nullopt},       // help asked for
      {"--bogus f.dat", std::nullopt},  // getopt_long has said it
      {"--version", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseCommandLine(split(c.line)).usageError, c.error) << c.line;
  }
}

// The parser's own mistakes read the same wherever the program runs (the C
// libraries' getopt_long word them differently), one line each, naming the
// program "kr" and a long option by its full name once it is known.
TEST(CommandLine, OptionMistakesInTheSameWordsOnEverySystem) {
  struct Case {
    const char* line;
    const char* said;
  };
  // An abbreviation that fits one option is reported by the full name: "--res" as '--resource'. An
  // unknown or ambiguous one is quoted as typed, with any "=value" still attached. Candidates are
  // listed in a fixed order that these strings pin down.
  const Case cases[] = {
      {"-q f.dat", "kr: invalid option -- 'q'\n"},
      {"-fQ f.dat", "kr: invalid option -- 'Q'\n"},
      {"f.dat -c -fq", "kr: invalid option -- 'q'\n"},  // after a path, inside a cluster
      {"-c f.dat -t", "kr: option requires an argument -- 't'\n"},
      {"-c f.dat -ft", "kr: option requires an argument -- 't'\n"},
      {"-c f.dat --resource", "kr: option '--resource' requires an argument\n"},
      {"-c f.dat --res", "kr: option '--resource' requires an argument\n"},
      {"--class=2 f.dat", "kr: option '--classify' doesn't allow an argument\n"},
      {"-c --forc=1 f.dat", "kr: option '--force' doesn't allow an argument\n"},
      {"--bogus f.dat", "kr: unrecognized option '--bogus'\n"},
      {"-c --bogus=3 f.dat", "kr: unrecognized option '--bogus=3'\n"},
      {"-c --f f.dat", "kr: option '--f' is ambiguous; possibilities: '--force' '--format'\n"},
      {"-c --re=x f.dat", "kr: option '--re=x' is ambiguous; possibilities: '--resource' '--recursive'\n"},
      {"-c --v f.dat", "kr: option '--v' is ambiguous; possibilities: '--verbose' '--version'\n"},
      // No mistake: -? asks for help, a unique abbreviation is its option.
      {"-? f.dat", ""},
      {"-x -? f.dat", ""},
      {"--vers", ""},
      {"--exp f.dat", ""},
  };
  for (const Case& c : cases) {
    FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    // Diagnostics go to a temporary file while this one line is parsed, so that their exact text
    // can be read back.
    setErrorStream(err);
    parseCommandLine(split(c.line));
    // Has to come before fclose, or a later diagnostic would be written to a closed stream.
    setErrorStream(nullptr);
    std::fflush(err);
    // C allows reading after writing on the same stream only once it has been flushed or
    // repositioned; rewinding also takes the reading back to the first byte.
    std::rewind(err);
    std::string said;
    // ch is an int so that EOF stays distinct from every byte value.
    for (int ch; (ch = std::fgetc(err)) != EOF;) said += static_cast<char>(ch);
    std::fclose(err);
    // An exact match: an empty expectation means nothing at all was printed, and a second line
    // after the right one fails.
    EXPECT_EQ(said, c.said) << c.line;
  }
}

// The two parses must stay in one test and in this order, since the second checks that nothing of
// the first is left over.
TEST(CommandLine, XmlOptimizeFileAndParsingTwice) {
  const CommandLine first = parseCommandLine(split("--xml-optimize=a.xml"));
  EXPECT_EQ(first.xmlOptimizeFile, "a.xml");
  // getopt keeps state between calls; a second parse starts afresh.
  const CommandLine second = parseCommandLine(split("-c b.dat"));
  EXPECT_EQ(second.xmlOptimizeFile, std::nullopt);
  EXPECT_EQ(second.optionFlags, classifyFlag);
  EXPECT_EQ(second.paths, std::vector<std::string>{"b.dat"});
}

TEST(CommandLine, FixedTexts) {
  // The texts are matched character for character, with spelling and column spacing as they stand,
  // so rewording the usage text means changing the strings here as well.
  const std::string usage = usageText();
  EXPECT_EQ(usage.rfind("Usage: \n  kr [OPTIONS] [-x[EXPORTDIR]|-m[IMPORTDIR]|-c]", 0), 0u);
  EXPECT_NE(usage.find("   -i, -m, --import[=DIRNAME] import from DIRNAME into given DAT file\n"),
            std::string::npos);
  EXPECT_NE(usage.find("   -r, --recursive            searche for all DAT files"),
            std::string::npos);
  EXPECT_NE(usage.find("       --xml-optimize=XMLFILE optimize a resources XML file\n"), std::string::npos);
  EXPECT_NE(usage.find("\n   -l, --list                 list the entries of given DAT file, one a line\n"),
            std::string::npos);
  EXPECT_TRUE(usage.ends_with("only results and what went wrong\n\n"));
  const std::string banner = bannerText();
  EXPECT_EQ(banner.rfind("Kestrand resources (KR) v1.2 Win32\n", 0), 0u);
  EXPECT_TRUE(banner.ends_with("\n\n"));
  // Together with the ending checked above, four newlines mean that the fourth line is the blank
  // one that closes the banner.
  EXPECT_EQ(std::count(banner.begin(), banner.end(), '\n'), 4);
  EXPECT_EQ(creditsText().rfind("Authors: ", 0), 0u);
}

// A code with words of its own shows them before the number in brackets. -19 has none here, so the
// number takes the place of the words and appears twice.
TEST(CommandLine, ResultLines) {
  EXPECT_EQ(resultLine(0), "Result: Success (0)\n");
  EXPECT_EQ(resultLine(-22), "Result: No files selected (-22)\n");
  EXPECT_EQ(resultLine(-19), "Result: -19 (-19)\n");
  EXPECT_EQ(resultLine(-1), "Result: Failure (-1)\n");
  EXPECT_EQ(resultLine(-34), "Result: Too many entries for a DAT file index (-34)\n");
}

}  // namespace
}  // namespace kr
