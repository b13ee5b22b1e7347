// The file screen as a user drives it: the whole program on the headless backend over
// real temporary directories, with keys and mouse clicks from a script.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/harness.h"

namespace {

using e2e::RunQor;
using e2e::Sandbox;

// Entry lines start at row 3; the name column starts at 39.
constexpr int FirstRow = 3, NameColumn = 39;

// Reads exactly length columns from the name column, so blanks after a short name are part of the
// result: asking for 5 columns on an empty row gives five spaces. When length is only that of the
// expected name, the comparison covers just the start of the row's text.
std::string NameAt(const e2e::Screen& s, int row, int length) {
  return s.Text(row, NameColumn, length);
}

// Each "screen" in the script adds one snapshot to run.screens in script order, so index 0 is the
// state before any key and index 4 the state after the last step. Adding or removing a "screen"
// shifts the indices used below.
TEST(FileScreen, EnterAndLeaveDirectories) {
  Sandbox box;
  box.MakeDir("c/alpha");
  box.MakeDir("c/beta/inner");
  box.Write("c/beta/file.txt", "text");
  e2e::Run run = RunQor(box,
                        "screen\n"
                        "Down Enter\nscreen\n"   // into beta
                        "Down Enter\nscreen\n"   // into inner
                        "Enter\nscreen\n"        // ".." back to beta, cursor on inner
                        "Home Enter\nscreen\n"); // ".." back to the root, cursor on beta
  ASSERT_TRUE(run.Ended()) << run.Report();
  // The ASSERT form leaves the test on a mismatch, which keeps the indexing below from reaching
  // past the end of the vector when the program stopped early.
  ASSERT_EQ(run.screens.size(), 5u) << run.Report();
  const auto& root = run.screens[0];
  // The drive's root has no ".." entry, so the first directory sits in the first row. In a
  // subdirectory ".." takes that row and everything else moves down by one.
  EXPECT_EQ(NameAt(root, FirstRow, 5), "alpha") << root.Dump();
  EXPECT_EQ(NameAt(root, FirstRow + 1, 4), "beta");
  EXPECT_EQ(root.Text(22, 0, 4), "C:\\*");
  // Cursor position and number of entries, in a field of nine columns with the slash in the
  // middle.
  EXPECT_EQ(root.Text(2, 50, 9), "   1/2   ");
  const auto& beta = run.screens[1];
  EXPECT_EQ(beta.Text(22, 0, 9), "C:\\beta\\*") << beta.Dump();
  EXPECT_EQ(NameAt(beta, FirstRow, 2), "..");
  EXPECT_EQ(NameAt(beta, FirstRow + 1, 5), "inner");
  EXPECT_EQ(NameAt(beta, FirstRow + 2, 8), "file.txt");
  // The ".." entry is left out here although the position counter includes it: beta holds inner
  // and file.txt, so this says 2 while the counter in the later snapshot says 2/3.
  EXPECT_EQ(beta.Text(11, 62, 14), "Matching:    2");
  EXPECT_EQ(run.screens[2].Text(22, 0, 15), "C:\\beta\\inner\\*");
  // Going up puts the cursor on the directory just left, not on the first entry: inner is the
  // second of "..", inner and file.txt.
  EXPECT_EQ(run.screens[3].Text(2, 50, 9), "   2/3   ") << run.screens[3].Dump();
  EXPECT_EQ(run.screens[4].Text(2, 50, 9), "   2/2   ") << run.screens[4].Dump();
}

// The mask filters files without regard to case and leaves directories listed. It arrives first on
// the command line and is then replaced through the form that "?" opens.
TEST(FileScreen, CommandLineMaskAndTheSpecificationsForm) {
  Sandbox box;
  box.MakeDir("c/logs/old");
  box.Write("c/logs/a.log", "");
  box.Write("c/logs/b.txt", "");
  box.Write("c/logs/C.LOG", "");
  e2e::Options options;
  options.args = {"C:\\logs\\*.log"};
  e2e::Run run = RunQor(box,
                        "screen\n"
                        "?\nscreen\n"
                        "text *.TXT\nEnter\nscreen\n",
                        options);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 3u) << run.Report();
  const auto& masked = run.screens[0];
  // The mask was given as *.log and is shown in capitals. The path takes 13 columns, and the 14th
  // is compared as a blank to show that nothing follows it.
  EXPECT_EQ(masked.Text(22, 0, 14), "C:\\logs\\*.LOG ") << masked.Dump();
  EXPECT_EQ(masked.Text(2, 66, 6), "*.LOG ");
  // The directory stays in the list although its name does not match *.LOG; ".." is in the row
  // above it.
  EXPECT_EQ(NameAt(masked, FirstRow + 1, 3), "old");
  EXPECT_EQ(NameAt(masked, FirstRow + 2, 5), "a.log");
  EXPECT_EQ(NameAt(masked, FirstRow + 3, 5), "C.LOG");
  EXPECT_TRUE(run.screens[1].Contains("Specifications")) << run.screens[1].Dump();
  EXPECT_TRUE(run.screens[1].Contains("Files:"));
  const auto& txt = run.screens[2];
  EXPECT_EQ(txt.Text(22, 0, 14), "C:\\logs\\*.TXT ") << txt.Dump();
  EXPECT_EQ(NameAt(txt, FirstRow + 2, 5), "b.txt");
  // With *.TXT only "..", old and b.txt remain, so the row after b.txt has to be blank. This also
  // catches a name left over from the longer *.LOG list.
  EXPECT_EQ(NameAt(txt, FirstRow + 3, 5), "     ");
}

