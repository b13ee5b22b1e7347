// What the terminal backend sends to bring the terminal from what it shows to the
// cell screen: only the cells that changed, with cursor moves and colour changes only
// where they are needed, the code-page glyphs in UTF-8 and the PC colours in ANSI
// numbers.
#pragma once
#include <string>
#include "platform/console_internal.h"
#include "platform/types.h"

// The terminal's size and abilities as the frame is built for them.
struct TermView {
  int rows = ScreenRows, columns = ScreenColumns;
  bool mono = false;  // NO_COLOR: bold and reverse video instead of colours
  u16 codePage = 437;
};

// What the terminal shows now, as the renderer left it.
struct Shown {
  ScreenState screen;
  bool valid = false;     // screen matches the terminal
  bool tooSmall = false;  // the request to enlarge the terminal is shown
  int cursorShown = -1;   // -1 unknown, 0 hidden, 1 visible
  int shape = -1;         // cursor shape (DECSCUSR number) sent last, -1 none
};

// Appends to out what brings the terminal from shown to now and updates shown. A full
// frame clears the terminal and sends every cell. A terminal smaller than 80 x 25
// gets a one-line request to enlarge it instead.
void BuildFrame(const ScreenState& now, Shown& shown, bool full, const TermView& view,
                std::string& out);
