// The file screen's commands, run pass by pass on the headless screen over real
// temporary directories: moving the cursor, entering and leaving directories, marks by
// key, mask and mouse, sort orders, the switches, the split screen, locating names,
// result mode, the entry screen, and the commands whose screens are still to come.
#include <sys/stat.h>

#include <filesystem>

#include "core/keys.h"
#include "ea/ea.h"
#include "fileops/copy.h"
#include "fileops/copyengine.h"
#include "fileops/entryops.h"
#include "search/search.h"
#include "system/system.h"
#include "tree/tree.h"
#include "viewer/viewer.h"
#include "records/drives.h"
#include "filelist/filescreen.h"
#include "filelist/marks.h"
#include "platform/files/drives.h"
#include "core/input.h"
#include "app/program.h"
#include "platform/terminal/console.h"
#include "platform/base/dos.h"
#include "screen_fixture.h"
#include "tui/list.h"
#include "tui/window.h"
#include "tui/screen.h"

namespace {

using namespace fltest;
using Names = std::vector<std::string>;

constexpr u16 KbdCtrlBit = 0x04, KbdLeftShiftBit = 0x02, KbdAltBit = 0x08;

u16 Current() { return CurrentList().Current(); }
std::string CurrentName() { return CurrentList().entries[Current()].name; }
u16 IndexOf(const std::string& name) {
  const FileList& list = CurrentList();
  for (u16 i = 1; i <= list.count; ++i)
    if (list.entries[i].name == name) return i;
  return 0;
}
bool Marked(const std::string& name) { return CurrentList().entries[IndexOf(name)].mark != 0; }

// A directory "d" with n files f01.. of growing size, and the screen showing it.
void ListOfFiles(const Drive& drive, int n) {
  drive.MakeDir("d");
  for (int i = 1; i <= n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "d/f%02d", i);
    drive.Write(name, std::string(std::size_t(i), 'x'));
  }
  ASSERT_EQ(DosChDir("C:\\d"), 0);
  Show();
}

TEST(Commands, CursorMovesAndPages) {
  Drive drive;
  ListOfFiles(drive, 40);  // ".." and 40 files: 41 entries, pages of 18
  struct Step {
    u16 key;
    u16 current, top;
  } steps[] = {
      {KeyDown, 2, 0},      {KeyEnd, 18, 0},       {KeyDown, 19, 1},
      {KeyUp, 18, 1},       {KeyHome, 2, 1},       {KeyUp, 1, 0},
      {KeyUp, 1, 0},        {KeyPgDn, 19, 18},     {KeyPgDn, 37, 36},
      {KeyPgDn, 41, 36},    {KeyPgUp, 23, 18},     {KeyCtrlHome, 1, 0},
      {KeyCtrlEnd, 41, 23}, {KeyCtrlPgUp, 1, 0},   {KeyCtrlPgDn, 41, 23},
  };
  for (const Step& s : steps) {
    Pass({Key(s.key)});
    Show();
    EXPECT_EQ(Current(), s.current) << "key " << std::hex << s.key;
    EXPECT_EQ(CurrentList().top, s.top) << "key " << std::hex << s.key;
    char number[16];
    std::snprintf(number, sizeof number, "%4u/41  ", unsigned(s.current));
    EXPECT_EQ(Cells(2, 50, 9), number);
  }
  // The cursor bar is on the current entry's row, and only there.
  u16 row = u16(3 + CurrentList().cursorRow - 1);
  EXPECT_EQ(ReadAttr(row, 5), palette.HighlightAttr);
  EXPECT_NE(ReadAttr(u16(row - 1), 5), palette.HighlightAttr);
  EXPECT_EQ(Cells(row, 39, 3), "f40");
}

