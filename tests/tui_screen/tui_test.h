// Shared set-up of the toolkit tests: the headless screen, the palette and the input
// threads, started once per test program, and small readers of screen cells.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>

#include "core/input.h"
#include "platform/console.h"
#include "platform/vio.h"
#include "tui/screen.h"

namespace tuitest {

// Starts the headless console once; the input threads only when a test needs input.
void StartScreen();
void StartInput();

inline u8 Ch(u16 row, u16 column) {
  u8 cell[2] = {0, 0};
  u16 length = 2;
  VioReadCellStr(cell, length, row, column);
  return cell[0];
}

inline u8 At(u16 row, u16 column) {
  u8 cell[2] = {0, 0};
  u16 length = 2;
  VioReadCellStr(cell, length, row, column);
  return cell[1];
}

// count characters of a row from the column on.
inline std::string Text(u16 row, u16 column, u16 count) {
  std::string text(count, '\0');
  VioReadCharStr(text.data(), count, row, column);
  text.resize(count);
  return text;
}

inline ScreenImage Snapshot() {
  ScreenImage image{};
  u16 length = ScreenBytes;
  VioReadCellStr(image.data(), length, 0, 0);
  return image;
}

// The screen without the clock cells of row 0 (the clock thread rewrites them).
inline bool SameBelowClock(const ScreenImage& a, const ScreenImage& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::size_t column = (i / 2) % ScreenColumns, row = i / 2 / ScreenColumns;
    if (row == 0 && column >= 63) continue;
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Pattern match: "9" stands for a digit, "_" for a digit or a blank, anything else for
// itself.
inline bool Matches(std::string_view text, std::string_view pattern) {
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (pattern[i] == '9' ? !digit : pattern[i] == '_' ? !(digit || text[i] == ' ')
                                                       : text[i] != pattern[i])
      return false;
  }
  return true;
}

// A screen of known content: every cell its own character in attribute 0x71 on rows
// 1..24 (row 0 stays to the clock).
void FillPattern();

// Types a key as the keyboard reports it.
void Key(u8 ch, u8 scan);

// Runs a routine that waits for input in a thread of its own, waits until it waits,
// then lets the test feed input; Join returns the routine's result.
template <typename Result>
class Waiting {
 public:
  template <typename F>
  explicit Waiting(F f) : thread_([this, f] { result_ = f(); }) {
    EXPECT_TRUE(HeadlessWaitIdle());
  }
  Result Join() {
    thread_.join();
    return result_;
  }
  ~Waiting() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  Result result_{};
  std::thread thread_;
};

}  // namespace tuitest
