// The dialogs of marks, masks and sort order: Mark/Unmark Files by mask, the
// Specifications form with the file and directory masks, and the Sort Mode box.
#include "filelist/marks.h"
#include "core/keys.h"
#include "filelist/filescreen.h"
#include "tui/buttons.h"
#include "tui/field.h"
#include "tui/menu.h"
#include "tui/screen.h"
#include "tui/window.h"

// Runs the pop-up dialogs that change marks, masks and sort order, and leaves the outcome in the
// shared fileScreen state. MarkByMask and SpecificationsDialog write their results there directly
// and set flags such as redrawList or rereadList instead of reading or painting the list
// themselves. The sort choice takes two steps: SortModeDialog only returns the key picked, and
// ApplySortChoice turns that key into a sort key or direction. The check for marks here also shows
// a notice when it fails, so a caller needs no message of its own.
bool AnyMarked(const FileList& list, u16 count) {
  if (HasMarks(list, count)) return true;
  NoticeBox("No Files Marked !", palette.DialogAttr);
  return false;
}

// Entries that don't match keep the mark they had, so several masks can be applied one after
// another. The mask is remembered for the next call unless the box was left with Esc, but marks
// change only on InputEntered with a non-empty mask.
void MarkByMask(FileList& list, u16 count, MarkMode mode) {
  const bool mark = mode == MarkMode::Mark;
  FileScreen& fs = fileScreen;
  SavedScreen saved;
  std::string text = fs.markMask;
  PadRight(text, 40);
  int r = InputBox(text, 20, "@!@S20", "Mask:", mark ? "Mark Files" : "Unmark Files");
  TrimRight(text);
  if (r != KeyEsc) fs.markMask = text;
  if (r == InputEntered && !text.empty()) {
    // Entry numbers start at 1; the second bound keeps a count larger than the vector from running
    // past its end.
    for (u16 i = 1; i <= count && i < list.entries.size(); ++i)
      if (WildMatch(NameOnly(list.entries[i].name), text)) list.entries[i].mark = mark ? 1 : 0;
  }
  saved.Close();
  fs.redrawList = true;
  fs.recountMarks = true;
}

void SpecificationsDialog() {
  FileScreen& fs = fileScreen;
  SavedScreen saved;
  std::string files = fs.fileMask, dirs = fs.dirMask;
  PadRight(files, 12);
  PadRight(dirs, 12);
  // Both texts are brought to exactly 12 characters before they become form fields.
  files.resize(12, ' ');
  dirs.resize(12, ' ');
  Rect rect;
  MessageFrame("Specifications", palette.DialogAttr, 40, 13, rect);
  Button* buttons = ExecCancelButtons(u16(rect.bottom - 3), 0);
  FormBegin(palette.bgWhite, palette.bgCyan, buttons, nullptr);
  const std::string picture = std::string("@!@9@C@X$ *?") + "(){}-_!@$&'#%~.";
  {
    u8 previous = SetAttr(palette.DialogAttr);
    PutTextStay("Files:", u16(rect.top + 5), u16(rect.left + 10));
    PutTextStay("Dir's:", u16(rect.top + 7), u16(rect.left + 10));
    SetAttr(previous);
  }
  FormAddField(files, u16(rect.top + 5), u16(rect.left + 17), picture);
  FormAddField(dirs, u16(rect.top + 7), u16(rect.left + 17), picture);
  u16 key = FormRun(1);
  FreeButtons(buttons);
  // The padding has to go before the comparison below, or an unchanged mask such as "*" would
  // differ from the stored one and force a reread.
  TrimRight(files);
  TrimRight(dirs);
  // The two masks are taken over together or not at all: if either is blank, both old ones stay.
  if (key != KeyEsc && !files.empty() && !dirs.empty() &&
      (files != fs.fileMask || dirs != fs.dirMask)) {
    fs.fileMask = files;
    fs.dirMask = dirs;
    fs.rereadList = true;
  }
  saved.Close();
}

namespace {

struct SortItem {
  const char* text;
  u16 key;
};

}  // namespace