TEST(Commands, EnterAndLeaveDirectoriesPutsTheCursorBack) {
  Drive drive;
  for (const char* d : {"alpha", "beta", "gamma"}) drive.MakeDir(std::string("top/") + d);
  drive.Write("top/beta/inside.txt");
  ASSERT_EQ(DosChDir("C:\\top"), 0);
  Show();
  ASSERT_EQ(ListNames(), (Names{"..", "alpha", "beta", "gamma"}));
  Keys({KeyDown, KeyDown, KeyEnter});
  Show();
  EXPECT_EQ(CurrentList().path, "C:\\top\\beta");
  EXPECT_EQ(ListNames(), (Names{"..", "inside.txt"}));
  // Enter on ".." goes up and the cursor lands on the directory just left.
  Keys({KeyEnter});
  Show();
  EXPECT_EQ(CurrentList().path, "C:\\top");
  EXPECT_EQ(CurrentName(), "beta");
  // "." goes up too; "\" goes to the root.
  Keys({KeyDown, KeyEnter, '.'});
  Show();
  EXPECT_EQ(CurrentName(), "gamma");
  Keys({'\\'});
  Show();
  EXPECT_EQ(CurrentList().path, "C:\\");
  EXPECT_EQ(ListNames(), (Names{"top"}));
}

TEST(Commands, MarksByKeyAndTheStatusFigures) {
  Drive drive;
  drive.MakeDir("d/sub");
  drive.Write("d/a", "1");
  drive.Write("d/b", "22");
  drive.Write("d/c", "333");
  ASSERT_EQ(DosChDir("C:\\d"), 0);
  Show();
  ASSERT_EQ(ListNames(), (Names{"..", "sub", "a", "b", "c"}));
  // Space on ".." marks nothing but moves on; Space toggles; T marks; U unmarks.
  Keys({KeySpace, KeySpace, KeySpace, 'T', 'T'});
  Show();
  EXPECT_FALSE(CurrentList().entries[1].mark);
  EXPECT_TRUE(Marked("sub"));
  EXPECT_TRUE(Marked("a"));
  EXPECT_TRUE(Marked("b"));
  EXPECT_TRUE(Marked("c"));
  EXPECT_EQ(Current(), 5u);  // the last entry: the cursor stays
  EXPECT_EQ(Cells(12, 72, 4), "   4");
  EXPECT_EQ(Cells(7, 69, 11), "          6");
  EXPECT_EQ(Cells(4, 0, 1), "\x10");  // the marker of "sub"
  EXPECT_EQ(ReadAttr(4, 5), 0x7F);
  Keys({KeyUp, 'U'});
  Show();
  EXPECT_FALSE(Marked("b"));
  // Ctrl-U unmarks everything; Ctrl-T marks the files, not the directories.
  Keys({KeyCtrl('U'), KeyCtrl('T')});
  Show();
  EXPECT_FALSE(Marked("sub"));
  EXPECT_TRUE(Marked("a") && Marked("b") && Marked("c"));
  EXPECT_EQ(Cells(12, 72, 4), "   3");
}

TEST(Commands, MarkAndUnmarkByMask) {
  Drive drive;
  drive.MakeDir("d/SRC.C");
  for (const char* f : {"d/main.c", "d/util.c", "d/notes.txt", "d/x.cc"}) drive.Write(f);
  ASSERT_EQ(DosChDir("C:\\d"), 0);
  Show();
  Pass({Text('+'), Expect("Mark Files"), Text('*'), Text('.'), Text('C'), Key(KeyEnter)});
  Show();
  EXPECT_TRUE(Marked("main.c"));
  EXPECT_TRUE(Marked("util.c"));
  EXPECT_TRUE(Marked("SRC.C"));  // directories are included
  EXPECT_FALSE(Marked("notes.txt"));
  EXPECT_FALSE(Marked("x.cc"));
  EXPECT_EQ(fileScreen.markMask, "*.C");
  // "-" starts with the mask kept from before; Esc changes nothing.
  Pass({Text('-'), Expect("Unmark Files"), Expect("*.C"), Key(KeyEsc)});
  EXPECT_TRUE(Marked("main.c"));
  // The field starts with the kept mask.
  Pass({Text('-'), Key(KeyEnd), Key(KeyBackspace), Text('C'), Text('C'), Key(KeyEnter)});
  Show();
  EXPECT_EQ(fileScreen.markMask, "*.CC");
  EXPECT_TRUE(Marked("main.c"));
}

