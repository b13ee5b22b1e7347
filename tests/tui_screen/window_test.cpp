// Windows: geometry, frames, titles, the stack, closing with and without restore, and
// the scrolling log windows.
#include "tui/window.h"

#include <algorithm>
#include <vector>

#include "tui/buttons.h"
#include "tui_test.h"

using namespace tuitest;

// Each test starts from the same screen pattern and passes the windows it shows to Open, which
// records them in `open`, newest first. TearDown relies on that order to take the stack down from
// the top. A test that closes a window itself goes through Close, so that no freed pointer stays
// in the list.
class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartScreen(); }
  void SetUp() override { FillPattern(); }
  // Nothing is restored here, because SetUp paints the whole pattern again before the next test.
  // Once the list is worked off, the stack must be back at its bottom entry, which starts at row 0
  // and has nothing above it.
  void TearDown() override {
    for (Window* w : open) {
      WinClose(w, 0);
      WinFree(w);
    }
    EXPECT_EQ(TopWindow()->next, nullptr);
    EXPECT_EQ(TopWindow()->top, 0);
  }
  // Sizes run from border to border: the far corner lies at top + height and left + width, so the
  // window covers height + 1 rows and width + 1 columns. TearDown does not know the window until
  // Open has recorded it.
  Window* Make(u16 width, u16 height, u16 flags, u8 attr, std::string title = "") {
    Window* w = nullptr;
    WinAlloc(w);
    EXPECT_NE(w->saveImage, nullptr);
    EXPECT_EQ(w->flags, 0);
    w->width = width;
    w->height = height;
    w->flags = flags;
    w->attr = attr;
    w->title = title;
    return w;
  }
  // Position and buttons have to be set before this call, because the window is drawn at once.
  Window* Open(Window* w) {
    WinOpen(w);
    WinDraw(w);
    open.insert(open.begin(), w);
    return w;
  }
  // The window must have come through Open: for any other, find returns end(), which erase does
  // not accept.
  void Close(Window* w, int restore) {
    WinClose(w, restore);
    WinFree(w);
    open.erase(std::find(open.begin(), open.end(), w));
  }
  std::vector<Window*> open;
};

TEST_F(WindowTest, CentredDoubleFrameWithShadowAndTitle) {
  // Read before the window opens, so that the check further down compares the shadow with what was
  // really there.
  const u8 below = Attr(18, 10);
  Window* w = Open(Make(60, 9, WinCentred | WinDoubleFrame | WinShadow, 0x1E,
                        "Deleting File(s)"));
  // The 61 columns leave 19 of the 80 free, 9 on the left and 10 on the right. The title with its
  // blanks takes 18 cells, which leaves 43 of the border: 21 go to the left, so the first blank is
  // at 9 + 21 = 30.
  EXPECT_EQ(w->top, 8);
  EXPECT_EQ(w->left, 9);
  EXPECT_EQ(Char(8, 9), 0xC9);
  EXPECT_EQ(Char(17, 69), 0xBC);
  EXPECT_EQ(Char(12, 69), 0xBA);
  EXPECT_EQ(Char(12, 40), ' ');
  EXPECT_EQ(Attr(12, 40), 0x1E);
  EXPECT_EQ(Attr(12, 70), 0x01);  // blue on white under the shadow: blue on black
  EXPECT_EQ(Attr(18, 10), 0x01);
  EXPECT_NE(Attr(18, 10), below);
  // The shadow on the row below starts one column right of the left border, so column 9 keeps its
  // colours.
  EXPECT_EQ(Attr(18, 9), 0x71);
  // The title sits on the top border with a blank on each side.
  EXPECT_EQ(Text(8, 29, 20), "\xCD Deleting File(s) \xCD");
  EXPECT_EQ(Attr(8, 30), 0x1E);
  EXPECT_EQ(TopWindow(), w);
}

