// Windows: each saves the whole screen when it is drawn and gives it back when it is
// closed; open windows form a stack whose top is the window for cursor-relative work.
#include "tui/window.h"

#include <algorithm>
#include <new>

#include "core/errors.h"
#include "tui/buttons.h"

namespace {

// Heads the stack; its top and left are 0, so with no window open the window-relative
// cursor is the screen cursor.
Window anchor;

bool Framed(const Window* w) { return (w->flags & (WinDoubleFrame | WinSingleFrame)) != 0; }

// A scrolling window works as a log: before each text the interior moves by one line.
void PrepareLine(const Window* w) {
  // WinScrollDown wins when both scroll flags are set; with neither, the text is written without
  // moving anything.
  int lines = 0;
  if (w->flags & WinScrollDown)
    lines = 1;
  else if (w->flags & WinScrollUp)
    lines = -1;
  if (lines == 0) return;
  u16 bottom = u16(w->top + w->height), right = u16(w->left + w->width);
  // The top row stays out of the scroll even without a frame, so a title there survives. Framed at
  // top 5, left 10, width 40, height 10, the region is rows 6..14, columns 11..49.
  u16 t = u16(w->top + 1), l = w->left, b = bottom, r = right;
  if (Framed(w)) {
    l = u16(w->left + 1);
    b = u16(bottom - 1);
    r = u16(right - 1);
  }
  // A framed window of height 1 has no interior: b would be the top row, above t.
  if (b < t || r < l) return;
  u8 previous = SetAttr(ReadAttr(t, l));
  ScrollRegion(t, l, b, r, lines);
  SetAttr(previous);
}

}  // namespace

ScreenImagePtr GetScrMem() {
  try {
    return std::make_unique<ScreenImage>();
  } catch (const std::bad_alloc&) {
    OutOfMemory("GetScrMem()");
  }
}

// The caller's pointer is set only once both the window and its image exist.
void WinAlloc(Window*& window) {
  Window* w = nullptr;
  try {
    w = new Window;
    w->title.reserve(81);
  } catch (const std::bad_alloc&) {
    OutOfMemory("WinAlloc()");
  }
  w->saveImage = GetScrMem();
  window = w;
}

// Only links the window in at the end of the chain. Size and flags must be set beforehand, since
// centring reads them, and the window must not be linked already.
int WinOpen(Window* window) {
  Window* last = &anchor;
  while (last->next) last = last->next;
  last->next = window;
  window->prev = last;
  window->next = nullptr;
  if (window->flags & WinCentred) {
    // Height and width are offsets to the last row and column: height 10 gives rows 7..17, width
    // 40 columns 19..59.
    window->top = u16(12 - window->height / 2);
    window->left = u16(39 - window->width / 2);
  }
  return 0;
}

int WinDraw(Window* window) {
  Window* w = window;
  // WinClose drops the image, so a window drawn again after closing needs a new one.
  if (!w->saveImage) w->saveImage = GetScrMem();
  // Must come before any drawing. A second draw replaces the image with a screen that already
  // shows this window.
  SaveScreen(*w->saveImage);
  u8 previous = SetAttr(w->attr);
  u16 bottom = u16(w->top + w->height), right = u16(w->left + w->width);
  if (!(w->flags & WinKeepBody)) {
    ClearRect(w->top, w->left, bottom, right, w->attr);
    if (w->flags & WinDoubleFrame) DrawDoubleFrame(w->top, w->left, bottom, right, w->attr);
    if (w->flags & WinSingleFrame) DrawFrame(w->top, w->left, bottom, right, w->attr);
    if (w->flags & WinShadow) DrawShadow(w->top, w->left, bottom, right);
  }
  if (w->buttons) {
    for (Button* b = w->buttons; b; b = b->next) b->row = u16(bottom - 2);
    LayoutButtons(w->buttons, u16(w->left + 1), 0, 0, LayoutFramed | LayoutSpread);
  }
  if (!w->title.empty()) {
    std::string_view title = std::string_view(w->title).substr(0, FitCells(w->title, 80));
    const std::size_t cells = TextCells(title);
    // With left 19, width 40 and a title of 10 cells, x is 34: the title fills columns 34..43,
    // with columns 33 and 44 as its margins.
    u16 x = u16(w->left + w->width / 2 - cells / 2);
    SetAttr(w->attr);
    if (x > 0) PutChar(' ', w->top, u16(x - 1));
    PutField(title, w->top, x, u16(cells + 1));
  }
  SetAttr(previous);
  return 0;
}