// Returns the key of the chosen item, or 0 when the box is left by Esc or a click outside it.
// allocSort matters only for the Allocation dialog, where it selects the ticked item.
u16 SortModeDialog(SortDialog dialog, AllocSort allocSort) {
  static const SortItem fileItems[] = {{"~Name", 'N'},      {"~Attribute", 'A'},
                                       {"~Date", 'D'},      {"~Extension", 'E'},
                                       {"~Size", 'S'},      {nullptr, 0},
                                       {"~+ Ascending", '+'}, {"~- Descending", '-'}};
  static const SortItem allocItems[] = {
      {"~Name", 'N'}, {"~Size", 'S'}, {"~Treesize", 'T'}, {"~EAs", 'E'}};
  bool files = dialog != SortDialog::Allocation;
  std::span<const SortItem> items = files ? std::span<const SortItem>(fileItems)
                                          : std::span<const SortItem>(allocItems);
  u16 tickKey = 0, tickDirection = 0;
  if (files) {
    // Indexed by sortKey, so the order must follow its numbering: 3 gives 'D', which ticks Date.
    // With 0, no sort yet, only a direction is ticked.
    static const u16 keyOfSort[] = {0, 'N', 'S', 'D', 'E', 'A'};
    i16 k = fileScreen.sortKey;
    tickKey = k >= 1 && k <= 5 ? keyOfSort[k] : 0;
    tickDirection = fileScreen.sortDirection == 1 ? '+' : '-';
  } else {
    switch (allocSort) {
      case AllocSort::TreeBytes: tickKey = 'T'; break;
      case AllocSort::DirBytes: tickKey = 'S'; break;
      case AllocSort::EaBytes: tickKey = 'E'; break;
      case AllocSort::Path: tickKey = 'N'; break;
    }
  }

  Window* window = nullptr;
  WinAlloc(window);
  window->title = "Sort Mode";
  window->width = files ? 20 : 16;
  // The height follows the item count: eight file entries, separator included, fill rows top+2 to
  // top+9, just above the frame's bottom at top+10.
  window->height = files ? 10 : 6;
  window->flags = WinCentred | WinSingleFrame | WinShadow;
  window->attr = IsColourMode() ? 0x30 : 0x70;
  ClearRect(0, 0, 0, 79, palette.ScreenAttr);
  MenuBarPlain();
  WinOpen(window);
  WinDraw(window);

  u16 top = window->top, left = window->left, width = window->width;
  Button* first = nullptr;
  Button* last = nullptr;
  u16 row = u16(top + 2);
  for (const SortItem& item : items) {
    // An entry without text is the separator; it takes a row but gets no button, so its key 0
    // can't be chosen.
    if (!item.text) {
      u8 previous = SetAttr(window->attr);
      DrawHLine(row, u16(left + 1), u16(left + width - 1));
      PutChar('\xC3', row, left);
      PutChar('\xB4', row, u16(left + width));
      SetAttr(previous);
      ++row;
      continue;
    }
    std::string label = IndentPad(item.text, 3, width - 1);
    if (item.key == tickKey || item.key == tickDirection) label[0] = tickChar;
    last = AddButton(last, label, item.key, row, u16(left + 1), 0);
    if (!first) first = last;
    ++row;
  }
  LayoutButtons(first, 0, 0, 0, 0);

  FlushMouse();
  u16 chosen = 0;
  for (;;) {
    InputEvent event;
    u16 key = GetEvent("@!", event);
    if (key == KeyMouse) {
      if (!(event.fs & (MouButton1 | MouButton2 | MouButton3))) continue;
      if (!MouseInRect(event, top, left, u16(top + window->height), u16(left + width))) break;
      // ButtonClick can replace key with that of the button hit; if it is still KeyMouse, the
      // click hit none and the box stays open.
      ButtonClick(first, key, event);
      if (key == KeyMouse) continue;
    }
    if (key == KeyEsc) break;
    bool found = false;
    // Only keys that belong to a button end the loop, so 'D' is ignored in the Allocation dialog.
    for (Button* b = first; b; b = b->next)
      if (b->key == key) found = true;
    if (found) {
      chosen = key;
      break;
    }
  }
  FreeButtons(first);
  WinClose(window, 1);
  WinFree(window);
  return chosen;
}

// Returns false and changes nothing for any other key, including the 0 of a cancelled
// SortModeDialog and the 'T' of the Allocation items.
bool ApplySortChoice(u16 choice) {
  FileScreen& fs = fileScreen;
  switch (choice) {
    case 'N': fs.sortKey = SortByName; break;
    case 'A': fs.sortKey = SortByAttribute; break;
    case 'D': fs.sortKey = SortByDate; break;
    case 'E': fs.sortKey = SortByExtension; break;
    case 'S': fs.sortKey = SortBySize; break;
    case '+': fs.sortDirection = 1; break;
    case '-': fs.sortDirection = -1; break;
    default: return false;
  }
  if (fs.sortKey == SortByName || fs.sortKey == SortByExtension) fs.sortDirection = -1;
  return true;
}
