// Notices, progress windows and text arrays.
#include "tui/progress.h"

#include <new>
#include <string>
#include "core/errors.h"
#include "tui/buttons.h"
#include "tui/screen.h"
#include "tui/window.h"

// Opens and closes one window per kind of long operation and answers whether the user wants to
// stop it. Each exported window function passes its own static record to Progress, which keeps the
// open window and its buttons there between calls. ProgressButtons refers to buttons such a record
// owns, and CancelRequested tests clicks against it. The notices are plain text boxes that leave
// nothing to close.
Button* ProgressButtons = nullptr;

namespace {

// One kind of progress window and the slot that holds it while it is open.
struct ProgressKind {
  const char* title;
  u16 width, height, top, left, flags;
  bool cancelButton;
  Window* open = nullptr;
  Button* buttons = nullptr;
};

// Read at each opening, not stored in the records, because InitColours may replace the palette
// after these statics are built.
u8 DialogColours() { return palette.DialogAttr; }
u8 LogColours() { return palette.bgGreen; }

ProgressKind deleteKind{"Deleting File(s)", 60, 9, 8, 9, WinCentred | WinDoubleFrame | WinShadow,
                        true};
ProgressKind copyKind{"Copying File(s)", 64, 9, 8, 7, WinCentred | WinDoubleFrame | WinShadow,
                      true};
ProgressKind matchKind{"Last Match", 68, 8, 14, 5, WinScrollUp | WinDoubleFrame | WinShadow,
                       false};
ProgressKind findKind{"File Find", 74, 8, 3, 2, WinDoubleFrame | WinShadow, true};
ProgressKind scanKind{"Scan Tree", 40, 8, 8, 20, WinCentred | WinDoubleFrame | WinShadow, true};
ProgressKind searchKind{"Text Search", 74, 8, 8, 2, WinCentred | WinDoubleFrame | WinShadow,
                        true};

Window* Progress(ProgressKind& kind, int mode, u8 attr) {
  if (mode == ProgressOpen) {
    // A second open keeps the window's first colours and creates no second set of buttons.
    if (kind.open) return kind.open;
    if (kind.cancelButton) {
      kind.buttons = ButtonSet(BtnCancel, 0);
      ProgressButtons = kind.buttons;
    }
    Window* window = nullptr;
    WinAlloc(window);
    window->title = kind.title;
    window->top = kind.top;
    window->left = kind.left;
    window->width = kind.width;
    window->height = kind.height;
    window->flags = kind.flags;
    window->attr = attr;
    window->buttons = kind.buttons;
    WinOpen(window);
    WinDraw(window);
    kind.open = window;
    return window;
  }
  if (!kind.open) return nullptr;
  WinClose(kind.open, 0);
  WinFree(kind.open);
  kind.open = nullptr;
  if (kind.buttons) {
    // The shared pointer is cleared before its buttons are freed, and only if it is still this
    // window's: a window opened later may have set its own.
    if (ProgressButtons == kind.buttons) ProgressButtons = nullptr;
    FreeButtons(kind.buttons);
    kind.buttons = nullptr;
  }
  return nullptr;
}

}  // namespace

Window* DeleteProgress(int mode) { return Progress(deleteKind, mode, DialogColours()); }
Window* CopyProgress(int mode) { return Progress(copyKind, mode, DialogColours()); }
Window* MatchLog(int mode) { return Progress(matchKind, mode, LogColours()); }
Window* FindProgress(int mode) { return Progress(findKind, mode, DialogColours()); }
Window* SearchProgress(int mode) { return Progress(searchKind, mode, DialogColours()); }
Window* ScanProgress(int mode) { return Progress(scanKind, mode, DialogColours()); }

void PleaseWait(std::string_view text, u8 attr) {
  std::string box(text);
  // A text "Reading" becomes "Reading||Please Wait...".
  if (!box.empty()) box += "||";
  box += "Please Wait...";
  TextBox(box, attr, 0, 0);
}

void SortingNotice() { TextBox("Sorting Data...", palette.bgCyan, 0, 0); }

TextArray NewTextArray(u16 count, u16 length) {
  try {
    // Element 0 is extra, so lines are numbered from 1: a count of 3 gives four elements and
    // reserves 1 to 3.
    TextArray lines(std::size_t(count) + 1);
    if (length != 0)
      for (std::size_t i = 1; i < lines.size(); ++i) lines[i].reserve(length);
    return lines;
  } catch (const std::bad_alloc&) {
    OutOfMemory("NewTextArray");
  }
}

void FreeTextArray(PickListDesc& desc) {
  // The old lines go to the temporary and are released with it at the end of the statement.
  TextArray().swap(desc.items);
  desc.count = 0;
}

bool CancelRequested() { return EscPending() || MouseCancelClick(ProgressButtons); }
