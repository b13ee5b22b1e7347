// Running the menus: keyboard navigation and hotkeys of open menus, the mouse, the
// event getter of the screens with its check entries and hint clicks, and the context
// menu of the file screen.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/contextmenu.h"
#include "core/keys.h"
#include "records/fileentry.h"
#include "menu_fixture.h"
#include "platform/terminal/console.h"
#include "platform/base/dos.h"
#include "tui/menu.h"
#include "tui/screen.h"

using namespace menutest;

namespace {

// Runs a menu routine in a background thread while the test thread types, clicks and reads the
// screen, then compares the value the routine returns. RunMenu starts with a pull-down already
// open, so it shows navigation alone; MenuGetEvent starts from the idle screen and reaches the
// same menus through the bar, the hints and the Alt keys. ContextMenu takes its place from the
// shared mouseState. Check marks are addressed by screen number and outlive a session, so tests
// set a known mark before relying on it. Extended keys carry 0x100, which keeps Alt-O (0x118)
// apart from Ctrl-X (0x18).
constexpr u16 KeyF10 = 0x144, KeyAltD = 0x120, KeyAltM = 0x132, KeyAltS = 0x11F,
              KeyAltF = 0x121, KeyAltO = 0x118, KeyCtrlX = 0x18;

class MenuRun : public ::testing::Test {
 protected:
  // StartInput comes first because the session at the end needs keys to reach it. MenuBarPlain
  // makes the getter forget what it has shown, so that session really draws the bar instead of
  // taking it as already there.
  void SetUp() override {
    StartInput();
    ClearScreen(palette.ScreenAttr);
    MenuBarPlain();
    files = ScreenMenuSet(MenuScreenFiles);
    ASSERT_NE(files, nullptr);
    // The bar lays out the titles' columns; draw it once through the event getter.
    InputEvent event;
    Background<u16> session([&] { return MenuGetEvent(MenuScreenFiles, "@!", event); });
    // '#' belongs to no menu, so the getter hands it straight back and the session ends with the
    // bar drawn.
    session.Key('#');
    session.Finish();
  }
  MenuSet* files = nullptr;
};

// One run of RunMenu: the menu of the screen that is open at the start, the keys typed into it and
// the value it must return, 0 when nothing was chosen. The title is matched with its '~', which
// stands before the hotkey letter.
struct NavigationCase {
  const char* what;
  u16 screen;
  const char* title;
  std::vector<u16> keys;
  u16 result;
};

// How a submenu was opened decides what Esc does: after Enter it goes back one level, after a
// hotkey it closes everything, while Left goes back in both cases. Traced for the Enter case: End
// lands on Quit, three Ups reach Locate Filename, Enter opens its submenu, Esc returns to the
// opener, Up moves to Show Ext. Att. and Enter gives 'X'. Equal hotkeys go by chain order: F in
// the File menu gives 0x11C although Select Files further down has F too.
TEST_F(MenuRun, KeyboardNavigationAndHotkeys) {
  const std::vector<NavigationCase> cases = {
      {"Enter chooses the first entry", 1, " ~File ", {KeyEnter}, 'C'},
      {"Down moves on", 1, " ~File ", {KeyDown, KeyDown, KeyEnter}, 'G'},
      {"Up on the first entry stays", 1, " ~File ", {KeyUp, KeyEnter}, 'C'},
      {"End and Home", 1, " ~File ", {KeyEnd, KeyEnter}, KeyAltX},
      {"Home after End", 1, " ~File ", {KeyEnd, KeyHome, KeyEnter}, 'C'},
      {"Down stops at the last entry", 1, " ~Help ", {KeyDown, KeyDown, KeyDown, KeyEnter},
       CmdAbout},
      {"Right opens the next menu", 1, " ~File ", {KeyRight, KeyEnter}, 0x126},
      {"Left in the first menu stays", 1, " ~File ", {KeyLeft, KeyEnter}, 'C'},
      {"Right in the last menu stays", 1, " ~Help ", {KeyRight, KeyEnter}, KeyF(1)},
      {"Left opens the previous menu", 1, " ~Disk ", {KeyLeft, KeyDown, KeyEnter}, 'M'},
      {"Esc leaves without a choice", 1, " ~File ", {KeyEsc}, 0},
      {"F10 leaves without a choice", 1, " ~File ", {KeyF10}, 0},
      {"a hotkey chooses at once", 1, " ~File ", {'G'}, 'G'},
      {"hotkeys ignore case", 1, " ~File ", {'g'}, 'G'},
      {"a shortcut key chooses its entry", 1, " ~File ", {KeySpace}, KeySpace},
      {"keys the menu does not know are ignored", 1, " ~File ", {'W', KeyF(5), KeyEnter}, 'C'},
      {"a hotkey opens its submenu at once", 1, " ~File ", {'L', 'N'}, 'N'},
      {"Esc in a hotkey-opened submenu closes all", 1, " ~File ", {'L', KeyEsc}, 0},
      {"Esc in an Enter-opened submenu goes back",
       1, " ~File ", {KeyEnd, KeyUp, KeyUp, KeyUp, KeyEnter, KeyEsc, KeyUp, KeyEnter}, 'X'},
      {"Left closes a submenu",
       1, " ~File ", {KeyEnd, KeyUp, KeyEnter, KeyLeft, KeyUp, KeyEnter, KeyEnter}, '+'},
      {"Left from a hotkey-opened submenu goes back", 1, " ~File ", {'L', KeyLeft, KeyUp, KeyEnter},
       'X'},
      {"Right in a submenu does nothing", 1, " ~File ", {'O', KeyRight, KeyEnter}, KeyF(7)},
      {"a title's Alt key opens its menu", 1, " ~File ", {KeyAltD, KeyEnter}, 0x126},
      {"a title's Alt key from a submenu", 1, " ~File ", {'L', KeyAltM, KeyEnter}, 0x03},
      {"the first of two equal hotkeys wins", 1, " ~File ", {'F'}, 0x11C},
      {"menu commands", 1, " ~Options ", {'N'}, CmdNameOfEditor},
      {"a hotkey gives its entry's key", 1, " ~Switches ", {'F'}, 'S'},
      {"entries without hotkey answer their shortcut", 2, " D~irectory ", {'D'}, 'D'},
      {"digit hotkeys", 2, " D~irectory ", {'2'}, '2'},
      {"the viewer's switches", 3, " ~Switches ", {KeyDown, KeyEnter}, KeyCtrlF(2)},
      {"the hex editor's file menu", 6, " ~File ", {'S'}, KeyF(4)},
      {"the allocation screen's sort", 5, " D~irectory ", {'M'}, 'S'},
  };
  for (const NavigationCase& c : cases) {
    SCOPED_TRACE(c.what);
    MenuSet* set = ScreenMenuSet(c.screen);
    ASSERT_NE(set, nullptr);
    MenuNode* title = Title(*set, c.title);
    ASSERT_NE(title, nullptr);
    // RunMenu gets the head of the whole chain besides the open title, since Left, Right and the
    // Alt keys must reach the other menus. The last key of each case has to end the menu, as the
    // routine otherwise goes on waiting for input.
    Background<u16> session([&] { return RunMenu(set->first, title); });
    for (u16 key : c.keys) session.Key(key);
    EXPECT_EQ(session.Finish(), c.result);
  }
}

// A hotkey wins over the shortcut key of an earlier entry: S in Switches is the split
// screen, though File Sort Mode's shortcut is S as well.
TEST_F(MenuRun, HighlightedLetterBeforeAnEarlierShortcut) {
  MenuNode* title = Title(*files, " ~Switches ");
  // Choosing the entry flips its mark, so it must start cleared for the check below to see it set.
  SetMenuCheck(1, KeyCtrlEnter, false);
  Background<u16> session([&] { return RunMenu(files->first, title); });
  session.Key('S');
  EXPECT_EQ(session.Finish(), KeyCtrlEnter);
  EXPECT_TRUE(MenuCheckState(1, KeyCtrlEnter));
  SetMenuCheck(1, KeyCtrlEnter, false);
}

// The second run starts from the mark the first one left, so the two passes prove a flip and not
// just a set. Ext. Attributes is the third entry of Switches, hence two Downs from the first.
TEST_F(MenuRun, ChoosingACheckEntryFlipsItsMark) {
  MenuNode* title = Title(*files, " ~Switches ");
  SetMenuCheck(1, KeyCtrlX, false);
  for (bool expected : {true, false}) {
    Background<u16> session([&] { return RunMenu(files->first, title); });
    session.Key(KeyDown);
    session.Key(KeyDown);
    session.Key(KeyEnter);
    EXPECT_EQ(session.Finish(), KeyCtrlX);
    EXPECT_EQ(MenuCheckState(1, KeyCtrlX), expected);
  }
}

// One mouse run on an open menu. Row 0 is the bar, and an empty key list means that the last click
// alone must end the menu.
struct ClickCase {
  const char* what;
  const char* title;
  std::vector<std::pair<u16, u16>> clicks;  // row, column
  std::vector<u16> keys;                    // typed after the clicks
  u16 result;
};

// The 19 File entries fill rows 2..20 inside the frame, so row 4 is the third entry, 'G', and
// column 32 is the last one before the frame. On the bar, column 9 falls on Disk and column 15 on
// Options, while the titles end before column 46. With the submenu open, row 3, column 5 lies
// outside it but on Move of the parent, which gives 'M'.
TEST_F(MenuRun, Mouse) {
  // The File menu covers rows 1..21, columns 1..33; Locate Filename is on row 17, its
  // submenu on rows 18..21, columns 17..46.
  const std::vector<ClickCase> cases = {
      {"a click on an entry chooses it", " ~File ", {{4, 5}}, {}, 'G'},
      {"a click on the last column of an entry", " ~File ", {{3, 32}}, {}, 'M'},
      {"a click outside closes the menu", " ~File ", {{22, 70}}, {}, 0},
      {"a click on the frame closes the menu", " ~File ", {{1, 10}}, {}, 0},
      {"a click on an empty part of the bar closes it", " ~File ", {{0, 55}}, {}, 0},
      {"a click on another title opens its menu", " ~File ", {{0, 15}}, {KeyEnter}, '\\'},
      {"a click on a submenu opener opens it", " ~File ", {{17, 10}, {20, 25}}, {}, 'N'},
      {"a click on a parent entry from a submenu", " ~File ", {{17, 10}, {3, 5}}, {}, 'M'},
      {"a click outside from a submenu closes all", " ~File ", {{17, 10}, {23, 70}}, {}, 0},
      {"a click on a title from a submenu", " ~File ", {{17, 10}, {0, 9}}, {KeyEnter}, 0x126},
  };
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(c.what);
    MenuNode* title = Title(*files, c.title);
    Background<u16> session([&] { return RunMenu(files->first, title); });
    // Clicks go first, so that Enter picks from the menu a click on a title has just opened.
    for (auto [row, column] : c.clicks) session.Click(row, column);
    for (u16 key : c.keys) session.Key(key);
    EXPECT_EQ(session.Finish(), c.result);
  }
}

