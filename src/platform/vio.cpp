// The 80 x 25 cell screen behind the Vio services. One lock serialises every cell and
// cursor access, because the main thread, the clock thread and the pointer thread all
// write cells. Writes run on into the next row and stop at the end of the screen.
#include "platform/vio.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include "platform/codepage.h"
#include "platform/console_internal.h"

namespace {

constexpr u16 ScreenCells = ScreenRows * ScreenColumns;

struct Screen {
  std::mutex lock;
  ScreenState state;
  ScrollLog scrolls;  // for the terminal renderer
  Screen() { Clear(); }
  void Clear() {
    for (u16 i = 0; i < ScreenCells; ++i) {
      state.cells[2 * i] = ' ';
      state.cells[2 * i + 1] = 0x07;
    }
    state.cursorRow = state.cursorColumn = 0;
    state.cursor = VioCursorInfo{};
    scrolls.count = 0;
  }
  // Notes a scroll for the renderer; a full log drops its oldest entry.
  void NoteScroll(const ScrollOp& op) {
    if (scrolls.count == ScrollLog::Capacity) {
      std::copy(scrolls.ops + 1, scrolls.ops + ScrollLog::Capacity, scrolls.ops);
      --scrolls.count;
    }
    scrolls.ops[scrolls.count++] = op;
  }
};

Screen& TheScreen() {
  static Screen screen;
  return screen;
}

ApiRet CheckPosition(u16 row, u16 column) {
  if (row >= ScreenRows) return ERROR_VIO_ROW;
  if (column >= ScreenColumns) return ERROR_VIO_COL;
  return NO_ERROR;
}

// Cell index of (row, column) and the number of cells from there to the screen end.
u16 CellIndex(u16 row, u16 column) { return u16(row * ScreenColumns + column); }
u16 CellsToEnd(u16 row, u16 column) { return u16(ScreenCells - CellIndex(row, column)); }

// Runs fn(cellIndex, n) for count cells from (row, column), cut at the screen end,
// under the lock, then tells the backend.
template <typename Fn>
ApiRet ForCells(u16 count, u16 row, u16 column, Fn fn) {
  if (ApiRet rc = CheckPosition(row, column)) return rc;
  u16 n = std::min(count, CellsToEnd(row, column));
  if (n == 0) return NO_ERROR;
  {
    Screen& s = TheScreen();
    std::lock_guard guard(s.lock);
    u16 first = CellIndex(row, column);
    for (u16 i = 0; i < n; ++i) fn(s.state.cells + 2 * (first + i), i);
  }
  ConsoleScreenChanged();
  return NO_ERROR;
}

struct Rect {
  u16 top, left, bottom, right;
};

// Clamps the rectangle to the screen; false when nothing of it lies on the screen.
bool ClampRect(Rect& r) {
  if (r.top >= ScreenRows || r.left >= ScreenColumns) return false;
  r.bottom = std::min<u16>(r.bottom, ScreenRows - 1);
  r.right = std::min<u16>(r.right, ScreenColumns - 1);
  return r.top <= r.bottom && r.left <= r.right;
}

// Moves the rows of the rectangle by `lines` (up when up is true) and fills the rows
// that come free with the blank cell; lines at or beyond the height fill it all.
ApiRet Scroll(Rect r, u16 lines, const u8 cell[2], bool up) {
  if (r.top >= ScreenRows) return ERROR_VIO_ROW;
  if (r.left >= ScreenColumns) return ERROR_VIO_COL;
  if (!ClampRect(r)) return ERROR_INVALID_PARAMETER;
  if (lines == 0) return NO_ERROR;
  u16 height = u16(r.bottom - r.top + 1);
  u16 shift = std::min(lines, height);
  size_t rowBytes = size_t(r.right - r.left + 1) * 2;
  {
    Screen& s = TheScreen();
    std::lock_guard guard(s.lock);
    auto rowAt = [&](u16 row) { return s.state.cells + 2 * CellIndex(row, r.left); };
    for (u16 i = 0; i < height - shift; ++i) {
      if (up) std::memmove(rowAt(u16(r.top + i)), rowAt(u16(r.top + i + shift)), rowBytes);
      else std::memmove(rowAt(u16(r.bottom - i)), rowAt(u16(r.bottom - i - shift)), rowBytes);
    }
    for (u16 i = 0; i < shift; ++i) {
      u8* row = rowAt(up ? u16(r.bottom - i) : u16(r.top + i));
      for (size_t b = 0; b < rowBytes; b += 2) {
        row[b] = cell[0];
        row[b + 1] = cell[1];
      }
    }
    if (shift < height) s.NoteScroll({r.top, r.left, r.bottom, r.right, shift, up});
  }
  ConsoleScreenChanged();
  return NO_ERROR;
}

}  // namespace

void ScreenSnapshot(ScreenState& out) {
  Screen& s = TheScreen();
  std::lock_guard guard(s.lock);
  out = s.state;
}

void ScreenTakeFrame(ScreenState& out, ScrollLog& scrolls) {
  Screen& s = TheScreen();
  std::lock_guard guard(s.lock);
  out = s.state;
  scrolls = s.scrolls;
  s.scrolls.count = 0;
}

