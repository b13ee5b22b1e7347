// The menus of the file screen in the whole program: the bar and the key hints at
// start, F10 and the Alt keys of the titles, the mouse on the bar and on the hints,
// commands chosen from a menu, and the context menu of the right mouse button.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"

namespace {

using e2e::RunQor;
using e2e::Sandbox;

// The File menu open: its box on rows 1..21 from column 1, entries from column 2.
bool ShowsFileMenu(const e2e::Screen& screen) {
  return screen.Text(2, 2, 22) == " Copy                C" &&
         screen.Text(20, 2, 27) == " Quit QOR/2          Alt-X ";
}

bool ShowsDiskMenu(const e2e::Screen& screen) {
  return screen.Text(2, 8, 28) == " Change Volume Label       A" &&
         screen.Text(5, 8, 29) == " Detach Server from Drive  K ";
}

TEST(MenuE2E, BarAndHintsAtStart) {
  Sandbox box;
  e2e::Run run = RunQor(box, "wait-idle\nscreen\nattrs\n");
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 1u);
  const e2e::Screen& screen = run.screens[0];
  EXPECT_EQ(screen.Text(0, 0, 46), "  File  Disk  Options  Switches  Marked  Help ")
      << screen.Dump();
  EXPECT_EQ(screen.Row(24),
            "  ESC  \\ Root . Parent L Drive ? Mask Alt-Tree Copy Del Edit Move View F10 Menu ");
  ASSERT_EQ(run.attrs.size(), 1u);
  // The bar in its colour with the hotkey letters brighter.
  EXPECT_NE(run.attrs[0].At(0, 2), run.attrs[0].At(0, 3));
  EXPECT_EQ(run.attrs[0].At(0, 3), run.attrs[0].At(0, 1));
}

TEST(MenuE2E, KeysOpenAndCloseTheMenus) {
  Sandbox box;
  e2e::Run run = RunQor(box,
                        "wait-idle\nscreen\n"
                        "F10\nscreen\n"
                        "Right\nscreen\n"
                        "Esc\nscreen\n"
                        "Alt-D\nscreen\n"
                        "Left\nscreen\n"
                        "Esc\n"
                        "Alt-O\nscreen\n"
                        "Esc\nscreen\n");
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 8u) << run.Report();
  const auto& s = run.screens;
  EXPECT_TRUE(ShowsFileMenu(s[1])) << s[1].Dump();
  EXPECT_TRUE(ShowsDiskMenu(s[2])) << s[2].Dump();
  // Esc closes the menu and gives the screen back; it does not reach the file screen
  // as a quit request.
  for (int row = 1; row < 25; ++row) EXPECT_EQ(s[3].Row(row), s[0].Row(row)) << row;
  EXPECT_TRUE(ShowsDiskMenu(s[4])) << s[4].Dump();
  EXPECT_TRUE(ShowsFileMenu(s[5])) << s[5].Dump();
  EXPECT_EQ(s[6].Text(2, 14, 22), " Change To Root     \\ ") << s[6].Dump();
  for (int row = 1; row < 25; ++row) EXPECT_EQ(s[7].Row(row), s[0].Row(row)) << row;
}

TEST(MenuE2E, SubmenuOpensBesideItsEntry) {
  Sandbox box;
  e2e::Run run = RunQor(box, "Alt-F\nL\nscreen\nEsc\nscreen\n");
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 2u) << run.Report();
  EXPECT_EQ(run.screens[0].Text(19, 18, 28), " Find String in Filename  F ")
      << run.screens[0].Dump();
  // Esc in a submenu opened by its letter leaves the whole menu.
  EXPECT_FALSE(ShowsFileMenu(run.screens[1])) << run.screens[1].Dump();
  EXPECT_EQ(run.screens[1].Text(0, 0, 7), "  File ");
}