// Space marks the entry and moves the cursor down, while a click in column 0 marks an entry and
// leaves the cursor where it was. The four files have 5 bytes each, so the byte total tells how
// many are marked.
TEST(FileScreen, MarksByKeyAndMouseAndRefreshKeepsThem) {
  Sandbox box;
  for (const char* f : {"c/a.txt", "c/b.txt", "c/c.txt", "c/d.txt"}) box.Write(f, "12345");
  std::string script =
      "Space Space\n"             // a and b marked, cursor on c
      "click 6 0\n"               // the marker column of d
      "screen\n"
      "F5\nscreen\n"              // marks and cursor kept
      "ctrl-click 3 20\nscreen\n"   // Ctrl-click toggles a off
      "shift-click 3 20\nscreen\n";  // a Shift range on entry 1 of the root marks a
  e2e::Run run = RunQor(box, script);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 4u) << run.Report();
  const std::string marker = e2e::Glyph(0x10);
  // Snapshots 0 and 1 were taken before and after F5, and the same expectations for both are what
  // shows that a refresh loses neither marks nor cursor.
  for (int i : {0, 1}) {
    const auto& s = run.screens[i];
    EXPECT_EQ(s.Text(3, 0, 1), marker) << s.Dump();
    EXPECT_EQ(s.Text(4, 0, 1), marker);
    EXPECT_EQ(s.Text(5, 0, 1), " ");
    EXPECT_EQ(s.Text(6, 0, 1), marker);
    EXPECT_EQ(s.Text(12, 62, 14), "Marked:      3");
    // The upper figure is the sum of the sizes, three marked files of 5 bytes; the one on row 12
    // is their count.
    EXPECT_EQ(s.Text(7, 62, 18), "Marked:         15");
    // Still on c, the third entry, although the last click was on d.
    EXPECT_EQ(s.Text(2, 50, 9), "   3/4   ");
  }
  EXPECT_EQ(run.screens[2].Text(3, 0, 1), " ") << run.screens[2].Dump();
  EXPECT_EQ(run.screens[2].Text(12, 62, 14), "Marked:      2");
  EXPECT_EQ(run.screens[3].Text(3, 0, 1), marker) << run.screens[3].Dump();
  EXPECT_EQ(run.screens[3].Text(12, 62, 14), "Marked:      3");
}

// Sizes are 3000, 200 and 1 bytes. Names in alphabetical order and sizes from the largest down
// both give big, middle, small; sizes from the smallest up and extensions (aaa, mmm, zip) both
// give the reverse. Changing a name or a size here can change several expected strings.
TEST(FileScreen, SortOrdersFromTheSortDialog) {
  Sandbox box;
  box.Write("c/big.zip", std::string(3000, 'x'));
  box.Write("c/small.aaa", "x");
  box.Write("c/middle.mmm", std::string(200, 'x'));
  e2e::Run run = RunQor(box,
                        "screen\n"
                        "S\nscreen\n"
                        "S\nscreen\n"         // size, largest first
                        "S +\nscreen\n"       // ascending
                        "S E\nscreen\n");     // by extension
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 5u) << run.Report();
  // Joins the first three names into one string, each padded to 12 columns by the screen itself,
  // which is why the expected strings carry trailing blanks.
  auto order = [](const e2e::Screen& s) {
    return NameAt(s, 3, 12) + "|" + NameAt(s, 4, 12) + "|" + NameAt(s, 5, 12);
  };
  EXPECT_EQ(order(run.screens[0]), "big.zip     |middle.mmm  |small.aaa   ");
  EXPECT_TRUE(run.screens[1].Contains("Sort Mode")) << run.screens[1].Dump();
  EXPECT_TRUE(run.screens[1].Contains("Descending"));
  EXPECT_EQ(order(run.screens[2]), "big.zip     |middle.mmm  |small.aaa   ");
  EXPECT_EQ(order(run.screens[3]), "small.aaa   |middle.mmm  |big.zip     ");
  EXPECT_EQ(order(run.screens[4]), "small.aaa   |middle.mmm  |big.zip     ");
}

