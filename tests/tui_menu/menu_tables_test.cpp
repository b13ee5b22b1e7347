// The menu sets of the screens: the shape of their chains and hint lists, and the bars,
// hint lines and pull-down menus as they appear on the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/keys.h"
#include "menu_fixture.h"
#include "tui/buttons.h"
#include "tui/menu.h"
#include "tui/screen.h"

using namespace menutest;

namespace {

struct MenuShape {
  std::string title;
  std::size_t entries;  // first-level entries, submenu openers included
};

struct SetCase {
  u16 screen;
  bool fullScreen;
  std::vector<MenuShape> menus;
  std::size_t hints;
};

std::vector<MenuShape> ShapeOf(const MenuSet& set) {
  std::vector<MenuShape> shape;
  for (const MenuNode* node = set.first; node; node = node->next) {
    if (node->flags & MenuTitle)
      shape.push_back({node->text, 0});
    else if (!shape.empty())
      ++shape.back().entries;
  }
  return shape;
}

TEST(MenuTables, ChainOfEveryScreen) {
  const std::vector<SetCase> cases = {
      {1, true,
       {{" ~File ", 19}, {" ~Disk ", 4}, {" ~Options ", 12}, {" ~Switches ", 5},
        {" ~Marked ", 9}, {" ~Help ", 2}},
       12},
      {1, false,
       {{" ~File ", 19}, {" ~Disk ", 4}, {" ~Options ", 11}, {" ~Switches ", 5},
        {" ~Marked ", 9}, {" ~Help ", 2}},
       12},
      {2, false,
       {{" ~Quit ", 1}, {" ~Disk ", 2}, {" ~Options ", 10}, {" ~Switches ", 1},
        {" D~irectory ", 14}, {" ~Help ", 2}},
       11},
      {3, false,
       {{" ~File ", 3}, {" ~Options ", 7}, {" ~Switches ", 2}, {" ~Help ", 2}}, 8},
      {5, false,
       {{" ~Quit ", 1}, {" ~Disk ", 2}, {" ~Options ", 3}, {" D~irectory ", 4}, {" ~Help ", 2}},
       9},
      {6, false, {{" ~File ", 2}, {" ~Options ", 1}, {" ~Switches ", 1}, {" ~Help ", 2}}, 6},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE("screen " + std::to_string(c.screen) + (c.fullScreen ? " full screen" : ""));
    MenuSet set = BuildMenuSet(c.screen, c.fullScreen);
    const std::vector<MenuShape> shape = ShapeOf(set);
    ASSERT_EQ(shape.size(), c.menus.size());
    for (std::size_t i = 0; i < shape.size(); ++i) {
      EXPECT_EQ(shape[i].title, c.menus[i].title);
      EXPECT_EQ(shape[i].entries, c.menus[i].entries) << c.menus[i].title;
    }
    std::size_t hints = 0;
    for (Button* b = set.hints; b; b = b->next) {
      EXPECT_EQ(b->row, 24);
      ++hints;
    }
    EXPECT_EQ(hints, c.hints);
    // Every chain closes with Help and its two entries.
    const MenuNode* help = Title(set, " ~Help ");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->key, 0x123);
    EXPECT_EQ(help->next->key, 0x13B);
    EXPECT_EQ(help->next->next->key, CmdAbout);
    EXPECT_EQ(help->next->next->next, nullptr);
  }
}

TEST(MenuTables, ScreensWithoutMenusHaveNoSet) {
  for (u16 screen : {0, 4, 7, 99}) {
    MenuSet set = BuildMenuSet(screen, true);
    EXPECT_EQ(set.first, nullptr) << screen;
    EXPECT_EQ(set.hints, nullptr) << screen;
  }
}

// The submenus hang below their openers, whose own chain goes on with their menu.
TEST(MenuTables, SubmenusOfTheFileScreen) {
  MenuSet set = BuildMenuSet(1, true);
  struct Case {
    const char* opener;
    u16 hotkey;
    std::vector<u16> keys;
    const char* after;  // the entry that follows the opener in its menu
  };
  const std::vector<Case> cases = {
      {" ~Locate Filename             ", 'L', {0x46, 0x4E}, " Select ~Files"},
      {" Select ~Files", 'F', {0x2B, 0x2D}, " Case ~of Filename "},
      {" Case ~of Filename ", 'O', {0x141, 0x15A}, " ~Quit QOR/2          Alt-X "},
      {" Mouse ~Velocity ", 'V', {KeyAltPlus, KeyAltMinus}, " ~Switches "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opener);
    MenuNode* opener = Entry(set, c.opener);
    ASSERT_NE(opener, nullptr);
    EXPECT_EQ(opener->flags, MenuEntry | MenuOpensSub);
    EXPECT_EQ(opener->key, MenuOpensOnly);
    EXPECT_EQ(opener->hotkey, c.hotkey);
    ASSERT_NE(opener->next, nullptr);
    EXPECT_EQ(opener->next->text, c.after);
    std::vector<u16> keys;
    for (MenuNode* sub = opener->child; sub; sub = sub->next) {
      EXPECT_EQ(sub->flags, MenuEntry | MenuSubEntry);
      keys.push_back(sub->key);
    }
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(opener->child->prev, opener);
  }

  // In a window session the velocity submenu is left out: Name of Editor ends Options.
  MenuSet windowed = BuildMenuSet(1, false);
  for (auto& node : windowed.nodes) EXPECT_EQ(node->text.find("Velocity"), std::string::npos);
  MenuNode* last = Entry(windowed, " ~Name of Editor ");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->key, CmdNameOfEditor);
  EXPECT_EQ(last->next->text, " ~Switches ");
}

