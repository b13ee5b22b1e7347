// Position bars, the list box, the pick list and the end/top-of-list notices.
#include "tui/list.h"

#include <algorithm>
#include <new>
#include "core/errors.h"
#include "core/input.h"
#include "core/keys.h"
#include "core/hooks.h"
#include "platform/base/dos.h"
#include "tui/buttons.h"
#include "tui/menu.h"
#include "tui/screen.h"
#include "tui/window.h"

// What the last VPositionBar and HPositionBar calls drew: the bar's number and its thumb, compared
// on the next call to spare a redraw.
PositionBarMemory positionBars;
// True while a held mouse button is repeating. MouseRepeatDue picks its delay by it, and
// ListRun::ReadInput clears it so that a new press starts with the long delay.
bool RepeatActive = false;

namespace {

constexpr char ArrowUp = 0x18;
constexpr char ArrowDown = 0x19;
constexpr char ArrowRight = 0x1A;
constexpr char ArrowLeft = 0x1B;
constexpr char BarTrack = char(0xB2);
constexpr char BarThumb = char(0xDB);

// Wait added to a page step of a bar click, so that page steps repeat more slowly.
constexpr u32 PageStepWaitMs = 75;
// Auto-repeat pacing while the mouse button stays down.
constexpr u32 FirstRepeatMs = 100;
constexpr u32 NextRepeatMs = 20;
// End/top notice: shown at least this long, and until no key came for the second.
constexpr u32 NoticeShowMs = 400;
constexpr u32 NoticeQuietMs = 300;

// Draws a bar: arrows in white, the track in ValueAttr, the thumb in ScrollThumbAttr.
void DrawBarCells(bool vertical, u16 fixed, u16 from, u16 to, u16 thumb) {
  // The attribute is global state of the screen code, so the old one is kept here and put back at
  // the end.
  const u8 saved = SetAttr(palette.fgWhite);
  auto put = [&](char ch, u16 at) {
    if (vertical)
      PutChar(ch, at, fixed);
    else
      PutChar(ch, fixed, at);
  };
  put(vertical ? ArrowUp : ArrowLeft, from);
  put(vertical ? ArrowDown : ArrowRight, to);
  SetAttr(palette.ValueAttr);
  for (u32 at = u32(from) + 1; at < to; ++at) put(BarTrack, u16(at));
  // A thumb on or outside the arrows is left out. The thumb functions return such positions for
  // bars too short to have a track.
  if (thumb > from && thumb < to) {
    SetAttr(palette.ScrollThumbAttr);
    put(BarThumb, thumb);
  }
  SetAttr(saved);
}

// Exactly the eight keys VBarKey and HBarKey can produce. Other keys, Enter from a double click
// for instance, are not repeated while the button stays down.
bool IsRepeatKey(u16 key) {
  switch (key) {
    case KeyUp: case KeyDown: case KeyLeft: case KeyRight:
    case KeyPgUp: case KeyPgDn: case KeyCtrlLeft: case KeyCtrlRight:
      return true;
    default:
      return false;
  }
}

// Moves the event to where the pointer stands now; false when that is off the bar.
bool FollowPointer(InputEvent& event, u16 top, u16 left, u16 bottom, u16 right) {
  event.row = mouseState.pointerRow;
  event.col = mouseState.pointerColumn;
  return MouseInRect(event, top, left, bottom, right) != 0;
}

}  // namespace

// ---- Position bars -------------------------------------------------------------------

u16 VThumbRow(u16 top, u16 bottom, i64 position, i64 lowest, i64 highest) {
  // A highest below 2 is raised to 2, so an empty list or one of a single item at position 1 shows
  // its thumb at the start of the track and not at its end.
  if (position < lowest) position = lowest;
  if (highest < 2) highest = 2;
  if (bottom <= top) return top;
  if (position >= highest) return u16(bottom - 1);
  // position lies in lowest..highest-1 here, so the range is positive. Positions may be
  // file offsets: scale both down until the product with the track length fits 64 bits.
  u64 offset = u64(position - lowest), range = u64(highest - lowest);
  // Halving both keeps their ratio. With range at most 2^40 and a track below 2^16 the product
  // stays under 2^56.
  while (range > (u64(1) << 40)) {
    offset >>= 1;
    range >>= 1;
  }
  const u64 track = u64(bottom - top - 1);
  // With top 5, bottom 15, positions 1 to 101 and position 51, the track is 9 and the thumb lands
  // on 5 + 1 + 9 * 50 / 100 = row 10. Since offset is below range, the thumb stays above the
  // bottom arrow whenever there is a track row.
  return u16(top + 1 + track * offset / range);
}

