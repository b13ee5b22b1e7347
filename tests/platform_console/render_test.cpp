// The frames the terminal backend sends, played on a small terminal model: after
// every frame the model must show exactly the cell screen, whatever changed.
#include "platform/term_render.h"
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>
#include "platform/codepage.h"

namespace {

// Enough of a terminal to play frames on: cursor moves, erase, SGR, cursor
// visibility and shape, UTF-8 text with the usual deferred wrap at the right margin.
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

  TermModel(int r = 25, int c = 80) : rows(r), columns(c), cells(size_t(r * c)) {}
  Cell& At(int r, int c) { return cells[size_t(r * columns + c)]; }

  void Put(char32_t ch) {
    if (pendingWrap) {
      column = 0;
      row = std::min(row + 1, rows - 1);
      pendingWrap = false;
    }
    Cell c = pen;
    c.glyph = ch;
    At(row, column) = c;
    if (column == columns - 1) pendingWrap = true;
    else ++column;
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
    auto P = [&](size_t k, int d) { return k < p.size() && p[k] >= 0 ? p[k] : d; };
    pendingWrap = false;
    if (final == 'H') {
      row = std::clamp(P(0, 1) - 1, 0, rows - 1);
      column = std::clamp(P(1, 1) - 1, 0, columns - 1);
    } else if (final == 'J' && P(0, 0) == 2) {
      for (Cell& c : cells) c = Cell{' ', pen.fg, pen.bg, false, false};
    } else if (final == 'm') {
      for (size_t k = 0; k < p.size(); ++k) {
        int n = p[k] < 0 ? 0 : p[k];
        if (n == 0) pen = Cell{};
        else if (n == 1) pen.bold = true;
        else if (n == 7) pen.reverse = true;
        else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) pen.fg = n;
        else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) pen.bg = n;
        else ADD_FAILURE() << "unexpected SGR " << n;
      }
    } else if (priv == "?" && P(0, 0) == 25 && (final == 'h' || final == 'l')) {
      cursorVisible = final == 'h';
    } else if (final == 'q' && inter == " ") {
      shape = P(0, 0);
    } else {
      ADD_FAILURE() << "unexpected sequence CSI " << params << final;
    }
  }

  void Play(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
      unsigned char b = bytes[i];
      if (b == 0x1b) {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[');
        size_t j = i + 2;
        while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7e)) ++j;
        ASSERT_LT(j, bytes.size());
        Csi(bytes.substr(i + 2, j - i - 2), bytes[j]);
        i = j + 1;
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
constexpr int ansiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

TermModel::Cell Expected(u8 ch, u8 attr) {
  TermModel::Cell c;
  c.glyph = CodePageGlyph(ch, 437);
  c.fg = (attr & 0x08 ? 90 : 30) + ansiOf[attr & 7];
  c.bg = (attr & 0x80 ? 100 : 40) + ansiOf[(attr >> 4) & 7];
  return c;
}

void ExpectShows(TermModel& term, const ScreenState& s) {
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) {
      int i = 2 * (r * 80 + c);
      ASSERT_EQ(term.At(r, c), Expected(s.cells[i], s.cells[i + 1]))
          << "cell " << r << "," << c;
    }
}

ScreenState Blank(u8 attr = 0x07) {
  ScreenState s;
  for (int i = 0; i < 2000; ++i) s.cells[2 * i] = ' ', s.cells[2 * i + 1] = attr;
  s.cursor.attr = 0xFFFF;
  return s;
}

TEST(Render, EveryFrameBringsTheTerminalToTheScreen) {
  std::mt19937 rng(12345);
  const u8 attrs[] = {0x71, 0x1E, 0x4F, 0x30, 0x3F, 0x0A, 0x8F, 0x07};
  const u8 chars[] = {' ', 'a', 'Z', 0xC4, 0xB3, 0x01, 0x18, 0xDB, 0xFF, 0x00, 0x7F, 0x84};
  ScreenState s = Blank(0x71);
  Shown shown;
  TermView view;
  TermModel term;
  std::string out;
  BuildFrame(s, shown, true, view, out);
  term.Play(out);
  ExpectShows(term, s);
  for (int round = 0; round < 300; ++round) {
    // A few runs of cells in one attribute, a few single cells in others: runs with
    // small gaps between them are where a renderer takes shortcuts.
    int changes = 1 + int(rng() % 6);
    for (int k = 0; k < changes; ++k) {
      int start = int(rng() % 2000), len = 1 + int(rng() % (k % 2 ? 3 : 40));
      u8 attr = attrs[rng() % std::size(attrs)];
      for (int i = start; i < std::min(2000, start + len); ++i) {
        s.cells[2 * i] = chars[rng() % std::size(chars)];
        if (rng() % 4) s.cells[2 * i + 1] = attr;
      }
    }
    out.clear();
    BuildFrame(s, shown, false, view, out);
    term.Play(out);
    ExpectShows(term, s);
    if (HasFatalFailure()) return;
  }
}

