// Video services: the 80 x 25 cell screen. Every cell write is serialised by one lock,
// because the clock thread and the pointer thread write cells too. A write that runs
// past the end of a row continues on the next row and stops at the end of the screen.
#pragma once
#include "platform/base/types.h"

constexpr u16 ScreenRows = 25;
constexpr u16 ScreenColumns = 80;
constexpr u16 ScreenCells = ScreenRows * ScreenColumns;      // 2000
constexpr u16 ScreenBytes = ScreenCells * 2;                   // 4000

// Beside its code-page byte and attribute a cell may carry a Unicode character of its
// own, which the backend shows instead of the byte's glyph (a name in its own letters).
// 0 is none. A double-width character stands in its first cell; the cell after it is
// marked WideTail, so that rows keep their columns. A tail without its first cell, or a
// double-width character without its tail, shows as its byte.
constexpr char32_t WideTail = 0xFFFFFFFF;

// A row or column outside the screen.
constexpr ApiRet ERROR_VIO_ROW = 358;
constexpr ApiRet ERROR_VIO_COL = 359;

struct VioCursorInfo {
  u16 yStart = 13;  // first scan line of the cursor shape
  u16 cEnd = 14;    // last scan line
  u16 cx = 1;       // width
  u16 attr = 0;     // 0 visible, 0xFFFF hidden
};

struct VioModeInfo {
  u16 cb = 34;
  u8 fbType = 1;  // non-zero: a colour mode
  u8 color = 4;
  u16 col = ScreenColumns;
  u16 row = ScreenRows;
};

ApiRet VioWrtCharStrAtt(const char* text, u16 length, u16 row, u16 column, u8 attr);
ApiRet VioWrtCharStr(const char* text, u16 length, u16 row, u16 column);
ApiRet VioWrtNCell(const u8 cell[2], u16 count, u16 row, u16 column);
ApiRet VioWrtNAttr(u8 attr, u16 count, u16 row, u16 column);
ApiRet VioWrtNChar(char ch, u16 count, u16 row, u16 column);
// As VioWrtCharStrAtt, each cell also given its Unicode character (uni[i], 0 none).
ApiRet VioWrtCharStrAttUni(const char* text, const char32_t* uni, u16 length, u16 row,
                           u16 column, u8 attr);
// cells: character byte then attribute byte per cell; length in bytes. uni, when given,
// holds the Unicode character of each whole cell (length / 2 of them); without it the
// cells carry none.
ApiRet VioWrtCellStr(const u8* cells, u16 length, u16 row, u16 column,
                     const char32_t* uni = nullptr);
// length: in = bytes wanted, out = bytes read. uni, when given, receives the Unicode
// character of each whole cell read.
ApiRet VioReadCellStr(u8* cells, u16& length, u16 row, u16 column, char32_t* uni = nullptr);
ApiRet VioReadCharStr(char* text, u16& length, u16 row, u16 column);
// Scroll the rectangle by lines (0xFFFF = all of it), filling with the blank cell.
ApiRet VioScrollUp(u16 top, u16 left, u16 bottom, u16 right, u16 lines, const u8 cell[2]);
ApiRet VioScrollDn(u16 top, u16 left, u16 bottom, u16 right, u16 lines, const u8 cell[2]);
ApiRet VioGetCurPos(u16& row, u16& column);
ApiRet VioSetCurPos(u16 row, u16 column);
ApiRet VioGetCurType(VioCursorInfo& info);
ApiRet VioSetCurType(const VioCursorInfo& info);
ApiRet VioGetMode(VioModeInfo& info);
ApiRet VioGetCp(u16& codePage);
// True when the screen is shown in Unicode (a UTF-8 terminal, the headless screen), so
// that the Unicode characters of cells are seen; false for a terminal in an 8-bit
// character set, which shows only the bytes.
bool VioShowsUnicode();