// Returns the distance from the first track column, not a screen column; HPositionBar adds left +
// 1. The last position, range - 1, gives the last track column. With left 0, right 79, range 11
// and position 5 the offset is 77 * 5 / 10 = 38, which is column 39.
u16 HThumbOffset(u16 left, u16 right, i64 position, i64 range) {
  if (range < 2) range = 2;
  if (right < left + 2) return 0;
  const i64 track = i64(right) - left - 2;
  // The thumb must stay between the arrows even when a caller passes a position
  // outside 0..range-1.
  position = std::clamp<i64>(position, 0, range - 1);
  // At least 1, because range was raised to 2 or more, so the division below never divides by
  // zero.
  i64 last = range - 1;
  while (last > (i64(1) << 40)) {
    position >>= 1;
    last >>= 1;
  }
  return u16(track * position / last);
}

u16 VPositionBar(int bar, u16 column, u16 top, u16 bottom, i64 position, i64 lowest,
                 i64 highest) {
  const u16 thumb = VThumbRow(top, bottom, position, lowest, highest);
  // The bar is left alone only when the same bar was drawn last with the same thumb and both
  // arrows are still on the screen. The arrow test notices a bar that was overwritten since, by a
  // cleared window for example, which the remembered values alone would miss.
  if (bar == positionBars.vBar && ReadChar(top, column) == u8(ArrowUp) &&
      ReadChar(bottom, column) == u8(ArrowDown) && thumb == positionBars.vThumb)
    return thumb;
  DrawBarCells(true, column, top, bottom, thumb);
  positionBars.vBar = bar;
  positionBars.vThumb = thumb;
  return thumb;
}

u16 HPositionBar(int bar, u16 row, u16 left, u16 right, i64 position, i64 range) {
  const u16 offset = HThumbOffset(left, right, position, range);
  const u16 thumb = u16(left + 1 + offset);
  // The same test as in VPositionBar, but the offset is remembered here instead of the thumb's
  // column.
  if (bar == positionBars.hBar && ReadChar(row, left) == u8(ArrowLeft) &&
      ReadChar(row, right) == u8(ArrowRight) && offset == positionBars.hOffset)
    return thumb;
  DrawBarCells(false, row, left, right, thumb);
  positionBars.hBar = bar;
  positionBars.hOffset = offset;
  return thumb;
}

// The arrows step by one line and the track pages towards the click. A click on the thumb itself
// pages towards the half of the bar it stands in: with top 2 and bottom 12 the middle is 7, so a
// thumb on row 8 gives PgDn and one on row 7 gives PgUp. reversed swaps the direction of the
// result.
u16 VBarKey(u16 row, u16 top, u16 bottom, u16 thumb, bool reversed) {
  u16 key;
  if (row == top)
    key = KeyUp;
  else if (row == bottom)
    key = KeyDown;
  else if (row == thumb)
    key = thumb > top + (bottom - top) / 2 ? KeyPgDn : KeyPgUp;
  else
    key = row > thumb ? KeyPgDn : KeyPgUp;
  if (reversed) {
    switch (key) {
      case KeyUp: return KeyDown;
      case KeyDown: return KeyUp;
      case KeyPgUp: return KeyPgDn;
      default: return KeyPgUp;
    }
  }
  return key;
}