TEST(MenuTables, CheckEntriesOfTheSwitchesMenu) {
  MenuSet set = BuildMenuSet(1, false);
  std::vector<u16> checks;
  for (auto& node : set.nodes)
    if (node->flags & MenuCheck) checks.push_back(node->key);
  EXPECT_EQ(checks, (std::vector<u16>{0x18, 0x12E, KeyCtrlEnter}));
}

class MenuDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    StartInput();
    ClearScreen(palette.ScreenAttr);
    MenuBarPlain();  // forget what is shown, so the next event draws afresh
  }
  // Shows the screen's bar and hints: the event getter draws them and waits.
  void Show(u16 screen) {
    InputEvent event;
    Background<u16> session([&] { return MenuGetEvent(screen, "@!", event); });
    session.Key('#');
    EXPECT_EQ(session.Finish(), '#');
  }
  // Checks a row against its text, with the hotkey letters (marked '^' in hot) in the
  // hot attribute and all other cells in the plain one.
  void ExpectRow(u16 row, const std::string& text, const std::string& hot, u8 plain,
                 u8 hotAttr, u16 from = 0) {
    EXPECT_EQ(Text(row, from, u16(text.size())), text) << "row " << row;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const u16 column = u16(from + i);
      const u8 want = i < hot.size() && hot[i] == '^' ? hotAttr : plain;
      EXPECT_EQ(Attr(row, column), want) << "row " << row << " column " << column;
    }
  }
};

TEST_F(MenuDrawing, BarOfTheFileScreen) {
  Show(1);
  ExpectRow(0, "  File  Disk  Options  Switches  Marked  Help ",
               "  ^     ^     ^        ^         ^       ^    ", palette.MenuBarAttr,
            palette.MenuBarHotAttr);
  // The rest of the bar up to the clock is blank in the bar's colour.
  ExpectRow(0, std::string(63 - 46, ' '), "", palette.MenuBarAttr, 0, 46);
}

TEST_F(MenuDrawing, BarOfTheTreeScreen) {
  Show(2);
  ExpectRow(0, "  Quit  Disk  Options  Switches  Directory  Help ",
               "  ^     ^     ^        ^          ^         ^    ", palette.MenuBarAttr,
            palette.MenuBarHotAttr);
}

struct HintCase {
  u16 screen;
  std::string text;
  std::string hot;  // '^' under the hotkey runs, '=' under the rest of each hint
};

TEST_F(MenuDrawing, HintLines) {
  const std::vector<HintCase> cases = {
      {1,
       "  ESC  \\ Root . Parent L Drive ? Mask Alt-Tree Copy Del Edit Move View F10 Menu ",
       " ^^^^^ ^===== ^======= ^====== ^===== ^^^^^=== ^=== ^== ^=== ^=== ^=== ^^^===== "},
      {3,
       "      ESC    F2 Mode   Edit   Find   Next Find    HOME     END    F10 Menu      ",
       "     ^^^^^   ^^=====   ^===   ^===   ^========   ^^^^^^   ^^^^^   ^^^=====      "},
      {5,
       "    ESC  Ctrl-HOME Ctrl-END \x18\x19 \x1B\x1A Scroll Find Next Find Sort Zoom F10 Menu      ",
       "   ^^^^^ ^^^^^^^^^ ^^^^^^^^ ^^^^^======= ^=== ^======== ^=== ^=== ^^^=====      "},
  };
  for (const HintCase& c : cases) {
    SCOPED_TRACE("screen " + std::to_string(c.screen));
    ClearScreen(palette.ScreenAttr);
    MenuBarPlain();
    Show(c.screen);
    ASSERT_EQ(c.text.size(), 80u);
    EXPECT_EQ(Text(24, 0, 80), c.text);
    for (u16 column = 0; column < 80; ++column) {
      const char mark = c.hot[column];
      const u8 want = mark == '^'   ? palette.ButtonHotAttr
                      : mark == '=' ? palette.ButtonAttr
                                    : palette.ScreenAttr;
      EXPECT_EQ(Attr(24, column), want) << "column " << column;
    }
  }
}