TEST(Render, OnlyChangedCellsAreSent) {
  ScreenState s = Blank(0x71);
  Shown shown;
  TermView view;
  std::string out;
  BuildFrame(s, shown, true, view, out);
  size_t fullSize = out.size();
  EXPECT_GT(fullSize, 2000u);

  out.clear();
  BuildFrame(s, shown, false, view, out);
  EXPECT_EQ(out, "");  // nothing changed, nothing sent

  s.cells[2 * (10 * 80 + 5)] = 'x';
  out.clear();
  BuildFrame(s, shown, false, view, out);
  EXPECT_EQ(out, "\x1b[11;6H\x1b[34;47mx");

  // A changed run in one colour: one move, one colour, the characters.
  for (int c = 20; c < 30; ++c) s.cells[2 * (3 * 80 + c)] = '=', s.cells[2 * (3 * 80 + c) + 1] = 0x4F;
  out.clear();
  BuildFrame(s, shown, false, view, out);
  EXPECT_EQ(out, "\x1b[4;21H\x1b[97;41m==========");
}

TEST(Render, CursorPositionVisibilityAndShape) {
  ScreenState s = Blank();
  Shown shown;
  TermView view;
  TermModel term;
  std::string out;
  BuildFrame(s, shown, true, view, out);
  term.Play(out);
  EXPECT_FALSE(term.cursorVisible);

  s.cursorRow = 12, s.cursorColumn = 34;
  s.cursor.attr = 0;
  s.cursor.yStart = 13, s.cursor.cEnd = 14;
  out.clear();
  BuildFrame(s, shown, false, view, out);
  term.Play(out);
  EXPECT_TRUE(term.cursorVisible);
  EXPECT_EQ(term.row, 12);
  EXPECT_EQ(term.column, 34);
  EXPECT_EQ(term.shape, 4);  // underline

  s.cursor.yStart = 7;  // half block for insert mode
  s.cells[0] = 'q';      // drawing moves the terminal's cursor: it must come back
  out.clear();
  BuildFrame(s, shown, false, view, out);
  term.Play(out);
  EXPECT_EQ(term.shape, 2);
  EXPECT_EQ(term.row, 12);
  EXPECT_EQ(term.column, 34);

  s.cursor.attr = 0xFFFF;
  out.clear();
  BuildFrame(s, shown, false, view, out);
  term.Play(out);
  EXPECT_FALSE(term.cursorVisible);
}

TEST(Render, SmallTerminalGetsTheRequestThenTheScreen) {
  ScreenState s = Blank(0x1E);
  s.cells[0] = 'A';
  Shown shown;
  TermView small;
  small.rows = 20, small.columns = 60;
  TermModel term(20, 60);
  std::string out;
  BuildFrame(s, shown, true, small, out);
  term.Play(out);
  std::string first;
  for (int c = 0; c < 52; ++c) first += char(term.At(0, c).glyph);
  EXPECT_EQ(first, "Please enlarge the terminal to 80 x 25 (now 60 x 20)");
  EXPECT_FALSE(term.cursorVisible);
  out.clear();
  BuildFrame(s, shown, false, small, out);  // nothing new to say
  EXPECT_EQ(out, "");

  TermView big;
  big.rows = 30, big.columns = 100;
  TermModel bigTerm(30, 100);
  out.clear();
  BuildFrame(s, shown, true, big, out);
  bigTerm.Play(out);
  EXPECT_EQ(bigTerm.At(0, 0), Expected('A', 0x1E));
  EXPECT_EQ(bigTerm.At(24, 79), Expected(' ', 0x1E));
  EXPECT_EQ(bigTerm.At(25, 0).glyph, U' ');
  EXPECT_EQ(bigTerm.At(0, 80).bg, 49);  // outside the screen: the terminal's own
}

TEST(Render, MonochromeUsesBoldAndReverse) {
  ScreenState s = Blank(0x07);
  s.cells[1] = 0x70, s.cells[3] = 0x0F, s.cells[5] = 0x7F;
  Shown shown;
  TermView view;
  view.mono = true;
  TermModel term;
  std::string out;
  BuildFrame(s, shown, true, view, out);
  term.Play(out);
  auto look = [&](int c) {
    const auto& cell = term.At(0, c);
    return std::string(cell.bold ? "B" : "") + (cell.reverse ? "R" : "") +
           (cell.fg != 39 || cell.bg != 49 ? "colour" : "");
  };
  EXPECT_EQ(look(0), "R");
  EXPECT_EQ(look(1), "B");
  EXPECT_EQ(look(2), "BR");
  EXPECT_EQ(look(3), "");
}

}  // namespace
