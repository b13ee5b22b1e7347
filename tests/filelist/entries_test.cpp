// The pure pieces of the file list: paths, dates and times, the wildcard match, the
// comparison and sort of entries, and the texts of the panel's columns.
#include <gtest/gtest.h>

#include "ea/ea.h"
#include "fileops/copy.h"
#include "fileops/copyengine.h"
#include "fileops/entryops.h"
#include "search/search.h"
#include "system/system.h"
#include "tree/tree.h"
#include "viewer/viewer.h"
#include "records/fileentry.h"
#include "filelist/filescreen.h"
#include "filelist/marks.h"
#include "filelist/panel.h"
#include "platform/base/dos.h"
#include "platform/files/names.h"

namespace {

// The drive comes back as a number counted from A = 1, so C is 3 and Z is 26, with 0 for a path
// that names none. The directory keeps its closing backslash, and the name is whatever follows the
// last backslash or the colon. "D:*.EXE" therefore has a drive but an empty directory, which
// differs from the root "\".
TEST(SplitPath, Table) {
  struct Case {
    const char* path;
    u16 drive;
    const char* directory;
    const char* name;
  } cases[] = {
      {"C:\\DIR\\FILE", 3, "\\DIR\\", "FILE"},
      {"C:\\DIR\\SUB\\", 3, "\\DIR\\SUB\\", ""},
      {"D:*.EXE", 4, "", "*.EXE"},
      {"*.EXE", 0, "", "*.EXE"},
      {"\\OS2\\DLL\\*.DLL", 0, "\\OS2\\DLL\\", "*.DLL"},
      {"C:\\", 3, "\\", ""},
      {"", 0, "", ""},
      {"Z:\\A B\\C.D", 26, "\\A B\\", "C.D"},
  };
  for (const Case& c : cases) {
    SplitPathResult r = SplitPath(c.path);
    EXPECT_EQ(r.drive, c.drive) << c.path;
    EXPECT_EQ(r.directory, c.directory) << c.path;
    EXPECT_EQ(r.name, c.name) << c.path;
  }
}

// Today is handed in rather than read from the clock, so the table holds on whatever day it runs.
// Every text fills eight columns, the blank one for date 0 included, which keeps the panel's
// columns aligned. 2107 is the last year a packed date can hold (1980 + 127) and shows as 07.
TEST(DateText, TableWithToday) {
  DateTime today;
  today.day = 20;
  today.month = 12;
  today.year = 2026;
  struct Case {
    u16 date;
    bool allowToday;
    const char* text;
  } cases[] = {
      {PackDate(2005, 3, 7), true, " 7.03.05"},
      {PackDate(1999, 12, 31), true, "31.12.99"},
      {PackDate(2026, 12, 20), true, " Today  "},
      {PackDate(2026, 12, 20), false, "20.12.26"},
      {PackDate(2025, 12, 20), true, "20.12.25"},  // same day a year ago
      {PackDate(2107, 1, 1), true, " 1.01.07"},
      {0, true, "        "},  // no date kept
  };
  for (const Case& c : cases) EXPECT_EQ(DateTextFor(c.date, c.allowToday, today), c.text);
}

// A packed time has five bits for the seconds and counts them in twos: 59 is stored as 29 and
// comes back as 58, while the even 58 survives unchanged.
TEST(TimeText, Table) {
  EXPECT_EQ(TimeText(PackTime(0, 0, 0)), " 0.00.00");
  EXPECT_EQ(TimeText(PackTime(9, 5, 58)), " 9.05.58");
  EXPECT_EQ(TimeText(PackTime(23, 59, 59)), "23.59.58");  // two-second units
}

// The hard rows need a star that can be extended after a failed attempt. For "ABCABD" and "*AB?"
// the first try matches "ABC" with "ABD" left over, so the star has to take "ABC" before the rest
// fits. "*.*" matches a name without a dot, which a literal reading of the mask would refuse. The
// umlaut row splits its string because B and E are hex digits and would be read as part of the
// \x81 escape.
TEST(WildMatch, Table) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"ANYTHING", "*", true},
      {"NODOT", "*.*", true},
      {"", "*", true},
      {"ABX", "A*X", true},
      {"AXX", "A*X", true},
      {"AXBX", "A*X", true},  // the star takes "XB", not only up to the first X
      {"AXBY", "A*X", false},
      {"README.TXT", "*.TXT", true},
      {"readme.txt", "*.TXT", true},  // names are compared without case
      {"README.TXTX", "*.TXT", false},
      {"AB", "*?", true},  // a star followed by ? needs one character after the run
      {"", "*?", false},
      {"FILE1.C", "FILE?.C", true},
      {"FILE12.C", "FILE?.C", false},
      {"A.B.C", "*.C", true},
      {"ABCABD", "*AB?", true},
      {"MISSISSIPPI", "M*SS*PI", true},
      {"MISSISSIPPI", "M*SS*PX", false},
      {"X", "", false},
      {"", "", true},
      {"\x81" "BER", "\x9A" "*", true},  // umlaut folding of the code page
  };
  for (const Case& c : cases)
    EXPECT_EQ(WildMatch(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

// Builds an entry without touching the disk. The name length is set along with the name, and the
// date and time go into the write stamp only; a test that needs access dates sets them itself.
FileEntry Entry(const char* name, u64 size = 0, u16 attributes = 0, u16 date = 0,
                u16 time = 0, u32 ea = 0) {
  FileEntry e;
  e.name = name;
  e.nameLength = u16(e.name.size());
  e.size = size;
  e.attributes = attributes;
  e.writeDate = date;
  e.writeTime = time;
  e.eaSize = ea;
  return e;
}

// Reduces a comparison to -1, 0 or 1, so that the tests fix the order and not the size of the
// returned number.
int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// The direction turns sizes, dates and attributes round, but not names: a tie in size is settled
// by ascending name even when descending, so "B" follows "a". Equal dates or attributes are not
// settled by name and compare as 0. The extension is looked for in the last path component only,
// so the dot in "A.DIR" does not count.
TEST(CompareEntries, EveryKeyAndDirection) {
  const u16 d1 = PackDate(2020, 1, 1), d2 = PackDate(2021, 6, 1);
  struct Case {
    i16 key, direction;
    FileEntry a, b;
    int expected;
  } cases[] = {
      // Name: directories first whatever the direction; case folded; prefix first.
      {SortByName, -1, Entry("ZDIR", 0, AttrDirectory), Entry("AFILE"), -1},
      {SortByName, 1, Entry("ZDIR", 0, AttrDirectory), Entry("AFILE"), -1},
      {SortByName, -1, Entry("apple"), Entry("BANANA"), -1},
      {SortByName, 1, Entry("apple"), Entry("BANANA"), -1},
      {SortByName, -1, Entry("ABC"), Entry("ABCD"), -1},
      {SortByName, -1, Entry("abc"), Entry("ABC"), 0},
      // Size: larger first descending, smaller first ascending; ties by name.
      {SortBySize, -1, Entry("A", 10), Entry("B", 20), 1},
      {SortBySize, 1, Entry("A", 10), Entry("B", 20), -1},
      {SortBySize, -1, Entry("B", 5), Entry("a", 5), 1},
      {SortBySize, 1, Entry("A", 5000000000ull), Entry("B", 4000000000ull), 1},
      // Date: newer first descending, older first ascending; equal stamps equal.
      {SortByDate, -1, Entry("A", 0, 0, d1), Entry("B", 0, 0, d2), 1},
      {SortByDate, 1, Entry("A", 0, 0, d1), Entry("B", 0, 0, d2), -1},
      {SortByDate, -1, Entry("A", 0, 0, d1, PackTime(10, 0, 0)),
       Entry("B", 0, 0, d1, PackTime(9, 0, 0)), -1},
      {SortByDate, 1, Entry("A", 0, 0, d1, 5), Entry("B", 0, 0, d1, 5), 0},
      // Extension: none first; extensions compared; equal extensions by name.
      {SortByExtension, -1, Entry("MAKEFILE"), Entry("A.C"), -1},
      {SortByExtension, -1, Entry("Z.C"), Entry("A.H"), -1},
      {SortByExtension, -1, Entry("B.txt"), Entry("A.TXT"), 1},
      {SortByExtension, -1, Entry("X"), Entry("Y"), 0},
      {SortByExtension, -1, Entry("C:\\A.DIR\\NOEXT"), Entry("C:\\B\\F.C"), -1},
      // Attribute: the word plus one for EAs; larger first descending.
      {SortByAttribute, -1, Entry("A", 0, AttrReadOnly), Entry("B", 0, AttrArchive), 1},
      {SortByAttribute, 1, Entry("A", 0, AttrReadOnly), Entry("B", 0, AttrArchive), -1},
      {SortByAttribute, -1, Entry("A", 0, AttrArchive, 0, 0, 30), Entry("B", 0, AttrArchive), -1},
      {SortByAttribute, 1, Entry("A", 0, AttrArchive), Entry("B", 0, AttrArchive), 0},
  };
  for (const Case& c : cases) {
    SortOrder order;
    order.key = c.key;
    order.direction = c.direction;
    EXPECT_EQ(Sign(CompareEntriesBy(c.a, c.b, order)), c.expected)
        << "key " << c.key << " dir " << c.direction << ": " << c.a.name << " / " << c.b.name;
    // Swapping the two entries must turn the sign round, and a tie must stay a tie. A sort relies
    // on this; two entries that each claim to come first would leave the order undefined.
    EXPECT_EQ(Sign(CompareEntriesBy(c.b, c.a, order)), -c.expected) << "symmetry";
  }
}

// One pair of entries is compared throughout while only the order changes, so each result shows
// the effect of a single setting.
TEST(CompareEntries, DateModeAndPathSwitch) {
  FileEntry a = Entry("C:\\Z\\B.TXT"), b = Entry("C:\\A\\C.TXT");
  a.accessDate = PackDate(2022, 1, 1);
  b.accessDate = PackDate(2023, 1, 1);
  SortOrder order;
  order.key = SortByName;
  EXPECT_GT(CompareEntriesBy(a, b, order), 0);  // full paths: \Z after \A
  order.hidePath = true;
  EXPECT_LT(CompareEntriesBy(a, b, order), 0);  // names only: B before C
  // The direction is still the default one, which puts the newer entry first: b has the later
  // access date, so a comes after it and the result is positive.
  order.key = SortByDate;
  order.dateMode = DateMode::LastAccess;
  EXPECT_GT(CompareEntriesBy(a, b, order), 0);  // access date: b is newer
  // Neither entry was given a write date, so the stamps tie at 0 although the names differ.
  order.dateMode = DateMode::LastWrite;
  EXPECT_EQ(CompareEntriesBy(a, b, order), 0);  // write dates both 0
}

// Entries are counted from 1 up to and including count; slot 0 is not part of the list.
std::vector<std::string> Names(const FileList& list) {
  std::vector<std::string> names;
  for (u16 i = 1; i <= list.count; ++i) names.push_back(list.entries[i].name);
  return names;
}

// The list is sorted three times in place, each time starting from the order the last sort left.
// ".." has size 0 just like "SUB", yet it stays in slot 1 while "SUB" moves from one end of the
// rest to the other.
TEST(SortList, KeepsDotDotFirstAndOrdersTheRest) {
  FileList list;
  AllocateList(list);
  const FileEntry entries[] = {Entry("..", 0, AttrDirectory), Entry("b.txt", 30),
                               Entry("SUB", 0, AttrDirectory), Entry("A.TXT", 10),
                               Entry("c", 20)};
  // The count is raised before the store, so the first entry lands in slot 1.
  for (const FileEntry& e : entries) list.entries[++list.count] = e;
  SortOrder order;
  SortListBy(list, list.count, order);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"..", "SUB", "A.TXT", "b.txt", "c"}));
  order.key = SortBySize;
  order.direction = -1;
  SortListBy(list, list.count, order);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"..", "b.txt", "c", "A.TXT", "SUB"}));
  order.direction = 1;
  SortListBy(list, list.count, order);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"..", "SUB", "A.TXT", "c", "b.txt"}));

  // Without a dot entry the first entry takes part as well.
  FileList plain;
  AllocateList(plain);
  plain.entries[1] = Entry("Z");
  plain.entries[2] = Entry("A");
  plain.count = 2;
  // A sort that always skipped slot 1 would leave "Z" in front of "A" here.
  SortListBy(plain, plain.count, SortOrder{});
  EXPECT_EQ(Names(plain), (std::vector<std::string>{"A", "Z"}));
}

