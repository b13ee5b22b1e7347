// Lists and position bars: the vertical and horizontal strips that show where a view
// stands in its content and turn mouse clicks on them into scroll keys, the scrolling
// list box with its selection bar, key hints, mouse handling and auto-repeat, the
// framed pick list built from a descriptor, and the end/top-of-list notices.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "core/input.h"
#include "platform/base/types.h"

struct Button;

// The lines of a list: entry i (1 to count) is the text of item i; entry 0 is unused.
using TextArray = std::vector<std::string>;

// ---- Position bars -------------------------------------------------------------------
// Bar numbers name the owner of the bar drawn last.
constexpr int BarFileList = 1;
constexpr int BarTree = 2;
constexpr int BarViewer = 3;
constexpr int BarListBox = 7;

// What the bars drew last (program-wide); -1 = nothing drawn yet.
struct PositionBarMemory {
  int vBar = -1, vThumb = -1;  // vertical: bar number, thumb row
  int hBar = -1, hOffset = -1;  // horizontal: bar number, thumb offset from left + 1
};
extern PositionBarMemory positionBars;

// Set while a mouse auto-repeat of a scroll key runs; chooses the repeat delay.
extern bool RepeatActive;
// One step of the mouse auto-repeat of a scroll key while button 1 is held: waits
// firstMs before the first repeat and nextMs before each further one, then tells
// whether the button is still down (RepeatActive set) or was let go meanwhile
// (RepeatActive cleared: a click is one step, however late its release arrives
// within the first wait).
bool MouseRepeatDue(u32 firstMs, u32 nextMs);

// Thumb row of a vertical bar on rows top..bottom (arrows on top and bottom) for a
// position between lowest and highest; highest below 2 counts as 2.
u16 VThumbRow(u16 top, u16 bottom, i64 position, i64 lowest, i64 highest);
// Thumb offset d of a horizontal bar from left to right (thumb at left + 1 + d) for a
// position 0 to range - 1; a range below 2 counts as 2.
u16 HThumbOffset(u16 left, u16 right, i64 position, i64 range);
// Draws the vertical bar unless the screen still shows the same one; returns the
// thumb row.
u16 VPositionBar(int bar, u16 column, u16 top, u16 bottom, i64 position, i64 lowest,
                 i64 highest);
// Draws the horizontal bar unless unchanged; returns the thumb column.
u16 HPositionBar(int bar, u16 row, u16 left, u16 right, i64 position, i64 range);

// The scroll key for a click on row (column) of a bar with its thumb at thumb;
// reversed (left Shift held) swaps the directions.
u16 VBarKey(u16 row, u16 top, u16 bottom, u16 thumb, bool reversed);
u16 HBarKey(u16 column, u16 left, u16 right, u16 thumb, bool reversed);
// Mouse click conversion: sets key when the event lies on the bar, then moves the
// event to the pointer's current position (key 0 when that has left the bar) and
// paces page steps with a short wait.
void VBarClick(u16& key, u16 top, u16 bottom, u16 column, u16 thumb, InputEvent& event);
void HBarClick(u16& key, u16 left, u16 right, u16 row, u16 thumb, InputEvent& event);

// ---- List box ------------------------------------------------------------------------
struct ListBox;
// Items are numbered from 1; a list may hold more than 65,535 of them.
using ListIndex = u32;
using ListDrawItem = void (*)(ListBox& list, ListIndex index, u16 row, u16 column, u8 attr);
// Sees every key first; may change the current index and the key (0 = ignore it) and
// set hook flags.
using ListKeyHook = void (*)(ListBox& list, ListIndex& current, u16& key, u16& hookFlags);
using ListAfterRedraw = void (*)(ListBox& list, ListIndex current, u16& result);

constexpr u16 ListScrollMode = 0x01;  // Up and Down scroll the view line by line

// Hook flags.
constexpr u16 HookRedraw = 0x02;
constexpr u16 HookClose = 0x04;
constexpr u16 HookSelect = 0x10;

// Results of a run.
constexpr u16 ListClosed = 0x04;
constexpr u16 ListSelected = 0x10;
// (and KeyEsc)