// Tab switches the active list. The list number and the path on row 22 follow the active list,
// while each half keeps showing its own directory.
TEST(FileScreen, SplitScreenAndTab) {
  Sandbox box;
  box.MakeDir("c/left");
  box.MakeDir("c/right");
  box.Write("c/right/r.txt", "");
  e2e::Run run = RunQor(box,
                        "Ctrl-Enter\nscreen\n"
                        "Tab\nDown Enter\nscreen\n"  // list 2 goes into right
                        "Tab\nscreen\n");            // back to list 1
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 3u) << run.Report();
  const auto& split = run.screens[0];
  // The rule on row 12 divides the halves: list 1 starts on row 3 above it and list 2 on row 13
  // below it.
  EXPECT_EQ(split.Text(12, 0, 3), e2e::Glyph(0xC4) + e2e::Glyph(0xC4) + e2e::Glyph(0xC4))
      << split.Dump();
  EXPECT_EQ(split.Text(19, 60, 10), "List No: 1");
  const auto& two = run.screens[1];
  EXPECT_EQ(two.Text(19, 60, 10), "List No: 2") << two.Dump();
  EXPECT_EQ(two.Text(22, 0, 10), "C:\\right\\*");
  EXPECT_EQ(NameAt(two, 13, 2), "..");
  EXPECT_EQ(NameAt(two, 14, 5), "r.txt");
  EXPECT_EQ(NameAt(two, 3, 4), "left");  // list 1 stays in the upper half
  const auto& one = run.screens[2];
  EXPECT_EQ(one.Text(19, 60, 10), "List No: 1") << one.Dump();
  EXPECT_EQ(one.Text(22, 0, 4), "C:\\*");
}

// List 2 must show the directory that was current at the split, the root, even though list 1 has
// moved into work before list 2 is first used.
TEST(FileScreen, SecondListOpensWhereTheScreenWasSplitAndTakesClicks) {
  Sandbox box;
  box.MakeDir("c/work");
  box.Write("c/work/w.txt", "");
  box.Write("c/top.txt", "");
  e2e::Run run = RunQor(box,
                        "Ctrl-Enter\n"
                        "Enter\nscreen\n"        // list 1 goes into work
                        "click 14 30\nscreen\n"  // a click into the lower half: list 2
                        "click 4 30\nscreen\n"   // and back into the upper half
                        "click 12 30\nscreen\n");  // the rule leaves the split
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 4u) << run.Report();
  EXPECT_EQ(run.screens[0].Text(22, 0, 9), "C:\\work\\*") << run.screens[0].Dump();
  const auto& two = run.screens[1];
  EXPECT_EQ(two.Text(19, 60, 10), "List No: 2") << two.Dump();
  EXPECT_EQ(two.Text(22, 0, 5), "C:\\* ");
  EXPECT_EQ(NameAt(two, 13, 4), "work");
  EXPECT_EQ(NameAt(two, 14, 7), "top.txt");
  EXPECT_EQ(NameAt(two, 4, 5), "w.txt");  // list 1 stays in work
  const auto& one = run.screens[2];
  EXPECT_EQ(one.Text(19, 60, 10), "List No: 1") << one.Dump();
  EXPECT_EQ(one.Text(22, 0, 9), "C:\\work\\*");
  const auto& single = run.screens[3];
  // Column 59 of row 12 holds a vertical frame line again instead of the horizontal rule, so the
  // list has its full height back.
  EXPECT_EQ(single.Text(12, 59, 1), e2e::Glyph(0xB3)) << single.Dump();
  EXPECT_EQ(single.Text(19, 60, 10), "List No: 1");
}

// The copy dialog is confirmed without typing a target, so the destination has to come from the
// other list. The wait-idle steps let the dialog appear before Enter and the copy finish before
// the snapshot.
TEST(FileScreen, CopyIntoTheOtherHalfShowsTheCopyThere) {
  Sandbox box;
  box.MakeDir("c/dst");
  box.Write("c/a.txt", "abc");
  e2e::Run run = RunQor(box,
                        "Ctrl-Enter\n"
                        "Tab\nEnter\n"  // list 2 goes into dst
                        "Tab\nDown\n"   // list 1: the cursor on a.txt
                        "C\nwait-idle\nEnter\n"  // copied into the other list's directory
                        "wait-idle\nscreen\n");
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 1u) << run.Report();
  // The file is checked on disk first, so that a failed copy is told apart from a lower half that
  // was not updated.
  ASSERT_TRUE(std::filesystem::exists(box.Drive('C') / "dst/a.txt")) << run.screens[0].Dump();
  const auto& s = run.screens[0];
  EXPECT_EQ(s.Text(19, 60, 10), "List No: 1") << s.Dump();
  EXPECT_EQ(NameAt(s, 13, 2), "..");
  // No refresh key is sent: the lower half has to pick up the new file by itself, below its ".."
  // entry.
  EXPECT_EQ(NameAt(s, 14, 5), "a.txt");
}

