// Short aliases for names that do not fit 8.3: how they are formed, that
// they are the same whatever order the directory reports, and that find
// first shows them and an open by alias reaches the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pc/dos_names.h"
#include "pc/machine.h"
#include "pc_test_support.h"

namespace {

using pc::HostEntry;
using pc::ShownName;

// One row gives both sides of a check: host goes into the directory, shown is what must come out.
struct Named {
  std::string host;
  std::string shown;  // empty: not listed
};

// Unlisted rows are passed on too, with the flag false, because an unlisted name still blocks
// others: PIC.NGG with an empty shown name is what forces pic.ngg to PIC~1.NGG.
std::vector<HostEntry> entries_of(const std::vector<Named>& named) {
  std::vector<HostEntry> entries;
  for (const Named& n : named) entries.push_back({n.host, !n.shown.empty()});
  return entries;
}

// host -> shown, for comparing whole listings
std::vector<std::pair<std::string, std::string>> pairs_of(const std::vector<ShownName>& shown) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const ShownName& s : shown) out.emplace_back(s.host, s.shown);
  // Sorting by host makes the comparison independent of the order of the result, which AliasTable
  // checks on its own.
  std::sort(out.begin(), out.end());
  return out;
}

// Rows with an empty shown name are left out, so an unlisted entry that turns up in the result is
// one pair too many and fails the comparison.
std::vector<std::pair<std::string, std::string>> expected_of(const std::vector<Named>& named) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Named& n : named) {
    if (!n.shown.empty()) out.emplace_back(n.host, n.shown);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The rows of a case form one directory and are numbered together, so they affect each other. With
// "  .ngg" and "+.ngg" side by side both come down to "_"; the blank (0x20) sorts before the plus
// (0x2B), so the first gets _~1.NGG and the second _~2.NGG.
struct AliasCase {
  const char* what;
  std::vector<Named> directory;
};

class AliasTable : public ::testing::TestWithParam<AliasCase> {};

TEST_P(AliasTable, EachEntryIsShownUnderItsName) {
  const AliasCase& c = GetParam();
  SCOPED_TRACE(c.what);
  const std::vector<ShownName> shown = pc::dos_short_names(entries_of(c.directory));
  EXPECT_EQ(pairs_of(shown), expected_of(c.directory));
  // Equal neighbours pass a sorted check, so this line proves the order only; that names are
  // unique is checked in the test of reported order.
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end(),
                             [](const ShownName& a, const ShownName& b) { return a.shown < b.shown; }))
      << "listed in shown-name order";
  for (const ShownName& s : shown) {
    // Eight bytes of name and three of extension, with no dot and no terminator. The printed form
    // adds the dot, hence the limit of 12 below.
    char fcb[11];
    EXPECT_LE(s.shown.size(), 12u) << s.shown;
    EXPECT_TRUE(pc::dos_fcb_name(s.shown.c_str(), fcb)) << s.shown << " is itself a valid 8.3 name";
  }
}