TEST(Commands, SortModeDialogAndDateMode) {
  Drive drive;
  drive.MakeDir("d/dir");
  drive.Write("d/big.b", std::string(300, 'x'));
  drive.Write("d/mid.c", std::string(200, 'x'));
  drive.Write("d/small.a", std::string(100, 'x'));
  ASSERT_EQ(DosChDir("C:\\d"), 0);
  Show();
  EXPECT_EQ(ListNames(), (Names{"..", "dir", "big.b", "mid.c", "small.a"}));
  Pass({Text('S'), Expect("Sort Mode"), Text('S')});
  Show();
  EXPECT_EQ(fileScreen.sortKey, SortBySize);
  EXPECT_EQ(ListNames(), (Names{"..", "big.b", "mid.c", "small.a", "dir"}));
  Pass({Text('S'), Text('+')});
  Show();
  EXPECT_EQ(fileScreen.sortDirection, 1);
  EXPECT_EQ(ListNames(), (Names{"..", "dir", "small.a", "mid.c", "big.b"}));
  Pass({Text('S'), Text('E')});
  Show();
  EXPECT_EQ(fileScreen.sortKey, SortByExtension);
  EXPECT_EQ(fileScreen.sortDirection, -1);
  EXPECT_EQ(ListNames(), (Names{"..", "dir", "small.a", "big.b", "mid.c"}));
  // Esc in the dialog changes nothing.
  Pass({Text('S'), Key(KeyEsc)});
  EXPECT_EQ(fileScreen.sortKey, SortByExtension);
  // F2 cycles the date shown in the header.
  EXPECT_EQ(Cells(2, 6, 10), "Last Write");
  Keys({KeyF(2)});
  Show();
  EXPECT_EQ(Cells(2, 6, 11), "Last Access");
  Keys({KeyF(2)});
  Show();
  EXPECT_EQ(Cells(2, 6, 9), " Creation");
  Keys({KeyF(2)});
  Show();
  EXPECT_EQ(Cells(2, 6, 10), "Last Write");
}

TEST(Commands, SortModeDialogOfTheAllocationScreen) {
  Drive drive;
  drive.Write("x");
  Show();
  // Four items in a box of its own, the allocation order ticked.
  u16 chosen = 0;
  RunStep([&] { chosen = SortModeDialog(SortDialog::Allocation, AllocSort::TreeBytes); },
          {Check([] {
             EXPECT_TRUE(ScreenContains("Sort Mode")) << ScreenDump();
             EXPECT_TRUE(ScreenContains(std::string(1, char(tickChar)) + "  Treesize"));
             EXPECT_TRUE(ScreenContains("   EAs"));
             EXPECT_FALSE(ScreenContains("Ascending"));
           }),
           Text('E')});
  EXPECT_EQ(chosen, 'E');
  // A key that names no item is ignored; a click outside the box counts as Esc.
  RunStep([&] { chosen = SortModeDialog(SortDialog::Allocation, AllocSort::TreeBytes); },
          {Text('D'), Click(22, 2)});
  EXPECT_EQ(chosen, 0);
  EXPECT_FALSE(ScreenContains("Sort Mode"));
}

