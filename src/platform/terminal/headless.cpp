// The headless backend: the cell screen in memory only, input fed by a script or a
// test, and a way to wait until the program waits for input.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include "platform/base/codepage.h"
#include "platform/terminal/console.h"
#include "platform/terminal/console_internal.h"

namespace {
std::atomic<bool> fullScreen{false};
}  // namespace

int HeadlessStart() {
  ScreenReset();
  // QOR_FULLSCREEN=1 claims a full-screen session from the start, before the program
  // asks which kind of session it runs in.
  const char* fs = std::getenv("QOR_FULLSCREEN");
  if (fs && *fs && std::strcmp(fs, "0") != 0) fullScreen = true;
  return 0;
}

bool HeadlessFullScreen() { return fullScreen; }

void HeadlessSetFullScreen(bool on) { fullScreen = on; }

void HeadlessKey(u8 ch, u8 scan, u16 shiftState) { DeviceKey(ch, scan, shiftState); }

void HeadlessMouse(u16 buttons, u16 row, u16 column, u16 shiftState) {
  DeviceMouse(buttons, row, column, shiftState);
}

bool HeadlessWaitIdle(u32 timeoutMs) {
  InputDevices& d = Devices();
  std::unique_lock lock(d.lock);
  if (timeoutMs == HeadlessNoTimeout) {
    d.changed.wait(lock, [&] { return DevicesIdle(d); });
    return true;
  }
  return d.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return DevicesIdle(d); });
}

std::string HeadlessScreenText() {
  ScreenState s;
  ScreenSnapshot(s);
  u16 cp = SessionCodePage();
  std::string text;
  text.reserve(ScreenRows * (ScreenColumns * 3 + 1));
  for (u16 r = 0; r < ScreenRows; ++r) {
    for (u16 c = 0; c < ScreenColumns; ++c) {
      // A wide character fills its own cell and its tail's, as on a terminal.
      const int i = r * ScreenColumns + c;
      const char32_t shown = ShownChar(s, i);
      if (shown == WideTail) continue;
      AppendUtf8(text, shown ? shown : CodePageGlyph(s.cells[2 * i], cp));
    }
    text += '\n';
  }
  return text;
}

std::string HeadlessScreenAttrs() {
  static const char hex[] = "0123456789ABCDEF";
  ScreenState s;
  ScreenSnapshot(s);
  std::string text;
  text.reserve(ScreenRows * ScreenColumns * 3);
  for (u16 r = 0; r < ScreenRows; ++r) {
    for (u16 c = 0; c < ScreenColumns; ++c) {
      u8 a = s.cells[2 * (r * ScreenColumns + c) + 1];
      if (c) text += ' ';
      text += hex[a >> 4];
      text += hex[a & 15];
    }
    text += '\n';
  }
  return text;
}
