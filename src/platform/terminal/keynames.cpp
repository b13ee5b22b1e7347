/*
 * Maps keys plus modifier bits to character and scan code pairs, with the modifiers as shift-state
 * bits. Named keys index a constant table by their enumerator; character keys are computed from
 * ASCII rules and a scan code table built at compile time. A key name from a script loses its
 * modifier prefixes, is tried as a named key, then as a single UTF-8 character, and so ends in the
 * same two lookups. No function keeps state between calls.
 */
#include "platform/terminal/keynames.h"
#include <array>
#include <cctype>
#include <string>
#include "platform/base/codepage.h"
#include "platform/terminal/kbd.h"

namespace {

struct Code {
  u8 ch, scan;
};

// Per named key: the code alone, with Shift, with Ctrl, with Alt.
struct Row {
  NamedKey key;
  const char* name;
  const char* alias;
  Code plain, shift, ctrl, alt;
};

constexpr Code F(u8 scan) { return {0, scan}; }

// PcNamedKey indexes this by the enumerator's value, so the row order is binding. Some
// combinations share a code: Shift-Up repeats the 0x48 of Up and differs only in the shift state.
constexpr Row keyTable[] = {
    {NamedKey::F1, "F1", nullptr, F(0x3B), F(0x54), F(0x5E), F(0x68)},
    {NamedKey::F2, "F2", nullptr, F(0x3C), F(0x55), F(0x5F), F(0x69)},
    {NamedKey::F3, "F3", nullptr, F(0x3D), F(0x56), F(0x60), F(0x6A)},
    {NamedKey::F4, "F4", nullptr, F(0x3E), F(0x57), F(0x61), F(0x6B)},
    {NamedKey::F5, "F5", nullptr, F(0x3F), F(0x58), F(0x62), F(0x6C)},
    {NamedKey::F6, "F6", nullptr, F(0x40), F(0x59), F(0x63), F(0x6D)},
    {NamedKey::F7, "F7", nullptr, F(0x41), F(0x5A), F(0x64), F(0x6E)},
    {NamedKey::F8, "F8", nullptr, F(0x42), F(0x5B), F(0x65), F(0x6F)},
    {NamedKey::F9, "F9", nullptr, F(0x43), F(0x5C), F(0x66), F(0x70)},
    {NamedKey::F10, "F10", nullptr, F(0x44), F(0x5D), F(0x67), F(0x71)},
    {NamedKey::F11, "F11", nullptr, F(0x85), F(0x87), F(0x89), F(0x8B)},
    {NamedKey::F12, "F12", nullptr, F(0x86), F(0x88), F(0x8A), F(0x8C)},
    {NamedKey::Up, "Up", nullptr, F(0x48), F(0x48), F(0x8D), F(0x98)},
    {NamedKey::Down, "Down", nullptr, F(0x50), F(0x50), F(0x91), F(0xA0)},
    {NamedKey::Left, "Left", nullptr, F(0x4B), F(0x4B), F(0x73), F(0x9B)},
    {NamedKey::Right, "Right", nullptr, F(0x4D), F(0x4D), F(0x74), F(0x9D)},
    {NamedKey::Home, "Home", nullptr, F(0x47), F(0x47), F(0x77), F(0x97)},
    {NamedKey::End, "End", nullptr, F(0x4F), F(0x4F), F(0x75), F(0x9F)},
    {NamedKey::PgUp, "PgUp", "PageUp", F(0x49), F(0x49), F(0x84), F(0x99)},
    {NamedKey::PgDn, "PgDn", "PageDown", F(0x51), F(0x51), F(0x76), F(0xA1)},
    {NamedKey::Ins, "Ins", "Insert", F(0x52), F(0x52), F(0x92), F(0xA2)},
    {NamedKey::Del, "Del", "Delete", F(0x53), F(0x53), F(0x93), F(0xA3)},
    {NamedKey::Enter, "Enter", "Return", {13, 0x1C}, {13, 0x1C}, {10, 0x1C}, {0, 0x1C}},
    {NamedKey::Esc, "Esc", "Escape", {27, 0x01}, {27, 0x01}, {27, 0x01}, {0, 0x01}},
    {NamedKey::Tab, "Tab", nullptr, {9, 0x0F}, {0, 0x0F}, {0, 0x94}, {0, 0xA5}},
    {NamedKey::Backspace, "Backspace", "BS", {8, 0x0E}, {8, 0x0E}, {127, 0x0E}, {0, 0x0E}},
    {NamedKey::Space, "Space", nullptr, {32, 0x39}, {32, 0x39}, {32, 0x39}, {32, 0x39}},
};

// Walks the rows that exist, so swapping two or dropping one in the middle stops the build. A
// NamedKey added after Space needs its row added by hand, since the enumerators are not counted.
constexpr bool TableInKeyOrder() {
  for (size_t i = 0; i < std::size(keyTable); ++i)
    if (keyTable[i].key != NamedKey(i)) return false;
  return true;
}
static_assert(TableInKeyOrder(), "keyTable rows must follow the order of NamedKey");

// Scan codes of the US layout for the ASCII characters 0x20..0x7E (0: none).
constexpr std::array<u8, 95> ScanTable() {
  std::array<u8, 95> t{};
  auto set = [&](const char* chars, u8 scan) {
    for (const char* c = chars; *c; ++c) t[size_t(*c - 0x20)] = scan;
  };
  set(" ", 0x39);
  set("1!", 0x02); set("2@", 0x03); set("3#", 0x04); set("4$", 0x05); set("5%", 0x06);
  set("6^", 0x07); set("7&", 0x08); set("8*", 0x09); set("9(", 0x0A); set("0)", 0x0B);
  set("-_", 0x0C); set("=+", 0x0D); set("[{", 0x1A); set("]}", 0x1B); set(";:", 0x27);
  set("'\"", 0x28); set("`~", 0x29); set("\\|", 0x2B); set(",<", 0x33); set(".>", 0x34);
  set("/?", 0x35);
  const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  const u8 firsts[] = {0x10, 0x1E, 0x2C};
  for (int r = 0; r < 3; ++r)
    for (int i = 0; rows[r][i]; ++i) {
      char c = rows[r][i];
      // 'd' is third in its row, so it gets 0x1E + 2 = 0x20 at index 0x44; the next line gives
      // 'D', 32 lower in ASCII, the same code at 0x24.
      t[size_t(c - 0x20)] = u8(firsts[r] + i);
      t[size_t(c - 0x20 - 32)] = u8(firsts[r] + i);
    }
  return t;
}
constexpr std::array<u8, 95> scanOf = ScanTable();

u8 ScanOf(u8 ch) { return ch >= 0x20 && ch < 0x7F ? scanOf[ch - 0x20] : 0; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(u8(a[i])) != std::tolower(u8(b[i]))) return false;
  return true;
}

