// The listing walk (through its entry point, so with the selection and the
// resources XML): what each entry reports, which entries are listed, a
// callback that stops, the failures; and the lines the program prints.
#include "driver/listing.h"

#include <gtest/gtest.h>

#include "common/result.h"
#include "driver/kr.h"
#include "support/archive_builder.h"
#include "support/files.h"

namespace kr {
namespace {

using kr::testing::ArchiveEntry;
using kr::testing::TempDir;
using kr::testing::writeFile;

// What a listing reported of one entry, in a form that compares and prints.
struct Seen {
  std::string id;
  std::string type;
  unsigned long size;
  bool checksumOk;
  std::optional<std::string> path;
  std::optional<std::string> description;
  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os) {
  *os << s.id << " " << s.type << " " << s.size << (s.checksumOk ? " ok " : " bad ")
      << s.path.value_or("(no path)") << " " << s.description.value_or("(no description)");
}

// A second-version archive whose data lie in another order than its index
// (sections by name, then values), so that the order numbers differ from
// the positions. Data order, and so order numbers: 7, 2, 3, 65535, 1.
class Listing : public ::testing::Test {
 protected:
  void SetUp() override {
    const uint8_t samples[] = {1, 2, 3, 4};
    ArchiveEntry tune(3, "shap", testing::midiResource());
    tune.checksum = 0x00;
    writeFile(dat, testing::buildPop2Archive({
                       ArchiveEntry(7, "shap", {7, 7, 7, 7, 7}),
                       ArchiveEntry(2, "snd", testing::digitalSoundResource(11000, samples)),
                       tune,
                       ArchiveEntry(65535, "shap", {1}),
                       ArchiveEntry(1, "mid", {0, 0, 0}),
                   }));
    // 7 is typed and placed by the XML (its bytes would say binary), 3 only
    // described; the others are unknown to it.
    writeFile(*xml,
              "<resources><folder file=\"GAME.DAT\" path=\"res\">"
              "<item value=\"7\" index=\"shap\" order=\"0\" type=\"text\" path=\"a\\\\b.txt\" "
              "desc=\"seven\"/>"
              "<item value=\"3\" index=\"shap\" order=\"2\" desc=\"the tune\"/>"
              "</folder></resources>");
  }

  int list(const std::string& fileString, std::vector<Seen>& seen, OptionFlags flags = listFlag,
           int stopAt = 0) {
    return krListDat(session, fileString, xml, flags, std::nullopt, [&](const ListedEntry& e) {
      seen.push_back({std::to_string(e.id.value) + ":" + e.id.index.data() + "#" + std::to_string(e.id.order),
                      std::string(e.type), e.size, e.checksumOk, e.path, e.description});
      return static_cast<int>(seen.size()) == stopAt ? 1 : 0;
    });
  }

  TempDir dir;
  Session session;
  std::string dat = dir.file("GAME.DAT");
  std::optional<std::string> xml = dir.file("resources.xml");
};

TEST_F(Listing, EveryEntryInIndexOrderWithWhatTheXmlSays) {
  std::vector<Seen> seen;
  EXPECT_EQ(list(dat, seen), 4);
  const std::vector<Seen> expected = {
      {"1:mid#4", "binary", 3, true, std::nullopt, std::nullopt},
      {"3:shap#2", "mini", static_cast<unsigned long>(testing::midiResource().size()), false, std::nullopt,
       "the tune"},
      {"7:shap#0", "text", 5, true, "/res/a/b.txt", "seven"},
      {"2:snd#1", "wave", 12, true, std::nullopt, std::nullopt},
  };
  EXPECT_EQ(seen, expected);

  // Raw: every entry as the raw export handles it, the XML's type too.
  std::vector<Seen> raw;
  EXPECT_EQ(list(dat, raw, listFlag | rawFlag), 4);
  ASSERT_EQ(raw.size(), expected.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    Seen want = expected[i];
    want.type = "autodetect";
    EXPECT_EQ(raw[i], want);
  }
}

TEST_F(Listing, TheSelectionDecidesWhichEntries) {
  struct Case {
    const char* selection;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"@7", {"7:shap#0"}},
      {"@1,2", {"1:mid#4", "2:snd#1"}},
      {"@:shap", {"3:shap#2", "7:shap#0"}},
      {"@#first", {"7:shap#0"}},
      {"@/res/*", {"7:shap#0"}},
      {"@!/res/*", {"1:mid#4", "3:shap#2", "2:snd#1"}},
      {"@", {"1:mid#4", "3:shap#2", "7:shap#0", "2:snd#1"}},
      // Value 65535 is passed over even when it is asked for.
      {"@65535", {}},
  };
  for (const Case& c : cases) {
    std::vector<Seen> seen;
    EXPECT_EQ(list(dat + c.selection, seen), static_cast<int>(c.ids.size())) << c.selection;
    std::vector<std::string> ids;
    for (const Seen& s : seen) ids.push_back(s.id);
    EXPECT_EQ(ids, c.ids) << c.selection;
  }
}

TEST_F(Listing, ACallbackThatAnswersNonZeroStopsTheWalk) {
  std::vector<Seen> seen;
  EXPECT_EQ(list(dat, seen, listFlag, 2), 2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].id, "3:shap#2");
}

