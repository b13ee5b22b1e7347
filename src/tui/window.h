// Windows: framed, shadowed rectangles drawn over the screen, which give back what lay
// below when closed, kept on a stack; window-relative text output.
#pragma once
#include <string>
#include <string_view>
#include "tui/screen.h"

struct Button;

struct Window {
  Window* prev = nullptr;
  Window* next = nullptr;
  ScreenImagePtr saveImage;
  std::string title;  // at most 80 characters; empty = no title
  u16 top = 0, left = 0, width = 0, height = 0;
  u16 flags = 0;
  u8 attr = 0;
  Button* buttons = nullptr;
};

constexpr u16 WinShadow = 0x01;
constexpr u16 WinDoubleFrame = 0x02;
constexpr u16 WinSingleFrame = 0x04;
constexpr u16 WinKeepBody = 0x08;
constexpr u16 WinCentred = 0x10;
constexpr u16 WinScrollUp = 0x20;
constexpr u16 WinScrollDown = 0x40;

ScreenImagePtr GetScrMem();

// Saves the whole screen and puts it back when it goes out of scope. Restore puts it
// back earlier as well (it is put back again at the end); Close puts it back now and
// not again.
class SavedScreen {
 public:
  SavedScreen();
  ~SavedScreen();
  SavedScreen(const SavedScreen&) = delete;
  SavedScreen& operator=(const SavedScreen&) = delete;
  void Restore() const;
  void Close();
  const ScreenImage& Image() const { return *image_; }

 private:
  ScreenImagePtr image_;
};

// A window from WinAlloc that is closed (giving back the screen below it, when it was
// opened) and freed when it goes out of scope.
class OwnedWindow {
 public:
  OwnedWindow();
  ~OwnedWindow();
  OwnedWindow(const OwnedWindow&) = delete;
  OwnedWindow& operator=(const OwnedWindow&) = delete;
  Window* get() const { return window_; }
  Window* operator->() const { return window_; }

 private:
  Window* window_ = nullptr;
};
void WinAlloc(Window*& window);
int WinOpen(Window* window);
int WinDraw(Window* window);
int WinClose(Window* window, int restore);
void WinFree(Window* window);
Window* TopWindow();
u16 WinCursorRow();
u16 WinCursorCol();
int WinText(Window* window, std::string_view text, u16 row, u16 column, u8 attr);
int WinTextCentred(Window* window, std::string_view text, u16 row, u8 attr);
int WinField(Window* window, std::string_view text, u16 row, u16 column, u16 width, u8 attr);
int WinNumber(Window* window, i64 value, u16 row, u16 column, u16 width, u8 attr);
void WinClearRect(Window* window, u16 top, u16 left, u16 bottom, u16 right, u8 attr);
