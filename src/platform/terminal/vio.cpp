// The 80 x 25 cell screen behind the Vio services. One lock serialises every cell and
// cursor access, because the main thread, the clock thread and the pointer thread all
// write cells. Writes run on into the next row and stop at the end of the screen.
#include "platform/terminal/vio.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include "platform/base/codepage.h"
#include "platform/terminal/console_internal.h"

namespace {

struct Screen {
  std::mutex lock;
  ScreenState state;
  ScrollLog scrolls;  // for the terminal renderer
  Screen() { Clear(); }
  void Clear() {
    for (u16 i = 0; i < ScreenCells; ++i) {
      state.cells[2 * i] = ' ';
      state.cells[2 * i + 1] = 0x07;
      state.uni[i] = 0;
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

// Runs fn(cell, uni, i) for count cells from (row, column), cut at the screen end,
// under the lock, then tells the backend: cell points at the character and attribute
// bytes, uni is the cell's Unicode character.
template <typename Fn>
ApiRet ForCells(u16 count, u16 row, u16 column, Fn fn) {
  if (ApiRet rc = CheckPosition(row, column)) return rc;
  u16 n = std::min(count, CellsToEnd(row, column));
  if (n == 0) return NO_ERROR;
  {
    Screen& s = TheScreen();
    std::lock_guard guard(s.lock);
    u16 first = CellIndex(row, column);
    for (u16 i = 0; i < n; ++i) fn(s.state.cells + 2 * (first + i), s.state.uni[first + i], i);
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
    auto uniAt = [&](u16 row) { return s.state.uni + CellIndex(row, r.left); };
    const size_t width = rowBytes / 2;
    auto moveRow = [&](u16 to, u16 from) {
      std::memmove(rowAt(to), rowAt(from), rowBytes);
      std::memmove(uniAt(to), uniAt(from), width * sizeof(char32_t));
    };
    for (u16 i = 0; i < height - shift; ++i) {
      if (up) moveRow(u16(r.top + i), u16(r.top + i + shift));
      else moveRow(u16(r.bottom - i), u16(r.bottom - i - shift));
    }
    for (u16 i = 0; i < shift; ++i) {
      const u16 freed = up ? u16(r.bottom - i) : u16(r.top + i);
      u8* row = rowAt(freed);
      for (size_t b = 0; b < rowBytes; b += 2) {
        row[b] = cell[0];
        row[b + 1] = cell[1];
      }
      std::fill_n(uniAt(freed), width, char32_t(0));
    }
    if (shift < height) s.NoteScroll({r.top, r.left, r.bottom, r.right, shift, up});
  }
  ConsoleScreenChanged();
  return NO_ERROR;
}

}  // namespace

char32_t ShownChar(const ScreenState& s, int i) {
  const char32_t u = s.uni[i];
  if (u == 0) return 0;
  const int column = i % ScreenColumns;
  if (u == WideTail)
    return column > 0 && s.uni[i - 1] != WideTail && CharCells(s.uni[i - 1]) == 2 ? WideTail : 0;
  switch (CharCells(u)) {
    case 1: return u;
    case 2: return column + 1 < ScreenColumns && s.uni[i + 1] == WideTail ? u : 0;
    default: return 0;
  }
}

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

// A write of characters replaces the cells' Unicode characters; one of attributes only
// keeps them.
ApiRet VioWrtCharStrAtt(const char* text, u16 length, u16 row, u16 column, u8 attr) {
  return ForCells(length, row, column, [&](u8* cell, char32_t& uni, u16 i) {
    cell[0] = u8(text[i]);
    cell[1] = attr;
    uni = 0;
  });
}

ApiRet VioWrtCharStrAttUni(const char* text, const char32_t* uni, u16 length, u16 row,
                           u16 column, u8 attr) {
  return ForCells(length, row, column, [&](u8* cell, char32_t& u, u16 i) {
    cell[0] = u8(text[i]);
    cell[1] = attr;
    u = uni[i];
  });
}

ApiRet VioWrtCharStr(const char* text, u16 length, u16 row, u16 column) {
  return ForCells(length, row, column, [&](u8* cell, char32_t& uni, u16 i) {
    cell[0] = u8(text[i]);
    uni = 0;
  });
}

ApiRet VioWrtNCell(const u8 cell[2], u16 count, u16 row, u16 column) {
  u8 ch = cell[0], attr = cell[1];
  return ForCells(count, row, column, [&](u8* c, char32_t& uni, u16) {
    c[0] = ch;
    c[1] = attr;
    uni = 0;
  });
}

ApiRet VioWrtNAttr(u8 attr, u16 count, u16 row, u16 column) {
  return ForCells(count, row, column, [&](u8* c, char32_t&, u16) { c[1] = attr; });
}

ApiRet VioWrtNChar(char ch, u16 count, u16 row, u16 column) {
  return ForCells(count, row, column, [&](u8* c, char32_t& uni, u16) {
    c[0] = u8(ch);
    uni = 0;
  });
}

ApiRet VioWrtCellStr(const u8* cells, u16 length, u16 row, u16 column, const char32_t* uni) {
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
    // Every cell whose character byte was written takes its Unicode character too.
    const size_t first = start / 2, count = (n + 1) / 2;
    for (size_t i = 0; i < count; ++i)
      s.state.uni[first + i] = uni && 2 * i + 1 < n ? uni[i] : 0;
  }
  ConsoleScreenChanged();
  return NO_ERROR;
}

ApiRet VioReadCellStr(u8* cells, u16& length, u16 row, u16 column, char32_t* uni) {
  if (ApiRet rc = CheckPosition(row, column)) {
    length = 0;
    return rc;
  }
  size_t start = size_t(CellIndex(row, column)) * 2;
  length = u16(std::min<size_t>(length, ScreenBytes - start));
  Screen& s = TheScreen();
  std::lock_guard guard(s.lock);
  std::memcpy(cells, s.state.cells + start, length);
  if (uni) std::copy_n(s.state.uni + start / 2, length / 2, uni);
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
