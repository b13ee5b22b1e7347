#include "platform/terminal/term_render.h"
#include <algorithm>
#include <cstdio>
#include <vector>
#include "platform/base/codepage.h"
#include "platform/terminal/termcharset.h"

namespace {

// PC colours number blue 1 and red 4, ANSI colours the other way round.
int AnsiColour(int pc) { return (pc & 0x0A) | ((pc & 1) << 2) | ((pc & 4) >> 2); }

void AppendNumber(std::string& out, unsigned v) {
  char buf[12];
  auto n = std::snprintf(buf, sizeof buf, "%u", v);
  out.append(buf, size_t(n));
}

// CSI, the number unless it is the default 1, and the final byte.
void AppendCsi(std::string& out, unsigned n, char final) {
  out += "\x1b[";
  if (n != 1) AppendNumber(out, n);
  out += final;
}

// The PC colour numbers of an attribute: the foreground in the low nibble, the
// background in bits 4-6 with bit 7 as its bright half (blinking is of no use on a
// terminal).
int ForegroundOf(u8 attr) { return attr & 0x0F; }
int BackgroundOf(u8 attr) { return ((attr >> 4) & 0x07) | ((attr & 0x80) ? 0x08 : 0); }

// The 16 PC colours as the PC shows them, for terminals with 24-bit colour.
constexpr u8 PcRgb[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};

// One colour of the pen: an ANSI colour number (30-37/90-97, 40-47/100-107), or the
// exact RGB of the PC colour (38;2;R;G;B, 48;2;R;G;B).
void AppendColour(std::string& out, int pc, bool background, bool trueColour) {
  if (trueColour) {
    AppendNumber(out, background ? 48 : 38);
    out += ";2";
    for (u8 v : PcRgb[pc]) {
      out += ';';
      AppendNumber(out, v);
    }
    return;
  }
  int ansi = AnsiColour(pc);
  AppendNumber(out, unsigned((background ? 40 : 30) + (ansi < 8 ? ansi : 60 + ansi - 8)));
}

// What the terminal's pen shows of an attribute: the attribute itself in colour; in
// monochrome only bright (bold) and any background (reverse video) count.
int PenOf(u8 attr, bool mono) {
  if (!mono) return attr;
  return ((attr & 0x08) ? 1 : 0) | ((attr & 0x70) ? 2 : 0);
}

// Sets the pen for attr; pen is the one in force (-1 unknown). Only the colour that
// changes is sent.
void AppendSgr(std::string& out, u8 attr, const TermView& view, int pen) {
  out += "\x1b[";
  if (view.mono) {
    // Monochrome: bright as bold, any background as reverse video.
    out += '0';
    if (attr & 0x08) out += ";1";
    if (attr & 0x70) out += ";7";
  } else {
    bool fg = pen < 0 || ForegroundOf(u8(pen)) != ForegroundOf(attr);
    bool bg = pen < 0 || BackgroundOf(u8(pen)) != BackgroundOf(attr);
    if (fg) AppendColour(out, ForegroundOf(attr), false, view.trueColour);
    if (fg && bg) out += ';';
    if (bg) AppendColour(out, BackgroundOf(attr), true, view.trueColour);
  }
  out += 'm';
}

// CSI a ; b and the final byte.
void AppendPair(std::string& out, unsigned a, unsigned b, char final) {
  out += "\x1b[";
  AppendNumber(out, a);
  out += ';';
  AppendNumber(out, b);
  out += final;
}

// The absolute move, with the parameters that are 1 left out.
void AppendMove(std::string& out, int row, int column) {
  if (column > 0) return AppendPair(out, unsigned(row + 1), unsigned(column + 1), 'H');
  out += "\x1b[";
  if (row > 0) AppendNumber(out, unsigned(row + 1));
  out += 'H';
}

// The shortest way from the cursor at (curRow, curCol) (curRow -1: unknown) to (row,
// column): an absolute move, or forward along the row, or down with CR LF (never a bare
// LF, which some terminals take as a new line).
void AppendMoveFrom(std::string& out, int curRow, int curCol, int row, int column) {
  std::string best;
  AppendMove(best, row, column);
  if (curRow >= 0 && row >= curRow) {
    std::string rel;
    if (row == curRow) {
      if (column > curCol) AppendCsi(rel, unsigned(column - curCol), 'C');
      else rel = best;
    } else if (column == curCol) {
      AppendCsi(rel, unsigned(row - curRow), 'B');
    } else {
      rel += '\r';
      for (int r = curRow; r < row; ++r) rel += '\n';
      if (column > 0) AppendCsi(rel, unsigned(column), 'C');
    }
    if (rel.size() < best.size()) best = rel;
  }
  out += best;
}

int CursorShape(const VioCursorInfo& c) {
  // A tall cursor (half block or more) shows as a block, a low one as an underline.
  return c.cEnd >= c.yStart && c.cEnd - c.yStart >= 3 ? 2 : 4;
}

// Whether a cell shows the same on the terminal as it would now: character byte,
// attribute and Unicode character alike.
bool SameCell(const ScreenState& a, const ScreenState& b, int i) {
  return a.cells[2 * i] == b.cells[2 * i] && a.cells[2 * i + 1] == b.cells[2 * i + 1] &&
         a.uni[i] == b.uni[i];
}

// True when cells i and i + 1 hold one double-width character.
bool WidePair(const ScreenState& s, int i) {
  return (i + 1) % ScreenColumns != 0 && ShownChar(s, i + 1) == WideTail;
}

// The cells that differ between what the terminal shows and the screen (all of them
// when every is set), with the moves and colours they need. The cursor and pen are
// unknown at the start. A double-width character goes out whole, from its first cell,
// and a cell that changes beside half of one (shown or to be shown) sends the other
// half again, since the terminal clears a wide character that is partly overwritten.
std::string CellUpdates(const ScreenState& now, const Shown& shown, bool every,
                        const TermView& view) {
  const int hidden = shown.hiddenRow;
  std::string out;
  const u16 cp = view.codePage;
  int curRow = -1, curCol = -1, pen = -1;
  // In an 8-bit set, line drawing is shifted out to the DEC graphics set (G1) and back;
  // every frame ends shifted in.
  bool graphics = false;
  // A terminal in an 8-bit set shows only the bytes.
  const bool unicode = !view.charset;
  auto glyphBytes = [&](int i, std::string& to, bool& shifted) {
    if (!view.charset) {
      const char32_t u = ShownChar(now, i);
      return AppendUtf8(to, u && u != WideTail ? u : CodePageGlyph(now.cells[2 * i], cp));
    }
    const TermCharset::Glyph& g = view.charset->Of(now.cells[2 * i], cp);
    if (g.graphics != shifted) to += g.graphics ? '\x0e' : '\x0f';
    shifted = g.graphics;
    to += g.byte;
  };
  // Which cells go out. Only rows with Unicode characters (shown or now) need the
  // pairs looked at.
  std::bitset<ScreenCells> dirty;
  for (int i = 0; i < ScreenCells; ++i)
    dirty[size_t(i)] = every || shown.unknown[size_t(i)] || !SameCell(now, shown.screen, i);
  if (unicode) {
    for (int r = 0; r < ScreenRows; ++r) {
      const int first = r * ScreenColumns, end = first + ScreenColumns;
      bool any = false;
      for (int i = first; i < end && !any; ++i) any = now.uni[i] || shown.screen.uni[i];
      if (!any) continue;
      auto paired = [&](int i) { return WidePair(now, i) || WidePair(shown.screen, i); };
      for (int i = first; i + 1 < end; ++i)
        if (dirty[size_t(i)] && paired(i)) dirty[size_t(i + 1)] = true;
      for (int i = end - 2; i >= first; --i)
        if (dirty[size_t(i + 1)] && paired(i)) dirty[size_t(i)] = true;
    }
  }
  for (int tr = 0; tr < ScreenRows - (hidden >= 0); ++tr) {
    // tr is the terminal's row (moves count in it), r the screen's.
    const int r = ScreenRowOf(tr, hidden);
    for (int c = 0; c < ScreenColumns; ++c) {
      int i = r * ScreenColumns + c;
      u8 attr = now.cells[2 * i + 1];
      if (!dirty[size_t(i)]) continue;
      if (curRow != tr || curCol != c) {
        std::string move;
        AppendMoveFrom(move, curRow, curCol, tr, c);
        // A short gap of unchanged cells in the pen already set: writing them again
        // may be shorter than the move (never over a cell with a character of its own).
        bool rewrite = curRow == tr && c > curCol && c - curCol <= int(move.size());
        std::string gap;
        bool gapGraphics = graphics;
        for (int k = curCol; rewrite && k < c; ++k) {
          rewrite = PenOf(now.cells[2 * (r * ScreenColumns + k) + 1], view.mono) == pen &&
                    now.uni[r * ScreenColumns + k] == 0;
          glyphBytes(r * ScreenColumns + k, gap, gapGraphics);
        }
        if (rewrite && gap.size() <= move.size()) {
          out += gap;
          graphics = gapGraphics;
        } else {
          out += move;
        }
      }
      if (PenOf(attr, view.mono) != pen) {
        AppendSgr(out, attr, view, pen);
        pen = PenOf(attr, view.mono);
      }
      glyphBytes(i, out, graphics);
      curRow = tr;
      curCol = c + 1;
      // The tail of a wide character goes out with it.
      if (unicode && WidePair(now, i)) curCol = ++c + 1;
      if (curCol >= ScreenColumns) curRow = -1;  // the terminal's wrap state is not used
    }
  }
  if (graphics) out += '\x0f';
  return out;
}

// The bytes that make the terminal scroll the rectangle as the screen did, or none
// when it cannot: whole rows by the scroll region and deleted or inserted lines, a
// narrower rectangle only inside left and right margins. The regions are reset after,
// and the cursor is left where the terminal put it.
std::string ScrollSequence(const ScrollOp& op, const TermView& view) {
  const bool wholeRows = op.left == 0 && op.right == ScreenColumns - 1 &&
                         view.columns == ScreenColumns;
  const bool margins = !wholeRows && view.leftRightMargins;
  if (!wholeRows && !margins) return {};
  // Lines deleted or inserted at the top row reach down to the region's bottom, which
  // is the screen's own when the rectangle reaches it.
  const bool region = op.bottom != ScreenRows - 1;
  std::string s;
  if (margins) s += "\x1b[?69h";
  if (region) AppendPair(s, unsigned(op.top + 1), unsigned(op.bottom + 1), 'r');
  if (margins) AppendPair(s, unsigned(op.left + 1), unsigned(op.right + 1), 's');
  AppendMove(s, op.top, op.left);
  AppendCsi(s, op.lines, op.up ? 'M' : 'L');
  if (margins) s += "\x1b[s\x1b[?69l";
  if (region) s += "\x1b[r";
  return s;
}

// The shadow after the terminal scrolled the rectangle: its rows moved, the rows that
// came free unknown (the terminal blanks them in colours of its own choosing).
void ScrollShadow(Shown& shown, const ScrollOp& op) {
  const int width = op.right - op.left + 1;
  const int lines = op.lines;
  auto index = [&](int row) { return row * ScreenColumns + op.left; };
  auto moveRow = [&](int to, int from) {
    std::copy_n(shown.screen.cells + 2 * index(from), 2 * width, shown.screen.cells + 2 * index(to));
    std::copy_n(shown.screen.uni + index(from), width, shown.screen.uni + index(to));
    for (int k = 0; k < width; ++k)
      shown.unknown[size_t(index(to) + k)] = shown.unknown[size_t(index(from) + k)];
  };
  if (op.up) {
    for (int r = op.top; r + lines <= op.bottom; ++r) moveRow(r, r + lines);
  } else {
    for (int r = op.bottom; r - lines >= op.top; --r) moveRow(r, r - lines);
  }
  for (int k = 0; k < lines; ++k) {
    int row = op.up ? op.bottom - k : op.top + k;
    for (int c = 0; c < width; ++c) shown.unknown[size_t(index(row) + c)] = true;
  }
}

// Scrolls one after the other in the same rectangle and direction make one.
std::vector<ScrollOp> Merged(std::span<const ScrollOp> scrolls) {
  std::vector<ScrollOp> ops;
  for (const ScrollOp& op : scrolls) {
    if (!ops.empty()) {
      ScrollOp& last = ops.back();
      if (last.top == op.top && last.left == op.left && last.bottom == op.bottom &&
          last.right == op.right && last.up == op.up) {
        last.lines = u16(last.lines + op.lines);
        continue;
      }
    }
    ops.push_back(op);
  }
  return ops;
}

// The text in the rows and columns there are, broken between words (a word longer
// than a row is cut), each row started with an absolute move.
void AppendWrapped(std::string& out, std::string_view text, int rows, int columns) {
  int row = 0;
  while (!text.empty() && row < rows && columns > 0) {
    std::string_view line = text.substr(0, size_t(columns));
    if (line.size() < text.size()) {
      size_t blank = text.substr(0, size_t(columns) + 1).rfind(' ');
      if (blank != std::string_view::npos && blank > 0) line = text.substr(0, blank);
    }
    if (row > 0) AppendMove(out, row, 0);
    out += line;
    text.remove_prefix(line.size());
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    ++row;
  }
}

}  // namespace