TEST(Commands, HeaderSwitchesAndScrolling) {
  Drive drive;
  drive.Write("file.txt", "abc");
  drive.SetXattr("file.txt", "user.X", "12");  // 4 + 5 + 1 + 2 = 12
  Show();
  EXPECT_EQ(Cells(2, 21, 26), "File-Size  Attr.  Filename");
  Keys({KeyCtrl('X')});
  Show();
  EXPECT_EQ(Cells(2, 0, 10), "Last Write");
  EXPECT_EQ(Cells(2, 12, 7), "EA-Size");
  EXPECT_EQ(Cells(3, 11, 6), "    12");
  Keys({KeyCtrl('X'), KeyRight, KeyRight, KeyRight});
  Show();
  EXPECT_EQ(Cells(2, 1, 21), "File-Size    Filename");
  Keys({KeyRight, KeyRight, KeyRight, KeyRight, KeyRight, KeyRight});
  Show();
  EXPECT_EQ(fileScreen.hScroll, 8);
  EXPECT_EQ(Cells(2, 4, 20), "Filename (continued)");
  Keys({KeyLeft});
  EXPECT_EQ(fileScreen.hScroll, 7);
  // Alt-C switches the confirm setting shown in the status area.
  Show();
  EXPECT_EQ(Cells(18, 69, 3), "ON ");
  Keys({0x12E});
  Show();
  EXPECT_EQ(Cells(18, 69, 3), "OFF");
  EXPECT_FALSE(confirmSwitch);
}

TEST(Commands, RefreshKeepsMarksAndTheCursor) {
  Drive drive;
  ListOfFiles(drive, 30);
  Keys({KeyCtrlEnd, KeyUp, KeySpace});  // marks f29, cursor on f30
  ASSERT_TRUE(Marked("f29"));
  Keys({KeyUp, KeyUp});  // cursor on f28
  std::filesystem::remove(drive.Root() / "d/f01");
  drive.Write("d/f00");
  drive.Write("d/zz");
  Keys({KeyF(5)});
  Show();
  EXPECT_EQ(CurrentList().count, 32);
  EXPECT_TRUE(Marked("f29"));
  EXPECT_EQ(CurrentName(), "f28");
  EXPECT_EQ(IndexOf("f01"), 0);
}

TEST(Commands, LocateNameAndNext) {
  Drive drive;
  for (const char* f : {"apple.txt", "banana.txt", "cherry.log", "pineapple"}) drive.Write(f);
  Show();
  Pass({Text('F'), Expect("Find Filename"), Text('A'), Text('P'), Text('P'), Key(KeyEnter)});
  Show();
  EXPECT_EQ(CurrentName(), "apple.txt");
  Keys({'N'});
  Show();
  EXPECT_EQ(CurrentName(), "pineapple");
  Pass({Text('N'), Expect("No match"), Key(KeyEnter)});
  EXPECT_EQ(CurrentName(), "pineapple");
}

TEST(Commands, NextWithoutAnEarlierFindVisitsEveryEntry) {
  Drive drive;
  for (const char* f : {"a", "b", "c"}) drive.Write(f);
  Show();
  Keys({'N'});
  EXPECT_EQ(Current(), 2u);
  Keys({'N'});
  EXPECT_EQ(Current(), 3u);
}

TEST(Commands, LongNameNoticeWithEaSize) {
  Drive drive;
  drive.Write("some file with a long name.text", "x");
  drive.SetXattr("some file with a long name.text", "user.NOTE", std::string(100, 'n'));
  Show();
  Pass({Text('Z'), Expect("Long Filename:"), Expect("some file with a long name.text"),
        Expect("Extended Attributes:    113 Bytes"), Key(KeyEnter)});
}