// A press on an entry shows it pressed and waits for the release.
TEST_F(MenuRun, EntryShownPressedUntilRelease) {
  MenuNode* title = Title(*files, " ~File ");
  Background<u16> session([&] { return RunMenu(files->first, title); });
  // Press and release are sent separately here, because the pressed look can only be read between
  // them.
  HeadlessMouse(MouButton1, 4, 5);
  // The menu paints from its own thread, so the colour is polled for about a second at most; a
  // missing repaint then fails the check instead of hanging the test.
  for (int i = 0; i < 100 && Attr(4, 5) != 0x0F; ++i) DosSleep(10);
  EXPECT_EQ(Attr(4, 5), 0x0F);
  EXPECT_FALSE(session.Done());
  HeadlessMouse(0, 4, 5);
  EXPECT_EQ(session.Finish(), 'G');
}

// ---- The event getter of the screens ----------------------------------------------------

struct EventCase {
  const char* what;
  std::vector<u16> keys;
  u16 result;
};

// A plain 'C' comes back without any menu opening, the same value that F10 and Enter give by
// choosing Copy, so the screen handles both alike. A menu left without a choice makes the getter
// return 0 rather than wait for the next key.
TEST_F(MenuRun, EventGetterOfTheFileScreen) {
  const std::vector<EventCase> cases = {
      {"other keys pass unchanged", {'Q'}, 'Q'},
      {"keys of entries pass unchanged", {'C'}, 'C'},
      {"extended keys pass", {KeyF(3)}, KeyF(3)},
      {"F10 opens the first menu", {KeyF10, KeyEnter}, 'C'},
      {"Alt+letter opens its menu", {KeyAltO, KeyDown, KeyEnter}, KeyAlt('T')},
      {"Alt-F, L and Esc give nothing", {KeyAltF, 'L', KeyEsc}, 0},
      {"a menu command", {KeyAltO, 'N'}, CmdNameOfEditor},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.what);
    InputEvent event;
    Background<u16> session([&] { return MenuGetEvent(1, "@!", event); });
    for (u16 key : c.keys) session.Key(key);
    EXPECT_EQ(session.Finish(), c.result);
  }
}