void ScreenReset() {
  {
    Screen& s = TheScreen();
    std::lock_guard guard(s.lock);
    s.Clear();
  }
  ConsoleScreenChanged();
}

ApiRet VioWrtCharStrAtt(const char* text, u16 length, u16 row, u16 column, u8 attr) {
  return ForCells(length, row, column, [&](u8* cell, u16 i) {
    cell[0] = u8(text[i]);
    cell[1] = attr;
  });
}

ApiRet VioWrtCharStr(const char* text, u16 length, u16 row, u16 column) {
  return ForCells(length, row, column, [&](u8* cell, u16 i) { cell[0] = u8(text[i]); });
}

ApiRet VioWrtNCell(const u8 cell[2], u16 count, u16 row, u16 column) {
  u8 ch = cell[0], attr = cell[1];
  return ForCells(count, row, column, [&](u8* c, u16) {
    c[0] = ch;
    c[1] = attr;
  });
}

ApiRet VioWrtNAttr(u8 attr, u16 count, u16 row, u16 column) {
  return ForCells(count, row, column, [&](u8* c, u16) { c[1] = attr; });
}

ApiRet VioWrtNChar(char ch, u16 count, u16 row, u16 column) {
  return ForCells(count, row, column, [&](u8* c, u16) { c[0] = u8(ch); });
}

ApiRet VioWrtCellStr(const u8* cells, u16 length, u16 row, u16 column) {
  if (ApiRet rc = CheckPosition(row, column)) return rc;
  // A byte string laid over the screen from the cell on: an odd last byte sets only
  // that cell's character.
  size_t start = size_t(CellIndex(row, column)) * 2;
  size_t n = std::min<size_t>(length, ScreenBytes - start);
  if (n == 0) return NO_ERROR;
  {
    Screen& s = TheScreen();
    std::lock_guard guard(s.lock);
    std::memmove(s.state.cells + start, cells, n);
  }
  ConsoleScreenChanged();
  return NO_ERROR;
}

ApiRet VioReadCellStr(u8* cells, u16& length, u16 row, u16 column) {
  if (ApiRet rc = CheckPosition(row, column)) {
    length = 0;
    return rc;
  }
  size_t start = size_t(CellIndex(row, column)) * 2;
  length = u16(std::min<size_t>(length, ScreenBytes - start));
  Screen& s = TheScreen();
  std::lock_guard guard(s.lock);
  std::memcpy(cells, s.state.cells + start, length);
  return NO_ERROR;
}

ApiRet VioReadCharStr(char* text, u16& length, u16 row, u16 column) {
  if (ApiRet rc = CheckPosition(row, column)) {
    length = 0;
    return rc;
  }
  length = std::min(length, CellsToEnd(row, column));
  u16 first = CellIndex(row, column);
  Screen& s = TheScreen();
  std::lock_guard guard(s.lock);
  for (u16 i = 0; i < length; ++i) text[i] = char(s.state.cells[2 * (first + i)]);
  return NO_ERROR;
}

ApiRet VioScrollUp(u16 top, u16 left, u16 bottom, u16 right, u16 lines, const u8 cell[2]) {
  return Scroll({top, left, bottom, right}, lines, cell, true);
}

ApiRet VioScrollDn(u16 top, u16 left, u16 bottom, u16 right, u16 lines, const u8 cell[2]) {
  return Scroll({top, left, bottom, right}, lines, cell, false);
}

ApiRet VioGetCurPos(u16& row, u16& column) {
  Screen& s = TheScreen();
  std::lock_guard guard(s.lock);
  row = s.state.cursorRow;
  column = s.state.cursorColumn;
  return NO_ERROR;
}

ApiRet VioSetCurPos(u16 row, u16 column) {
  if (ApiRet rc = CheckPosition(row, column)) return rc;
  {
    Screen& s = TheScreen();
    std::lock_guard guard(s.lock);
    s.state.cursorRow = row;
    s.state.cursorColumn = column;
  }
  ConsoleScreenChanged();
  return NO_ERROR;
}

ApiRet VioGetCurType(VioCursorInfo& info) {
  Screen& s = TheScreen();
  std::lock_guard guard(s.lock);
  info = s.state.cursor;
  return NO_ERROR;
}

ApiRet VioSetCurType(const VioCursorInfo& info) {
  {
    Screen& s = TheScreen();
    std::lock_guard guard(s.lock);
    s.state.cursor = info;
  }
  ConsoleScreenChanged();
  return NO_ERROR;
}

ApiRet VioGetMode(VioModeInfo& info) {
  // NO_COLOR set to any non-empty value asks for monochrome output.
  const char* noColor = std::getenv("NO_COLOR");
  bool mono = noColor && *noColor;
  info = VioModeInfo{};
  info.fbType = mono ? 0 : 1;
  info.color = mono ? 1 : 4;
  return NO_ERROR;
}

ApiRet VioGetCp(u16& codePage) {
  codePage = SessionCodePage();
  return NO_ERROR;
}