TEST(Commands, SplitScreenAndTab) {
  Drive drive;
  drive.MakeDir("one");
  drive.MakeDir("two");
  drive.Write("one/in-one");
  drive.Write("two/in-two");
  Show();
  // Tab does nothing before list 2 was shown once.
  Keys({KeyTab});
  EXPECT_EQ(fileScreen.currentList, 1);
  Keys({KeyCtrlEnter});
  Show();
  EXPECT_TRUE(fileScreen.splitScreen);
  EXPECT_EQ(fileScreen.geometry.rowsPerPage, 9);
  EXPECT_EQ(Cells(12, 0, 3), "\xC4\xC4\xC4");
  EXPECT_EQ(Cells(12, 59, 1), "\xB4");
  EXPECT_EQ(Cells(13, 39, 3), "one");  // the lower half repeats list 1 for now
  // Tab gives list 2 the focus: it is read from list 1's directory.
  Keys({KeyTab});
  Show();
  EXPECT_EQ(fileScreen.currentList, 2);
  EXPECT_EQ(Cells(19, 69, 1), "2");
  EXPECT_EQ(CurrentList().path, "C:\\");
  Keys({KeyDown, KeyEnter});  // list 2 enters "two"
  Show();
  EXPECT_EQ(CurrentList().path, "C:\\two");
  EXPECT_EQ(Cells(13, 39, 2), "..");
  EXPECT_EQ(Cells(14, 39, 6), "in-two");
  EXPECT_EQ(ReadAttr(3, 39), 0x70);  // the list without focus has no bar
  // Back to list 1: its directory becomes current again.
  Keys({KeyTab});
  Show();
  EXPECT_EQ(fileScreen.currentList, 1);
  EXPECT_EQ(fileScreen.currentDirectory, "");
  Keys({KeyEnter});  // list 1 enters "one"
  Show();
  EXPECT_EQ(CurrentList().path, "C:\\one");
  EXPECT_EQ(fileScreen.lists[1].path, "C:\\two");
  // Leaving the split screen gives the single geometry; Tab still switches.
  Keys({KeyCtrlEnter});
  Show();
  EXPECT_FALSE(fileScreen.splitScreen);
  EXPECT_EQ(fileScreen.geometry.rowsPerPage, 18);
  EXPECT_EQ(Cells(12, 59, 1), "\xB3");
  Keys({KeyTab});
  Show();
  EXPECT_EQ(fileScreen.currentList, 2);
  EXPECT_EQ(CurrentList().path, "C:\\two");
  EXPECT_EQ(fileScreen.currentDirectory, "two");
}

TEST(Commands, ListTwoStartsWhereTheScreenWasFirstSplit) {
  Drive drive;
  drive.MakeDir("one");
  drive.Write("one/in-one");
  drive.Write("top");
  Show();
  Keys({KeyCtrlEnter});
  Show();
  // List 1 moves on before list 2 was ever shown: list 2 still opens on the root.
  Keys({KeyEnter});
  Show();
  ASSERT_EQ(CurrentList().path, "C:\\one");
  Keys({KeyTab});
  Show();
  EXPECT_EQ(fileScreen.currentList, 2);
  EXPECT_EQ(CurrentList().path, "C:\\");
  EXPECT_EQ(ListNames(), (Names{"one", "top"}));
  EXPECT_EQ(Cells(22, 0, 4), "C:\\*");
  Keys({KeyTab});
  Show();
  EXPECT_EQ(CurrentList().path, "C:\\one");
  EXPECT_EQ(fileScreen.currentDirectory, "one");
}

TEST(Commands, AListKeepsItsCurrentEntryWhenItGetsTheSmallerHalf) {
  Drive drive;
  ListOfFiles(drive, 30);
  // Both lists exist; list 1 has the whole screen and its cursor on row 15.
  Keys({KeyCtrlEnter, KeyTab, KeyCtrlEnter, KeyTab});
  Show();
  ASSERT_EQ(fileScreen.currentList, 1);
  ASSERT_FALSE(fileScreen.splitScreen);
  Keys({KeyCtrlHome});
  for (int i = 0; i < 14; ++i) Keys({KeyDown});
  ASSERT_EQ(CurrentName(), "f14");
  // List 2 splits the screen; list 1 gets the upper nine rows back.
  Keys({KeyTab, KeyCtrlEnter, KeyTab});
  Show();
  EXPECT_EQ(fileScreen.currentList, 1);
  EXPECT_EQ(CurrentName(), "f14");
  EXPECT_LE(CurrentList().cursorRow, 9);
  EXPECT_EQ(Cells(u16(2 + CurrentList().cursorRow), 39, 3), "f14");
}

