// Enough of a terminal to play the renderer's frames on: cursor moves (absolute,
// forward, down, CR and LF), erase, SGR, cursor visibility and shape, the scroll
// region, left and right margins with their mode, inserted and deleted lines, and
// UTF-8 text with the usual deferred wrap at the right margin. Lines that a scroll
// brings in are filled with "?" in the default colours, as a terminal without
// background colour erase shows them, so a frame must write them again. Anything else
// is a test failure.
#pragma once
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "platform/base/codepage.h"
#include "platform/terminal/console_internal.h"
#include "platform/terminal/term_render.h"
#include "platform/terminal/termcharset.h"
#include "platform/base/types.h"

struct TermModel {
  struct Cell {
    char32_t glyph = ' ';
    int fg = 39, bg = 49;
    bool bold = false, reverse = false;
    bool operator==(const Cell&) const = default;
  };
  int rows, columns;
  std::vector<Cell> cells;
  int row = 0, column = 0;
  bool pendingWrap = false;
  Cell pen;
  bool cursorVisible = true;
  int shape = 0;
  int top = 0, bottom, left = 0, right;  // scroll region and margins, inclusive
  bool marginMode = false;               // DECLRMM
  int scrolls = 0;                       // inserted or deleted line runs played
  // An 8-bit terminal: its set's bytes, and SO/SI between it and the DEC graphics set
  // (designated as G1 by ESC ) 0).
  const TermCharset* charset = nullptr;
  bool graphicsDesignated = false, shifted = false;

  TermModel(int r = 25, int c = 80)
      : rows(r), columns(c), cells(size_t(r * c)), bottom(r - 1), right(c - 1) {}
  Cell& At(int r, int c) { return cells[size_t(r * columns + c)]; }

  // A wide character takes its cell and the next (WideTail there). Writing over half
  // of a wide character leaves its other half as garbage ("?"), as terminals differ in
  // what they show there, so a frame must write it again.
  void BreakWide(int c) {
    if (c < 0 || c >= columns) return;
    if (At(row, c).glyph == WideTail && c > 0) At(row, c - 1).glyph = U'?';
    if (c + 1 < columns && At(row, c + 1).glyph == WideTail) At(row, c + 1).glyph = U'?';
  }
  void Put(char32_t ch) {
    if (pendingWrap) {
      column = 0;
      row = std::min(row + 1, rows - 1);
      pendingWrap = false;
    }
    const bool wide = CharCells(ch) == 2;
    if (wide && column == columns - 1) ADD_FAILURE() << "wide character at the right margin";
    BreakWide(column);
    if (wide) BreakWide(column + 1);
    Cell c = pen;
    c.glyph = ch;
    At(row, column) = c;
    if (wide && column + 1 < columns) {
      c.glyph = WideTail;
      At(row, ++column) = c;
    }
    if (column == columns - 1) pendingWrap = true;
    else ++column;
  }

  // Deletes (up) or inserts lines at the cursor row within the region and margins.
  void ShiftLines(int n, bool up) {
    if (row < top || row > bottom || column < left || column > right) {
      ADD_FAILURE() << "lines inserted or deleted outside the region";
      return;
    }
    ++scrolls;
    n = std::min(n, bottom - row + 1);
    const Cell fresh{U'?', 39, 49, false, false};
    if (up) {
      for (int r = row; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) At(r, c) = r + n <= bottom ? At(r + n, c) : fresh;
    } else {
      for (int r = bottom; r >= row; --r)
        for (int c = left; c <= right; ++c) At(r, c) = r - n >= row ? At(r - n, c) : fresh;
    }
    column = left;
  }