TEST_F(WindowTest, CloseWithOrWithoutRestore) {
  Window* w = Make(20, 5, WinSingleFrame, 0x4F);
  w->top = 3;
  w->left = 5;
  Open(w);
  EXPECT_EQ(Char(3, 5), 0xDA);
  EXPECT_EQ(Char(8, 25), 0xD9);
  Close(w, 0);
  EXPECT_EQ(Char(3, 5), 0xDA);  // left on the screen for the caller to redraw
  EXPECT_EQ(TopWindow()->next, nullptr);

  FillPattern();
  const ScreenImage pattern = Snapshot();
  Window* again = Open(Make(20, 5, WinDoubleFrame | WinShadow | WinCentred, 0x1E));
  // Proves that the window changed the screen; without this the comparison after Close could pass
  // with nothing drawn.
  EXPECT_FALSE(SameBelowClock(pattern, Snapshot()));
  Close(again, 1);
  EXPECT_TRUE(SameBelowClock(pattern, Snapshot()));
}

TEST_F(WindowTest, NestedWindowsComeBackInReverseOrder) {
  const ScreenImage base = Snapshot();
  Window* lower = Open(Make(40, 10, WinCentred | WinDoubleFrame, 0x1E));
  const ScreenImage withLower = Snapshot();
  Window* upper = Make(20, 4, WinSingleFrame | WinShadow, 0x4F);
  upper->top = 10;
  upper->left = 30;
  Open(upper);
  EXPECT_EQ(TopWindow(), upper);
  EXPECT_EQ(upper->prev, lower);
  EXPECT_EQ(lower->next, upper);
  // The upper window goes first because its restore brings back the screen of the moment it
  // opened, with the lower window on it.
  Close(upper, 1);
  EXPECT_TRUE(SameBelowClock(withLower, Snapshot()));
  EXPECT_EQ(TopWindow(), lower);
  EXPECT_EQ(lower->next, nullptr);
  Close(lower, 1);
  EXPECT_TRUE(SameBelowClock(base, Snapshot()));
}

TEST_F(WindowTest, KeepBodyDrawsNothingButTheTitle) {
  const ScreenImage before = Snapshot();
  Window* w = Make(20, 6, WinKeepBody | WinDoubleFrame | WinShadow, 0x1E, "T");
  w->top = 4;
  w->left = 10;
  Open(w);
  // An image holds two bytes per cell, so column 19 of row 4 starts at (4 * 80 + 19) * 2 = 678.
  // The loop puts the old bytes back into the title cells, and everything else then has to match.
  ScreenImage after = Snapshot();
  // Only the title cells (blank, "T", blank at columns 19..21 of row 4) changed.
  for (u16 c = 19; c <= 21; ++c)
    for (int b = 0; b < 2; ++b) after[(4 * 80 + c) * 2 + b] = before[(4 * 80 + c) * 2 + b];
  EXPECT_TRUE(SameBelowClock(before, after));
  EXPECT_EQ(Text(4, 19, 3), " T ");
}

TEST_F(WindowTest, RelativeTextAndTheCursor) {
  Window* w = Open(Make(60, 10, WinCentred | WinDoubleFrame, 0x1E));
  WinText(w, "Program Name:", 3, 2, 0x1F);
  EXPECT_EQ(Text(u16(w->top + 3), u16(w->left + 2), 13), "Program Name:");
  EXPECT_EQ(Attr(u16(w->top + 3), u16(w->left + 2)), 0x1F);
  EXPECT_EQ(WinCursorRow(), 3);
  // The cursor is counted from the window's corner and stands behind the text: 2 + 13 letters =
  // 15.
  EXPECT_EQ(WinCursorCol(), 15);

  WinTextCentred(w, "abcd", 5, 0x1E);
  EXPECT_EQ(Text(u16(w->top + 5), u16(w->left + 30 - 2), 4), "abcd");

  WinNumber(w, 1234, 6, 2, 6, 0x1E);
  EXPECT_EQ(Text(u16(w->top + 6), u16(w->left + 2), 6), "  1234");

  // A field that would reach the right border ends in the column before it.
  WinField(w, "0123456789", 7, 55, 10, 0x30);
  // The border is at column 60, so of the ten cells from 55 on only 55 to 59 remain, room for five
  // characters.
  EXPECT_EQ(Text(u16(w->top + 7), u16(w->left + 55), 5), "01234");
  EXPECT_EQ(Char(u16(w->top + 7), u16(w->left + 60)), 0xBA);
  EXPECT_EQ(Attr(u16(w->top + 7), u16(w->left + 60)), 0x1E);
  WinField(w, "ab", 8, 2, 5, 0x30);
  EXPECT_EQ(Text(u16(w->top + 8), u16(w->left + 2), 5), "ab   ");
  EXPECT_EQ(Attr(u16(w->top + 8), u16(w->left + 6)), 0x30);

  // Both corners belong to the rectangle: rows 1 to 2 and columns 1 to 3, so column 4 keeps its
  // attribute.
  WinClearRect(w, 1, 1, 2, 3, 0x5A);
  EXPECT_EQ(Attr(u16(w->top + 2), u16(w->left + 3)), 0x5A);
  EXPECT_EQ(Attr(u16(w->top + 2), u16(w->left + 4)), 0x1E);
}