TEST(Commands, MouseInTheSplitScreen) {
  Drive drive;
  drive.Write("a");
  drive.Write("b");
  Show();
  Keys({KeyCtrlEnter});
  Show();
  // A click into the other half gives it the focus; the rule on row 12 leaves the split.
  Pass({Click(14, 30)});
  Show();
  EXPECT_EQ(fileScreen.currentList, 2);
  Pass({Click(4, 30)});
  Show();
  EXPECT_EQ(fileScreen.currentList, 1);
  Pass({Click(12, 30)});
  Show();
  EXPECT_FALSE(fileScreen.splitScreen);
  EXPECT_EQ(fileScreen.geometry.rowsPerPage, 18);
}

TEST(Commands, ShiftClickRangeInARootReachesTheFirstEntry) {
  Drive drive;
  for (const char* f : {"a", "b", "c", "d"}) drive.Write(f);
  Show();
  // No "..": entry 1 is a file and belongs to the range like the others.
  Pass({Click(5, 20, KbdLeftShiftBit)});  // c: c, b and a toggled
  Show();
  EXPECT_TRUE(Marked("a") && Marked("b") && Marked("c")) << ScreenDump();
  EXPECT_FALSE(Marked("d"));
  EXPECT_EQ(Cells(3, 0, 1), "\x10");
}

TEST(Commands, MouseMarksAndClicks) {
  Drive drive;
  ListOfFiles(drive, 8);  // rows 3.. : "..", f01 .. f08
  // A click on the marker column toggles the mark.
  Pass({Click(4, 0)});
  Show();
  EXPECT_TRUE(Marked("f01"));
  Pass({Click(4, 0)});
  Show();
  EXPECT_FALSE(Marked("f01"));
  // A click elsewhere moves the cursor.
  Pass({Click(7, 30)});
  Show();
  EXPECT_EQ(CurrentName(), "f04");
  // Ctrl-click toggles; a Ctrl-drag toggles every entry it passes once.
  Pass({Click(5, 20, KbdCtrlBit)});
  Show();
  EXPECT_TRUE(Marked("f02"));
  Pass({Drag(6, 20, KbdCtrlBit)});
  Pass({Drag(6, 25, KbdCtrlBit)});
  Pass({Drag(8, 20, KbdCtrlBit)});
  Show();
  EXPECT_TRUE(Marked("f03"));
  EXPECT_TRUE(Marked("f05"));
  EXPECT_FALSE(Marked("f04"));
  // Ctrl-click on the marker column unmarks all.
  Pass({Click(5, 0, KbdCtrlBit)});
  Show();
  EXPECT_FALSE(Marked("f02") || Marked("f03") || Marked("f05"));
  // Left Shift toggles from the clicked entry upwards while the marks are equal.
  Keys({KeyHome, KeyDown, KeyDown, KeySpace});  // marks f02
  Pass({Click(9, 20, KbdLeftShiftBit)});         // f06: f06, f05, f04, f03 toggled
  Show();
  for (const char* f : {"f02", "f03", "f04", "f05", "f06"}) EXPECT_TRUE(Marked(f)) << f;
  EXPECT_FALSE(Marked("f07"));
  EXPECT_FALSE(Marked("f01"));
  // Shift-click on the marker column marks all files.
  Pass({Click(9, 0, KbdLeftShiftBit)});
  Show();
  EXPECT_TRUE(Marked("f08"));
  EXPECT_TRUE(Marked("f01"));
}

TEST(Commands, MouseDoubleClickEntersAndFixedAreas) {
  Drive drive;
  drive.MakeDir("inner");
  drive.Write("inner/file");
  Show();
  Pass({Click(3, 30)});
  Pass({Click(3, 30)});
  Show();
  EXPECT_EQ(CurrentList().path, "C:\\inner") << ScreenDump();
  // The header row cycles the date; the status rows switch confirm.
  Pass({Click(2, 10)});
  EXPECT_EQ(fileScreen.dateMode, DateMode::LastAccess);
  Pass({Click(18, 65)});
  EXPECT_FALSE(confirmSwitch);
  // The horizontal bar's arrows scroll the columns.
  Show();
  Pass({Click(21, 58)});
  EXPECT_EQ(fileScreen.hScroll, 1);
  Pass({Click(21, 0)});
  EXPECT_EQ(fileScreen.hScroll, 0);
}