// Blanks and dots other than the last go, letters become capitals, and the name is cut so that it,
// the tilde and the number fit in eight: "my long picture name.ngg" gives MYLONG~1.NGG, and the
// tenth twin is cut to five letters, TWINN~10.NGG. Numbers go out in byte order of the host names
// and skip names that files really have: with MYLONG~2.NGG present, the two long names get 1 and
// 3. A stray byte counts as one character, so \xc3 followed by a parenthesis gives "_(".
const AliasCase kAliasCases[] = {
    {"long names",
     {{"my long picture name.ngg", "MYLONG~1.NGG"}, {"LongName1.ngg", "LONGNA~1.NGG"}, {"x.nggg", "X~1.NGG"},
      {"file.tar.gz", "FILETA~1.GZ"}, {"name.", "NAME~1"}, {"no extension at all", "NOEXTE~1"}}},
    {"blanks",
     {{"Logo Cat.NGG", "LOGOCA~1.NGG"}, {"a b.ngg", "AB~1.NGG"}, {" lead.bmp", "LEAD~1.BMP"},
      {"pic.n g", "PIC~1.NG"}, {"  .ngg", "_~1.NGG"}}},
    {"two dots",
     {{"two.dots.ngg", "TWODOT~1.NGG"}, {"v1.2.bmp", "V12~1.BMP"}, {"a..b", "A~1.B"}}},
    {"characters DOS names lack",
     {{"plus+.ngg", "PLUS_~1.NGG"}, {"a=b;c.nol", "A_B_C~1.NOL"}, {"+.ngg", "_~2.NGG"}, {"[x].ngg", "_X_~1.NGG"},
      {"  .ngg", "_~1.NGG"}}},
    {"case twins, the first in byte order keeps the name",
     {{"CAT.NGG", "CAT.NGG"}, {"Cat.ngg", "CAT~1.NGG"}, {"cat.NGG", "CAT~2.NGG"}, {"LOGO CAT.NGG", "LOGOCA~1.NGG"},
      {"Logo Cat.NGG", "LOGOCA~2.NGG"}, {"logo cat.ngg", "LOGOCA~3.NGG"}}},
    {"already 8.3",
     {{"VEK.14", "VEK.14"}, {"lower.bmp", "LOWER.BMP"}, {"NOEXT", "NOEXT"}, {"Mixed.Nol", "MIXED.NOL"},
      {"A!#$%&'(.)-@", "A!#$%&'(.)-@"}, {"^_`{}~.ngg", "^_`{}~.NGG"}}},
    {"an alias never takes a name a file has",
     {{"x~1.ngg", "X~1.NGG"}, {"x.nggg", "X~2.NGG"}, {"MYLONG~2.NGG", "MYLONG~2.NGG"},
      {"my long one.ngg", "MYLONG~1.NGG"}, {"my long two.ngg", "MYLONG~3.NGG"}}},
    {"entries not listed still keep their names",
     {{"PIC.NGG", ""}, {"pic.ngg", "PIC~1.NGG"}, {"SUB", ""}, {"sub", "SUB~1"}, {".hidden.ngg", ""}}},
    {"non-ASCII bytes, one '_' per character",
     {{"caf\xc3\xa9.ngg", "CAF_~1.NGG"}, {"\xe6\x97\xa5\xe6\x9c\xac.bmp", "__~1.BMP"},
      {"\xff\xfe.nol", "__~1.NOL"}, {"\xc3(.ngg", "_(~1.NGG"}, {"pic.\xc3\xa9xt", "PIC~1._XT"},
      {"\xf0\x9f\x98\x80 smile.ngg", "_SMILE~1.NGG"}}},
    {"ten twins: the basis gives way to the number",
     {{"twin 0.ngg", "TWIN0~1.NGG"}, {"twin 1.ngg", "TWIN1~1.NGG"}, {"twinning a.ngg", "TWINNI~1.NGG"},
      {"twinning b.ngg", "TWINNI~2.NGG"}, {"twinning c.ngg", "TWINNI~3.NGG"}, {"twinning d.ngg", "TWINNI~4.NGG"},
      {"twinning e.ngg", "TWINNI~5.NGG"}, {"twinning f.ngg", "TWINNI~6.NGG"}, {"twinning g.ngg", "TWINNI~7.NGG"},
      {"twinning h.ngg", "TWINNI~8.NGG"}, {"twinning i.ngg", "TWINNI~9.NGG"}, {"twinning j.ngg", "TWINN~10.NGG"},
      {"twinning k.ngg", "TWINN~11.NGG"}}},
};

INSTANTIATE_TEST_SUITE_P(DosNames, AliasTable, ::testing::ValuesIn(kAliasCases),
                         [](const ::testing::TestParamInfo<AliasCase>& param) {
                           // Test names may not hold blanks or punctuation, so the index is used
                           // here and the case's text appears through SCOPED_TRACE.
                           return "case" + std::to_string(param.index);
                         });

// The names are chosen to collide: case twins, four names that shorten to LOGOCA, and real files
// LOGOCA~2.NGG and x~1.NGG that sit where an alias could land.
TEST(DosNames, AliasesDoNotDependOnTheOrderTheDirectoryReports) {
  std::vector<HostEntry> entries;
  for (const char* n : {"Logo Cat.NGG", "logo cat.ngg", "LOGO CAT.NGG", "logo.ngg", "Logo.ngg", "logo cat 2.ngg",
                        "LOGOCA~2.NGG", "x.nggg", "x~1.NGG"}) {
    entries.push_back({n, true});
  }
  const auto first = pairs_of(pc::dos_short_names(entries));
  // The hosts are distinct, so descending order is one definite arrangement, the reverse of the
  // byte order in which numbers are given.
  std::sort(entries.begin(), entries.end(), [](const HostEntry& a, const HostEntry& b) { return a.host > b.host; });
  EXPECT_EQ(pairs_of(pc::dos_short_names(entries)), first);
  // Moving the first four of nine to the back leaves an order that is neither ascending nor
  // descending.
  std::rotate(entries.begin(), entries.begin() + 4, entries.end());
  EXPECT_EQ(pairs_of(pc::dos_short_names(entries)), first);
  // Every listed entry has a name of its own.
  std::vector<std::string> names;
  for (const auto& p : first) names.push_back(p.second);
  std::sort(names.begin(), names.end());
  // adjacent_find sees only neighbours, so the names must be sorted first.
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  // Without the count, a result that dropped an entry would still pass as free of duplicates.
  EXPECT_EQ(names.size(), entries.size());
}

