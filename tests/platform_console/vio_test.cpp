// The Vio services on the cell screen: writes that run on into the next row and stop
// at the screen end, scrolling with the blank cell, reading back, the cursor, the mode.
#include "platform/terminal/vio.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include "platform/terminal/console.h"
#include "platform/terminal/console_internal.h"

namespace {

// Drives the Vio calls on a headless screen of 25 rows by 80 columns and compares the cells,
// cursor and mode they leave with what was asked for. A cell is two bytes, the character and then
// its attribute, and positions are given row first. The console is started and the screen reset
// before each test, so no test depends on what another one drew. Results are mostly read back
// through Row and AttrAt, which use the Vio read calls themselves, so a failed expectation can
// come from the reading side as well as the writing side.
class Vio : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ConsoleStart(ConsoleKind::Headless), 0);
    ScreenReset();
  }
  // Characters of a row as text.
  static std::string Row(u16 row, u16 from = 0, u16 count = ScreenColumns) {
    std::string s(count, '\0');
    // The count goes in as the room in the buffer and comes back as the number of characters read,
    // so the string is cut to what the screen really gave.
    u16 n = count;
    EXPECT_EQ(VioReadCharStr(s.data(), n, row, from), NO_ERROR);
    s.resize(n);
    return s;
  }
  static u8 AttrAt(u16 row, u16 column) {
    u8 cell[2];
    u16 n = 2;
    VioReadCellStr(cell, n, row, column);
    return cell[1];
  }
  // Fills every row with its own letter: row 0 'A', row 1 'B', ...
  static void FillRows() {
    // The attribute is the row number, so after a scroll both the letter and the attribute tell
    // which row a cell came from: row 3 is 'D' with attribute 3.
    for (u16 r = 0; r < ScreenRows; ++r) {
      u8 cell[2] = {u8('A' + r), u8(r)};
      VioWrtNCell(cell, ScreenColumns, r, 0);
    }
  }
};

TEST_F(Vio, WritesRunOnIntoTheNextRow) {
  // Columns 78 and 79 take "ab", and "cde" goes on in columns 0 to 2 of row 1. Column 3 there
  // still has the attribute 0x07 of the reset screen.
  ASSERT_EQ(VioWrtCharStrAtt("abcde", 5, 0, 78, 0x1E), NO_ERROR);
  EXPECT_EQ(Row(0, 78, 2), "ab");
  EXPECT_EQ(Row(1, 0, 4), "cde ");
  EXPECT_EQ(AttrAt(1, 2), 0x1E);
  EXPECT_EQ(AttrAt(1, 3), 0x07);
}

TEST_F(Vio, WritesStopAtTheScreenEnd) {
  const char text[] = "0123456789";
  // Five cells are left from column 75, so "01234" is written and the other five characters are
  // dropped. The call still reports success.
  EXPECT_EQ(VioWrtCharStrAtt(text, 10, 24, 75, 0x70), NO_ERROR);
  EXPECT_EQ(Row(24, 75, 5), "01234");
  u8 cell[2] = {'x', 0x4F};
  EXPECT_EQ(VioWrtNCell(cell, 5000, 24, 78), NO_ERROR);
  EXPECT_EQ(Row(24, 75, 5), "012xx");
  EXPECT_EQ(Row(0, 0, 1), " ");  // nothing wrapped round to the top
  std::string all(5000, 'z');
  EXPECT_EQ(VioWrtCharStr(all.data(), u16(all.size()), 0, 0), NO_ERROR);
  EXPECT_EQ(Row(24), std::string(80, 'z'));
}

TEST_F(Vio, PositionsOutsideTheScreenAreRefused) {
  u8 cell[2] = {'x', 0x07};
  EXPECT_EQ(VioWrtCharStrAtt("x", 1, 25, 0, 0x07), ERROR_VIO_ROW);
  EXPECT_EQ(VioWrtNCell(cell, 1, 0, 80), ERROR_VIO_COL);
  EXPECT_EQ(VioWrtNAttr(0x07, 1, 0xFFFF, 0), ERROR_VIO_ROW);
  EXPECT_EQ(VioSetCurPos(25, 0), ERROR_VIO_ROW);
  u16 n = 10;
  char buf[10];
  EXPECT_EQ(VioReadCharStr(buf, n, 0, 80), ERROR_VIO_COL);
  // A refused read sets the count to 0, so a caller that goes by the count alone takes nothing
  // from the buffer.
  EXPECT_EQ(n, 0);
}