TEST(Commands, HeldArrowOfThePositionBarRepeats) {
  Drive drive;
  ListOfFiles(drive, 60);
  // Button 1 goes down on the lower arrow and stays down: the first pass puts the
  // cursor on the last row and queues Down, the following passes repeat Down while
  // the button is held.
  Pass({Press(20, 58)});
  EXPECT_EQ(CurrentList().cursorRow, 18);
  Pass({});
  EXPECT_EQ(CurrentList().top, 1);
  for (int i = 0; i < 5; ++i) Pass({});
  EXPECT_EQ(CurrentList().top, 6);
  EXPECT_TRUE(RepeatActive);
  // Released: the next pass waits for input again.
  HeadlessMouse(0, 20, 58, 0);
  for (int i = 0; i < 1000 && mouseState.button1Held; ++i) DosSleep(5);
  Pass({Key(KeyHome)});
  EXPECT_FALSE(RepeatActive);
  EXPECT_EQ(CurrentList().cursorRow, 1);
  EXPECT_EQ(CurrentList().top, 6);
}

TEST(Commands, AltClickRenamesTheClickedEntry) {
  Drive drive;
  drive.Write("one");
  drive.Write("two");
  Show();
  Pass({Click(4, 30, KbdAltBit)});
  EXPECT_EQ(CurrentName(), "two");
  // The queued R reaches the rename command; Esc leaves the name alone.
  Pass({Expect("New Name:"), Key(KeyEsc)});
  EXPECT_EQ(ListNames(), (Names{"one", "two"}));
}

TEST(Commands, MouseRightButtonOpensTheContextMenu) {
  Drive drive;
  drive.Write("a");
  drive.Write("b");
  Show();
  Pass({Click(4, 30, 0, 0x10)});
  EXPECT_TRUE(fileScreen.contextMenuPending);
  EXPECT_EQ(CurrentName(), "b");
  // The next pass shows the menu; a key closes it and nothing happens.
  Pass({Expect(" Current "), Key(KeyEsc)});
  EXPECT_FALSE(fileScreen.contextMenuPending);
  EXPECT_EQ(ListNames(), (Names{"a", "b"}));
}

TEST(Commands, MarkedCommandsWithoutMarksAndLaterScreens) {
  Drive drive;
  drive.Write("keep.txt", "data");
  Show();
  Pass({Key(KeyCtrl('C')), Expect("No Files Marked !"), Key(KeyEnter)});
  Pass({Key(KeyCtrl('D')), Expect("No Files Marked !"), Key(KeyEnter)});
  // The file operations open their dialogs; Esc in each changes nothing.
  struct Case {
    u16 key;
    const char* dialog;
  };
  const Case operations[] = {{u16('C'), "Copy"}, {u16('M'), "Move"}, {u16('D'), "Delete"},
                             {u16('R'), "New Name:"}};
  for (const Case& c : operations) {
    Pass({Key(c.key), Expect(c.dialog), Key(KeyEsc)});
    Show();
    EXPECT_EQ(ListNames(), (Names{"keep.txt"})) << std::hex << c.key;
  }
  // The network drive commands, cancelled, change nothing.
  const Case network[] = {{u16('K'), "Detach Drive"}, {u16('J'), "Assign Drive To Remote"}};
  for (const Case& c : network) {
    Pass({Key(c.key), Expect(c.dialog), Key(KeyEsc)});
    Show();
    EXPECT_EQ(ListNames(), (Names{"keep.txt"})) << std::hex << c.key;
  }
  Keys({KeySpace});
  Pass({Key(KeyCtrl('D')), Expect("Delete"), Key(KeyEsc)});
  Show();
  EXPECT_TRUE(Marked("keep.txt"));
  EXPECT_TRUE(std::filesystem::exists(drive.Root() / "keep.txt"));
}