// Names with letters the code page lacks (written as escapes) sort ignoring their case
// as the masks compare them, by letter, after the code page's names.
TEST(SortList, EscapedLettersSortIgnoringCase) {
  // The list holds names in the code page, so the UTF-8 literals are converted first, both the
  // given and the expected ones.
  auto cp = [](const char* utf8) { return NameToCodePage(utf8); };
  struct Case {
    i16 key;
    std::vector<std::string> given, expected;
  } cases[] = {
      {SortByName,
       {cp("ДОМ2"), cp("дом"), cp("zeta"), cp("Дача"), cp("λύκος"), cp("Λάμα"), cp("Ярус")},
       {cp("zeta"), cp("Λάμα"), cp("λύκος"), cp("Дача"), cp("дом"), cp("ДОМ2"), cp("Ярус")}},
      // Equal extensions in either case: by name.
      {SortByExtension,
       {cp("b.ДОК"), cp("a.док"), cp("c.txt")},
       {cp("c.txt"), cp("a.док"), cp("b.ДОК")}},
      // Names equal but for case keep one order: by their bytes.
      {SortByName, {cp("д"), cp("Д")}, {cp("Д"), cp("д")}},
  };
  // In raw character order the capital "Я" would come before the small "д", so "Ярус" after "дом"
  // shows that case is folded. The last row is given in the reverse of its expected order, so a
  // sort that merely leaves ties as they are fails it.
  for (const Case& c : cases) {
    FileList list;
    AllocateList(list);
    for (const std::string& name : c.given) list.entries[++list.count] = Entry(name.c_str());
    SortOrder order;
    order.key = c.key;
    SortListBy(list, list.count, order);
    EXPECT_EQ(Names(list), c.expected) << "key " << c.key;
  }
}

