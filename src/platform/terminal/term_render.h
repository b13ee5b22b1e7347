// What the terminal backend sends to bring the terminal from what it shows to the
// cell screen: only the cells that changed, with the shortest cursor moves and colour
// changes that reach them, the code-page glyphs in UTF-8 and the PC colours in ANSI
// numbers. Rectangles the program scrolled are scrolled by the terminal itself where
// it can move them (whole rows anywhere; narrower ones only where the terminal has
// left and right margins) and where that sends fewer bytes.
#pragma once
#include <bitset>
#include <span>
#include <string>
#include "platform/terminal/console_internal.h"
#include "platform/base/types.h"

struct TermCharset;

// The terminal's size and abilities as the frame is built for them.
struct TermView {
  int rows = ScreenRows, columns = ScreenColumns;
  bool mono = false;  // NO_COLOR: bold and reverse video instead of colours
  u16 codePage = 437;
  bool leftRightMargins = false;  // DECLRMM and DECSLRM: a narrow rectangle can scroll
  bool trueColour = false;  // 24-bit colour: the PC colours as their exact RGB
  // The terminal's 8-bit character set; none: UTF-8.
  const TermCharset* charset = nullptr;
};

// What the terminal shows now, as the renderer left it.
struct Shown {
  ScreenState screen;
  // Cells whose content on the terminal is not known (rows a scroll left blank in the
  // terminal's own way); they are sent again whatever the screen holds.
  std::bitset<ScreenRows * ScreenColumns> unknown;
  bool valid = false;     // screen matches the terminal
  bool tooSmall = false;  // the request to enlarge the terminal is shown
  // The screen row a terminal of 24 rows does not show (-1: it shows all 25).
  int hiddenRow = -1;
  int cursorShown = -1;   // -1 unknown, 0 hidden, 1 visible
  int shape = -1;         // cursor shape (DECSCUSR number) sent last, -1 none
};

// A terminal of 24 rows shows 24 of the 25: row 23, which holds only a frame line on
// the screens that fill the terminal, or, while something else stands there (a
// window's bottom or the cursor), row 0 with the menu bar and clock; the other rows
// move up by one to close the gap. The row left out for the screen, -1 for none.
int HiddenRowFor(const ScreenState& now, const TermView& view);
// The screen row that a row of the terminal shows, with hiddenRow left out.
inline int ScreenRowOf(int terminalRow, int hiddenRow) {
  return hiddenRow >= 0 && terminalRow >= hiddenRow ? terminalRow + 1 : terminalRow;
}

// Appends to out what brings the terminal from shown to now and updates shown. A full
// frame clears the terminal and sends every cell. scrolls are the scrolls the screen
// went through since shown was taken, in order; the terminal is asked to do those
// that make the frame shorter. A terminal smaller than 80 x 24 gets a request to
// enlarge it instead.
void BuildFrame(const ScreenState& now, Shown& shown, bool full, const TermView& view,
                std::string& out, std::span<const ScrollOp> scrolls = {});