// The mark flips without a menu being opened, and the key is still returned so that the screen can
// act on it.
TEST_F(MenuRun, ShortcutOfACheckEntryFlipsItsMark) {
  SetMenuCheck(1, KeyCtrlX, false);
  for (bool expected : {true, false}) {
    InputEvent event;
    Background<u16> session([&] { return MenuGetEvent(1, "@!", event); });
    session.Key(KeyCtrlX);
    EXPECT_EQ(session.Finish(), KeyCtrlX);
    EXPECT_EQ(MenuCheckState(1, KeyCtrlX), expected);
  }
}

// At namespace scope the mirror function can read it without a capture, and it stays valid for as
// long as the mirror is registered.
bool splitSwitch = false;

TEST_F(MenuRun, MirroredSwitchesRefreshTheirMarks) {
  MirrorMenuCheck(1, KeyCtrlEnter, [] { return splitSwitch; });
  for (bool on : {true, false}) {
    // Set before the session starts, because the getter reads it from the other thread.
    splitSwitch = on;
    InputEvent event;
    Background<u16> session([&] { return MenuGetEvent(1, "@!", event); });
    // Checked before any key is sent: the mark must be refreshed when the getter starts, not when
    // a key arrives.
    EXPECT_EQ(MenuCheckState(1, KeyCtrlEnter), on);
    session.Key('#');
    session.Finish();
  }
  // A null function ends the mirroring. The switch is false after the loop, so a mirror still in
  // place would clear the mark set next, and the check below would notice.
  MirrorMenuCheck(1, KeyCtrlEnter, nullptr);
  SetMenuCheck(1, KeyCtrlEnter, true);
  InputEvent event;
  Background<u16> session([&] { return MenuGetEvent(1, "@!", event); });
  EXPECT_TRUE(MenuCheckState(1, KeyCtrlEnter));  // no longer overwritten
  session.Key('#');
  session.Finish();
  SetMenuCheck(1, KeyCtrlEnter, false);
}