TEST_F(Vio, AttributeAndCharacterOnlyWrites) {
  VioWrtCharStrAtt("hello", 5, 3, 10, 0x1E);
  // Three attributes from column 11 cover columns 11 to 13, which leaves both ends of "hello" at
  // 0x1E.
  VioWrtNAttr(0x4F, 3, 3, 11);
  EXPECT_EQ(Row(3, 10, 5), "hello");
  EXPECT_EQ(AttrAt(3, 10), 0x1E);
  EXPECT_EQ(AttrAt(3, 11), 0x4F);
  EXPECT_EQ(AttrAt(3, 13), 0x4F);
  EXPECT_EQ(AttrAt(3, 14), 0x1E);
  VioWrtNChar('*', 2, 3, 13);
  EXPECT_EQ(Row(3, 10, 5), "hel**");
  EXPECT_EQ(AttrAt(3, 14), 0x1E);
  VioWrtCharStr("HE", 2, 3, 10);
  EXPECT_EQ(Row(3, 10, 5), "HEl**");
  EXPECT_EQ(AttrAt(3, 10), 0x1E);
}

TEST_F(Vio, CellStringsReadBackAsWritten) {
  std::string image(ScreenBytes, '\0');
  // The bytes repeat after 256 while a row takes 160, so neighbouring rows differ and data put
  // back one row off would be noticed.
  for (size_t i = 0; i < image.size(); ++i) image[i] = char(i * 7 + 3);
  ASSERT_EQ(VioWrtCellStr(reinterpret_cast<const u8*>(image.data()), ScreenBytes, 0, 0), NO_ERROR);
  std::string back(ScreenBytes, '\0');
  u16 n = ScreenBytes;
  ASSERT_EQ(VioReadCellStr(reinterpret_cast<u8*>(back.data()), n, 0, 0), NO_ERROR);
  EXPECT_EQ(n, ScreenBytes);
  EXPECT_EQ(back, image);

  // A read past the screen end gives what there is.
  u8 tail[10];
  n = sizeof tail;
  EXPECT_EQ(VioReadCellStr(tail, n, 24, 79), NO_ERROR);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(tail[0], u8(image[ScreenBytes - 2]));

  // An odd length sets the last cell's character only.
  const u8 three[3] = {'p', 0x30, 'q'};
  VioWrtCellStr(three, 3, 5, 0);
  EXPECT_EQ(Row(5, 0, 2), "pq");
  EXPECT_EQ(AttrAt(5, 0), 0x30);
  // Cell 5 * 80 + 1 = 401 has its attribute at byte 803 of the image, and that byte must have
  // survived the odd write.
  EXPECT_EQ(AttrAt(5, 1), u8(image[2 * (5 * 80 + 1) + 1]));
}

TEST_F(Vio, ScrollUpMovesTheRectangleOnly) {
  FillRows();
  const u8 blank[2] = {'.', 0x71};
  // The rectangle is rows 2 to 5, columns 10 to 14. Reading from column 9 for 7 characters takes
  // in one untouched neighbour on each side.
  ASSERT_EQ(VioScrollUp(2, 10, 5, 14, 1, blank), NO_ERROR);
  EXPECT_EQ(Row(2, 9, 7), "CDDDDDC");
  EXPECT_EQ(Row(4, 9, 7), "EFFFFFE");
  EXPECT_EQ(Row(5, 9, 7), "F.....F");
  EXPECT_EQ(AttrAt(5, 10), 0x71);
  EXPECT_EQ(AttrAt(4, 10), 5);  // attributes move with their characters
  EXPECT_EQ(Row(6, 9, 7), "GGGGGGG");
}