TEST_F(WindowTest, CursorWithoutWindowIsTheScreenCursor) {
  SetCursor(7, 12);
  EXPECT_EQ(WinCursorRow(), 7);
  EXPECT_EQ(WinCursorCol(), 12);
}

TEST_F(WindowTest, ScrollingLogKeepsItsFrame) {
  Window* w = Make(68, 8, WinDoubleFrame | WinShadow | WinScrollUp, 0x1E);
  w->top = 14;
  w->left = 5;
  Open(w);
  const u16 last = u16(w->height - 1);  // the interior's last row
  // Each write to this row first moves the interior up by one, so after three lines "first" has
  // gone from row 21 to row 19.
  for (const char* line : {"first", "second", "third"}) WinText(w, line, last, 2, 0x1F);
  EXPECT_EQ(Text(21, 7, 5), "third");
  EXPECT_EQ(Text(20, 7, 6), "second");
  EXPECT_EQ(Text(19, 7, 5), "first");
  EXPECT_EQ(Text(18, 7, 5), "     ");
  EXPECT_EQ(Attr(18, 7), 0x1E);  // new lines take the attribute of the interior
  EXPECT_EQ(Char(14, 5), 0xC9);
  EXPECT_EQ(Char(22, 73), 0xBC);
  EXPECT_EQ(Char(15, 5), 0xBA);
  EXPECT_EQ(Char(21, 73), 0xBA);

  // Scrolling down: the newest line at the top of the interior, without a frame.
  Window* down = Make(20, 4, WinScrollDown | WinScrollUp, 0x4F);
  down->top = 2;
  down->left = 2;
  Open(down);
  // With both scroll flags set the lines move down. Row 1 of the window is screen row 3, where
  // "two" pushes "one" to row 4.
  WinText(down, "one", 1, 0, 0x4F);
  WinText(down, "two", 1, 0, 0x4F);
  EXPECT_EQ(Text(3, 2, 3), "two");
  EXPECT_EQ(Text(4, 2, 3), "one");
  EXPECT_EQ(Char(2, 2), ' ');  // the top row is outside the scrolled area
}

TEST_F(WindowTest, ButtonsOnTheRowAboveTheBottomBorder) {
  Window* w = Make(40, 8, WinCentred | WinDoubleFrame, 0x1E);
  w->buttons = ButtonSet(BtnOk | BtnCancel, BtnOk);
  SetButtonColours(ButtonStyle::Standard);
  Open(w);
  // The bottom border is at top + height, so the three rows of a button, row - 1 to row + 1, end
  // directly above it.
  const u16 row = u16(w->top + w->height - 2);
  for (Button* b = w->buttons; b; b = b->next) {
    EXPECT_EQ(b->row, row);
    EXPECT_EQ(b->hitTop, row - 1);
    EXPECT_EQ(b->hitBottom, row + 1);
    EXPECT_GT(b->hitLeft, w->left);
    EXPECT_LT(b->hitRight, w->left + w->width);
  }
  Button* ok = w->buttons;
  EXPECT_EQ(Text(row, u16(ok->hitLeft + 1), 4), " OK ");
  EXPECT_EQ(Char(u16(row - 1), ok->hitLeft), 0xC9);  // the default has the double frame
  FreeButtons(w->buttons);
}