TEST_F(Listing, Failures) {
  // An index record that points past the end of the file, after a sound one.
  ArchiveEntry outside(2, "pop1", {2, 2});
  outside.offset = 5000;
  writeFile(dir.file("CUT.DAT"), testing::buildPop1Archive({ArchiveEntry(1, "pop1", {1}), outside}));
  writeFile(dir.file("NOTDAT.DAT"), "no archive");
  struct Case {
    std::string fileString;
    std::optional<std::string> xmlFile;
    int result;
    size_t seen;
  };
  const Case cases[] = {
      {dir.file("NONE.DAT"), xml, kResultDatNotFound, 0},
      {dir.file("NOTDAT.DAT"), xml, kResultInvalidDat, 0},
      {dat, dir.file("absent.xml"), kResultXmlCannotOpen, 0},
      {dat + "@1!0", xml, kResultSyntax, 0},
      {dir.file("CUT.DAT"), xml, kResultInvalidDat, 1},
  };
  for (const Case& c : cases) {
    std::vector<Seen> seen;
    const int result =
        krListDat(session, c.fileString, c.xmlFile, listFlag, std::nullopt, [&](const ListedEntry& e) {
          seen.push_back(
              {std::to_string(e.id.value), std::string(e.type), e.size, e.checksumOk, e.path, e.description});
          return 0;
        });
    EXPECT_EQ(result, c.result) << c.fileString;
    EXPECT_EQ(seen.size(), c.seen) << c.fileString;
  }
}

ListedEntry entry(int value, std::string_view index, int order, std::string_view type, unsigned long size,
                  bool ok, std::optional<std::string> path, std::optional<std::string> description) {
  ListedEntry e;
  e.id = makeResourceId(value, index, order);
  e.type = type;
  e.size = size;
  e.checksumOk = ok;
  e.path = std::move(path);
  e.description = std::move(description);
  return e;
}

TEST(ListingLines, FixedColumns) {
  const std::optional<std::string> none;
  struct Case {
    ListedEntry entry;
    std::string line;
  };
  const Case cases[] = {
      {entry(750, "pop1", 0, "palette-pop1-4bits", 100, true, "/pop1/palettes/main.pal", "grey"),
       "750:pop1#0       palette-pop1-4bits     100 ok  /pop1/palettes/main.pal\n"},
      {entry(99, "pop1", 0, "binary", 5, false, none, "the description"),
       "99:pop1#0        binary                   5 bad \"the description\"\n"},
      // Nothing from the XML: the line ends after the checksum column.
      {entry(3, "pop1", 0, "image", 22, true, none, none),
       "3:pop1#0         image                   22 ok\n"},
      {entry(3, "pop1", 0, "image", 0, false, none, none),
       "3:pop1#0         image                    0 bad\n"},
      // The widest of every column still leaves one blank between them.
      {entry(65534, "shap", 65535, "palette-pop2-320cols", 65535, true, "/x", none),
       "65534:shap#65535 palette-pop2-320cols 65535 ok  /x\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(listingLine(c.entry), c.line);
}

TEST(ListingLines, Total) {
  struct Case {
    std::vector<std::pair<unsigned long, bool>> entries;  // size, checksum ok
    std::string line;
  };
  const Case cases[] = {
      {{}, "0 entries, 0 bytes\n"},
      {{{1, true}}, "1 entry, 1 byte\n"},
      {{{100, true}, {5, false}, {22, true}}, "3 entries, 127 bytes, 1 with a bad checksum\n"},
      // More bytes than 32 bits count.
      {std::vector<std::pair<unsigned long, bool>>(70000, {65535, false}),
       "70000 entries, 4587450000 bytes, 70000 with a bad checksum\n"},
  };
  for (const Case& c : cases) {
    ListingTotal total;
    for (const auto& [size, ok] : c.entries) total.add(entry(1, "pop1", 0, "binary", size, ok, {}, {}));
    EXPECT_EQ(listingTotalLine(total), c.line);
  }
}

}  // namespace
}  // namespace kr
