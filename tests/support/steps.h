// A driver for the tests that run a step of the program (one pass of the file screen,
// an operation with its questions) on a thread of its own while the test feeds it keys
// and mouse reports, each once the program waits for input; and readers of the screen
// as text for the checks in between.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/input.h"
#include "platform/base/types.h"

namespace steps {

// One key or mouse report for the program, or a check run in its place.
struct Input {
  bool mouse = false;
  u16 key = 0;          // key code as the screens receive it
  u16 buttons = 0;      // mouse: button state bits
  u16 row = 0, column = 0;
  u16 shift = 0;        // KbdInfo shift bits
  bool release = true;  // mouse: a button press is followed by its release
  // When set: run once the program waits for input, in place of feeding anything.
  std::function<void()> check = nullptr;
};
Input Key(u16 code, u16 shift = 0);
Input Text(char ch);
// A press of button 1 (or the given buttons) at (row, column) followed by its release.
Input Click(u16 row, u16 column, u16 shift = 0, u16 buttons = MouButton1);
// A press of button 1 without its release.
Input Press(u16 row, u16 column, u16 shift = 0);
// Motion with button 1 held (no release).
Input Drag(u16 row, u16 column, u16 shift = 0);
Input Release(u16 row, u16 column);
// Runs the check (for example EXPECTs on the screen) once the program waits for input.
Input Check(std::function<void()> check);
// Expects the text somewhere on the screen once the program waits (given a while to
// appear, as the step may still be drawing it).
Input Expect(std::string text);

// Runs step on a thread of its own and feeds the inputs one after the other, each once
// the program waits for input. Fails the test when the step ends before all its inputs
// are used or the program does not come to wait for the next one; a step that does not
// end after its last input aborts the test program, as its thread cannot be stopped.
void RunStep(const std::function<void()>& step, const std::vector<Input>& inputs);

// Screen readers: count cells from (row, column) up to the end of the row, a whole row,
// and the whole screen.
std::string Cells(u16 row, u16 column, u16 count);
std::string Row(u16 row);
bool ScreenContains(std::string_view text);
std::string ScreenDump();

}  // namespace steps