class DosAliasFiles : public ::testing::Test {
 protected:
  // Declared before the machine, so the directory is set up first and outlives it.
  pc_test::ScratchDir dir;
  pc::Machine m;
};

TEST_F(DosAliasFiles, FindFirstShowsAliasesAndOpeningOneOpensTheFile) {
  using pc_test::read_file;
  using pc_test::write_file;
  write_file("my long picture name.ngg", "long");
  write_file("Logo Cat.NGG", "upper");
  write_file("logo cat.ngg", "lower");
  write_file("Cat.ngg", "mixed");
  write_file("CAT.NGG", "plain");
  write_file("caf\xc3\xa9.ngg", "cafe");
  write_file("read only name.ngg", "ro", 0444);
  // Matches *.NGG through its alias, yet must stay out of the listing, which asks for attribute 0.
  std::filesystem::create_directory("a directory.ngg");

  pc::FindData fd;
  std::vector<std::string> listed;
  for (int r = pc::dos_findfirst("*.NGG", &fd, 0); r == 0; r = pc::dos_findnext(&fd)) listed.emplace_back(fd.name);
  // The order is that of the shown names: the dot (0x2E) sorts before the tilde (0x7E), so CAT.NGG
  // precedes CAT~1.NGG.
  EXPECT_EQ(listed, (std::vector<std::string>{"CAF_~1.NGG", "CAT.NGG", "CAT~1.NGG", "LOGOCA~1.NGG", "LOGOCA~2.NGG",
                                              "MYLONG~1.NGG", "READON~1.NGG"}));

  struct Open {
    const char* name;
    const char* content;
  };
  for (const Open& o : {Open{"MYLONG~1.NGG", "long"}, Open{"mylong~1.ngg", "long"}, Open{"LOGOCA~1.NGG", "upper"},
                        Open{"LOGOCA~2.NGG", "lower"}, Open{"CAT.NGG", "plain"}, Open{"cat.ngg", "plain"},
                        Open{"CAT~1.NGG", "mixed"}, Open{"CAF_~1.NGG", "cafe"}}) {
    // The create flag makes a failed lookup visible: instead of an error there would be a new
    // empty file under the alias, and the content check would fail.
    const int h = pc::dos_open(o.name, pc::kOpenReadWrite | pc::kOpenCreate);
    ASSERT_GE(h, 0) << o.name;
    char buf[8] = {};
    // One byte less than the zeroed buffer keeps a terminator for the string comparison.
    pc::dos_read(h, buf, sizeof buf - 1);
    EXPECT_STREQ(buf, o.content) << o.name;
    pc::dos_close(h);
    pc::TextFile* t = pc::text_open(o.name, "r");
    ASSERT_NE(t, nullptr) << o.name;
    char line[8] = {};
    ASSERT_NE(pc::text_gets(line, sizeof line, t), nullptr);
    EXPECT_STREQ(line, o.content) << o.name;
    pc::text_close(t);
  }
  EXPECT_FALSE(std::filesystem::exists("MYLONG~1.NGG")) << "opening an alias with create made no new file";

  // A read-only long-named file is read through its alias, never written.
  EXPECT_EQ(pc::dos_open("READON~1.NGG", pc::kOpenReadWrite), -1);
  // With the create flag the refusal must still hold, and no second file may appear under the
  // alias, as checked below.
  EXPECT_EQ(pc::dos_open("READON~1.NGG", pc::kOpenReadWrite | pc::kOpenCreate), -1);
  const int ro = pc::dos_open("READON~1.NGG", pc::kOpenRead);
  ASSERT_GE(ro, 0);
  pc::dos_close(ro);
  EXPECT_EQ(read_file("read only name.ngg"), "ro");
  EXPECT_FALSE(std::filesystem::exists("READON~1.NGG"));

  // An alias nobody has is an ordinary missing name.
  EXPECT_EQ(pc::dos_open("MYLONG~2.NGG", pc::kOpenRead), -1);
}

