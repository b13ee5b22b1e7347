// Set-up of the menu tests: the headless screen with the input threads, a routine that
// waits for input run in a thread of its own while the test types and clicks, and
// readers of screen cells.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "core/input.h"
#include "platform/types.h"
#include "tui/menu.h"
#include "tui/screen.h"

namespace menutest {

// Starts the headless console, the palette and the input threads once per program.
void Start();

// Types a key code as the keyboard reports it (extended codes as 0 + scan code).
void Type(u16 code);
// A press of button 1 at the cell and its release.
void Click(u16 row, u16 column);

std::string Text(u16 row, u16 column, u16 count);
u8 Attr(u16 row, u16 column);
u8 Char(u16 row, u16 column);
ScreenImage Snapshot();
// The screen without the clock cells of row 0.
bool SameBelowClock(const ScreenImage& a, const ScreenImage& b);
// Rows 1..24 filled with a known pattern.
void FillPattern();

// Runs a routine that reads input in a thread of its own and waits until it waits.
class Session {
 public:
  explicit Session(std::function<u16()> routine);
  ~Session();
  void Key(u16 code);
  void Click(u16 row, u16 column);
  // Waits for the routine to end and gives its result; a routine still waiting is
  // failed and closed with Esc.
  u16 Finish();
  bool Done() const { return done_; }

 private:
  void Settle();
  std::atomic<bool> done_{false};
  u16 result_ = 0;
  std::thread thread_;
};

// The bar title of a set with the text given.
MenuNode* Title(MenuSet& set, std::string_view text);
// The entry of a set with the text given.
MenuNode* Entry(MenuSet& set, std::string_view text);

}  // namespace menutest