// The sideways twin of VBarKey: the arrows give Left and Right, the track Ctrl-Left and
// Ctrl-Right.
u16 HBarKey(u16 column, u16 left, u16 right, u16 thumb, bool reversed) {
  u16 key;
  if (column == left)
    key = KeyLeft;
  else if (column == right)
    key = KeyRight;
  else if (column == thumb)
    key = thumb > left + (right - left) / 2 ? KeyCtrlRight : KeyCtrlLeft;
  else
    key = column > thumb ? KeyCtrlRight : KeyCtrlLeft;
  if (reversed) {
    switch (key) {
      case KeyLeft: return KeyRight;
      case KeyRight: return KeyLeft;
      case KeyCtrlLeft: return KeyCtrlRight;
      default: return KeyCtrlLeft;
    }
  }
  return key;
}

// Leaves key alone when the event is not on the bar, so callers can try one bar after the other.
// The left Shift key reverses the direction.
void VBarClick(u16& key, u16 top, u16 bottom, u16 column, u16 thumb, InputEvent& event) {
  if (!MouseInRect(event, top, column, bottom, column)) return;
  key = VBarKey(event.row, top, bottom, thumb, shiftState.leftShift);
  // The key comes from the place clicked, then the event moves to where the pointer is now, so a
  // repeat with this event follows the pointer. Off the bar the key becomes 0, which is no repeat
  // key, and the repeating ends.
  if (!FollowPointer(event, top, column, bottom, column)) key = 0;
  if (key != KeyUp && key != KeyDown) DosSleep(PageStepWaitMs);
}

void HBarClick(u16& key, u16 left, u16 right, u16 row, u16 thumb, InputEvent& event) {
  if (!MouseInRect(event, row, left, row, right)) return;
  key = HBarKey(event.col, left, right, thumb, shiftState.leftShift);
  if (!FollowPointer(event, row, left, row, right)) key = 0;
  if (key != KeyLeft && key != KeyRight) DosSleep(PageStepWaitMs);
}

// ---- List view arithmetic -------------------------------------------------------------

u16 ListPageRows(const ListBox& list) {
  // With a horizontal bar (maxScroll not 0) the bottom row belongs to the bar: top 3 and bottom 20
  // give 18 rows without it and 17 with it. The result is at least 1, even for a box of no height.
  const int rows = int(list.bottom) - int(list.top) + (list.maxScroll == 0 ? 1 : 0);
  return u16(std::max(rows, 1));
}

// Returns the number of items above the view, so item top + 1 is on the first row. The first item
// goes there unless fewer than rows items follow it; then the last full page is shown. With 100
// items and 10 rows, first 50 gives 49 and first 95 gives 90.
int ListStartTop(ListIndex count, ListIndex first, u16 rows) {
  if (int(count) - int(first) >= int(rows)) return std::max(int(first) - 1, 0);
  return std::max(int(count) - int(rows), 0);
}

u16 ListDrawnRows(ListIndex count, int top, u16 rows) {
  return u16(std::clamp(int(count) - top, 0, int(rows)));
}