TEST(ListSlots, RemoveAndMarks) {
  FileList list;
  AllocateList(list);
  // All slots exist from the start, so adding an entry only raises the count and never has to grow
  // the vector.
  ASSERT_EQ(list.entries.size(), FileListSlots);
  for (const char* n : {"..", "A", "B", "C"}) SetEntryName(list, n, ++list.count);
  EXPECT_EQ(SetMark(list, 1, list.count, MarkMode::Toggle), 0);
  EXPECT_EQ(list.entries[1].mark, 0);  // ".." never takes a mark
  // Slot 2 is toggled once and ends marked. Slot 3 is marked twice and stays marked, since Mark
  // sets rather than flips. Slot 4 is toggled twice and ends as it began.
  SetMark(list, 2, list.count, MarkMode::Toggle);
  SetMark(list, 3, list.count, MarkMode::Mark);
  SetMark(list, 3, list.count, MarkMode::Mark);
  SetMark(list, 4, list.count, MarkMode::Toggle);
  SetMark(list, 4, list.count, MarkMode::Toggle);
  EXPECT_EQ(list.entries[2].mark, 1);
  EXPECT_EQ(list.entries[3].mark, 1);
  EXPECT_EQ(list.entries[4].mark, 0);
  // The entries behind the removed one move down a slot and take their marks along: B goes from 3
  // to 2 and C from 4 to 3. The slot left over at the end is cleared, so no second C remains
  // behind the count.
  RemoveEntry(list, 2);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"..", "B", "C"}));
  EXPECT_EQ(list.entries[2].mark, 1);
  EXPECT_TRUE(list.entries[4].name.empty());
  FileList empty;
  AllocateList(empty);
  // With a count of 0 even position 1 lies outside the list, and the result is 1 instead of the 0
  // returned for ".." above.
  EXPECT_EQ(SetMark(empty, 1, 0, MarkMode::Toggle), 1);
  EXPECT_FALSE(HasMarks(empty, 0));
}

