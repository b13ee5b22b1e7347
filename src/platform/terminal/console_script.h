// The lines of a QOR_SCRIPT file (docs/script.md) and their parser.
#pragma once
#include <string>
#include <string_view>
#include <vector>
#include "platform/terminal/keynames.h"
#include "platform/base/types.h"

struct ScriptCommand {
  enum class Kind : u8 { Nothing, Keys, Mouse, WaitIdle, Sleep, Screen, Attrs, Print };
  Kind kind = Kind::Nothing;
  std::vector<PcKey> keys;   // Keys: one after the other (key names or text)
  std::vector<u16> buttons;  // Mouse: the button states reported one after the other
  bool quick = false;        // Mouse: reports sent together (a double click)
  u16 row = 0, column = 0, shiftState = 0;  // Mouse
  u32 milliseconds = 0;      // Sleep
  std::string text;          // Print
};

// Parses one line; false with a message for a line that is not understood.
bool ParseScriptLine(std::string_view line, ScriptCommand& command, std::string& error);

// The separator printed after each "screen" and "attrs" output.
constexpr std::string_view ScriptSeparator =
    "--------------------------------------------------------------------------------";