// A dialog that cleared the hint line makes the next event draw it again; while the
// same screen stays shown nothing is redrawn.
TEST_F(MenuDrawing, RedrawnOnlyAfterADialog) {
  Show(1);
  PutChar('x', 24, 3);
  Show(1);
  EXPECT_EQ(Char(24, 3), 'x');
  ClearHintLine();
  EXPECT_EQ(Text(24, 0, 80), std::string(80, ' '));
  Show(1);
  EXPECT_EQ(Text(24, 1, 5), " ESC ");
}

TEST_F(MenuDrawing, MenuBarPlainRemovesTheHighlight) {
  Show(1);
  PaintAttr(0, 1, 0, 6, palette.MenuSelectAttr);
  MenuBarPlain();
  for (u16 column = 0; column < 63; ++column) EXPECT_EQ(Attr(0, column), palette.MenuBarAttr);
  EXPECT_EQ(Text(0, 1, 6), " File ");
}

// F10 opens the first menu: its title selected, the box below it, the first entry
// selected, and each entry's text as written in the table.
TEST_F(MenuDrawing, PullDownOfTheFileMenu) {
  Show(1);
  InputEvent event;
  Background<u16> session([&] { return MenuGetEvent(1, "@!", event); });
  session.Key(0x144);
  ASSERT_FALSE(session.Done());

  ExpectRow(0, " File ", " ^    ", palette.MenuSelectAttr, palette.MenuSelectHotAttr, 1);
  // Box: columns 1..33 (widest entry 31), rows 1..21 (19 entries).
  EXPECT_EQ(Char(1, 1), 0xDA);
  EXPECT_EQ(Char(1, 33), 0xBF);
  EXPECT_EQ(Char(21, 1), 0xC0);
  EXPECT_EQ(Char(21, 33), 0xD9);
  ExpectRow(2, " Copy                C         ", " ^", palette.MenuSelectAttr,
            palette.MenuSelectHotAttr, 2);
  ExpectRow(3, " Move                M         ", " ^", palette.MenuBarAttr,
            palette.MenuBarHotAttr, 2);
  ExpectRow(11, " Mark all Files      Ctrl-T    ", "    ^", palette.MenuBarAttr,
            palette.MenuBarHotAttr, 2);
  ExpectRow(16, " Show Ext. Att.      X         ", "       ^", palette.MenuBarAttr,
            palette.MenuBarHotAttr, 2);
  // Submenu openers end in the triangle.
  ExpectRow(17, " Locate Filename              \x10", " ^", palette.MenuBarAttr,
            palette.MenuBarHotAttr, 2);
  ExpectRow(18, " Select Files                 \x10", "        ^", palette.MenuBarAttr,
            palette.MenuBarHotAttr, 2);

  // Down moves the selection.
  session.Key(KeyDown);
  EXPECT_EQ(Attr(2, 3), palette.MenuBarHotAttr);
  EXPECT_EQ(Attr(3, 3), palette.MenuSelectHotAttr);
  EXPECT_EQ(Attr(3, 10), palette.MenuSelectAttr);

  // L opens the submenu beside its opener: left = 1 + 32 / 2, top = the row below.
  session.Key('L');
  EXPECT_EQ(Char(18, 17), 0xDA);
  ExpectRow(19, " Find String in Filename  F ", " ^", palette.MenuSelectAttr,
            palette.MenuSelectHotAttr, 18);
  ExpectRow(20, " Next Occurrence          N ", " ^", palette.MenuAttr, palette.MenuHotAttr,
            18);
  session.Key(KeyEsc);
  EXPECT_EQ(session.Finish(), 0);
}

TEST_F(MenuDrawing, CheckMarksInTheSwitchesMenu) {
  Show(1);
  SetMenuCheck(1, KeyCtrlEnter, true);
  SetMenuCheck(1, 0x18, false);
  InputEvent event;
  Background<u16> session([&] { return MenuGetEvent(1, "@!", event); });
  session.Key(0x11F);  // Alt-S
  // Title at column 22; widest entry "  Split Screen        Ctrl-Return " (34).
  EXPECT_EQ(Text(2, 23, 34), "  File Date Mode      F2          ");
  EXPECT_EQ(Text(4, 23, 34), "  Ext. Attributes     Ctrl-X      ");
  EXPECT_EQ(Char(6, 23), u8(tickChar));
  EXPECT_EQ(Text(6, 24, 33), " Split Screen        Ctrl-Return ");
  session.Key(KeyEsc);
  EXPECT_EQ(session.Finish(), 0);
  SetMenuCheck(1, KeyCtrlEnter, false);
}

TEST_F(MenuDrawing, ClosingGivesTheScreenBack) {
  Show(1);
  FillPattern();
  Show(1);
  const ScreenImage before = Snapshot();
  InputEvent event;
  Background<u16> session([&] { return MenuGetEvent(1, "@!", event); });
  session.Key(0x144);
  session.Key(KeyRight);
  session.Key('L');  // Disk / Log another Disk
  EXPECT_EQ(session.Finish(), 'L');
  EXPECT_TRUE(SameBelowClock(before, Snapshot()));
}

}  // namespace