// The width counts digits, and the commas come on top: 8 digits give a text of 10 characters. A
// value that does not fit is divided by 1000, not 1024, and rounded until it does. 123456789012
// would need 12 characters in K, so it becomes 123,457M. 5,000,000M fills the 10 characters
// exactly and stays in M, while ten times as much moves on to G.
TEST(SizeField, GroupedAndScaledNeverCut) {
  struct Case {
    u64 value;
    u16 width;
    const char* text;
  } cases[] = {
      {0, 8, "         0"},
      {1234, 8, "     1,234"},
      {99999999, 8, "99,999,999"},
      {100000000, 8, "  100,000K"},
      {123456789012ull, 8, "  123,457M"},
      {5000000000000ull, 8, "5,000,000M"},
      {50000000000000ull, 8, "   50,000G"},
      {99999, 5, "99,999"},
      {123456, 5, "  123K"},
      {987654321, 5, "  988M"},
      {18446744073709551615ull, 9, "18,446,744T"},
      {1234, 4, "1,234"},
      {12345, 4, "  12K"},
  };
  for (const Case& c : cases) EXPECT_EQ(SizeField(c.value, c.width), c.text) << c.value;
}

// The argument is already in kilobytes and the text is always 11 characters here. Rounding can
// carry into a seventh digit: 999999999 is 999,999.999 MB and shows as 1,000,000MB, which still
// fits. 999999999999 would need ten digits in MB and so goes to GB.
TEST(DiskFigure, KilobytesOrALargerUnit) {
  EXPECT_EQ(DiskFigure(0), "        0KB");
  EXPECT_EQ(DiskFigure(1234567), "1,234,567KB");
  EXPECT_EQ(DiskFigure(270553123), "  270,553MB");
  EXPECT_EQ(DiskFigure(999999999ull), "1,000,000MB");
  EXPECT_EQ(DiskFigure(999499999ull), "  999,500MB");
  EXPECT_EQ(DiskFigure(999999999999ull), "1,000,000GB");
  EXPECT_EQ(DiskFigure(5000000000000ull), "5,000,000GB");
}

