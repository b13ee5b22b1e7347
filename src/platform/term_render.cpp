#include "platform/term_render.h"
#include <algorithm>
#include <cstdio>
#include "platform/codepage.h"

namespace {

// PC colours number blue 1 and red 4, ANSI colours the other way round.
int AnsiColour(int pc) { return (pc & 0x0A) | ((pc & 1) << 2) | ((pc & 4) >> 2); }

void AppendNumber(std::string& out, unsigned v) {
  char buf[12];
  auto n = std::snprintf(buf, sizeof buf, "%u", v);
  out.append(buf, size_t(n));
}

void AppendSgr(std::string& out, u8 attr, bool mono) {
  out += "\x1b[";
  if (mono) {
    // Monochrome: bright as bold, any background as reverse video.
    out += '0';
    if (attr & 0x08) out += ";1";
    if (attr & 0x70) out += ";7";
  } else {
    int fg = AnsiColour(attr & 0x0F);
    int bg = AnsiColour((attr >> 4) & 0x07);
    AppendNumber(out, unsigned(fg < 8 ? 30 + fg : 90 + fg - 8));
    out += ';';
    // Bit 7 shows as a bright background (blinking is of no use on a terminal).
    AppendNumber(out, unsigned((attr & 0x80) ? 100 + bg : 40 + bg));
  }
  out += 'm';
}

void AppendMove(std::string& out, int row, int column) {
  out += "\x1b[";
  AppendNumber(out, unsigned(row + 1));
  out += ';';
  AppendNumber(out, unsigned(column + 1));
  out += 'H';
}

int CursorShape(const VioCursorInfo& c) {
  // A tall cursor (half block or more) shows as a block, a low one as an underline.
  return c.cEnd >= c.yStart && c.cEnd - c.yStart >= 3 ? 2 : 4;
}

}  // namespace

void BuildFrame(const ScreenState& now, Shown& shown, bool full, const TermView& view,
                std::string& out) {
  int rows = view.rows, columns = view.columns;
  if (rows < ScreenRows || columns < ScreenColumns) {
    if (full || !shown.tooSmall) {
      char msg[160];
      int n = std::snprintf(msg, sizeof msg,
                            "Please enlarge the terminal to 80 x 25 (now %d x %d)", columns,
                            rows);
      out += "\x1b[0m\x1b[2J\x1b[H";
      out.append(msg, size_t(std::min(n, columns)));
      if (shown.cursorShown != 0) out += "\x1b[?25l";
      shown.cursorShown = 0;
      shown.tooSmall = true;
      shown.valid = false;
    }
    return;
  }
  if (full || !shown.valid) {
    out += "\x1b[0m\x1b[2J";
    shown.tooSmall = false;
    shown.cursorShown = -1;
    shown.shape = -1;
  }
  bool all = full || !shown.valid;
  u16 cp = view.codePage;
  int curRow = -1, curCol = -1, lastAttr = -1;
  for (int r = 0; r < ScreenRows; ++r) {
    for (int c = 0; c < ScreenColumns; ++c) {
      int i = 2 * (r * ScreenColumns + c);
      u8 ch = now.cells[i], attr = now.cells[i + 1];
      if (!all && shown.screen.cells[i] == ch && shown.screen.cells[i + 1] == attr) continue;
      if (curRow != r || curCol != c) {
        // A short gap of unchanged cells in the colours already set: writing them
        // again is shorter than a move.
        bool rewrite = curRow == r && c > curCol && c - curCol < 4;
        for (int k = curCol; rewrite && k < c; ++k)
          rewrite = now.cells[2 * (r * ScreenColumns + k) + 1] == lastAttr;
        if (rewrite) {
          for (int k = curCol; k < c; ++k)
            AppendUtf8(out, CodePageGlyph(now.cells[2 * (r * ScreenColumns + k)], cp));
        } else {
          AppendMove(out, r, c);
        }
      }
      if (attr != lastAttr) {
        AppendSgr(out, attr, view.mono);
        lastAttr = attr;
      }
      AppendUtf8(out, CodePageGlyph(ch, cp));
      curRow = r;
      curCol = c + 1;
      if (curCol >= ScreenColumns) curRow = -1;  // the terminal's wrap state is not used
    }
  }
  u16 shownRow = shown.screen.cursorRow, shownColumn = shown.screen.cursorColumn;
  shown.screen = now;
  shown.valid = true;

  const VioCursorInfo& cur = now.cursor;
  bool visible = cur.attr != 0xFFFF && now.cursorRow < ScreenRows &&
                 now.cursorColumn < ScreenColumns;
  if (visible) {
    if (!out.empty() || shown.cursorShown != 1 ||
        now.cursorRow != shownRow || now.cursorColumn != shownColumn)
      AppendMove(out, now.cursorRow, now.cursorColumn);
    int shape = CursorShape(cur);
    if (shape != shown.shape) {
      out += "\x1b[";
      AppendNumber(out, unsigned(shape));
      out += " q";
      shown.shape = shape;
    }
    if (shown.cursorShown != 1) out += "\x1b[?25h";
    shown.cursorShown = 1;
  } else if (shown.cursorShown != 0) {
    out += "\x1b[?25l";
    shown.cursorShown = 0;
  }
}

