// Buttons and message boxes. A button stands for one key code: its hotkey, Enter on
// the default button, Esc and a mouse click all end up as that key for the caller.
#include "tui/buttons.h"

#include <algorithm>
#include <new>
#include <vector>

#include "core/errors.h"
#include "core/hooks.h"
#include "platform/base/dos.h"
#include "tui/menu.h"
#include "tui/window.h"

ButtonColours buttonColours;

namespace {

struct StandardLabel {
  u16 bit;
  const char* standard;  // label of StandardButtons
  const char* set;       // label of ButtonSet (null: not offered)
  u16 key;
};

constexpr StandardLabel standardLabels[] = {
    {BtnYes, " ~Yes ", " ~Yes  ", 'Y'},
    {BtnExecute, " ~Execute~ ", " ~Execute~ ", KeyEnter},
    {BtnRest, " ~Rest without confirm ", nullptr, 'R'},
    {BtnOk, " ~OK~ ", " ~OK~ ", KeyEnter},
    {BtnNo, " ~No ", "  ~No  ", 'N'},
    {BtnCancel, " ~Cancel~ ", " ~Cancel~ ", KeyEsc},
};

Button* MakeButtons(u16 set, u16 defaultBit, u16 row, bool setLabels) {
  Button* first = nullptr;
  Button* last = nullptr;
  for (const StandardLabel& label : standardLabels) {
    if (!(set & label.bit)) continue;
    const char* text = setLabels ? label.set : label.standard;
    if (!text) continue;
    last = AddButton(last, text, label.key, row, 0,
                     label.bit == defaultBit ? ButtonDefault : 0);
    if (!first) first = last;
  }
  return first;
}

bool InButton(const Button* b, u16 row, u16 column) {
  return row >= b->hitTop && row <= b->hitBottom && column >= b->hitLeft &&
         column <= b->hitRight;
}

// A button held, as long as the program is not to end (the loops that follow a held
// button end then).
bool AnyButtonHeld() {
  return (mouseState.button1Held || mouseState.button2Held) && !ExitRequested();
}

// One text line of a box as it is drawn: cut is set when the text went on beyond 70
// characters without a line break, so the next line continues this one.
struct BoxLine {
  std::string text;
  bool cut = false;
};

constexpr std::size_t BoxLineMax = 70;
// The tallest box that fits the screen: rows 2 to 24.
constexpr u16 BoxHeightMax = 22;

std::vector<BoxLine> BoxLines(std::string_view text) {
  std::vector<BoxLine> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('|', at);
    if (end == std::string_view::npos) end = text.size();
    BoxLine line;
    if (std::string_view piece = text.substr(at, end - at); TextCells(piece) > BoxLineMax) {
      const std::size_t bytes = std::max<std::size_t>(FitCells(piece, BoxLineMax), 1);
      line.text = piece.substr(0, bytes);
      line.cut = true;
      at += bytes;
    } else {
      line.text = text.substr(at, end - at);
      at = end + 1;  // past the "|" (or past the end)
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// Puts "..." in the last three cells of a line.
void EndWithDots(std::string& text) {
  const std::size_t cells = TextCells(text), room = cells >= 3 ? cells - 3 : 0;
  text.resize(FitCells(text, room));
  PadCells(text, room);
  text += "...";
}

// Shortens the lines to at most limit (at least 2), so that a box stays on the screen
// with its last line: first the middle of the longest pieces cut over several lines
// (a long path keeps its start and its end, and "..." shows where the rest was),
// then, when that is not enough, the lines before the last one.
void FitLines(std::vector<BoxLine>& lines, std::size_t limit) {
  while (lines.size() > limit) {
    // The longest run of lines that continue one another.
    std::size_t best = 0, bestLength = 0;
    for (std::size_t start = 0; start < lines.size();) {
      std::size_t end = start;
      while (end + 1 < lines.size() && lines[end].cut) ++end;
      if (end + 1 - start > bestLength) best = start, bestLength = end + 1 - start;
      start = end + 1;
    }
    if (bestLength < 3) break;
    // Keep its first and last lines at least; the gap is in the middle.
    const std::size_t drop = std::min(lines.size() - limit, bestLength - 2);
    const std::size_t head = (bestLength - drop) / 2;
    BoxLine& before = lines[best + head - 1];
    EndWithDots(before.text);
    lines.erase(lines.begin() + std::ptrdiff_t(best + head),
                lines.begin() + std::ptrdiff_t(best + head + drop));
  }
  if (lines.size() > limit) {
    lines.erase(lines.begin() + std::ptrdiff_t(limit - 1), lines.end() - 1);
    BoxLine& before = lines[limit - 2];
    if (before.cut) EndWithDots(before.text);
    before.cut = false;
  }
}

struct BoxShape {
  std::vector<BoxLine> lines;
  u16 longest = 0;
};

// The lines of a box text, at most limit of them.
BoxShape ShapeOf(std::string_view text, std::size_t limit) {
  BoxShape shape;
  shape.lines = BoxLines(text);
  FitLines(shape.lines, limit);
  for (const BoxLine& line : shape.lines)
    shape.longest = std::max<u16>(shape.longest, u16(TextCells(line.text)));
  return shape;
}

// Draws the box and its lines; the box covers rows top..top + height and columns
// left..left + width.
Rect DrawBox(const BoxShape& shape, u8 attr, u16 width, u16 height) {
  Rect r;
  r.top = u16(std::max(13 - height / 2, 0));
  r.left = u16(std::max(39 - width / 2, 0));
  r.bottom = u16(r.top + height);
  r.right = u16(r.left + width);
  u8 previous = SetAttr(attr);
  ClearRect(r.top, r.left, r.bottom, r.right, attr);
  DrawDoubleFrame(r.top, r.left, r.bottom, r.right, attr);
  DrawShadow(r.top, r.left, r.bottom, r.right);
  u16 row = u16(r.top + 2);
  u16 column = 0;
  bool continuing = false;
  for (const BoxLine& line : shape.lines) {
    if (continuing)
      PutText(line.text, row, column);
    else
      column = PutCentred(line.text, row);
    if (line.cut) {
      PutChar(char(0x1A), row, u16(r.right - 1));
      PutChar(char(0x1A), u16(row + 1), u16(r.left + 1));
    }
    continuing = line.cut;
    ++row;
  }
  SetCursor(r.top, r.left);
  SetAttr(previous);
  return r;
}

u16 AskButtons(u16 set, u16 row, u16 defaultBit, ButtonStyle style) {
  Button* first = StandardButtons(set, defaultBit, style, row, 0);
  FlushMouse();
  FlushKeys();
  u16 key = RunButtons(first);
  FreeButtons(first);
  return key;
}

}  // namespace

// ---- Button lists --------------------------------------------------------------------

Button* AddButton(Button* previous, std::string_view text, u16 key, u16 row, u16 column,
                  u16 flags) {
  Button* b = nullptr;
  try {
    b = new Button;
  } catch (const std::bad_alloc&) {
    OutOfMemory("NewButton");
  }
  try {
    b->text.assign(text);
  } catch (const std::bad_alloc&) {
    OutOfMemory("TextMem");
  }
  b->key = key;
  b->row = row;
  b->column = column;
  b->flags = flags;
  b->prev = previous;
  if (previous) {
    b->next = previous->next;
    if (b->next) b->next->prev = b;
    previous->next = b;
  }
  return b;
}

void FreeButtons(Button* first) {
  if (!first) return;
  if (first->prev) first->prev->next = nullptr;
  Button* last = first;
  while (last->next) last = last->next;
  while (true) {
    Button* before = last->prev;
    bool done = last == first;
    delete last;
    if (done) break;
    last = before;
  }
}

void SetButtonColours(ButtonStyle style) {
  const Palette& p = palette;
  u8 face = 0, hot = 0;
  switch (style) {
    case ButtonStyle::Dialog:
      face = p.DialogAttr;
      hot = u8(p.DialogAttr | p.bright | p.fgWhite);
      break;
    case ButtonStyle::Red:
      face = p.bgRed;
      hot = u8(p.bgRed | p.bright | p.fgWhite);
      break;
    case ButtonStyle::Standard:
      face = p.ButtonAttr;
      hot = p.ButtonHotAttr;
      break;
    case ButtonStyle::Green:
      face = p.bgGreen;
      hot = u8(p.bgGreen | p.bright | p.fgWhite);
      break;
    default:
      return;
  }
  buttonColours = {face, face, face, hot};
}

void LayoutButtons(Button* first, u16 margin, u16 halfHeight, u16 padding, u16 layoutFlags) {
  const bool framed = layoutFlags & LayoutFramed;
  const bool spread = layoutFlags & LayoutSpread;
  int n = 0, total = 0;
  for (Button* b = first; b; b = b->next) {
    std::size_t shown = b->text.size() - CountChar(b->text, '~');
    b->size = u16(shown + 2 * padding + (framed ? 2 : 0));
    total += b->size;
    ++n;
  }
  if (n == 0) return;
  int x = margin, gap = 0;
  if (spread) {
    // The room is the screen width less the margin on each side; gaps are at most 5
    // columns and a row that leaves more room is centred.
    int room = (40 - int(margin)) * 2;
    gap = room > total ? (room - total) / (n + 1) : 0;
    if (gap > 5) {
      x += ((gap - 5) * (n + 1)) / 2;
      gap = 5;
    }
  }
  const ButtonColours colours = buttonColours;
  for (Button* b = first; b; b = b->next) {
    x = spread ? x + gap : b->column;
    b->hitLeft = u16(x);
    b->hitRight = u16(x + b->size - 1);
    b->hitTop = u16(b->row - halfHeight - (framed ? 1 : 0));
    b->hitBottom = u16(b->row + halfHeight + (framed ? 1 : 0));
    ClearRect(b->hitTop, b->hitLeft, b->hitBottom, b->hitRight, colours.face);
    if (framed) {
      if (b->flags & ButtonDefault)
        DrawDoubleFrame(b->hitTop, b->hitLeft, b->hitBottom, b->hitRight, colours.frame);
      else
        DrawFrame(b->hitTop, b->hitLeft, b->hitBottom, b->hitRight, colours.frame);
    }
    u16 textColumn = u16(x + padding + (framed ? 1 : 0));
    u8 previous = SetAttr(colours.text);
    PutText(TildeDisplay(b->text), b->row, textColumn);
    SetAttr(previous);
    TildeRun run = TildeHotRun(b->text);
    if (run.end > run.begin)
      PaintAttr(b->row, u16(textColumn + run.begin), b->row, u16(textColumn + run.end - 1),
                colours.hot);
    x += b->size;
  }
}

Button* StandardButtons(u16 set, u16 defaultBit, ButtonStyle style, u16 row, u16 margin) {
  Button* first = MakeButtons(set, defaultBit, row, false);
  SetButtonColours(style);
  LayoutButtons(first, margin, 0, 0, LayoutFramed | LayoutSpread);
  return first;
}

Button* ButtonSet(u16 set, u16 defaultBit) { return MakeButtons(set, defaultBit, 0, true); }

Button* ExecCancelButtons(u16 row, u16 margin) {
  return StandardButtons(BtnExecute | BtnCancel, BtnExecute, ButtonStyle::Standard, row, margin);
}

// ---- The button loop and mouse clicks ------------------------------------------------

int MouseInRect(const InputEvent& event, u16 top, u16 left, u16 bottom, u16 right) {
  return event.row >= top && event.row <= bottom && event.col >= left && event.col <= right
             ? 1
             : 0;
}

void ButtonClick(Button* first, u16& key, const InputEvent& event) {
  if (!first || event.fs == 0) return;
  Button* target = first;
  while (target && !InButton(target, event.row, event.col)) target = target->next;
  if (!target) return;

  SavedScreen saved;
  // A click released before it got here counts on the button under the event.
  u16 row = event.row, column = event.col;
  bool inside = true, pressed = false;
  while (AnyButtonHeld()) {
    row = mouseState.pointerRow;
    column = mouseState.pointerColumn;
    inside = InButton(target, row, column);
    if (inside && !pressed) {
      PaintAttr(target->hitTop, target->hitLeft, target->hitBottom, target->hitRight, 0x0F);
      pressed = true;
    } else if (!inside && pressed) {
      saved.Restore();
      pressed = false;
    }
    if (target->key == 0) {
      // A hint arrow: its caller repeats the key while the button stays down.
      DosSleep(20);
      break;
    }
    DosSleep(50);
  }
  saved.Close();
  // The motion reports queued while the button was held belong to this click.
  if (target->key != 0) FlushMouse();

  // A button still held when the program is to end chooses nothing.
  if (!inside || ExitRequested()) return;
  if (target->key != 0) {
    key = target->key;
    return;
  }
  u8 ch = 0;
  if (PaintsOwnPointer() && row == mouseState.paintedRow && column == mouseState.paintedColumn)
    ch = mouseState.savedCell[0];
  else
    ch = ReadChar(row, column);
  const bool ctrl = target->text.find("Ctrl") != std::string::npos;
  switch (ch) {
    case 0x18: key = KeyUp; break;
    case 0x19: key = KeyDown; break;
    case 0x1A: key = ctrl ? KeyCtrlRight : KeyRight; break;
    case 0x1B: key = ctrl ? KeyCtrlLeft : KeyLeft; break;
    default: break;
  }
}

u16 RunButtons(Button* first) {
  while (true) {
    InputEvent event;
    u16 key = GetEvent("@!", event);
    ButtonClick(first, key, event);
    if (key == KeyEsc) return key;
    if (key == KeyMouse) continue;  // a mouse event that chose no button
    for (Button* b = first; b; b = b->next) {
      if (key == KeyEnter && (b->flags & ButtonDefault)) return b->key;
      if (b->key == key) return key;
    }
  }
}

u16 AskYesNoCancel(u16 row, u16 defaultBit, ButtonStyle style) {
  return AskButtons(BtnYes | BtnNo | BtnCancel, row, defaultBit, style);
}

u16 AskYesRestNoCancel(u16 row, u16 defaultBit, ButtonStyle style) {
  return AskButtons(BtnYes | BtnRest | BtnNo | BtnCancel, row, defaultBit, style);
}

// ---- Message boxes -------------------------------------------------------------------

void TextBox(std::string_view text, u8 attr, u16 width, u16 height) {
  BoxShape shape = ShapeOf(text, BoxHeightMax - 3);
  if (width == 0 && height == 0) {
    width = u16(shape.longest + 5);
    height = u16(shape.lines.size() + 3);
  }
  DrawBox(shape, attr, width, height);
}

void MessageFrame(std::string_view text, u8 attr, u16 minWidth, u16 minHeight, Rect& rect) {
  // The room the buttons need below the text stays, whatever the text's length.
  BoxShape shape = ShapeOf(text, BoxHeightMax - 7);
  u16 width = std::max<u16>(minWidth, u16(shape.longest + 5));
  u16 height = std::max<u16>(minHeight, u16(shape.lines.size() + 7));
  rect = DrawBox(shape, attr, std::min<u16>(width, 79), std::min(height, BoxHeightMax));
}

u16 NoticeBox(std::string_view text, u8 attr) {
  SavedScreen saved;
  MenuBarPlain();
  ClearHintLine();
  Rect r;
  MessageFrame(text, attr, 13, 0, r);
  ButtonList ok(StandardButtons(BtnOk, 0, ButtonStyle::Standard, u16(r.bottom - 2), 0));
  return RunButtons(ok.get());
}

void QuitProgram(bool ask) {
  // The Esc that an exit request makes of every key is no answer to the question.
  if (!ask || ExitRequested()) ExitProgram();
  SavedScreen saved;
  MenuBarPlain();
  ClearHintLine();
  Rect frame;
  MessageFrame("Quit QOR /2   ?", palette.DialogAttr, 42, 9, frame);
  if (AskYesNoCancel(u16(frame.bottom - 3), BtnNo, ButtonStyle::Standard) == 'Y') ExitProgram();
}

bool MouseCancelClick(Button* first) {
  if (!first) return false;
  InputEvent event;
  if (!TakeMouseEvent(event)) return false;
  u16 key = 0;
  ButtonClick(first, key, event);
  return key == KeyEsc;
}

bool AskContinue() {
  SavedScreen saved;
  ClearHintLine();
  Rect r;
  MessageFrame("Continue ?", palette.DialogAttr, 42, 9, r);
  return AskYesNoCancel(u16(r.bottom - 3), BtnYes, ButtonStyle::Standard) == 'Y';
}