TEST(ShortenText, KeepsBothEnds) {
  EXPECT_EQ(ShortenText("SHORT", 10), "SHORT");
  std::string path(100, 'x');
  // Neighbouring characters differ, so a cut that is off by one place shows up in the comparisons
  // below.
  for (int i = 0; i < 100; ++i) path[i] = char('A' + i % 26);
  std::string s = ShortenText(path, 62);
  // Of the 62 characters 5 go to the " ... " in the middle, leaving 57: 29 from the front and 28
  // from the end. The tail therefore starts at 100 - 28 = 72.
  ASSERT_EQ(s.size(), 62u);
  EXPECT_EQ(s.substr(0, 29), path.substr(0, 29));
  EXPECT_EQ(s.substr(29, 5), " ... ");
  EXPECT_EQ(s.substr(34), path.substr(72));
}

// EntryLineText takes the scroll position and the column switches from the global fileScreen. The
// fixture keeps a copy of it and puts it back after each test, even a failed one, so that changed
// settings do not reach later tests.
class EntryLine : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = fileScreen; }
  void TearDown() override { fileScreen = saved_; }
  FileScreen saved_;
};

TEST_F(EntryLine, ColumnsForEveryScroll) {
  // The EA size of 40 is what puts the "x" at the end of the attribute letters; it is not one of
  // the attribute bits passed here.
  FileEntry e = Entry("readme.txt", 1234567, AttrArchive | AttrReadOnly,
                      PackDate(2005, 3, 7), PackTime(14, 5, 8), 40);
  e.mark = 1;
  fileScreen.hScroll = 0;
  std::string line = EntryLineText(e);
  ASSERT_EQ(line.size(), 58u);
  // The fixed columns add up to 39 characters: marker 1, date 8, gap 2, time 8, gap 2, size 9, gap
  // 1, attributes 6, gap 2. The name starts right after them.
  EXPECT_EQ(line.substr(0, 39), "\x10 7.03.05  14.05.08  1,234,567 ...rax  ");
  EXPECT_EQ(line.substr(39, 10), "readme.txt");

  fileScreen.showEaColumn = true;
  // The EA size takes the place of the time at the same width, so the size, the attributes and the
  // name do not move.
  EXPECT_EQ(EntryLineText(e).substr(0, 39), "\x10 7.03.05      40    1,234,567 ...rax  ");
  fileScreen.showEaColumn = false;

  // Each step drops one column: first the time, then the attributes, the date and the size. At 4
  // only the marker and the name are left, and the name then starts at column 3.
  fileScreen.hScroll = 1;
  EXPECT_EQ(EntryLineText(e).substr(0, 29), "\x10 7.03.05  1,234,567 ...rax  ");
  fileScreen.hScroll = 2;
  EXPECT_EQ(EntryLineText(e).substr(0, 32), "\x10 7.03.05  1,234,567  readme.txt");
  fileScreen.hScroll = 3;
  EXPECT_EQ(EntryLineText(e).substr(0, 24), "\x10  1,234,567  readme.txt");
  fileScreen.hScroll = 4;
  EXPECT_EQ(EntryLineText(e).substr(0, 13), "\x10  readme.txt");
  // Past 4 the name continues 51 characters further per step; a short name is gone.
  fileScreen.hScroll = 5;
  // The marker stays in column 0 at every scroll, and the other 57 columns are blank once the name
  // has run out.
  EXPECT_EQ(EntryLineText(e), "\x10  " + std::string(55, ' '));
}

