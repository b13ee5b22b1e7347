// The one table from keys and modifiers to the PC keyboard's (character, scan code)
// pairs, as KbdCharIn reports them. The terminal's key decoder and the script runner
// both go through it, so a key means the same code whichever way it arrives.
#pragma once
#include <vector>
#include <string_view>
#include "platform/base/types.h"

// Modifier bits as the terminal numbers them (its parameter minus 1).
constexpr u8 ModShift = 1;
constexpr u8 ModAlt = 2;
constexpr u8 ModCtrl = 4;

// Keys that are not characters. F1..F12 are consecutive.
enum class NamedKey : u8 {
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del,
  Enter, Esc, Tab, Backspace, Space,
};

struct PcKey {
  u8 ch = 0;
  u8 scan = 0;
  u16 shiftState = 0;  // KbdInfo bits of the modifiers held
};

// The shift-state bits (KbdLeftShift, KbdCtrl, KbdAlt) of the modifiers.
u16 ShiftStateOf(u8 mods);
// A named key with modifiers; Alt wins over Ctrl, Ctrl over Shift where the PC
// keyboard has no code for the combination.
PcKey PcNamedKey(NamedKey key, u8 mods);
// A character key (a code-page byte as typed) with modifiers. False when the PC
// keyboard has no code for it (Alt or Ctrl with most punctuation).
bool PcCharKey(u8 ch, u8 mods, PcKey& out);
// The keys that type a character the code page lacks: the bytes of its escape as a
// name holds it (0xFE "[" hex "]", docs/names.md), one character key each, which the
// input fields take as one character. False (no keys) for a character that cannot
// stand in a cell of its own.
bool PcUnicodeKeys(char32_t ch, std::vector<PcKey>& out);
// Key names as scripts write them: "F2", "Alt-X", "Ctrl-Enter", "Shift-Tab", "Alt-+",
// "Ctrl-Left", "PgDn", "Space", a single character ("a", "+", "ä"). Modifiers
// "Shift-", "Ctrl-", "Alt-" and the key names ignore case; a single character stands
// for itself. False when the name is unknown or the combination has no code.
bool ParseKeyName(std::string_view name, PcKey& out);