int HiddenRowFor(const ScreenState& now, const TermView& view) {
  if (view.rows >= ScreenRows) return -1;
  constexpr int Row = ScreenRows - 2;
  // Row 23 may go when it holds a line and nothing else: horizontal frame pieces (with
  // the junctions of the lines that meet it), or blanks of one colour only.
  static constexpr std::string_view linePieces =
      "\xC4\xC1\xC2\xC5\xCD\xCF\xD0\xCA\xCB\xD1\xD2\xD8\xD7\xCE-";
  const u8* row = now.cells + 2 * Row * ScreenColumns;
  bool line = true, blank = true;
  for (int c = 0; c < ScreenColumns && (line || blank); ++c) {
    const u8 ch = row[2 * c];
    line = line && linePieces.find(char(ch)) != std::string_view::npos;
    blank = blank && (ch == ' ' || ch == 0) && row[2 * c + 1] == row[1];
  }
  const bool cursorThere = now.cursor.attr != 0xFFFF && now.cursorRow == Row;
  return (line || blank) && !cursorThere ? Row : 0;
}

void BuildFrame(const ScreenState& now, Shown& shown, bool full, const TermView& view,
                std::string& out, std::span<const ScrollOp> scrolls) {
  int rows = view.rows, columns = view.columns;
  if (rows < ScreenRows - 1 || columns < ScreenColumns) {
    if (full || !shown.tooSmall) {
      char msg[160];
      std::snprintf(msg, sizeof msg, "Please enlarge the terminal to 80 x 24 (now %d x %d)",
                    columns, rows);
      out += "\x1b[0m\x1b[2J\x1b[H";
      AppendWrapped(out, msg, rows, columns);
      if (shown.cursorShown != 0) out += "\x1b[?25l";
      shown.cursorShown = 0;
      shown.tooSmall = true;
      shown.valid = false;
    }
    return;
  }
  // Which row a short terminal leaves out may change with what the screen shows; the
  // rows then show other screen rows, so all of them are sent again.
  const int hidden = HiddenRowFor(now, view);
  const bool every = full || !shown.valid || hidden != shown.hiddenRow;
  shown.hiddenRow = hidden;
  if (every) {
    out += "\x1b[0m\x1b[2J";
    if (view.charset) out += "\x1b)0";  // G1: the DEC graphics set, for line drawing
    shown.tooSmall = false;
    shown.cursorShown = -1;
    shown.shape = -1;
  } else {
    // Each scroll is done by the terminal when the frame gets shorter by it: as the
    // screen did it, or, where the terminal cannot scroll a narrower rectangle, as a
    // scroll of its whole rows with the cells beside it sent again.
    std::string cells = CellUpdates(now, shown, false, view);
    // The terminal scrolls its own rows; with a row left out they are not the screen's.
    for (const ScrollOp& op : hidden >= 0 ? std::vector<ScrollOp>{} : Merged(scrolls)) {
      int height = op.bottom - op.top + 1;
      if (op.lines == 0 || op.lines >= height || op.bottom >= ScreenRows ||
          op.right >= ScreenColumns || op.left > op.right)
        continue;
      ScrollOp rows = op;
      rows.left = 0;
      rows.right = ScreenColumns - 1;
      for (const ScrollOp& way : {op, rows}) {
        std::string sequence = ScrollSequence(way, view);
        if (sequence.empty()) continue;
        Shown trial = shown;
        ScrollShadow(trial, way);
        std::string trialCells = CellUpdates(now, trial, false, view);
        if (sequence.size() + trialCells.size() < cells.size()) {
          out += sequence;
          shown = trial;
          cells = std::move(trialCells);
          break;
        }
      }
    }
    out += cells;
  }
  if (every) out += CellUpdates(now, shown, true, view);
  u16 shownRow = shown.screen.cursorRow, shownColumn = shown.screen.cursorColumn;
  shown.screen = now;
  shown.unknown.reset();
  shown.valid = true;

  const VioCursorInfo& cur = now.cursor;
  bool visible = cur.attr != 0xFFFF && now.cursorRow < ScreenRows &&
                 now.cursorColumn < ScreenColumns && now.cursorRow != hidden;
  const int cursorRow = hidden >= 0 && now.cursorRow > hidden ? now.cursorRow - 1 : now.cursorRow;
  if (visible) {
    if (!out.empty() || shown.cursorShown != 1 ||
        now.cursorRow != shownRow || now.cursorColumn != shownColumn)
      AppendMove(out, cursorRow, now.cursorColumn);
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
