// Shared set-up of the tests that drive the toolkit and the program's own loops on the
// headless screen: the console, the palette and the real input threads started once
// per test program, keys and clicks fed in as the keyboard and mouse report them,
// readers of screen cells, and a routine that waits for input run in a thread of its
// own while the test types.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "platform/terminal/console.h"
#include "platform/base/types.h"
#include "tui/screen.h"

namespace headless {

// The headless console and the palette, once per test program.
void StartScreen();
// StartScreen, then the key and mouse rings and the input threads, once per program.
void StartInput();

// A key code typed as the keyboard reports it: extended codes (0x100 and up) as
// character 0 and their scan code, Enter, Esc, Tab and Backspace with their scan
// codes, any other character with scan code 0; shift is the state of the shift keys
// (KbdInfo bits) that comes with it.
void Type(u16 code, u16 shift = 0);
// Every byte of the text as a key.
void Type(std::string_view text);
// A press of mouse button 1 on the cell and its release.
void Click(u16 row, u16 column);

u8 Char(u16 row, u16 column);
u8 Attr(u16 row, u16 column);
// count characters of a row from the column on.
std::string Text(u16 row, u16 column, u16 count);
ScreenImage Snapshot();
// The two screens are equal but for the clock cells of row 0 (the clock thread
// rewrites them).
bool SameBelowClock(const ScreenImage& a, const ScreenImage& b);
// A screen of known content: every cell of rows 1..24 its own character in attribute
// 0x71 (row 0 is left to the clock).
void FillPattern();

// Runs a routine that reads input in a thread of its own. The constructor returns once
// the routine waits for input (or has ended); the test then feeds keys and clicks.
// Finish gives the routine's result; a routine that waits for input again instead of
// ending is a failure and is closed with Esc, so a broken routine cannot hang the test
// program.
template <typename Result>
class Background {
 public:
  template <typename Routine>
  explicit Background(Routine routine)
      : thread_([this, routine] {
          result_ = Result(routine());
          done_ = true;
        }) {
    Settle();
  }
  ~Background() {
    if (thread_.joinable()) Finish();
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // Until the routine waits for input again, or has ended.
  void Settle() {
    for (int i = 0; i < 250 && !done_; ++i)
      if (HeadlessWaitIdle(20)) return;
  }
  void Key(u16 code) {
    Type(code);
    Settle();
  }
  void Click(u16 row, u16 column) {
    headless::Click(row, column);
    Settle();
  }
  bool Done() const { return done_; }

  Result Finish() {
    for (int i = 0; i < 1000 && !done_; ++i)
      if (HeadlessWaitIdle(20)) break;  // it asks for more input: it will not end itself
    if (!done_) {
      ADD_FAILURE() << "the routine still waits for input";
      while (!done_) {
        Type(0x1B);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    thread_.join();
    return result_;
  }

 private:
  Result result_{};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace headless
