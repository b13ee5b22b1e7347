// Key codes as every screen receives them: a character key is its character code; a
// key reported with character 0 or 0xE0 and a scan code is 0x100 + scan code; 0x1FF is
// Ctrl-M; Ctrl-Enter is 10; codes from 1001 up are menu commands; 0 is a mouse event.
// This is the program's one list of key codes: screens name keys from here only.
#pragma once
#include "platform/base/types.h"

// The code of a key with a scan code of its own (character 0 or 0xE0): this + scan code.
// A code below it is a character key.
constexpr u16 KeyExtendedBase = 0x100;

constexpr u16 KeyMouse = 0;
constexpr u16 KeyCtrlEnter = 0x0A;
constexpr u16 KeyBackspace = 0x08;
constexpr u16 KeyTab = 0x09;
constexpr u16 KeyEnter = 0x0D;
constexpr u16 KeyEsc = 0x1B;
constexpr u16 KeySpace = 0x20;
constexpr u16 KeyCtrlM = 0x1FF;
constexpr u16 KeyShiftTab = 0x10F;
constexpr u16 KeyUp = 0x148;
constexpr u16 KeyDown = 0x150;
constexpr u16 KeyLeft = 0x14B;
constexpr u16 KeyRight = 0x14D;
constexpr u16 KeyHome = 0x147;
constexpr u16 KeyEnd = 0x14F;
constexpr u16 KeyPgUp = 0x149;
constexpr u16 KeyPgDn = 0x151;
constexpr u16 KeyIns = 0x152;
constexpr u16 KeyDel = 0x153;
constexpr u16 KeyCtrlLeft = 0x173;
constexpr u16 KeyCtrlRight = 0x174;
constexpr u16 KeyCtrlHome = 0x177;
constexpr u16 KeyCtrlEnd = 0x175;
constexpr u16 KeyCtrlPgUp = 0x184;
constexpr u16 KeyCtrlPgDn = 0x176;
constexpr u16 KeyCtrlUp = 0x18D;
constexpr u16 KeyCtrlDown = 0x191;
constexpr u16 KeyCtrlIns = 0x192;
constexpr u16 KeyAltEnter = 0x11C;
constexpr u16 KeyAltPlus = 0x11B;
constexpr u16 KeyAltMinus = 0x135;
constexpr u16 KeyAltX = 0x12D;
constexpr u16 KeyAltF4 = 0x16B;
constexpr u16 MenuCommandBase = 1001;
// Menu command codes: key codes that are not keys.
constexpr u16 CmdNameOfEditor = MenuCommandBase;    // Options / Name of Editor
constexpr u16 CmdMarkByMask = MenuCommandBase + 1;  // the file screen's code for "+" and "-"
constexpr u16 CmdAbout = MenuCommandBase + 2;       // Help / About QOR/2
static_assert(CmdAbout == 1003);

// F1..F10: 0x13B..0x144; F11, F12: 0x185, 0x186.
constexpr u16 KeyF(int n) { return n <= 10 ? u16(0x13A + n) : u16(0x184 + (n - 10)); }
// Shift-F1..F10 0x154..0x15D, Ctrl-F1..F10 0x15E..0x167, Alt-F1..F10 0x168..0x171;
// F11/F12 with Shift 0x187/0x188, Ctrl 0x189/0x18A, Alt 0x18B/0x18C.
constexpr u16 KeyShiftF(int n) { return n <= 10 ? u16(0x153 + n) : u16(0x186 + (n - 10)); }
constexpr u16 KeyCtrlF(int n) { return n <= 10 ? u16(0x15D + n) : u16(0x188 + (n - 10)); }
constexpr u16 KeyAltF(int n) { return n <= 10 ? u16(0x167 + n) : u16(0x18A + (n - 10)); }
// Ctrl with a letter: its control character 1..26.
constexpr u16 KeyCtrl(char letter) { return u16((letter | 0x20) - 'a' + 1); }
// The scan code of a letter key A to Z (either case) on a PC keyboard; 0 for any other
// character.
constexpr u8 LetterScanCode(char letter) {
  constexpr u8 scans[26] = {
      0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // A-M
      0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // N-Z
  };
  if (letter >= 'a' && letter <= 'z') return scans[letter - 'a'];
  if (letter >= 'A' && letter <= 'Z') return scans[letter - 'A'];
  return 0;
}
// Alt with a letter: 0x100 + the letter's scan code; 0 for a character that is no letter.
constexpr u16 KeyAlt(char letter) {
  const u8 scan = LetterScanCode(letter);
  return scan ? u16(KeyExtendedBase + scan) : u16(0);
}
static_assert(KeyAlt('x') == KeyAltX && KeyAlt('A') == 0x11E);