// The list stops at 2180 entries, ".." among them. The 2200 files and ".." would need 2201, so the
// program reports the limit and goes on with the part that fits.
TEST(FileScreen, DirectoryWithMoreEntriesThanTheListHolds) {
  Sandbox box;
  box.MakeDir("c/many");
  for (int i = 0; i < 2200; ++i) box.Write("c/many/n" + std::to_string(10000 + i), "");
  e2e::Options options;
  options.args = {"C:\\many\\"};
  // Enter closes the message, and only then does Ctrl-End reach the list and move to its last
  // entry.
  e2e::Run run = RunQor(box, "screen\nEnter\nCtrl-End\nscreen\n", options);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 2u) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains("Array for filedata exhausted")) << run.screens[0].Dump();
  EXPECT_EQ(run.screens[1].Text(2, 50, 9), "2180/2180") << run.screens[1].Dump();
  // One less than the counter's 2180, because ".." takes a place in the list but is not a match.
  EXPECT_EQ(run.screens[1].Text(11, 62, 14), "Matching: 2179");
}

}  // namespace

// A symbolic link is listed with its target's size but marked as a link where a
// directory shows its "d" ("!" when its target is gone), and Z says where it points.
TEST(FileScreen, SymbolicLinksAreMarkedAndZShowsTheirTarget) {
  Sandbox box;
  box.MakeDir("c/dir");
  box.Write("c/file.txt", "12345");
  namespace fs = std::filesystem;
  // Relative targets are resolved from the directory holding the link, so these two work wherever
  // the sandbox lies.
  fs::create_symlink("dir", box.Drive('C') / "linkdir");
  fs::create_symlink("file.txt", box.Drive('C') / "linkfile");
  fs::create_symlink("/nowhere/gone", box.Drive('C') / "loose");
  // Sorted by name: dir, linkdir (directories first), file.txt, linkfile, loose.
  e2e::Run run = RunQor(box,
                        "screen\n"
                        "Down Down Down Z\nscreen\nEsc\n"
                        "Down Z\nscreen\nEsc\n");
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 3u) << run.Report();
  const auto& list = run.screens[0];
  struct Row {
    const char* name;
    const char* attributes;
    const char* size;
  };
  // An empty size means that the size column is not checked for that row. The 5 for linkfile is
  // the length of file.txt's content, not of the link.
  const Row rows[] = {{"dir", "d.....", ""},
                      {"linkdir", "l.....", ""},
                      {"file.txt", "......", "5"},
                      {"linkfile", "l.....", "5"},
                      {"loose", "!.....", ""}};
  for (int i = 0; i < 5; ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(NameAt(list, FirstRow + i, int(std::string(r.name).size())), r.name) << list.Dump();
    EXPECT_EQ(list.Text(FirstRow + i, 31, 6), r.attributes) << list.Dump();
    if (*r.size) {
      std::string size = list.Text(FirstRow + i, 21, 9);
      // Sizes are aligned to the right in nine columns, so only leading blanks are cut off; the
      // digits must end in the last column. A wholly blank field makes substr throw, which also
      // fails the test.
      EXPECT_EQ(size.substr(size.find_first_not_of(' ')), r.size) << list.Dump();
    }
  }
  // The cursor starts on dir: three steps down reach linkfile for the first box, and one more
  // reaches loose for the second.
  const std::string linkBox = run.screens[1].Dump(), looseBox = run.screens[2].Dump();
  EXPECT_NE(linkBox.find("Symbolic Link to:"), std::string::npos) << linkBox;
  EXPECT_NE(linkBox.find("file.txt"), std::string::npos) << linkBox;
  // The notice about a missing target must be absent for a link that resolves; the loose link
  // below is the opposite case.
  EXPECT_EQ(linkBox.find("does not exist"), std::string::npos) << linkBox;
  EXPECT_NE(looseBox.find("/nowhere/gone"), std::string::npos) << looseBox;
  EXPECT_NE(looseBox.find("(the target does not exist)"), std::string::npos) << looseBox;
}