// One UTF-8 character making up all of text, as a code-page byte; -1 otherwise.
int SingleCharacter(std::string_view text) {
  if (text.size() == 1) return u8(text[0]);
  u8 lead = u8(text[0]);
  size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (len == 0 || text.size() != len) return -1;
  // The mask keeps the lead byte's payload bits: for "ä" (C3 A4) len is 2, 0xC3 & 0x1F is 3, and
  // the loop makes (3 << 6) | 0x24 = 0xE4.
  char32_t cp = lead & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    if ((u8(text[i]) & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (u8(text[i]) & 0x3F);
  }
  return CodePageByte(cp, SessionCodePage());
}

}  // namespace

u16 ShiftStateOf(u8 mods) {
  u16 s = 0;
  if (mods & ModShift) s |= KbdLeftShift;
  if (mods & ModCtrl) s |= KbdCtrl;
  if (mods & ModAlt) s |= KbdAlt;
  return s;
}

// Only the code follows the precedence; the shift state keeps all modifiers. Ctrl+Shift with F1
// (mods 5) gives {0, 0x5E} with both the Shift and the Ctrl bit set.
PcKey PcNamedKey(NamedKey key, u8 mods) {
  const Row& row = keyTable[size_t(key)];
  Code c = (mods & ModAlt) ? row.alt : (mods & ModCtrl) ? row.ctrl
           : (mods & ModShift) ? row.shift : row.plain;
  return {c.ch, c.scan, ShiftStateOf(mods)};
}

