#include "menu_fixture.h"

#include <mutex>

#include "platform/console.h"
#include "platform/vio.h"

namespace menutest {

void Start() {
  static std::once_flag once;
  std::call_once(once, [] {
    ASSERT_EQ(ConsoleStart(ConsoleKind::Headless), 0);
    InitColours();
    InitInputQueues();
    StartInputThreads();
  });
}

void Type(u16 code) {
  if (code >= 0x100)
    HeadlessKey(0, u8(code - 0x100));
  else
    HeadlessKey(u8(code), 0);
}

void Click(u16 row, u16 column) {
  HeadlessMouse(MouButton1, row, column);
  HeadlessMouse(0, row, column);
}

std::string Text(u16 row, u16 column, u16 count) {
  std::string text(count, '\0');
  VioReadCharStr(text.data(), count, row, column);
  text.resize(count);
  return text;
}

u8 Attr(u16 row, u16 column) {
  u8 cell[2] = {0, 0};
  u16 length = 2;
  VioReadCellStr(cell, length, row, column);
  return cell[1];
}

u8 Char(u16 row, u16 column) {
  u8 cell[2] = {0, 0};
  u16 length = 2;
  VioReadCellStr(cell, length, row, column);
  return cell[0];
}

ScreenImage Snapshot() {
  ScreenImage image{};
  u16 length = ScreenBytes;
  VioReadCellStr(image.data(), length, 0, 0);
  return image;
}

bool SameBelowClock(const ScreenImage& a, const ScreenImage& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::size_t column = (i / 2) % ScreenColumns, row = i / 2 / ScreenColumns;
    if (row == 0 && column >= 63) continue;
    if (a[i] != b[i]) return false;
  }
  return true;
}

void FillPattern() {
  for (u16 row = 1; row < ScreenRows; ++row)
    for (u16 column = 0; column < ScreenColumns; ++column) {
      const u8 cell[2] = {u8('0' + (row * ScreenColumns + column) % 64), 0x71};
      VioWrtCellStr(cell, 2, row, column);
    }
}

Session::Session(std::function<u16()> routine)
    : thread_([this, routine] {
        result_ = routine();
        done_ = true;
      }) {
  Settle();
}

Session::~Session() {
  if (thread_.joinable()) Finish();
}

// Until the routine waits for input again, or has ended.
void Session::Settle() {
  for (int i = 0; i < 250 && !done_; ++i)
    if (HeadlessWaitIdle(20)) return;
}

void Session::Key(u16 code) {
  Type(code);
  Settle();
}

void Session::Click(u16 row, u16 column) {
  HeadlessMouse(MouButton1, row, column);
  HeadlessMouse(0, row, column);
  Settle();
}


u16 Session::Finish() {
  Settle();
  if (!done_) {
    ADD_FAILURE() << "the routine still waits for input";
    for (int i = 0; i < 5 && !done_; ++i) {
      Type(0x1B);
      Settle();
    }
  }
  thread_.join();
  return result_;
}

MenuNode* Title(MenuSet& set, std::string_view text) {
  for (MenuNode* node = set.first; node; node = node->next)
    if ((node->flags & MenuTitle) && node->text == text) return node;
  ADD_FAILURE() << "no title " << text;
  return nullptr;
}

MenuNode* Entry(MenuSet& set, std::string_view text) {
  for (auto& node : set.nodes)
    if ((node->flags & MenuEntry) && node->text == text) return node.get();
  ADD_FAILURE() << "no entry " << text;
  return nullptr;
}

}  // namespace menutest