// Setting a mark that does not exist is ignored, and asking for it gives false.
TEST_F(MenuRun, CheckEntriesByKey) {
  SetMenuCheck(1, 0x12E, true);
  EXPECT_TRUE(MenuCheckState(1, 0x12E));
  SetMenuCheck(1, 0x12E, false);
  EXPECT_FALSE(MenuCheckState(1, 0x12E));
  // Keys of plain entries and screens without menus have no check mark.
  SetMenuCheck(1, 'C', true);
  EXPECT_FALSE(MenuCheckState(1, 'C'));
  SetMenuCheck(0, 0x12E, true);
  EXPECT_FALSE(MenuCheckState(0, 0x12E));
}

// Each block ends its session before the next one starts, so that two getters never compete for
// the same input.
TEST_F(MenuRun, MouseOnTheBarAndTheHints) {
  {
    SCOPED_TRACE("a click on a title opens its menu");
    InputEvent event;
    Background<u16> session([&] { return MenuGetEvent(1, "@!", event); });
    session.Click(0, 9);
    session.Key(KeyEnter);
    EXPECT_EQ(session.Finish(), 0x126);
  }
  {
    SCOPED_TRACE("a click on an empty part of the bar is a mouse event");
    InputEvent event;
    Background<u16> session([&] { return MenuGetEvent(1, "@!", event); });
    session.Click(0, 50);
    // 0 says that no key came; the click itself is in the event, which is read only after Finish,
    // when the other thread has stopped writing it.
    EXPECT_EQ(session.Finish(), 0);
    EXPECT_EQ(event.row, 0);
    EXPECT_EQ(event.col, 50);
    EXPECT_TRUE(event.fs & MouButton1);
  }
  {
    SCOPED_TRACE("a click on a hint gives its key");
    InputEvent event;
    Background<u16> session([&] { return MenuGetEvent(1, "@!", event); });
    // Column 26 is inside the word Drive, not on the highlighted L: the whole hint answers a
    // click.
    session.Click(24, 26);  // "L Drive"
    EXPECT_EQ(session.Finish(), 'L');
  }
  {
    SCOPED_TRACE("the F10 hint opens the menu");
    InputEvent event;
    Background<u16> session([&] { return MenuGetEvent(1, "@!", event); });
    session.Click(24, 75);
    // The hint must open the menu and keep the getter running, not return F10 as a key.
    ASSERT_FALSE(session.Done());
    session.Key(KeyEnter);
    EXPECT_EQ(session.Finish(), 'C');
  }
}