bool PcUnicodeKeys(char32_t ch, std::vector<PcKey>& out) {
  if (CharCells(ch) == 0) return false;
  static const char hex[] = "0123456789ABCDEF";
  std::string escape = "\xFE[";
  // Finds the highest nonzero hex digit, stopping at shift 0 so that at least one is written.
  // U+20AC starts at shift 12 and yields 20AC, seven keys with the 0xFE byte and the brackets.
  int shift = 28;
  while (shift > 0 && ((ch >> shift) & 15) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) escape += hex[(ch >> shift) & 15];
  escape += ']';
  for (char c : escape) {
    PcKey key;
    if (PcCharKey(u8(c), 0, key)) out.push_back(key);
  }
  return true;
}

bool PcCharKey(u8 ch, u8 mods, PcKey& out) {
  // Set first because the assignments below read it back; it is therefore written even when the
  // result is false.
  out.shiftState = ShiftStateOf(mods);
  u8 scan = ScanOf(ch);
  // Bytes from 0x80 up become 0 before tolower, so no locale can bring them into the letter
  // arithmetic below.
  u8 lower = u8(std::tolower(ch < 0x80 ? ch : 0));
  bool letter = lower >= 'a' && lower <= 'z';
  if (mods & ModAlt) {
    // Alt with a letter or digit gives character 0 and the key's scan code (digits
    // 0x78..0x81); Alt with "+" and "-" give the codes the program expects of them.
    if (letter) out = {0, scan, out.shiftState};
    else if (ch >= '1' && ch <= '9') out = {0, u8(0x78 + (ch - '1')), out.shiftState};
    else if (ch == '0') out = {0, 0x81, out.shiftState};
    else if (ch == '+') out = {0, 0x1B, out.shiftState};
    else if (ch == '-') out = {0, 0x35, out.shiftState};
    else if (ch == ' ') out = {32, 0x39, out.shiftState};
    else return false;
    return true;
  }
  if (mods & ModCtrl) {
    // Either case works: Ctrl with 'c' or 'C' gives character 3 and scan code 0x2E.
    if (letter) out = {u8(lower - 'a' + 1), scan, out.shiftState};
    else if (ch == '[') out = {27, scan, out.shiftState};
    else if (ch == '\\') out = {28, scan, out.shiftState};
    else if (ch == ']') out = {29, scan, out.shiftState};
    else if (ch == '6' || ch == '^') out = {30, 0x07, out.shiftState};
    else if (ch == '-' || ch == '_') out = {31, 0x0C, out.shiftState};
    else if (ch == ' ') out = {32, 0x39, out.shiftState};
    else if (ch == '2' || ch == '@') out = {0, 0x03, out.shiftState};
    else return false;
    return true;
  }
  if ((mods & ModShift) && letter) ch = u8(std::toupper(ch));
  // Plain control characters are refused; Enter, Tab and the like have their codes in keyTable.
  // Bytes from 0x80 up pass with scan code 0, which PcUnicodeKeys needs for its 0xFE.
  if (ch < 0x20 || ch == 0x7F) return false;
  out = {ch, scan, out.shiftState};
  return true;
}

bool ParseKeyName(std::string_view name, PcKey& out) {
  u8 mods = 0;
  for (;;) {
    size_t dash = name.find('-');
    // A dash in last place is the key itself, not a separator: "Alt--" loses "Alt-", and the
    // remaining "-" ends the loop and gives {0, 0x35}.
    if (dash == std::string_view::npos || dash + 1 >= name.size()) break;
    std::string_view word = name.substr(0, dash);
    if (EqualNoCase(word, "Shift")) mods |= ModShift;
    else if (EqualNoCase(word, "Ctrl")) mods |= ModCtrl;
    else if (EqualNoCase(word, "Alt")) mods |= ModAlt;
    else break;
    name.remove_prefix(dash + 1);
  }
  // A prefix is stripped only when something follows it, so only an empty argument stops here.
  // SingleCharacter relies on this, as it reads the first byte unchecked.
  if (name.empty()) return false;
  for (const Row& row : keyTable)
    if (EqualNoCase(name, row.name) || (row.alias && EqualNoCase(name, row.alias))) {
      out = PcNamedKey(row.key, mods);
      return true;
    }
  int ch = SingleCharacter(name);
  return ch >= 0 && PcCharKey(u8(ch), mods, out);
}
