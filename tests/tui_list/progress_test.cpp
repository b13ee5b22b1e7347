// The drawn position bars with their memory of what they drew last, the progress
// windows with their Cancel button, the two notices and the text arrays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "list_test.h"
#include "tui/buttons.h"
#include "tui/progress.h"
#include "tui/screen.h"
#include "tui/window.h"

using namespace listtest;

namespace {

// Tests run on the headless screen cleared to attribute 0x07, so a cell holding anything else was
// drawn by the routine under test.
class Drawn : public ::testing::Test {
 protected:
  void SetUp() override {
    StartScreen();
    ClearScreen(0x07);
  }
};

TEST_F(Drawn, VerticalBarCellsAndUnchangedTest) {
  // Arrows on rows 3 and 20 leave rows 4..19 for the track. Position 1 of 1..100 is the start of
  // the range, so the thumb takes row 4, and the return value is that screen row, not an offset
  // into the track.
  const u16 thumb = VPositionBar(BarFileList, 58, 3, 20, 1, 1, 100);
  EXPECT_EQ(thumb, 4);
  EXPECT_EQ(ReadChar(3, 58), 0x18);
  EXPECT_EQ(ReadAttr(3, 58), 0x07);
  EXPECT_EQ(ReadChar(20, 58), 0x19);
  EXPECT_EQ(ReadChar(4, 58), 0xDB);
  EXPECT_EQ(ReadAttr(4, 58), palette.ScrollThumbAttr);
  for (u16 row = 5; row < 20; ++row) {
    EXPECT_EQ(ReadChar(row, 58), 0xB2) << row;
    EXPECT_EQ(ReadAttr(row, 58), palette.ValueAttr) << row;
  }
  EXPECT_EQ(GetAttr(), 0x07) << "the current attribute is put back";

  // Same bar, same thumb, arrows still there: nothing is drawn.
  PutChar('x', 10, 58);
  // The x planted in the track at row 10 is a probe: any redraw would put 0xB2 over it, so its
  // survival proves that the call drew nothing while still returning the thumb row.
  EXPECT_EQ(VPositionBar(BarFileList, 58, 3, 20, 1, 1, 100), 4);
  EXPECT_EQ(ReadChar(10, 58), 'x');
  // An arrow overwritten, another owner, or a moved thumb: drawn again.
  PutChar(' ', 3, 58);
  // Thumb and owner are the same as before, so the blanked up arrow is the one thing that can
  // cause this redraw.
  VPositionBar(BarFileList, 58, 3, 20, 1, 1, 100);
  EXPECT_EQ(ReadChar(10, 58), 0xB2);
  PutChar('x', 10, 58);
  // Only the owner differs here. The memory of the last drawing has to include it, or the tree
  // would keep cells left by the file list.
  VPositionBar(BarTree, 58, 3, 20, 1, 1, 100);
  EXPECT_EQ(ReadChar(10, 58), 0xB2);
  // Position 100 moves the thumb to row 19, right above the down arrow. The old thumb on row 4
  // must turn back into track, or two thumbs would show.
  EXPECT_EQ(VPositionBar(BarTree, 58, 3, 20, 100, 1, 100), 19);
  EXPECT_EQ(ReadChar(4, 58), 0xB2);
  EXPECT_EQ(ReadChar(19, 58), 0xDB);
}

TEST_F(Drawn, HorizontalBarCellsAndUnchangedTest) {
  // Columns 1..57 lie between the arrows. The last argument is a count, so positions run 0..8: 0
  // gives column 1 and 8 gives column 57.
  EXPECT_EQ(HPositionBar(BarFileList, 21, 0, 58, 0, 9), 1);
  EXPECT_EQ(ReadChar(21, 0), 0x1B);
  EXPECT_EQ(ReadChar(21, 58), 0x1A);
  EXPECT_EQ(ReadChar(21, 1), 0xDB);
  EXPECT_EQ(ReadChar(21, 2), 0xB2);
  EXPECT_EQ(ReadChar(21, 57), 0xB2);
  PutChar('x', 21, 30);
  EXPECT_EQ(HPositionBar(BarFileList, 21, 0, 58, 0, 9), 1);
  EXPECT_EQ(ReadChar(21, 30), 'x') << "unchanged bar not drawn";
  EXPECT_EQ(HPositionBar(BarFileList, 21, 0, 58, 8, 9), 57);
  EXPECT_EQ(ReadChar(21, 1), 0xB2);
  EXPECT_EQ(ReadChar(21, 57), 0xDB);
  EXPECT_EQ(ReadChar(21, 30), 0xB2);
}

// Width and height are distances from the top left corner to the bottom right one, not cell
// counts: top 8 with height 9 puts the bottom frame line on row 17. The cancel flag also selects
// which window colour is expected.
struct WindowCase {
  const char* title;
  Window* (*operation)(int);
  u16 top, left, width, height;
  bool cancel;
};

TEST_F(Drawn, ProgressWindows) {
  const std::vector<WindowCase> cases = {
      {"Deleting File(s)", DeleteProgress, 8, 9, 60, 9, true},
      {"Copying File(s)", CopyProgress, 8, 7, 64, 9, true},
      {"Last Match", MatchLog, 14, 5, 68, 8, false},
      {"File Find", FindProgress, 3, 2, 74, 8, true},
      {"Text Search", SearchProgress, 8, 2, 74, 8, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    ClearScreen(0x07);
    Window* window = c.operation(ProgressOpen);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(TopWindow(), window);
    EXPECT_EQ(window->top, c.top);
    EXPECT_EQ(window->left, c.left);
    EXPECT_EQ(ReadChar(c.top, c.left), 0xC9) << "double frame";
    EXPECT_EQ(ReadChar(u16(c.top + c.height), u16(c.left + c.width)), 0xBC);
    const std::string title = c.title;
    // The title is centred on the frame: for the 16 letters of "Deleting File(s)", 9 + 60 / 2 - 16
    // / 2 = column 31.
    const u16 x = u16(c.left + c.width / 2 - title.size() / 2);
    EXPECT_EQ(Text(c.top, x, u16(title.size())), title);
    const u8 attr = c.cancel ? palette.DialogAttr : palette.bgGreen;
    EXPECT_EQ(ReadAttr(u16(c.top + 1), u16(c.left + 1)), attr);
    // The buttons sit two rows above the bottom frame line, for example row 15 for a frame ending
    // on row 17. The full 80 columns are read, so the test does not depend on the button's column.
    const std::string buttonRow = Text(u16(c.top + c.height - 2), 0, 80);
    if (c.cancel) {
      ASSERT_NE(ProgressButtons, nullptr);
      EXPECT_EQ(ProgressButtons->key, KeyEsc);
      EXPECT_EQ(ProgressButtons->next, nullptr) << "Cancel only";
      EXPECT_EQ(ProgressButtons->flags & ButtonDefault, 0);
      EXPECT_NE(buttonRow.find("Cancel"), std::string::npos);
    } else {
      EXPECT_EQ(ProgressButtons, nullptr);
      EXPECT_EQ(buttonRow.find("Cancel"), std::string::npos);
    }
    EXPECT_EQ(c.operation(ProgressOpen), window) << "a second open gives the same window";

    const ScreenImage open = Snapshot();
    EXPECT_EQ(c.operation(ProgressClose), nullptr);
    EXPECT_EQ(ProgressButtons, nullptr) << "no Cancel button after closing";
    // Closing takes the window off the top although its cells stay on the screen; the snapshot
    // from before the close checks that second half.
    EXPECT_NE(TopWindow(), window);
    EXPECT_TRUE(SameBelowClock(open, Snapshot())) << "closing leaves the cells";
    EXPECT_EQ(c.operation(ProgressClose), nullptr) << "closing twice is harmless";
  }
}

// The "Last Match" log stays open beside the "File Find" window; each keeps its own.
TEST_F(Drawn, MatchLogBesideFindProgress) {
  Window* log = MatchLog(ProgressOpen);
  Window* find = FindProgress(ProgressOpen);
  ASSERT_NE(ProgressButtons, nullptr);
  // Row 7, column 2 of the window is screen row 21, column 7 (14 + 7 and 5 + 2), the last row
  // inside the frame. Writing there twice must push the first text up to row 20.
  WinText(log, "first", 7, 2, palette.bgGreen);
  WinText(log, "second", 7, 2, palette.bgGreen);
  EXPECT_EQ(Text(20, 7, 5), "first") << "the log scrolled up before the second line";
  EXPECT_EQ(Text(21, 7, 6), "second");
  FindProgress(ProgressClose);
  EXPECT_EQ(ProgressButtons, nullptr);
  EXPECT_EQ(TopWindow(), log);
  MatchLog(ProgressClose);
  (void)find;
}

TEST_F(Drawn, PleaseWaitLines) {
  // Lines are centred around column 40: "Moving" starts at 40 - 6 / 2 = 37 and the 14 letters
  // below it at 33.
  PleaseWait("Moving", palette.DialogAttr);
  // Three lines: height 6, box rows 10..16, lines on rows 12..14.
  EXPECT_EQ(Text(12, 37, 6), "Moving");
  EXPECT_EQ(Text(13, 31, 18), std::string(18, ' '));
  EXPECT_EQ(Text(14, 33, 14), "Please Wait...");
  EXPECT_EQ(ReadAttr(14, 33), palette.DialogAttr);

  ClearScreen(0x07);
  // An empty text leaves out its own line and the blank one under it, so the box shrinks from
  // three lines to one and the notice moves up to row 13.
  PleaseWait("", palette.DialogAttr);
  EXPECT_EQ(Text(13, 33, 14), "Please Wait...") << "one line: box rows 11..15";
  EXPECT_EQ(ReadChar(11, 39 - 19 / 2), 0xC9);
  EXPECT_EQ(Text(12, 31, 18), std::string(18, ' '));
  EXPECT_EQ(Text(14, 31, 18), std::string(18, ' '));
}

TEST_F(Drawn, SortingNotice) {
  SortingNotice();
  EXPECT_EQ(Text(13, 33, 15), "Sorting Data...");
  EXPECT_EQ(ReadAttr(13, 33), palette.bgCyan);
}

TEST(TextArray, NewAndFree) {
  TextArray lines = NewTextArray(4, 20);
  ASSERT_EQ(lines.size(), 5u) << "entry 0 unused, entries 1..4";
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_GE(lines[i].capacity(), 20u);
  EXPECT_EQ(NewTextArray(0, 0).size(), 1u);

  PickListDesc desc;
  // The descriptor takes over the strings, so the local array must not be used after this.
  // FreeTextArray has to clear the count together with the items, or the count would promise
  // entries that are gone.
  desc.items = std::move(lines);
  desc.count = 4;
  desc.items[2] = "two";
  FreeTextArray(desc);
  EXPECT_TRUE(desc.items.empty());
  EXPECT_EQ(desc.count, 0);
}

}  // namespace