// Pure arithmetic on the view, with no drawing: the caller acts on the returned move. unpaint asks
// for the old row in the normal colour, redraw for the whole list, and notice is -1 at the top and
// 1 at the end. A scroll by one line sets neither, since ListRun::Run sees the changed top itself.
ListMove ListMoveKey(ListView& v, u16 key) {
  ListMove move;
  move.handled = true;
  const int R = v.rows;
  const int count = v.count;
  int current = v.current;
  switch (key) {
    // Home and End stay within the visible page; Ctrl-Home and Ctrl-End go to the ends of the
    // list.
    case KeyHome:
      current = v.top + 1;
      move.unpaint = true;
      break;
    case KeyEnd:
      current = v.top + v.drawn;
      move.unpaint = true;
      break;
    case KeyUp:
      if (current <= 1) {
        move.notice = -1;
        break;
      }
      // In scroll mode the selection first jumps to the top line, so that Up scrolls the view at
      // once instead of walking up through the page.
      if (v.scrollMode) current = v.top + 1;
      if (current - v.top > 1) {
        --current;
        move.unpaint = true;
      } else if (v.top > 0) {
        --v.top;
        --current;
      }
      break;
    case KeyDown:
      if (current >= count) {
        move.notice = 1;
        break;
      }
      // The counterpart of Up: the selection jumps to the last drawn line, from where Down
      // scrolls.
      if (v.scrollMode) {
        current = v.top + v.drawn;
        // The last line is already on the screen: the view stays, and the next Down
        // gives the notice.
        if (current >= count) break;
      }
      if (current - v.top < R) {
        if (!v.scrollMode || current < count) {
          ++current;
          move.unpaint = true;
        }
      } else {
        ++v.top;
        ++current;
      }
      break;
    case KeyPgUp:
      if (v.top > 0) {
        // Both branches move top and current by the same amount, so the selection keeps its screen
        // row. With 10 rows, top 4 and current 7, the view goes to top 0 and current 3, still the
        // third row.
        if (v.top >= R) {
          v.top -= R;
          current -= R;
        } else {
          current -= v.top;
          v.top = 0;
        }
        move.redraw = true;
      } else if (current > 1) {
        current = 1;
        move.unpaint = true;
      } else {
        move.notice = -1;
      }
      break;
    case KeyPgDn:
      // current may pass the end here: with 25 items, 10 rows, top 10 and current 18 it becomes
      // 28. ListRun::FullRedraw, which the redraw flag brings about, limits it to 25.
      if (v.top + R < count) {
        v.top += R;
        current += R;
        move.redraw = true;
      } else if (current < count) {
        current = count;
        move.unpaint = true;
      } else {
        move.notice = 1;
      }
      break;
    case KeyCtrlHome:
      v.top = 0;
      current = 1;
      move.redraw = true;
      break;
    case KeyCtrlEnd:
      current = count;
      v.top = std::max(count - R, 0);
      move.redraw = true;
      break;
    default:
      move.handled = false;
      break;
  }
  // For an empty list Ctrl-End leaves current at 0, which stands for no item.
  v.current = ListIndex(std::max(current, 0));
  return move;
}

// ---- List box ------------------------------------------------------------------------

void NewListBox(std::unique_ptr<ListBox>& list) {
  // The nothrow form hands a failed allocation to CheckAlloc as a null pointer instead of
  // throwing. A list box the pointer already held is destroyed.
  list.reset(CheckAlloc(new (std::nothrow) ListBox{}, "GetMem()"));
}

Button* DefaultListHints() {
  Button* first = AddButton(nullptr, "~ ESC~ Close Box", KeyEsc, 24, 0, 0);
  Button* b = AddButton(first, "~\x18\x19 \x1B\x1A~ Scroll", 0, 24, 0, 0);
  AddButton(b, "~Ctrl \x1B\x1A~ Fast Scroll", 0, 24, 0, 0);
  return first;
}

// index is used directly on items, and ListRun counts from 1, so element 0 of the vector is not
// shown. A missing vector or an index past its end gives a blank row.
void DrawListItem(ListBox& list, ListIndex index, u16 row, u16 /*column*/, u8 attr) {
  const u8 saved = SetAttr(list.attr);
  // The title and footer are written with the first item drawn after a change of scroll, not with
  // each item. A caller that wants them on the first draw starts with a lastScroll no scroll can
  // equal, as PickList does with -1.
  if (list.scroll != list.lastScroll) {
    if (!list.title.empty() && list.top >= 2 && list.right > list.left)
      PutField(list.title, u16(list.top - 2), list.left, u16(list.right - list.left - 1));
    if (!list.footer.empty())
      PutField(list.footer, u16(list.bottom + 2), list.left,
               u16(list.right - list.left + 1));
    list.lastScroll = i16(list.scroll);
  }
  SetAttr(attr);
  // The column list.right is left out, as it holds the vertical bar.
  const u16 width = u16(list.right - list.left);
  std::string_view text;
  if (list.items && index < list.items->size()) text = (*list.items)[index];
  // A text shorter than the scroll offset has nothing left to show and is drawn as an empty field.
  if (list.scroll < TextCells(text))
    PutField(FromCell(text, list.scroll), row, list.left, width);
  else
    PutField("", row, list.left, width);
  SetAttr(saved);
}

// Waits and then tells whether the held button should act again. The button is read a second time
// after the sleep, so letting go during the wait stops the repeat. The first wait is the longer
// one, so that a short click acts once.
bool MouseRepeatDue(u32 firstMs, u32 nextMs) {
  if (!mouseState.button1Held || ExitRequested()) {
    RepeatActive = false;
    return false;
  }
  DosSleep(RepeatActive ? nextMs : firstMs);
  RepeatActive = mouseState.button1Held && !ExitRequested();
  return RepeatActive;
}

