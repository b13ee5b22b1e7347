/*
 * Starts the headless console, and on request the input threads, once per process, however many
 * suites ask for them. StartInput brings up the screen first. The other helpers fill the screen
 * and send keys.
 */
#include "tui_test.h"

#include <mutex>

namespace tuitest {

void StartScreen() {
  static std::once_flag once;
  std::call_once(once, [] {
    ASSERT_EQ(ConsoleStart(ConsoleKind::Headless), 0);
    InitColours();
  });
}

void StartInput() {
  StartScreen();
  static std::once_flag once;
  std::call_once(once, [] {
    InitInputQueues();
    StartInputThreads();
  });
}

void FillPattern() {
  for (u16 row = 1; row < ScreenRows; ++row)
    for (u16 column = 0; column < ScreenColumns; ++column) {
      // 80 % 64 = 16, so each row starts 16 characters further on than the row above, and a cell
      // moved by one row is noticed.
      const u8 cell[2] = {u8('0' + (row * ScreenColumns + column) % 64), 0x71};
      VioWrtCellStr(cell, 2, row, column);
    }
}

void Key(u8 ch, u8 scan) { HeadlessKey(ch, scan); }

}  // namespace tuitest
