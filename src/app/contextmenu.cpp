/*
 * Runs a modal, mouse-driven popup menu and hands the chosen key back to the caller, carrying out
 * no command itself. It scans the entries for marks, places the window near the pointer, fills a
 * table-driven button list and then loops on input events until a click picks a button or
 * something dismisses the menu. The text attribute found on entry is put back before returning.
 */
#include "app/contextmenu.h"

#include <algorithm>
#include <string>

#include "core/input.h"
#include "core/keys.h"
#include "fileops/copyengine.h"
#include "tui/buttons.h"
#include "tui/menu.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {
constexpr u16 HintRow = ScreenRows - 1;
constexpr u16 AnyButton = MouMotion1 | MouButton1 | MouMotion2 | MouButton2 | MouMotion3 |
                          MouButton3;
}  // namespace

u16 ContextMenu(std::span<const FileEntry> entries, u16 current, u16 count) {
  // Both are offsets to the far edge, not cell counts: the frame covers columns left to left + 23.
  // Height must stay one more than the number of rows in pairs, so that eight commands fill top +
  // 1 to top + 8.
  constexpr u16 Width = 23, Height = 9;
  bool anyMarked = false;
  // Entries count from 1 and count is inclusive; the size test guards against a count beyond the
  // span.
  for (std::size_t i = 1; i <= count && i < entries.size(); ++i)
    if (entries[i].mark) anyMarked = true;

  const u8 previousAttr = GetAttr();
  OwnedWindow owned;
  Window* window = owned.get();
  const u16 pointerRow = mouseState.pointerRow, pointerColumn = mouseState.pointerColumn;
  u16 left = pointerColumn, top = pointerRow;
  // Flips the menu to the other side of the pointer: at column 60 of 80, 60 + 23 passes the edge,
  // so left becomes 37. The int arithmetic lets a negative result clamp to 0 instead of wrapping.
  if (left + Width >= ScreenColumns) left = u16(std::max(0, int(pointerColumn) - Width));
  if (top + Height >= HintRow - 1) top = u16(std::max(0, int(pointerRow) - Height));
  window->top = top;
  window->left = left;
  window->width = Width;
  window->height = Height;
  window->flags = WinSingleFrame | WinShadow;
  window->attr = palette.bgCyan;
  WinOpen(window);
  WinDraw(window);
  MenuBarPlain();

  // Two columns: the commands on the current entry, and on the marked entries.
  const u16 bottom = u16(top + Height), middle = u16(left + 1 + Width / 2);
  const u8 previous = SetAttr(window->attr);
  PutText(" Current ", top, u16(left + 2));
  PutText(" Marked ", top, u16(middle + 2));
  DrawVLine(middle, u16(top + 1), u16(bottom - 1));
  PutChar(char(0xC2), top, middle);
  PutChar(char(0xC1), bottom, middle);
  SetAttr(previous);

  struct Pair {
    const char* current;
    u16 currentKey;
    const char* marked;  // null: no command on the marked entries
    u16 markedKey;
  };
  static constexpr Pair pairs[] = {
      {" ~View      ", 'V', "  ~Ctrl-V~  ", KeyCtrl('V')}, {" ~Edit      ", 'E', nullptr, 0},
      {" ~Copy      ", 'C', "  ~Ctrl-C~  ", KeyCtrl('C')}, {" ~Move      ", 'M', "  ~Ctrl-M~  ", KeyCtrlM},
      {" ~Attribute ", 'A', "  ~Ctrl-A~  ", KeyCtrl('A')}, {" ~Delete    ", 'D', "  ~Ctrl-D~  ", KeyCtrl('D')},
      {" ~Rename    ", 'R', nullptr, 0},           {" E~xt. Att. ", 'X', nullptr, 0},
  };
  ButtonList buttons;
  u16 row = u16(top + 1);
  for (const Pair& pair : pairs) {
    buttons.Add(pair.current, pair.currentKey, row, u16(left + 1), 0);
    if (pair.marked && anyMarked) buttons.Add(pair.marked, pair.markedKey, row, u16(middle + 1), 0);
    ++row;
  }
  SetButtonColours(ButtonStyle::Standard);
  LayoutButtons(buttons.get(), 0, 0, 0, 0);

  // Row 24 names the entry the left column works on.
  const std::string name = current < entries.size() ? entries[current].name : std::string();
  constexpr std::string_view label = "Current File: ";
  const u8 before = SetAttr(palette.HighlightAttr);
  PutText(label, HintRow, 0);
  const u16 room = u16(ScreenColumns - label.size());
  PutField(ShortenText(name, room), HintRow, u16(label.size()), room);
  SetAttr(before);

  u16 key = 0;
  for (;;) {
    InputEvent event;
    key = GetEvent("@!", event);
    if (key != 0) {  // every key press closes the menu
      key = KeyEsc;
      break;
    }
    // Motion with a button held passes this test too, so dragging outside the frame also closes
    // the menu.
    if (!(event.fs & AnyButton)) continue;  // a release
    if (!MouseInRect(event, top, left, bottom, u16(left + Width))) {
      key = KeyEsc;
      break;
    }
    ButtonClick(buttons.get(), key, event);
    // A click inside the frame that yields no key leaves the menu open.
    if (key != 0) break;
  }

  SetAttr(previousAttr);
  return key == KeyEsc ? 0 : key;
}
