// What the terminal is sent when the file list's cursor moves: the real file screen on
// the headless screen, each change sent by the terminal renderer as the terminal
// backend sends it and played on a model terminal, which must show the screen exactly.
// A Down past the bottom of the page scrolls the list; where the terminal has left and
// right margins it moves the list's rows itself.
#include <cstdio>
#include <span>
#include <string>

#include "core/keys.h"
#include "filelist/filescreen.h"
#include "platform/terminal/console_internal.h"
#include "platform/files/drives.h"
#include "platform/terminal/term_render.h"
#include "screen_fixture.h"
#include "support/term_model.h"

namespace {

using namespace fltest;

// Sends the screen as it is now, with the scrolls since the last frame; the clock's
// cells are left as shown, so that the figures count only what the list changed.
size_t Frame(RenderedTerminal& term, bool full = false) {
  ScreenState now;
  ScrollLog scrolls;
  ScreenTakeFrame(now, scrolls);
  if (term.shown.valid)
    for (int c = 63; c < 80; ++c)
      for (int b = 0; b < 2; ++b) now.cells[2 * c + b] = term.shown.screen.cells[2 * c + b];
  return term.Send(now, full, std::span(scrolls.ops, scrolls.count));
}

TEST(ListOnTheTerminal, DownWithinAndPastThePage) {
  Drive drive;
  drive.MakeDir("d");
  // Names, sizes and extensions that differ from row to row, as in a real directory.
  const char* const stems[] = {"report", "a", "data-export", "photo_0", "x", "notes"};
  const char* const extensions[] = {"txt", "c", "jpeg", "", "log"};
  for (int i = 1; i <= 80; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "d/%s%d%s%s", stems[i % 6], i * 37 % 1000,
                  *extensions[i % 5] ? "." : "", extensions[i % 5]);
    drive.Write(name, std::string(size_t(i * i * 13 % 5000), 'x'));
  }
  ASSERT_EQ(DosChDir("C:\\d"), 0);

  for (bool margins : {true, false}) {
    Keys({KeyCtrlHome});
    Show();
    TermView view;
    view.leftRightMargins = margins;
    RenderedTerminal term(view);
    Frame(term, true);
    const int rows = fileScreen.geometry.rowsPerPage;
    size_t within = 0, past = 0;
    for (int i = 1; i < rows; ++i) {
      Keys({KeyDown});
      Show();
      within += Frame(term);
      if (HasFailure()) return;
    }
    const int scrolls = 30;
    for (int i = 0; i < scrolls; ++i) {
      Keys({KeyDown});
      Show();
      past += Frame(term);
      if (HasFailure()) return;
    }
    EXPECT_EQ(CurrentList().Current(), rows + scrolls);
    size_t perWithin = within / size_t(rows - 1), perPast = past / size_t(scrolls);
    std::printf("Down within the page: %zu bytes; past it (list scrolls), %s margins: %zu bytes\n",
                perWithin, margins ? "with" : "without", perPast);
    RecordProperty(margins ? "ScrollDownBytesWithMargins" : "ScrollDownBytesWithoutMargins",
                   std::to_string(perPast));
    if (margins) {
      EXPECT_LT(perPast, 200u);
    }
  }
}

}  // namespace