TEST(Commands, ResultModeShowsFullPathsAndEndsWithARead) {
  Drive drive;
  drive.MakeDir("logs");
  drive.Write("logs/app.log");
  drive.Write("top.log");
  Show();
  // A file find result: full paths.
  FileList& list = CurrentList();
  list.count = 0;
  SetEntryName(list, "C:\\logs\\app.log", ++list.count);
  SetEntryName(list, "C:\\top.log", ++list.count);
  list.resultMode = true;
  fileScreen.redrawList = true;
  Show();
  EXPECT_EQ(Cells(22, 0, 54), "Mode: File Find        Press CTRL-F2 To Hide/Show Path");
  EXPECT_EQ(Cells(3, 39, 15), "C:\\logs\\app.log");
  Keys({KeyCtrlF(2)});
  Show();
  EXPECT_EQ(Cells(3, 39, 8), "app.log ");
  // Esc asks; No stays; Yes reads the directory again.
  Pass({Key(KeyEsc), Expect("Leaving File Find ?"), Text('N')});
  Show();
  EXPECT_TRUE(CurrentList().resultMode);
  Pass({Key(KeyEsc), Text('Y')});
  Show();
  EXPECT_FALSE(CurrentList().resultMode);
  EXPECT_EQ(ListNames(), (Names{"logs", "top.log"}));
}

TEST(Commands, QAndF3AskTheQuitQuestionLikeEsc) {
  Drive drive;
  drive.Write("x");
  Show();
  for (u16 key : {u16('Q'), u16(KeyF(3)), u16(KeyEsc)})
    Pass({Key(key), Expect("Quit QOR /2   ?"), Text('N')});
  EXPECT_EQ(ListNames(), (Names{"x"}));
}

TEST(Commands, EmptyListShowsNothingAndIgnoresEntryCommands) {
  Drive drive;
  Show();
  EXPECT_EQ(CurrentList().count, 0);
  EXPECT_EQ(Cells(2, 50, 9), "   0/0   ");
  EXPECT_EQ(Cells(11, 72, 4), "   0");
  EXPECT_EQ(Cells(6, 69, 11), "          0");
  for (u16 row = 3; row <= 20; ++row) EXPECT_NE(ReadAttr(row, 5), palette.HighlightAttr);
  Keys({KeyEnter, KeySpace, KeyDown, 'Z', 'D', 'R', KeyCtrl('T')});
  Show();
  EXPECT_EQ(CurrentList().count, 0);
}

TEST(Commands, EntryScreenUntilAKey) {
  Drive drive;
  drive.Write("x");
  Show();
  // The user's screen as the program found it at start.
  startState.startScreen = GetScrMem();
  for (std::size_t i = 0; i < startState.startScreen->size(); i += 2) {
    (*startState.startScreen)[i] = '$';
    (*startState.startScreen)[i + 1] = 0x07;
  }
  Pass({Key(KeyF(12)), Check([] {
          EXPECT_EQ(Cells(12, 0, 40), std::string(40, '$'));
          EXPECT_FALSE(ScreenContains("QOR/2"));
        }),
        Text('a')});
  startState.startScreen.reset();
  Show();
  EXPECT_TRUE(ScreenContains("QOR/2"));
  EXPECT_EQ(Cells(3, 39, 1), "x");
}

TEST(Commands, VanishedDirectoryGivesAnErrorAndGoesUp) {
  Drive drive;
  drive.MakeDir("gone/deeper");
  Show();
  Keys({KeyEnter});
  Show();
  ASSERT_EQ(CurrentList().path, "C:\\gone");
  std::filesystem::remove_all(drive.Root() / "gone");
  // The error box, then the drive selection (left with Esc), then the parent.
  Keys({KeyF(5)});
  Show({Check([] { EXPECT_TRUE(ScreenContains("gone")) << ScreenDump(); }), Key(KeyEnter),
        Expect("Set Current Drive"), Key(KeyEsc)});
  EXPECT_EQ(CurrentList().path, "C:\\");
  EXPECT_EQ(CurrentList().count, 0);
}

}  // namespace