// The image covers the whole screen, so restoring a lower window first would also wipe those drawn
// above it; close from the top down. A repeated call finds no links and no image and changes
// nothing.
int WinClose(Window* window, int restore) {
  if (restore && window->saveImage) RestoreScreen(*window->saveImage);
  if (window->prev) window->prev->next = window->next;
  if (window->next) window->next->prev = window->prev;
  window->prev = window->next = nullptr;
  std::string().swap(window->title);
  window->saveImage.reset();
  return 0;
}

// Does not unlink: without WinClose first, the neighbours would keep a dangling pointer.
void WinFree(Window* window) { delete window; }

SavedScreen::SavedScreen() : image_(GetScrMem()) { SaveScreen(*image_); }
SavedScreen::~SavedScreen() {
  if (image_) RestoreScreen(*image_);
}
// Not to be called after Close, which gives up the image.
void SavedScreen::Restore() const { RestoreScreen(*image_); }
void SavedScreen::Close() {
  if (image_) RestoreScreen(*image_);
  image_.reset();
}

OwnedWindow::OwnedWindow() { WinAlloc(window_); }
OwnedWindow::~OwnedWindow() {
  // Harmless when the caller has already closed the window; unlinking has to precede the delete.
  WinClose(window_, 1);
  WinFree(window_);
}

// Never null: with no window open it returns the anchor.
Window* TopWindow() {
  Window* w = &anchor;
  while (w->next) w = w->next;
  return w;
}

u16 WinCursorRow() { return u16(GetCursorRow() - TopWindow()->top); }

u16 WinCursorCol() { return u16(GetCursorCol() - TopWindow()->left); }

int WinText(Window* window, std::string_view text, u16 row, u16 column, u8 attr) {
  PrepareLine(window);
  u8 previous = SetAttr(attr);
  PutText(text, u16(window->top + row), u16(window->left + column));
  SetAttr(previous);
  return 0;
}

int WinTextCentred(Window* window, std::string_view text, u16 row, u8 attr) {
  PrepareLine(window);
  u8 previous = SetAttr(attr);
  // Signed, so a text too wide for its place goes negative instead of wrapping: left 2, width 10
  // and 30 cells give -8, drawn from column 0.
  int column = window->left + window->width / 2 - int(TextCells(text) / 2);
  PutText(text, u16(window->top + row), u16(std::max(column, 0)));
  SetAttr(previous);
  return 0;
}

int WinField(Window* window, std::string_view text, u16 row, u16 column, u16 width, u8 attr) {
  PrepareLine(window);
  // The field ends at the latest on the column left of the right border.
  if (u32(column) + width > window->width)
    width = column >= window->width ? 0 : u16(window->width - column);
  u8 previous = SetAttr(attr);
  PutField(text, u16(window->top + row), u16(window->left + column), width);
  SetAttr(previous);
  return 0;
}

int WinNumber(Window* window, i64 value, u16 row, u16 column, u16 width, u8 attr) {
  PrepareLine(window);
  u8 previous = SetAttr(attr);
  PutNumber(value, u16(window->top + row), u16(window->left + column), width);
  SetAttr(previous);
  return 0;
}

// The corners are inclusive and relative to the window; unlike the text calls, this never scrolls
// a log window.
void WinClearRect(Window* window, u16 top, u16 left, u16 bottom, u16 right, u8 attr) {
  ClearRect(u16(window->top + top), u16(window->left + left), u16(window->top + bottom),
            u16(window->left + right), attr);
}