TEST_F(Vio, ScrollDownFillsTheTop) {
  FillRows();
  const u8 blank[2] = {' ', 0x07};
  ASSERT_EQ(VioScrollDn(0, 0, 4, 79, 2, blank), NO_ERROR);
  EXPECT_EQ(Row(0, 0, 3), "   ");
  EXPECT_EQ(Row(1, 0, 3), "   ");
  EXPECT_EQ(Row(2, 0, 3), "AAA");
  EXPECT_EQ(Row(4, 0, 3), "CCC");
  EXPECT_EQ(Row(5, 0, 3), "FFF");
}

TEST_F(Vio, ScrollLineCounts) {
  const u8 blank[2] = {'#', 0x1E};
  struct Case {
    u16 lines;
    const char* column;  // column 0 of rows 10..14 afterwards
  } cases[] = {
      {0, "KLMNO"},        // nothing moves
      {1, "LMNO#"},
      {4, "O####"},
      {5, "#####"},
      {6, "#####"},        // more than the height: all of it
      {0xFFFF, "#####"},   // all
  };
  for (const Case& c : cases) {
    // Each case scrolls the same rows, so they are filled afresh before the next one.
    FillRows();
    ASSERT_EQ(VioScrollUp(10, 0, 14, 79, c.lines, blank), NO_ERROR);
    std::string col;
    for (u16 r = 10; r <= 14; ++r) col += Row(r, 0, 1);
    EXPECT_EQ(col, c.column) << c.lines;
    EXPECT_EQ(Row(15, 0, 1), "P") << c.lines;
  }
}

TEST_F(Vio, ScrollClampsTheRectangleToTheScreen) {
  FillRows();
  const u8 blank[2] = {' ', 0x71};
  // The whole screen as ClearScreen asks for it.
  ASSERT_EQ(VioScrollUp(0, 0, 0xFFFF, 0xFFFF, 0xFFFF, blank), NO_ERROR);
  EXPECT_EQ(Row(24), std::string(80, ' '));
  EXPECT_EQ(AttrAt(24, 79), 0x71);
  EXPECT_EQ(VioScrollUp(25, 0, 30, 10, 1, blank), ERROR_VIO_ROW);
  EXPECT_EQ(VioScrollUp(5, 0, 4, 10, 1, blank), ERROR_INVALID_PARAMETER);
}

TEST_F(Vio, CursorIsKept) {
  ASSERT_EQ(VioSetCurPos(12, 34), NO_ERROR);
  u16 row = 0, column = 0;
  VioGetCurPos(row, column);
  EXPECT_EQ(row, 12);
  EXPECT_EQ(column, 34);
  VioCursorInfo info;
  info.yStart = 7;
  info.cEnd = 14;
  info.attr = 0xFFFF;
  VioSetCurType(info);
  VioCursorInfo back;
  VioGetCurType(back);
  EXPECT_EQ(back.yStart, 7);
  EXPECT_EQ(back.cEnd, 14);
  EXPECT_EQ(back.attr, 0xFFFF);
}

TEST_F(Vio, ModeIsMonochromeUnderNoColor) {
  const char* old = std::getenv("NO_COLOR");
  // The value is copied because the calls to setenv and unsetenv below may invalidate the pointer
  // getenv returned.
  std::string saved = old ? old : "";
  VioModeInfo mode;
  unsetenv("NO_COLOR");
  VioGetMode(mode);
  EXPECT_EQ(mode.fbType, 1);
  EXPECT_EQ(mode.col, 80);
  EXPECT_EQ(mode.row, 25);
  setenv("NO_COLOR", "", 1);  // empty: not set
  VioGetMode(mode);
  EXPECT_EQ(mode.fbType, 1);
  // The mode follows the variable at the time of each call: the same process has just been told 1
  // and now gets 0.
  setenv("NO_COLOR", "1", 1);
  VioGetMode(mode);
  EXPECT_EQ(mode.fbType, 0);
  if (old) setenv("NO_COLOR", saved.c_str(), 1);
  else unsetenv("NO_COLOR");
  u16 cp = 0;
  VioGetCp(cp);
  EXPECT_EQ(cp, 437);
}

}  // namespace