// Without a menu set F10 is a key like any other, and neither a bar nor hints are drawn over the
// screen.
TEST_F(MenuRun, ScreensWithoutMenusPassEverything) {
  FillPattern();
  const ScreenImage before = Snapshot();
  InputEvent event;
  Background<u16> session([&] { return MenuGetEvent(0, "@!", event); });
  session.Key(KeyF10);
  EXPECT_EQ(session.Finish(), KeyF10);
  EXPECT_TRUE(SameBelowClock(before, Snapshot()));
}

// ---- The context menu -------------------------------------------------------------------

class ContextMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartInput();
    ClearScreen(palette.ScreenAttr);
    // The entries in use start at index 1; slot 0 stays blank.
    entries.resize(4);
    entries[1].name = "..";
    entries[2].name = "REPORT.TXT";
    entries[3].name = "NOTES.TXT";
  }
  // Opens the menu at the given pointer position, runs the check while the window is up, then
  // sends the clicks and after them the keys. Returns the key of the chosen button, or 0 for none.
  u16 Open(u16 row, u16 column, std::vector<u16> keys,
           std::vector<std::pair<u16, u16>> clicks = {}) {
    // The menu places itself by the pointer, so the position must be set before the session
    // starts.
    mouseState.pointerRow = row;
    mouseState.pointerColumn = column;
    Background<u16> session([&] { return ContextMenu(entries, 2, 3); });
    // Runs before any input, since the first click or key may close the window. An empty function
    // is skipped.
    if (check) check();
    for (auto [r, c] : clicks) session.Click(r, c);
    for (u16 key : keys) session.Key(key);
    return session.Finish();
  }
  std::vector<FileEntry> entries;
  // Stays set from one Open to the next, so a test replaces it whenever the expected picture
  // changes.
  std::function<void()> check;
};

// A pointer position and the upper left corner the window must get for it.
struct PlaceCase {
  const char* what;
  u16 row, column;
  u16 top, left;
};