namespace {

// One run of a list box: the state its passes share.
class ListRun {
 public:
  explicit ListRun(ListBox& list) : list_(list) {}
  u16 Run();

 private:
  u16 LastItemRow() const { return u16(list_.top + rows_ - 1); }
  // Screen row of an item in the current view (may lie outside it).
  int RowOf(int index) const { return int(list_.top) + index - top_ - 1; }
  // False for the empty rows below a short list, so clicks there select nothing.
  bool RowShowsItem(u16 row) const {
    return row >= list_.top && int(row) < int(list_.top) + drawn_;
  }
  // Rows outside the list are skipped, because RowOf can give them for an item scrolled out of
  // view.
  void Unpaint(int row) const {
    if (row >= list_.top && row <= LastItemRow() && list_.right > list_.left)
      PaintAttr(u16(row), list_.left, u16(row), u16(list_.right - 1), list_.attr);
  }
  void FullRedraw();
  u16 ReadInput(InputEvent& event);
  void MouseOnList(u16& key, InputEvent& event);

  ListBox& list_;
  u16 rows_ = 1;       // R
  // The number of items above the view; the first row shows item top_ + 1.
  int top_ = 0;        // T
  u16 drawn_ = 0;      // D
  ListIndex current_ = 1;
  // Stays 0 until the list ends with ListSelected, ListClosed or Esc.
  u16 result_ = 0;
  bool redraw_ = true;
  bool firstPass_ = true;
  int drawnTop_ = -1;  // T and scroll of the last full redraw
  int drawnScroll_ = -1;
  i64 barCurrent_ = -1;  // current when the vertical bar was drawn
  u16 vThumb_ = 0, hThumb_ = 0;
  // The last pass's key and event, which ReadInput hands out again while the mouse button is held
  // on a bar.
  u16 previousKey_ = 0;
  InputEvent previousEvent_{};
};

void ListRun::FullRedraw() {
  if (list_.maxScroll != 0)
    hThumb_ = HPositionBar(BarListBox, list_.bottom, list_.left, list_.right, list_.scroll,
                           i64(list_.maxScroll) + 1);
  // Must come before the items are drawn and the hook is called: paging down can leave current_
  // past the last item.
  if (current_ > list_.count) current_ = list_.count;
  // Counts the rows really filled; RowShowsItem and the End key depend on it.
  drawn_ = 0;
  for (u16 i = 1; i <= rows_; ++i) {
    const int index = top_ + i;
    if (i64(index) > i64(list_.count)) break;
    list_.drawItem(list_, ListIndex(index), u16(list_.top + i - 1), 0, list_.attr);
    drawn_ = i;
  }
  if (drawn_ < rows_ && list_.right > list_.left)
    ClearRect(u16(list_.top + drawn_), list_.left, LastItemRow(), u16(list_.right - 1),
              list_.attr);
  if (list_.afterRedraw) list_.afterRedraw(list_, current_, result_);
  drawnTop_ = top_;
  drawnScroll_ = list_.scroll;
  redraw_ = false;
}

u16 ListRun::ReadInput(InputEvent& event) {
  // The key is tested first because MouseRepeatDue sleeps while the button is down.
  if (IsRepeatKey(previousKey_) && MouseRepeatDue(FirstRepeatMs, NextRepeatMs)) {
    event = previousEvent_;
    return previousKey_;
  }
  // Not repeating (any more): the next repeat starts with the first delay again.
  RepeatActive = false;
  event = InputEvent{};
  return MenuGetEvent(list_.screen, "@!", event);
}

void ListRun::MouseOnList(u16& key, InputEvent& event) {
  // The hint buttons come first and get the event whatever mouse action it holds; the list and its
  // bars take only button 1.
  ButtonClick(list_.hints, key, event);
  if (!(event.fs & (MouButton1 | MouMotion1))) return;
  if (RowShowsItem(event.row) && event.col >= list_.left && event.col < list_.right) {
    // The reverse of RowOf: with 20 items above the view and the list starting on row 5, a click
    // on row 7 selects item 23.
    current_ = ListIndex(top_ + event.row - list_.top + 1);
    redraw_ = true;
    // A double click acts as Enter, which the key hook sees later in the same pass.
    if (mouseState.doubleClick1) key = KeyEnter;
  }
  VBarClick(key, list_.top, LastItemRow(), list_.right, vThumb_, event);
  if (list_.maxScroll != 0)
    HBarClick(key, list_.left, list_.right, list_.bottom, hThumb_, event);
}

u16 ListRun::Run() {
  rows_ = ListPageRows(list_);
  list_.scroll = 0;
  if (!list_.drawItem) list_.drawItem = DrawListItem;
  // Only a list on screen 0 gets the default hints; elsewhere an empty chain stays empty.
  if (!list_.hints && list_.screen == 0) list_.hints = DefaultListHints();
  SetButtonColours(ButtonStyle::Standard);
  ClearHintLine();
  if (list_.hints) LayoutButtons(list_.hints, 0, 0, 0, LayoutSpread);
  current_ = list_.first;
  top_ = ListStartTop(list_.count, list_.first, rows_);

  bool running = true;
  while (running) {
    // Changes of top_ and scroll are found by comparison, so the code that moves them need not ask
    // for a redraw.
    if (firstPass_ || redraw_ || top_ != drawnTop_ || list_.scroll != drawnScroll_)
      FullRedraw();
    if (firstPass_ || i64(current_) != barCurrent_) {
      vThumb_ = VPositionBar(BarListBox, list_.right, list_.top, LastItemRow(), current_, 1,
                             list_.count);
      barCurrent_ = current_;
    }
    firstPass_ = false;
    // FullRedraw paints items in the normal colour, so the selected one is drawn again on top in
    // the bar's colour on each pass.
    if (list_.count != 0) {
      const int row = RowOf(current_);
      if (row >= list_.top && row <= LastItemRow())
        list_.drawItem(list_, current_, u16(row), 0, list_.barAttr);
    }
    // Kept to tell, after the mouse and the hook, whether either moved the selection.
    const ListIndex drawnCurrent = current_;

    InputEvent event{};
    u16 key = ReadInput(event);
    if (event.fs != 0) MouseOnList(key, event);
    previousKey_ = key;
    previousEvent_ = event;

    // Taken before the hook may change current_, so it is still the highlighted row if the hook
    // moves the selection. After a click it is the new row, but the click has asked for a full
    // redraw anyway.
    const int oldRow = RowOf(current_);
    u16 hookFlags = 0;
    if (list_.keyHook) list_.keyHook(list_, current_, key, hookFlags);

    // Sideways scrolling only changes list_.scroll; the next pass notices the difference and
    // redraws. ListMoveKey does not handle these keys.
    switch (key) {
      case KeyLeft:
        if (list_.scroll > 0) --list_.scroll;
        break;
      case KeyRight:
        if (list_.scroll < list_.maxScroll) ++list_.scroll;
        break;
      case KeyCtrlLeft:
        // The test comes before the subtraction because scroll is unsigned: 13 becomes 3, but 7
        // becomes 0 instead of wrapping round.
        list_.scroll = list_.scroll < 10 ? 0 : u16(list_.scroll - 10);
        break;
      case KeyCtrlRight:
        list_.scroll = u16(std::min<int>(list_.scroll + 10, list_.maxScroll));
        break;
      default:
        break;
    }
    list_.selected = current_;

    // Selecting takes precedence over redrawing and closing. Clearing running does not leave the
    // pass: the key is still handled below, and an Esc left in key replaces the result.
    if (hookFlags & HookSelect) {
      result_ = ListSelected;
      running = false;
    } else {
      if (hookFlags & HookRedraw) redraw_ = true;
      if (hookFlags & HookClose) {
        result_ = ListClosed;
        running = false;
      }
    }

    if (current_ != drawnCurrent) {
      // A click or the hook moved the selection: bring it into view.
      Unpaint(oldRow);
      if (i64(current_) <= top_ || i64(current_) > i64(top_) + rows_)
        top_ = std::max(int(current_) - 1, 0);
      // The key has done its work by moving the selection, so it is not also handled as a movement
      // key.
      continue;
    }

    ProgramKeys(key);
    if (key == KeyEsc) {
      result_ = KeyEsc;
      running = false;
    } else if (key == 'Q') {
      QuitProgram(true);
    } else {
      // ListMoveKey works on a copy of the position, which is taken back only when it knew the
      // key.
      ListView view{top_, current_, list_.count, rows_, drawn_,
                    (list_.flags & ListScrollMode) != 0};
      const ListMove move = ListMoveKey(view, key);
      if (move.handled) {
        if (move.unpaint) Unpaint(oldRow);
        if (move.redraw) redraw_ = true;
        top_ = view.top;
        current_ = view.current;
        if (move.notice != 0) EndOfList(move.notice);
      }
    }
  }
  FreeButtons(list_.hints);
  // The chain is gone, so the pointer is cleared; a later run on screen 0 then builds the default
  // hints anew.
  list_.hints = nullptr;
  return result_;
}

}  // namespace