  void Csi(const std::string& params, char final) {
    std::vector<int> p;
    std::string priv;
    size_t i = 0;
    if (!params.empty() && (params[0] == '?' || params[0] == '>')) priv = params.substr(0, 1), i = 1;
    int v = -1;
    std::string inter;
    for (; i < params.size(); ++i) {
      char c = params[i];
      if (c >= '0' && c <= '9') v = (v < 0 ? 0 : v * 10) + (c - '0');
      else if (c == ';') p.push_back(v), v = -1;
      else inter += c;
    }
    p.push_back(v);
    auto P = [&](size_t k, int d) { return k < p.size() && p[k] > 0 ? p[k] : d; };
    pendingWrap = false;
    if (!priv.empty()) {
      if (priv == "?" && P(0, 0) == 25 && (final == 'h' || final == 'l')) {
        cursorVisible = final == 'h';
      } else if (priv == "?" && P(0, 0) == 69 && (final == 'h' || final == 'l')) {
        marginMode = final == 'h';
        left = 0, right = columns - 1;
      } else {
        ADD_FAILURE() << "unexpected sequence CSI " << params << final;
      }
      return;
    }
    if (final == 'H') {
      row = std::clamp(P(0, 1) - 1, 0, rows - 1);
      column = std::clamp(P(1, 1) - 1, 0, columns - 1);
    } else if (final == 'C') {
      column = std::min(column + P(0, 1), columns - 1);
    } else if (final == 'B') {
      row = std::min(row + P(0, 1), row <= bottom ? bottom : rows - 1);
    } else if (final == 'J' && P(0, 0) == 2) {
      for (Cell& c : cells) c = Cell{' ', pen.fg, pen.bg, false, false};
    } else if (final == 'r' && inter.empty()) {
      int t = P(0, 1) - 1, b = P(1, rows) - 1;
      if (t < b && b < rows) top = t, bottom = b;
      row = column = 0;
    } else if (final == 's' && inter.empty()) {
      if (!marginMode) {
        ADD_FAILURE() << "cursor saved";
        return;
      }
      int l = P(0, 1) - 1, r = P(1, columns) - 1;
      if (l < r && r < columns) left = l, right = r;
      row = column = 0;
    } else if (final == 'M' || final == 'L') {
      ShiftLines(P(0, 1), final == 'M');
    } else if (final == 'm') {
      for (size_t k = 0; k < p.size(); ++k) {
        int n = p[k] < 0 ? 0 : p[k];
        if ((n == 38 || n == 48) && k + 4 < p.size() && p[k + 1] == 2) {
          // 24-bit colour: must be one of the PC colours, kept as its ANSI number.
          int pc = PcColourOf(p[k + 2], p[k + 3], p[k + 4]);
          if (pc < 0) ADD_FAILURE() << "RGB colour that is no PC colour";
          else (n == 38 ? pen.fg : pen.bg) = (n == 38 ? 30 : 40) + (pc & 8 ? 60 : 0) + AnsiOf(pc & 7);
          k += 4;
          continue;
        }
        if (n == 0) pen = Cell{};
        else if (n == 1) pen.bold = true;
        else if (n == 7) pen.reverse = true;
        else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) pen.fg = n;
        else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) pen.bg = n;
        else ADD_FAILURE() << "unexpected SGR " << n;
      }
    } else if (final == 'q' && inter == " ") {
      shape = P(0, 0);
    } else {
      ADD_FAILURE() << "unexpected sequence CSI " << params << final;
    }
  }

  // The regions and margins as they are outside a scroll.
  bool RegionsReset() const {
    return top == 0 && bottom == rows - 1 && left == 0 && right == columns - 1 && !marginMode;
  }

  // The PC colour of an RGB triple (-1: none), and the ANSI number of PC colours 0-7.
  static int PcColourOf(int r, int g, int b) {
    static const int rgb[16][3] = {{0, 0, 0},       {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                   {170, 0, 0},     {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                   {85, 85, 85},    {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                   {255, 85, 85},   {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
    for (int k = 0; k < 16; ++k)
      if (rgb[k][0] == r && rgb[k][1] == g && rgb[k][2] == b) return k;
    return -1;
  }
  static int AnsiOf(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

  // What the DEC graphics set shows for a byte; U+FFFD for a byte it does not have.
  static char32_t DecGraphic(char b) {
    static const std::u32string glyphs =
        U"\u25C6\u2592\u2409\u240C\u240D\u240A\u00B0\u00B1\u2424\u240B\u2518\u2510"
        U"\u250C\u2514\u253C\u23BA\u23BB\u2500\u23BC\u23BD\u251C\u2524\u2534\u252C"
        U"\u2502\u2264\u2265\u03C0\u2260\u00A3\u00B7";
    if (b == '_') return U' ';
    if (b < '`' || b > '~') return U'\uFFFD';
    return glyphs[size_t(b - '`')];
  }

  void Play(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
      unsigned char b = bytes[i];
      if (b == 0x1b && charset && bytes.compare(i, 3, "\x1b)0") == 0) {
        graphicsDesignated = true;
        i += 3;
      } else if ((b == 0x0e || b == 0x0f) && charset) {
        if (b == 0x0e && !graphicsDesignated) ADD_FAILURE() << "shifted out before ESC ) 0";
        shifted = b == 0x0e;
        ++i;
      } else if (charset && b >= 0x20) {
        Put(shifted ? DecGraphic(char(b)) : b < 0x80 ? char32_t(b) : charset->input[b - 0x80]);
        ++i;
      } else if (b == 0x1b) {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[');
        size_t j = i + 2;
        while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7e)) ++j;
        ASSERT_LT(j, bytes.size());
        Csi(bytes.substr(i + 2, j - i - 2), bytes[j]);
        i = j + 1;
      } else if (b == '\r') {
        column = column >= left ? left : 0;
        pendingWrap = false;
        ++i;
      } else if (b == '\n') {
        // Only ever sent after CR (and the line feeds after it), never where it would
        // scroll.
        size_t k = i;
        while (k > 0 && bytes[k - 1] == '\n') --k;
        if (k == 0 || bytes[k - 1] != '\r') ADD_FAILURE() << "line feed without carriage return";
        if (row == bottom || row == rows - 1) ADD_FAILURE() << "line feed scrolls";
        else ++row;
        pendingWrap = false;
        ++i;
      } else if (b < 0x20) {
        ADD_FAILURE() << "control byte " << int(b);
        ++i;
      } else {
        size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? b : b & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (bytes[i + k] & 0x3F);
        Put(cp);
        i += len;
      }
    }
  }
};

// The ANSI colour numbers of the PC colours 0..7 (blue and red change places).
inline constexpr int AnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// How a cell of the screen looks on the terminal in colour.
inline TermModel::Cell ExpectedCell(u8 ch, u8 attr) {
  TermModel::Cell c;
  c.glyph = CodePageGlyph(ch, 437);
  c.fg = (attr & 0x08 ? 90 : 30) + AnsiOfPc[attr & 7];
  c.bg = (attr & 0x80 ? 100 : 40) + AnsiOfPc[(attr >> 4) & 7];
  return c;
}

// The terminal shows exactly the screen, cell by cell (in colour).
// A cell's own Unicode character shows instead of its byte, a wide one over two cells
// in the colours of its first.
inline void ExpectShows(TermModel& term, const ScreenState& s) {
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) {
      int i = 2 * (r * 80 + c);
      const char32_t u = ShownChar(s, i / 2);
      TermModel::Cell expected = ExpectedCell(s.cells[u == WideTail ? i - 2 : i],
                                              s.cells[(u == WideTail ? i - 2 : i) + 1]);
      if (u) expected.glyph = u;
      ASSERT_EQ(term.At(r, c), expected) << "cell " << r << "," << c;
    }
}

// The renderer's side of one terminal: what the renderer believes it shows, and the
// model that plays every frame it sends.
struct RenderedTerminal {
  TermView view;
  Shown shown;
  TermModel model;

  explicit RenderedTerminal(TermView v = {}) : view(v), model(25, v.columns) {}

  // Sends the screen and checks that the terminal shows it with no region or margin
  // left set; the bytes sent.
  size_t Send(const ScreenState& now, bool full = false, std::span<const ScrollOp> scrolls = {}) {
    std::string out;
    BuildFrame(now, shown, full, view, out, scrolls);
    model.Play(out);
    ExpectShows(model, now);
    EXPECT_TRUE(model.RegionsReset());
    last = out;
    return out.size();
  }
  std::string last;  // the latest frame
};