// The directory's listing is kept between calls; every change, by DOS or
// not, in quick succession (inside one time stamp of the directory), and a
// change of the current directory, shows at the next call.
TEST_F(DosAliasFiles, FindFirstAndAliasesFollowEveryChangeOfTheDirectoryAtOnce) {
  namespace fs = std::filesystem;
  using pc_test::write_file;
  // Starts a new search at each call, so a stale listing would show here.
  const auto listed = [] {
    pc::FindData fd;
    std::vector<std::string> names;
    for (int r = pc::dos_findfirst("*.*", &fd, 0); r == 0; r = pc::dos_findnext(&fd)) names.emplace_back(fd.name);
    return names;
  };
  const auto content = [](const char* name) {
    const int h = pc::dos_open(name, pc::kOpenRead);
    // No file in this test holds this word, so it can only mean a failed open.
    if (h < 0) return std::string("missing");
    char buf[8] = {};
    pc::dos_read(h, buf, sizeof buf - 1);
    pc::dos_close(h);
    return std::string(buf);
  };
  using Names = std::vector<std::string>;
  write_file("first picture.ngg", "1");
  EXPECT_EQ(listed(), Names{"FIRSTP~1.NGG"});
  EXPECT_EQ(content("FIRSTP~1.NGG"), "1");
  // Renamed through the host, so no DOS call announces it, and the number of files stays the same.
  fs::rename("first picture.ngg", "second picture.ngg");
  EXPECT_EQ(listed(), Names{"SECOND~1.NGG"});
  EXPECT_EQ(content("FIRSTP~1.NGG"), "missing");
  EXPECT_EQ(content("SECOND~1.NGG"), "1");
  // A name that sorts first takes the first number.
  write_file("first picture.ngg", "2");
  write_file("first picture 0.ngg", "0");
  // The blank in "first picture 0.ngg" sorts before the dot in "first picture.ngg", so the
  // newcomer takes ~1 and the older file moves to ~2.
  EXPECT_EQ(listed(), (Names{"FIRSTP~1.NGG", "FIRSTP~2.NGG", "SECOND~1.NGG"}));
  EXPECT_EQ(content("FIRSTP~1.NGG"), "0");
  fs::remove("first picture 0.ngg");
  // An alias is not tied to a file: with the other gone, the remaining one has ~1 again.
  EXPECT_EQ(content("FIRSTP~1.NGG"), "2");
  // A name in another case: the first in byte order, then the next.
  write_file("cAT.ngg", "lower");
  write_file("Cat.ngg", "upper");
  // Capital C sorts before small c, so Cat.ngg has the plain name although cAT.ngg was there
  // earlier.
  EXPECT_EQ(content("CAT.NGG"), "upper");
  fs::remove("Cat.ngg");
  EXPECT_EQ(content("CAT.NGG"), "lower");
  // Files DOS makes and removes.
  const int h = pc::dos_open("NEW.NGG", pc::kOpenReadWrite | pc::kOpenCreate);
  ASSERT_GE(h, 0);
  pc::dos_close(h);
  EXPECT_EQ(listed(), (Names{"CAT.NGG", "FIRSTP~1.NGG", "NEW.NGG", "SECOND~1.NGG"}));
  EXPECT_EQ(pc::dos_delete("NEW.NGG"), 0);
  EXPECT_EQ(listed(), (Names{"CAT.NGG", "FIRSTP~1.NGG", "SECOND~1.NGG"}));
  // Another current directory is listed as itself.
  fs::create_directory("other");
  write_file("other/third picture.ngg", "3");
  fs::current_path("other");
  EXPECT_EQ(listed(), Names{"THIRDP~1.NGG"});
  EXPECT_EQ(content("THIRDP~1.NGG"), "3");
  fs::current_path("..");
  // The directory "other" is not listed, and the parent's names are back, not those of the
  // directory just left.
  EXPECT_EQ(listed(), (Names{"CAT.NGG", "FIRSTP~1.NGG", "SECOND~1.NGG"}));
}

}  // namespace