TEST(MenuE2E, MouseOnTheBarAndTheHints) {
  Sandbox box;
  e2e::Run run = RunQor(box,
                        "click 0 9\nscreen\n"
                        "click 0 3\nscreen\n"
                        "click 22 70\nscreen\n"
                        "click 24 75\nscreen\n"
                        "Esc\nscreen\n");
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 5u) << run.Report();
  const auto& s = run.screens;
  EXPECT_TRUE(ShowsDiskMenu(s[0])) << s[0].Dump();
  EXPECT_TRUE(ShowsFileMenu(s[1])) << s[1].Dump();
  // A click outside closes the menu.
  EXPECT_FALSE(ShowsFileMenu(s[2])) << s[2].Dump();
  // The F10 hint opens the first menu.
  EXPECT_TRUE(ShowsFileMenu(s[3])) << s[3].Dump();
  EXPECT_FALSE(ShowsFileMenu(s[4])) << s[4].Dump();
}

// The quit entry hands Alt-X to the file screen, which ends the program: nothing is
// printed after it.
TEST(MenuE2E, QuitFromTheMenuEndsTheProgram) {
  for (const char* script : {"Alt-F\nQ\nscreen\n", "F10\nEnd\nEnter\nscreen\n",
                             "click 0 3\nclick 20 10\nscreen\n"}) {
    SCOPED_TRACE(script);
    Sandbox box;
    e2e::Run run = RunQor(box, script);
    ASSERT_TRUE(run.Ended()) << run.Report();
    EXPECT_EQ(run.screens.size(), 0u) << run.screens[0].Dump();
  }
}

TEST(MenuE2E, ContextMenuOnTheRightButton) {
  Sandbox box;
  box.Write("c/alpha.txt", "a");
  box.Write("c/beta.txt", "b");
  box.Write("c/gamma.txt", "c");
  e2e::Run run = RunQor(box,
                        "wait-idle\nscreen\n"
                        "rclick 4 10\nscreen\n"
                        "Esc\nscreen\n");
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 3u) << run.Report();
  const auto& s = run.screens;
  // The window opens at the pointer: top 4, left 10, 24 columns by 10 rows.
  EXPECT_EQ(s[1].Text(4, 12, 9), " Current ") << s[1].Dump();
  EXPECT_EQ(s[1].Text(5, 11, 11), " View      ");
  EXPECT_EQ(s[1].Text(12, 11, 11), " Ext. Att. ");
  EXPECT_EQ(s[1].Text(24, 0, 14), "Current File: ");
  // No entry is marked: the right column is empty.
  EXPECT_EQ(s[1].Text(5, 23, 10), std::string(10, ' '));
  // A key closes it and the file screen comes back with its hints.
  EXPECT_NE(s[2].Text(4, 12, 9), " Current ") << s[2].Dump();
  EXPECT_EQ(s[2].Row(24), s[0].Row(24));
}

// An input box in the whole program: "+" asks for the mask of the files to mark. The
// mask is upper-cased as it is typed; Enter marks the matching files, Esc and a click
// on Cancel close the box without marking anything; the file screen comes back.
TEST(MenuE2E, InputBoxOfMarkFiles) {
  struct Case {
    const char* name;
    const char* close;  // the lines that close the box
    const char* marked;
  };
  const Case cases[] = {
      {"Enter", "Enter\n", "Marked:      2"},
      {"Esc", "Esc\n", "Marked:      0"},
      {"click on Cancel", "click 16 42\n", "Marked:      0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    box.Write("c/alpha.txt", "a");
    box.Write("c/beta.txt", "b");
    box.Write("c/gamma.dat", "c");
    e2e::Run run = RunQor(box, std::string(e2e::ShowScreen) + "+\n" + e2e::ShowScreen +
                                   "text *.txt\n" + e2e::ShowScreen + c.close +
                                   e2e::ShowScreen);
    ASSERT_TRUE(run.Ended()) << run.Report();
    ASSERT_EQ(run.screens.size(), 4u) << run.Report();
    const auto& s = run.screens;
    EXPECT_TRUE(s[1].Contains("Mark Files")) << s[1].Dump();
    EXPECT_TRUE(s[1].Contains("Mask:"));
    EXPECT_EQ(s[1].Row(24), std::string(80, ' ')) << "no key hints under a dialog";
    EXPECT_TRUE(s[2].Contains("Mask: *.TXT ")) << s[2].Dump();
    EXPECT_FALSE(s[3].Contains("Mark Files")) << s[3].Dump();
    EXPECT_TRUE(s[3].Contains(c.marked)) << s[3].Dump();
    EXPECT_EQ(s[3].Row(24), s[0].Row(24)) << "the hints come back";
  }
}

}  // namespace
