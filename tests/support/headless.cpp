/*
 * Feeds made-up keys and mouse events into the headless console and reads its cells back.
 * StartInput runs StartScreen first, and once-flags make repeated calls harmless.
 */
#include "support/headless.h"

#include <mutex>

#include "app/program.h"
#include "core/input.h"
#include "platform/terminal/vio.h"

namespace headless {

void StartScreen() {
  static std::once_flag once;
  std::call_once(once, [] {
    ASSERT_EQ(ConsoleStart(ConsoleKind::Headless), 0);
    InitColours();
    InstallHooks();
  });
}

void StartInput() {
  StartScreen();
  static std::once_flag once;
  std::call_once(once, [] {
    InitInputQueues();
    StartInputThreads();
  });
}

void Type(u16 code, u16 shift) {
  switch (code) {
    case 0x0D: HeadlessKey(13, 0x1C, shift); break;
    case 0x1B: HeadlessKey(27, 0x01, shift); break;
    case 0x09: HeadlessKey(9, 0x0F, shift); break;
    case 0x08: HeadlessKey(8, 0x0E, shift); break;
    default:
      // Code 0x13B, for example, goes in as character 0 with scan code 0x3B.
      if (code >= 0x100)
        HeadlessKey(0, u8(code - 0x100), shift);
      else
        HeadlessKey(u8(code), 0, shift);
  }
}

void Type(std::string_view text) {
  // Going through u8 keeps a byte above 0x7F from sign-extending into a value that Type would take
  // for an extended code.
  for (char c : text) Type(u16(u8(c)));
}

void Click(u16 row, u16 column) {
  HeadlessMouse(MouButton1, row, column);
  HeadlessMouse(0, row, column);
}

u8 Char(u16 row, u16 column) { return ReadChar(row, column); }

u8 Attr(u16 row, u16 column) { return ReadAttr(row, column); }

std::string Text(u16 row, u16 column, u16 count) {
  std::string text(count, '\0');
  VioReadCharStr(text.data(), count, row, column);
  text.resize(count);
  return text;
}

ScreenImage Snapshot() {
  ScreenImage image{};
  u16 length = ScreenBytes;
  VioReadCellStr(image.data(), length, 0, 0);
  return image;
}

bool SameBelowClock(const ScreenImage& a, const ScreenImage& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    // A cell is two bytes, character and attribute: byte 126 is cell 63, the first one skipped in
    // row 0.
    const std::size_t column = (i / 2) % ScreenColumns, row = i / 2 / ScreenColumns;
    if (row == 0 && column >= 63) continue;
    if (a[i] != b[i]) return false;
  }
  return true;
}

void FillPattern() {
  for (u16 row = 1; row < ScreenRows; ++row)
    for (u16 column = 0; column < ScreenColumns; ++column) {
      // Characters cycle through 64 codes from '0'. With 80 columns row 1 starts at 80 % 64 = 16,
      // '@', and each next row 16 further on, so shifted text shows.
      const u8 cell[2] = {u8('0' + (row * ScreenColumns + column) % 64), 0x71};
      VioWrtCellStr(cell, 2, row, column);
    }
}

}  // namespace headless