struct ListBox {
  TextArray* items = nullptr;
  ListIndex count = 0;
  std::string title;   // written on row top - 2; empty = none
  std::string footer;  // written on row bottom + 2; empty = none
  Button* hints = nullptr;              // freed when the run ends
  u16 maxScroll = 0;                    // 0: no horizontal scrolling, no horizontal bar
  i16 lastScroll = -1;                  // offset at which title and footer were written
  u16 scroll = 0;
  ListIndex first = 1;
  ListIndex selected = 0;
  u16 left = 0, right = 0;  // items on columns left..right-1, vertical bar on right
  u16 top = 0, bottom = 0;  // items from row top; horizontal bar on bottom if maxScroll
  u16 flags = 0;
  u8 attr = 0;
  u8 barAttr = 0;
  ListDrawItem drawItem = nullptr;  // null: DrawListItem
  ListKeyHook keyHook = nullptr;
  ListAfterRedraw afterRedraw = nullptr;
  u16 screen = 0;  // menu screen for MenuGetEvent; 0 = the list's own hints
  void* context = nullptr;  // the caller's data for its callbacks
};

// A fresh record (lastScroll -1, first 1, screen 0); a failed allocation is fatal.
void NewListBox(std::unique_ptr<ListBox>& list);
// Runs the list; returns ListSelected, ListClosed or Esc, selected holds the current
// index afterwards.
u16 RunListBox(ListBox& list);
void DrawListItem(ListBox& list, ListIndex index, u16 row, u16 column, u8 attr);

// The view arithmetic of a run, kept apart from the drawing so it can be checked on
// its own. top is T, the number of items above the view; rows is R, drawn is D.
struct ListView {
  int top = 0;
  ListIndex current = 1;
  ListIndex count = 0;
  u16 rows = 1;
  u16 drawn = 0;
  bool scrollMode = false;
};
// Page height R of a list.
u16 ListPageRows(const ListBox& list);
// Items above the view at the start of a run with first current.
int ListStartTop(ListIndex count, ListIndex first, u16 rows);
// Items on the screen for a view starting after top.
u16 ListDrawnRows(ListIndex count, int top, u16 rows);
// What a key did to the view.
struct ListMove {
  bool handled = false;  // the key is one of the list's movement keys
  bool unpaint = false;  // take the bar colour off the old row (current moved in view)
  bool redraw = false;   // full redraw asked for
  int notice = 0;        // EndOfList direction: 1 end, -1 top, 0 none
};
ListMove ListMoveKey(ListView& view, u16 key);

// ---- Pick list -----------------------------------------------------------------------
struct PickListDesc {
  TextArray items;
  u16 count = 0;
  u16 maxScroll = 0;
  u16 first = 1;
  std::string title;   // empty = no title line
  std::string footer;  // empty = no footer line
  Button* hints = nullptr;  // null = the three default hints
  u16 top = 0, left = 0, bottom = 0, right = 0;  // frame rectangle (inclusive)
  u16 flags = 0;
  u8 attr = 0x07, barAttr = 0x70;
  ListKeyHook keyHook = nullptr;
  void* context = nullptr;
};
// The lines of a pick list: count + 1 entries (entry 0 unused); with length not 0 each
// entry 1..count has room reserved for length characters.
TextArray NewTextArray(u16 count, u16 length);
// Releases the descriptor's lines.
void FreeTextArray(PickListDesc& desc);

// A key hook for plain selection lists: Enter (or a double click) chooses the current
// item and ends the run with ListSelected.
void ListSelectOnEnter(ListBox& list, ListIndex& current, u16& key, u16& hookFlags);

// Frames the box, runs the list, stores the result (ListSelected, ListClosed or Esc)
// in key and returns the index current at the end; the box stays on the screen.
u16 PickList(PickListDesc& desc, u16& key);

// The three default hints of a list: Close Box, Scroll, Fast Scroll.
Button* DefaultListHints();

// "End of list reached" (direction 1) or "Top of list reached" (-1): shown for a
// moment, keys typed meanwhile are dropped, the screen is restored.
void EndOfList(int direction);