// The window is 24 columns by 10 rows. From column 56 it ends at column 79, the last one; from 57
// it would not fit, so its right edge goes to the pointer, 57 - 23 = 34. Row 13 puts the bottom at
// row 22, which still fits; from row 14 the bottom edge goes to the pointer, 14 - 9 = 5.
TEST_F(ContextMenuTest, OpensBesideThePointer) {
  const std::vector<PlaceCase> cases = {
      {"below and right of the pointer", 5, 10, 5, 10},
      {"left of the pointer near the right edge", 5, 57, 5, 34},
      {"last column that still fits", 5, 56, 5, 56},
      {"above the pointer near the bottom", 14, 10, 5, 10},
      {"last row that still fits", 13, 10, 13, 10},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    check = [&] {
      EXPECT_EQ(Char(c.top, c.left), 0xDA);
      EXPECT_EQ(Char(c.top, c.left + 23), 0xBF);
      EXPECT_EQ(Char(c.top + 9, c.left), 0xC0);
      EXPECT_EQ(Text(c.top, c.left + 2, 9), " Current ");
      EXPECT_EQ(Text(c.top + 1, c.left + 1, 11), " View      ");
      EXPECT_EQ(Text(c.top + 8, c.left + 1, 11), " Ext. Att. ");
      EXPECT_EQ(Char(c.top, c.left + 12), 0xC2);
    };
    EXPECT_EQ(Open(c.row, c.column, {KeyEsc}), 0);
  }
}

TEST_F(ContextMenuTest, KeysCloseItAndTheScreenComesBack) {
  FillPattern();
  const ScreenImage before = Snapshot();
  // V closes the menu with 0 although a click on View gives 'V': keys never choose a button here.
  // The casts give the list a single element type.
  for (u16 key : {KeyEsc, u16('V'), u16(KeyEnter)}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(Open(6, 20, {key}), 0);
    EXPECT_TRUE(SameBelowClock(before, Snapshot()));
  }
}

TEST_F(ContextMenuTest, MarkedColumnOnlyWithMarks) {
  // Window at row 5, column 10: the right column starts at column 23.
  check = [&] {
    EXPECT_EQ(Text(6, 23, 10), std::string(10, ' '));
    // The bottom line names the entry whose index was passed to ContextMenu, here 2.
    EXPECT_EQ(Text(24, 0, 24), "Current File: REPORT.TXT");
    EXPECT_EQ(Attr(24, 0), palette.HighlightAttr);
  };
  EXPECT_EQ(Open(5, 10, {KeyEsc}), 0);
  // A click where a marked-entry button would be is no choice.
  EXPECT_EQ(Open(5, 10, {KeyEsc}, {{6, 27}}), 0);

  // One mark on an entry other than the current one is enough to fill the right column.
  entries[3].mark = 1;
  check = [&] {
    EXPECT_EQ(Text(6, 23, 10), "  Ctrl-V  ");
    EXPECT_EQ(Text(7, 23, 10), std::string(10, ' '));  // nothing for Edit
    EXPECT_EQ(Text(9, 23, 10), "  Ctrl-M  ");
  };
  EXPECT_EQ(Open(5, 10, {KeyEsc}), 0);
}

// A click at a screen position and the key its button must give.
struct ButtonCase {
  const char* what;
  u16 row, column;
  u16 result;
};

// With the window at row 5, column 10, the buttons fill rows 6..13, those for the current entry in
// columns 11..21 and those for the marked ones in columns 23..32. The column clicked decides, not
// the mark: REPORT.TXT is both current and marked, yet Copy on the left gives 'C'.
TEST_F(ContextMenuTest, ClicksChooseButtons) {
  entries[1].mark = 0;
  entries[2].mark = 1;
  const std::vector<ButtonCase> cases = {
      {"View on the current entry", 6, 12, 'V'},
      {"Copy on the current entry", 8, 20, 'C'},
      {"Ext. Att. on the current entry", 13, 11, 'X'},
      {"Delete the marked entries", 11, 28, 0x04},
      {"Move the marked entries", 9, 24, KeyCtrlM},
      {"outside the window", 20, 60, 0},
  };
  for (const ButtonCase& c : cases) {
    SCOPED_TRACE(c.what);
    // No key follows, so the click alone must close the menu, also when it lands outside the
    // window.
    EXPECT_EQ(Open(5, 10, {}, {{c.row, c.column}}), c.result);
  }
}

}  // namespace
