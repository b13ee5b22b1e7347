// Set-up of the file screen tests: the headless screen with the real input threads, a
// temporary directory as drive C:, and a driver that runs one pass of the file screen
// (or any step of it) on a thread of its own while the test feeds it keys and mouse
// reports, each after the program waits for input.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace fltest {

// One key or mouse report for the program.
struct Input {
  bool mouse = false;
  u16 key = 0;      // key code as the file screen sees it
  u16 buttons = 0;  // mouse: button state bits; a release follows a press
  u16 row = 0, column = 0;
  u16 shift = 0;    // KbdInfo shift bits
  std::function<void()> check;  // when set: run once the program waits, feed nothing
};
Input Key(u16 code, u16 shift = 0);
Input Text(char ch);
// A press of button 1 (or the given buttons) at (row, column) followed by its release.
Input Click(u16 row, u16 column, u16 shift = 0, u16 buttons = 0x04);
// A press of button 1 without its release.
Input Press(u16 row, u16 column, u16 shift = 0);
// Motion with button 1 held (no release).
Input Drag(u16 row, u16 column, u16 shift = 0);
Input Release(u16 row, u16 column);
// Runs the check (for example EXPECTs on the screen) once the program waits for input.
Input Check(std::function<void()> check);
// Expects the text somewhere on the screen once the program waits.
Input Expect(std::string text);

// Starts the headless backend, the colours and the input threads once per process.
void StartOnce();

// A temporary directory that is drive C: for one test; the file screen starts afresh
// on its root.
class Drive {
 public:
  Drive();
  ~Drive();
  Drive(const Drive&) = delete;
  Drive& operator=(const Drive&) = delete;
  const std::filesystem::path& Root() const { return root_; }
  void Write(const std::filesystem::path& relative, std::string_view content = "") const;
  void MakeDir(const std::filesystem::path& relative) const;
  void SetXattr(const std::filesystem::path& relative, const std::string& name,
                const std::string& value) const;

 private:
  std::filesystem::path root_;
};

// Runs step on a thread of its own and feeds the inputs one after the other, each once
// the program waits for input; returns when step has returned (fails the test after a
// time-out).
void RunStep(const std::function<void()>& step, const std::vector<Input>& inputs);
// One pass of the file screen loop with the inputs its command needs.
void Pass(const std::vector<Input>& inputs);
// Several passes, one key each.
void Keys(const std::vector<u16>& keys);
// Prepares and paints the file screen as the next pass would, without reading a key.
void Show(const std::vector<Input>& inputs = {});

// Screen readers: count cells from (row, column), and a whole row (80 cells).
std::string Cells(u16 row, u16 column, u16 count);
std::string Row(u16 row);
bool ScreenContains(std::string_view text);
std::string ScreenDump();
// The names of the current list, in order.
std::vector<std::string> ListNames();

}  // namespace fltest