TEST_F(EntryLine, DirectoriesLongNamesAndPaths) {
  FileEntry dir = Entry("SUB", 0, AttrDirectory | AttrHidden, PackDate(2020, 1, 2));
  fileScreen.hScroll = 0;
  std::string line = EntryLineText(dir);
  // The backslash that sets off a directory takes the last column of the gap, column 38, so the
  // name itself still starts at 39 like a file's.
  EXPECT_EQ(line.substr(30, 12), " d.h... \\SUB");

  std::string longName(255, 'n');
  // The letters sit where scroll 8 must begin: four steps past 4, at 51 characters each, skip 204
  // characters.
  longName.replace(204, 3, "XYZ");
  FileEntry e = Entry(longName.c_str(), 1);
  line = EntryLineText(e);
  ASSERT_EQ(line.size(), 58u);
  // A name that does not fit gives up its last four columns to " ...", which keeps the line at 58
  // characters.
  EXPECT_EQ(line.substr(54), " ...");
  fileScreen.hScroll = 8;
  line = EntryLineText(e);
  EXPECT_EQ(line.substr(0, 6), "   XYZ");  // the 205th character onwards

  FileEntry found = Entry("C:\\DATA\\LOGS\\APP.LOG", 5);
  fileScreen.hScroll = 4;
  EXPECT_EQ(EntryLineText(found).substr(3, 20), "C:\\DATA\\LOGS\\APP.LOG");
  // Only the text shown gets shorter; the entry keeps its full path.
  fileScreen.hidePath = true;
  EXPECT_EQ(EntryLineText(found).substr(3, 8), "APP.LOG ");
}

}  // namespace
