// The frames the terminal backend sends, played on a small terminal model: after
// every frame the model must show exactly the cell screen, whatever changed.
#include "platform/terminal/term_render.h"
#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include "platform/base/codepage.h"
#include "platform/terminal/termcharset.h"
#include "support/term_model.h"

namespace {

TermModel::Cell Expected(u8 ch, u8 attr) { return ExpectedCell(ch, attr); }

ScreenState Blank(u8 attr = 0x07) {
  ScreenState s;
  for (int i = 0; i < 2000; ++i) s.cells[2 * i] = ' ', s.cells[2 * i + 1] = attr;
  s.cursor.attr = 0xFFFF;
  return s;
}

// In ANSI colours and, where the terminal has 24-bit colour, in the exact RGB of the
// PC colours.
TEST(Render, EveryFrameBringsTheTerminalToTheScreen) {
  for (bool trueColour : {false, true}) {
    SCOPED_TRACE(trueColour ? "24-bit colour" : "ANSI colours");
    std::mt19937 rng(12345);
    const u8 attrs[] = {0x71, 0x1E, 0x4F, 0x30, 0x3F, 0x0A, 0x8F, 0x07};
    const u8 chars[] = {' ', 'a', 'Z', 0xC4, 0xB3, 0x01, 0x18, 0xDB, 0xFF, 0x00, 0x7F, 0x84};
    ScreenState s = Blank(0x71);
    Shown shown;
    TermView view;
    view.trueColour = trueColour;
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
}

TEST(Render, TwentyFourBitColourSendsThePcColoursExactly) {
  ScreenState s = Blank(0x1E);  // yellow on blue
  s.cells[1] = 0x8C;            // light red on bright black
  Shown shown;
  TermView view;
  view.trueColour = true;
  std::string out;
  BuildFrame(s, shown, true, view, out);
  EXPECT_NE(out.find("\x1b[38;2;255;85;85;48;2;85;85;85m"), std::string::npos);
  EXPECT_NE(out.find("\x1b[38;2;255;255;85;48;2;0;0;170m"), std::string::npos);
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
  EXPECT_EQ(first, "Please enlarge the terminal to 80 x 24 (now 60 x 20)");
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

// A terminal of 24 rows shows the screen without row 23 while that holds only a frame
// line, and without row 0 while a window or the cursor stands on row 23.
TEST(Render, TwentyFourRowsLeaveOutTheFrameLineOrElseTheTopRow) {
  std::mt19937 rng(2424);
  ScreenState s = Blank(0x1E);
  for (int c = 0; c < 80; ++c) s.cells[2 * (23 * 80 + c)] = c == 59 ? 0xC1 : 0xC4;
  for (int r = 0; r < 25; ++r)
    if (r != 23) s.cells[2 * (r * 80)] = u8('A' + r);
  Shown shown;
  TermView view;
  view.rows = 24;
  TermModel term(24, 80);
  auto expectRows = [&](int hidden, const char* when) {
    SCOPED_TRACE(when);
    ASSERT_EQ(HiddenRowFor(s, view), hidden);
    for (int tr = 0; tr < 24; ++tr) {
      int r = ScreenRowOf(tr, hidden);
      for (int c = 0; c < 80; ++c) {
        int i = 2 * (r * 80 + c);
        ASSERT_EQ(term.At(tr, c), Expected(s.cells[i], s.cells[i + 1]))
            << "terminal row " << tr << " column " << c;
      }
    }
  };
  auto send = [&](bool full = false) {
    std::string out;
    BuildFrame(s, shown, full, view, out);
    term.Play(out);
  };
  send(true);
  expectRows(23, "the frame line left out");
  for (int round = 0; round < 100; ++round) {
    for (int k = 0; k < 4; ++k) {
      int r = int(rng() % 25);
      if (r == 23) continue;
      s.cells[2 * (r * 80 + int(rng() % 80))] = u8('a' + rng() % 26);
    }
    send();
    expectRows(23, "changes above and below it");
  }
  // A window's bottom on row 23: the top row gives way, everything moves up.
  s.cells[2 * (23 * 80 + 10)] = 0xC8;  // a corner
  send();
  expectRows(0, "a window reaches row 23");
  s.cells[2 * (23 * 80 + 10)] = 0xC4;
  send();
  expectRows(23, "the window has gone");
  // The cursor is always shown where it stands.
  s.cursor = VioCursorInfo{};
  s.cursor.yStart = 12, s.cursor.cEnd = 13;
  s.cursorRow = 24, s.cursorColumn = 5;
  send();
  EXPECT_TRUE(term.cursorVisible);
  EXPECT_EQ(term.row, 23);
  s.cursorRow = 23;
  send();
  expectRows(0, "the cursor on row 23");
  EXPECT_EQ(term.row, 22);
}

// However narrow the terminal, the whole request shows, broken between words.
TEST(Render, TheEnlargeRequestFitsTheWidth) {
  struct Case {
    int columns, rows;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {60, 20, {"Please enlarge the terminal to 80 x 24 (now 60 x 20)"}},
      {30, 10, {"Please enlarge the terminal to", "80 x 24 (now 30 x 10)"}},
      {12, 8, {"Please", "enlarge the", "terminal to", "80 x 24 (now", "12 x 8)"}},
      {5, 3, {"Pleas", "e", "enlar"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    ScreenState s = Blank(0x1E);
    Shown shown;
    TermView view;
    view.rows = c.rows, view.columns = c.columns;
    TermModel term(c.rows, c.columns);
    std::string out;
    BuildFrame(s, shown, true, view, out);
    term.Play(out);
    for (int r = 0; r < c.rows; ++r) {
      std::string row;
      for (int col = 0; col < c.columns; ++col) row += char(term.At(r, col).glyph);
      row.erase(row.find_last_not_of(' ') + 1);
      EXPECT_EQ(row, size_t(r) < c.shown.size() ? c.shown[size_t(r)] : "") << "row " << r;
    }
  }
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

// Scrolls a rectangle of the screen as the Vio services do (the free rows filled with
// blanks in attr) and gives the scroll as they note it.
ScrollOp ScrollScreen(ScreenState& s, u16 top, u16 left, u16 bottom, u16 right, u16 lines,
                      bool up, u8 attr) {
  auto cell = [&](int r, int c) { return s.cells + 2 * (r * 80 + c); };
  int height = bottom - top + 1;
  for (int k = 0; k < height; ++k) {
    int r = up ? top + k : bottom - k;
    int from = up ? r + lines : r - lines;
    for (int c = left; c <= right; ++c) {
      bool inside = up ? from <= bottom : from >= top;
      if (inside) std::copy_n(cell(from, c), 2, cell(r, c)), s.uni[r * 80 + c] = s.uni[from * 80 + c];
      else cell(r, c)[0] = ' ', cell(r, c)[1] = attr, s.uni[r * 80 + c] = 0;
    }
  }
  return {top, left, bottom, right, lines, up};
}

// A screen like the file list's: rows of different names and sizes left of column 58,
// a frame and a status area of other texts right of it.
ScreenState ListScreen() {
  ScreenState s = Blank(0x70);
  auto put = [&](int r, int c, const std::string& text, u8 attr) {
    for (size_t k = 0; k < text.size() && c + int(k) < 80; ++k)
      s.cells[2 * (r * 80 + c + int(k))] = u8(text[k]), s.cells[2 * (r * 80 + c + int(k)) + 1] = attr;
  };
  for (int r = 3; r <= 21; ++r) {
    char line[64];
    std::snprintf(line, sizeof line, "  %02d.%02d.%02d  %02d.%02d  %9d ......  entry-%03d.txt",
                  r % 28 + 1, r % 12 + 1, 90 + r % 9, r % 24, r * 7 % 60, r * 12345 % 999999, r * 37);
    put(r, 0, line, 0x70);
    put(r, 58, "\xB3", 0x71);
    put(r, 59, "\xB3 status line " + std::to_string(r), 0x71);
  }
  return s;
}

// The file list's Down at the bottom of a page: the rows above the cursor row move up
// one, the old cursor entry is drawn on the row that came free, the new entry with the
// cursor bar on the last row.
void ListScrollsOneDown(ScreenState& s, std::vector<ScrollOp>& ops, int entry) {
  ops.push_back(ScrollScreen(s, 3, 0, 20, 57, 1, true, 0x70));
  for (int c = 0; c < 58; ++c) s.cells[2 * (20 * 80 + c)] = s.cells[2 * (21 * 80 + c)];
  for (int c = 0; c < 58; ++c) s.cells[2 * (20 * 80 + c) + 1] = 0x70;
  char line[64];
  std::snprintf(line, sizeof line, "  01.01.99  12.00  %9d ......  entry-%03d.txt", entry * 4321, entry);
  for (int c = 0; c < 58; ++c) {
    s.cells[2 * (21 * 80 + c)] = u8(c < int(std::strlen(line)) ? line[c] : ' ');
    s.cells[2 * (21 * 80 + c) + 1] = 0x4E;
  }
}

TEST(Render, ScrolledRectanglesStayExactWithAndWithoutMargins) {
  // Random scrolls of whole rows and of narrower rectangles, with writes before and
  // after, on terminals with and without left and right margins and on a wider one:
  // whatever the renderer lets the terminal do, it shows the screen after each frame
  // and leaves no region or margin set.
  std::mt19937 rng(777);
  const u8 attrs[] = {0x71, 0x1E, 0x4F, 0x30, 0x07};
  for (int variant = 0; variant < 3; ++variant) {
    TermView view;
    view.leftRightMargins = variant == 1;
    if (variant == 2) view.columns = 100;
    RenderedTerminal term(view);
    ScreenState s = Blank(0x1E);
    for (int i = 0; i < 2000; ++i) s.cells[2 * i] = u8('A' + (i * 7 + i / 80) % 26);
    term.Send(s, true);
    int scrolled = 0;
    for (int round = 0; round < 200; ++round) {
      std::vector<ScrollOp> ops;
      for (int k = int(rng() % 3); k > 0; --k) {
        u16 top = u16(rng() % 24), bottom = u16(top + 1 + rng() % (24 - top));
        bool wide = rng() % 2;
        u16 left = wide ? 0 : u16(rng() % 60), right = wide ? 79 : u16(left + rng() % (80 - left));
        u16 lines = u16(1 + rng() % (bottom - top));
        ops.push_back(ScrollScreen(s, top, left, bottom, right, lines, rng() % 2, attrs[rng() % 5]));
        int start = int(rng() % 2000);
        for (int i = start; i < std::min(2000, start + int(rng() % 50)); ++i)
          s.cells[2 * i] = u8('a' + rng() % 26), s.cells[2 * i + 1] = attrs[rng() % 5];
      }
      int before = term.model.scrolls;
      term.Send(s, false, ops);
      scrolled += term.model.scrolls - before;
      if (HasFailure()) return;
    }
    // The terminal did scroll, but never whole rows of a terminal wider than the screen.
    if (variant < 2) EXPECT_GT(scrolled, 20) << "variant " << variant;
    else EXPECT_EQ(scrolled, 0);
  }
}

TEST(Render, CellsWithCharactersOfTheirOwnStayExact) {
  // Narrow and wide characters of cells, bytes written over either half of a wide one,
  // tails without their first cell and wide characters without their tail, colours
  // changed on one half, and scrolls: after every frame the terminal shows each cell's
  // character (a wide one over its two cells), or its byte where it has none it can
  // show, and no half of a wide character is left behind.
  std::mt19937 rng(4242);
  const char32_t narrow[] = {U'\u0416', U'\u017C', U'\u03BB', U'\u25A0'};
  const char32_t wide[] = {U'\u65E5', U'\uAC00', U'\U0001F600', U'\uFF21'};
  const u8 attrs[] = {0x70, 0x4E, 0x1E, 0x7F};
  for (bool margins : {false, true}) {
    TermView view;
    view.leftRightMargins = margins;
    RenderedTerminal term(view);
    ScreenState s = Blank(0x70);
    term.Send(s, true);
    for (int round = 0; round < 400; ++round) {
      std::vector<ScrollOp> ops;
      for (int k = 1 + int(rng() % 8); k > 0; --k) {
        const int i = int(rng() % 2000), column = i % 80;
        const u8 attr = attrs[rng() % std::size(attrs)];
        switch (rng() % 7) {
          case 0:
            s.cells[2 * i] = 0xFE, s.cells[2 * i + 1] = attr, s.uni[i] = narrow[rng() % 4];
            break;
          case 1: case 2:
            if (column == 79) break;
            s.cells[2 * i] = 0xFE, s.cells[2 * i + 1] = attr, s.uni[i] = wide[rng() % 4];
            s.cells[2 * i + 2] = ' ', s.cells[2 * i + 3] = attr, s.uni[i + 1] = WideTail;
            break;
          case 3:
            s.cells[2 * i] = u8('a' + rng() % 26), s.cells[2 * i + 1] = attr, s.uni[i] = 0;
            break;
          case 4:
            s.cells[2 * i + 1] = attr;
            break;
          case 5:
            s.uni[i] = rng() % 2 ? WideTail : wide[0];
            break;
          default:
            if (rng() % 3 == 0)
              ops.push_back(ScrollScreen(s, 3, margins ? 0 : 10, 20, margins ? 79 : 57, 1,
                                         rng() % 2, 0x70));
            break;
        }
      }
      term.Send(s, false, ops);
      if (HasFailure()) return;
    }
  }
}

TEST(Render, AnEightBitTerminalShowsTheBytesOfCellsWithCharacters) {
  auto set = MakeTermCharset("ISO-8859-5");
  if (!set) GTEST_SKIP() << "no ISO-8859-5 conversion";
  ScreenState s = Blank(0x70);
  s.cells[0] = 0xFE, s.uni[0] = U'\u65E5';
  s.cells[2] = ' ', s.uni[1] = WideTail;
  s.cells[4] = 0xFE, s.uni[2] = U'\u0416';
  TermView view;
  view.charset = set.get();
  Shown shown;
  std::string out;
  BuildFrame(s, shown, true, view, out);
  // The square's substitute and a blank, then the square's again: no UTF-8 at all.
  EXPECT_EQ(out.find("\xE6\x97\xA5"), std::string::npos);
  EXPECT_NE(out.find("# #"), std::string::npos) << out;
}

TEST(Render, ScrollingTheFileListCostsLittle) {
  // Twenty Downs past the bottom of the page. With left and right margins the terminal
  // moves the list's rows; without them it scrolls whole rows where sending the cells
  // beside the list again is cheaper than sending the list's cells, and a rectangle of
  // whole rows is scrolled either way.
  struct Case {
    bool margins;
    u16 right;
    size_t most;  // bytes per Down at most
  } cases[] = {{true, 57, 200}, {false, 57, 600}, {false, 79, 200}};
  for (const Case& c : cases) {
    TermView view;
    view.leftRightMargins = c.margins;
    RenderedTerminal term(view);
    ScreenState s = ListScreen();
    if (c.right == 79)  // rows blank right of the list, so whole rows may scroll
      for (int r = 3; r <= 21; ++r)
        for (int k = 58; k < 80; ++k) s.cells[2 * (r * 80 + k)] = ' ', s.cells[2 * (r * 80 + k) + 1] = 0x70;
    term.Send(s, true);
    size_t total = 0;
    for (int entry = 100; entry < 120; ++entry) {
      std::vector<ScrollOp> ops;
      ListScrollsOneDown(s, ops, entry);
      ops.back().right = c.right;
      size_t sent = term.Send(s, false, ops);
      if (HasFailure()) return;
      EXPECT_LE(sent, c.most) << "entry " << entry << " margins " << c.margins;
      EXPECT_EQ(term.last.find("\x1b[?69h") != std::string::npos, c.margins);
      total += sent;
    }
    std::printf("list Down past the page, margins %d, right column %d: %zu bytes each\n",
                int(c.margins), int(c.right), total / 20);
    EXPECT_GT(term.model.scrolls, 0);
  }
}

TEST(Render, CursorMovesTakeTheShortestForm) {
  ScreenState s = Blank(0x07);
  RenderedTerminal term;
  term.Send(s, true);
  // Along a row: forward; to the next rows: CR LF and forward; a jump: the absolute move.
  s.cells[2 * (11 * 80 + 2)] = 'a';
  s.cells[2 * (11 * 80 + 20)] = 'b';
  s.cells[2 * (12 * 80 + 5)] = 'c';
  s.cells[2 * (13 * 80 + 0)] = 'd';
  s.cells[2 * (14 * 80 + 1)] = 'e';
  s.cells[2 * (20 * 80 + 40)] = 'f';
  term.Send(s);
  EXPECT_EQ(term.last, "\x1b[12;3H\x1b[37;40ma\x1b[17Cb\r\n\x1b[5Cc\r\nd\x1b[Be\x1b[21;41Hf");
  // Only the colour that changes is set again.
  s.cells[2 * (1 * 80 + 0) + 1] = 0x17;
  s.cells[2 * (1 * 80 + 1) + 1] = 0x1F;
  term.Send(s);
  EXPECT_EQ(term.last, "\x1b[2H\x1b[37;44m \x1b[97m ");
}

}  // namespace