u16 RunListBox(ListBox& list) {
  ListRun run(list);
  return run.Run();
}

// ---- Pick list -----------------------------------------------------------------------

void ListSelectOnEnter(ListBox& /*list*/, ListIndex& /*current*/, u16& key, u16& hookFlags) {
  // The hook for lists that end on Enter or a double click. Without a hook that sets HookSelect or
  // HookClose, Enter does nothing in a list.
  if (key == KeyEnter) hookFlags |= HookSelect;
}

u16 PickList(PickListDesc& desc, u16& key) {
  MenuBarPlain();
  const u8 saved = SetAttr(desc.attr);
  ClearRect(desc.top, desc.left, desc.bottom, desc.right, desc.attr);
  DrawFrame(desc.top, desc.left, desc.bottom, desc.right, desc.attr);
  SetAttr(desc.attr);
  auto divider = [&](u16 row) {
    DrawHLine(row, desc.left, desc.right);
    PutChar(char(0xC3), row, desc.left);
    PutChar(char(0xB4), row, desc.right);
  };
  const bool hasTitle = !desc.title.empty();
  const bool hasFooter = !desc.footer.empty();
  if (hasTitle) divider(u16(desc.top + 2));
  if (hasFooter) divider(u16(desc.bottom - 2));
  DrawShadow(desc.top, desc.left, desc.bottom, desc.right);

  ListBox list;
  list.items = &desc.items;
  list.count = desc.count;
  list.maxScroll = desc.maxScroll;
  list.first = desc.first;
  list.title = desc.title;
  list.footer = desc.footer;
  list.hints = desc.hints;
  desc.hints = nullptr;  // the run frees them
  list.flags = desc.flags;
  list.attr = desc.attr;
  list.barAttr = desc.barAttr;
  list.keyHook = desc.keyHook;
  list.context = desc.context;
  list.left = u16(desc.left + 1);
  list.right = u16(desc.right - 1);
  // A title takes two rows, itself and its divider. With desc.top 4 the list starts on row 7, the
  // divider is on row 6 and DrawListItem puts the title on row 5, two above the list. The footer
  // mirrors this at the bottom.
  list.top = u16(desc.top + 1 + (hasTitle ? 2 : 0));
  list.bottom = u16(desc.bottom - 1 - (hasFooter ? 2 : 0));
  list.lastScroll = -1;
  list.drawItem = DrawListItem;
  list.screen = 0;

  key = RunListBox(list);
  SetAttr(saved);
  // The item last selected comes back even after Esc, so the caller must look at key to see
  // whether it was chosen.
  return list.selected;
}

// ---- Notices -------------------------------------------------------------------------

void EndOfList(int direction) {
  SavedScreen saved;
  TextBox(direction == 1 ? "End of list reached" : "Top of list reached", palette.ErrorAttr,
          0, 0);
  DosSleep(NoticeShowMs);
  // Keys that arrive during the notice are thrown away, so a held Down key does not raise it again
  // for each repeat. It ends after one full wait without a key.
  while (KeyPending()) {
    FlushKeys();
    DosSleep(NoticeQuietMs);
  }
}
