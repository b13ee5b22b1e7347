// The terminal's own key strings, from its compiled terminfo entry. The entry file is
// read directly (the legacy format and the extended-number format, with the extended
// capabilities such as kUP5 behind them); no curses library is involved, so reading
// it costs one small file read at start.
#pragma once
#include <string>
#include <string_view>
#include <vector>
#include "platform/terminal/keynames.h"
#include "platform/base/types.h"

// One compiled terminfo entry: its names and its string capabilities.
struct TerminfoEntry {
  std::string names;                 // "xterm-256color|xterm with 256 colors"
  std::vector<std::string> strings;  // the standard string capabilities by index; "" absent
  struct Extended {
    std::string name, value;
  };
  std::vector<Extended> extended;    // extended string capabilities ("kUP5", ...)
};

// Parses the bytes of a compiled entry file. False when they are no terminfo entry or
// are cut off; a cut-off extended part leaves the standard capabilities read.
bool ParseTerminfo(std::string_view file, TerminfoEntry& out);

// The file of a terminal's entry, searched as the curses library searches: $TERMINFO,
// ~/.terminfo, the directories of $TERMINFO_DIRS (an empty one standing for the
// system's), then /etc/terminfo, /lib/terminfo and /usr/share/terminfo, each in the
// first-letter and the hexadecimal layout. Empty when there is none.
std::string FindTerminfoFile(std::string_view term);

// One key string of the terminal and the key it stands for.
struct KeyString {
  std::string bytes;
  NamedKey key;
  u8 mods;
};

// The entry's key strings that start with ESC: F1-F63 (kf13 and above are F1-F12 with
// modifiers), the cursor and editing keys with their shifted and extended forms (kUP,
// kUP3-kUP7, kLFT, kDC5, ...), the keypad's corner keys, keypad Enter and Shift-Tab.
// Where two capabilities give the same string the first of this order counts: the
// plain keys, then the shifted ones, then the extended ones, then the function keys.
std::vector<KeyString> TerminfoKeyStrings(const TerminfoEntry& entry);

// The entry of the terminal named term; false when it has no readable entry.
bool LoadTerminfo(std::string_view term, TerminfoEntry& out);

// The key strings of the entry named by term; empty when it has no readable entry.
std::vector<KeyString> LoadTerminalKeyStrings(std::string_view term);

// The entry's strings that turn keypad transmit mode on and off (smkx, rmkx). Both
// empty when it has none (the Linux console, whose keypad would then send its number
// and operator keys as SS3 forms whatever Num Lock says), or when they are no plain
// escape sequences (padding, parameters).
void KeypadTransmitStrings(const TerminfoEntry& entry, std::string& on, std::string& off);
