// Runs of a real list box and pick list on the headless screen with the real input
// threads: the start view, keys, notices, horizontal scrolling, mouse clicks on items
// and bars, auto-repeat and the pick list's frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/keys.h"
#include "list_test.h"
#include "tui/buttons.h"
#include "tui/list.h"
#include "tui/screen.h"

using namespace listtest;

namespace {

// The two attributes must differ, because BarRow finds the selection by colour alone.
constexpr u8 ItemAttr = 0x17;
constexpr u8 BarAttr = 0x30;

// Items on rows 5..19, columns 10..39, the vertical bar in column 40.
class ListBoxRun : public ::testing::Test {
 protected:
  void SetUp() override {
    StartInput();
    ClearScreen(0x07);
  }
  // Call this before a run starts and not during one, since the run works on these same members
  // from its own thread. Calling it again for a second run is fine once the first has finished.
  void Make(u16 count, u16 first, u16 maxScroll = 0, const std::string& tail = "") {
    items = Items(count, tail);
    // Items are counted from 1. Element 0 of the array is unused, so it has one element more than
    // count.
    list.items = &items;
    list.count = count;
    list.first = first;
    // With 0 there is no horizontal bar and the bottom row shows an item. Any larger value gives
    // that row to the bar.
    list.maxScroll = maxScroll;
    list.top = 5;
    list.bottom = 19;
    list.left = 10;
    // The right edge is the column of the vertical bar, so items end one column before it.
    list.right = 40;
    list.attr = ItemAttr;
    list.barAttr = BarAttr;
    list.keyHook = LoggingHook;
    // The hook gets at the log through this pointer, since it receives nothing of the fixture
    // itself.
    list.context = &log;
  }
  // The row showing the selection bar, or -1.
  int BarRow() {
    // Only the leftmost item column is looked at, which is enough to find the row but does not
    // show how far the bar reaches.
    for (u16 row = list.top; row <= list.bottom; ++row)
      if (ReadAttr(row, list.left) == BarAttr) return row;
    return -1;
  }

  // Members of the fixture outlive the ListThread declared in a test body, which uses them by
  // reference.
  TextArray items;
  ListBox list;
  HookLog log;
};

TEST_F(ListBoxRun, StartViewKeepsTheFirstItemVisible) {
  struct Case {
    u16 first;
    const char* topItem;
    int barRow;
  };
  // Fifteen rows show items 26 to 40 at the end of the list. Starting at 30 therefore fills the
  // page from 26 and puts the bar on row 5 + 4 = 9, while 10 can stand at the top itself.
  for (const Case& c : {Case{30, "Item 26", 9}, Case{10, "Item 10", 5}}) {
    SCOPED_TRACE(c.first);
    Make(40, c.first);
    ListThread run(list);
    EXPECT_EQ(Text(5, 10, 7), c.topItem);
    EXPECT_EQ(BarRow(), c.barRow);
    EXPECT_EQ(ReadAttr(u16(c.barRow), 39), BarAttr) << "the bar spans the item columns";
    EXPECT_EQ(ReadChar(5, 40), 0x18);
    EXPECT_EQ(ReadChar(19, 40), 0x19);
    EXPECT_EQ(ReadChar(19, 10), 'I') << "row bottom holds an item without horizontal scrolling";
    const std::string hints = Text(24, 0, 80);
    EXPECT_NE(hints.find("ESC"), std::string::npos);
    EXPECT_NE(hints.find("Close Box"), std::string::npos);
    EXPECT_NE(hints.find("Fast Scroll"), std::string::npos);
    Type(KeyEsc);
    EXPECT_EQ(run.Finish(), KeyEsc);
    // Leaving with Esc still reports the current item, so a caller must look at the result of the
    // run to know whether it was chosen.
    EXPECT_EQ(list.selected, c.first);
    EXPECT_EQ(list.hints, nullptr) << "the run frees its hints";
  }
}

TEST_F(ListBoxRun, KeysMoveTheSelectionAndEnterSelects) {
  Make(40, 10);
  ListThread run(list);
  Type(KeyDown);
  Type(KeyDown);
  ASSERT_TRUE(HeadlessWaitIdle());
  EXPECT_EQ(BarRow(), 7);
  EXPECT_EQ(ReadAttr(5, 10), ItemAttr) << "the old row lost the bar colour";
  Type(KeyPgDn);
  ASSERT_TRUE(HeadlessWaitIdle());
  // Paging moves the view by its 15 rows, from item 10 to item 25, and the bar keeps its row, so
  // item 27 is now current.
  EXPECT_EQ(Text(5, 10, 7), "Item 25");
  EXPECT_EQ(BarRow(), 7);
  Type(KeyEnd);
  ASSERT_TRUE(HeadlessWaitIdle());
  // End goes to the last row of the visible page, not to the end of the list: item 25 + 14 = 39 of
  // 40 is current.
  EXPECT_EQ(BarRow(), 19);
  Type(KeyEnter);
  EXPECT_EQ(run.Finish(), ListSelected);
  EXPECT_EQ(list.selected, 39);
}

TEST_F(ListBoxRun, PageDownOnShortLastPageClearsTheRowsBelow) {
  Make(20, 1);
  ListThread run(list);
  Type(KeyPgDn);
  ASSERT_TRUE(HeadlessWaitIdle());
  // Paging goes from item 1 to item 16 even though only five items are left, unlike the start
  // view, which moves back to fill the page.
  EXPECT_EQ(Text(5, 10, 7), "Item 16");
  EXPECT_EQ(Text(9, 10, 7), "Item 20");
  // Items of the previous page would remain here if only rows with an item were painted.
  EXPECT_EQ(Text(10, 10, 30), std::string(30, ' '));
  EXPECT_EQ(ReadAttr(10, 10), ItemAttr);
  EXPECT_EQ(BarRow(), 5) << "item 16 is current";
  Type(KeyEsc);
  run.Finish();
  EXPECT_EQ(list.selected, 16);
}

// A held key keeps the notice up; keys typed meanwhile are thrown away, and the screen
// comes back as it was.
TEST_F(ListBoxRun, EndOfListNoticeSwallowsKeys) {
  // The last item is current from the start, so a single Down runs into the end of the list.
  Make(3, 3);
  ListThread run(list);
  const ScreenImage before = Snapshot();
  Type(KeyDown);
  // Both loops share this limit, so a notice that does not appear fails the test instead of
  // hanging it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The hook logs a key before the list acts on it. Waiting for that makes sure the keys typed
  // next come after Down.
  while (log.CountOf(KeyDown) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  bool shown = false;
  u8 noticeAttr = 0;
  while (!shown && std::chrono::steady_clock::now() < deadline) {
    Type('Z');
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    for (u16 row = 1; row < 24 && !shown; ++row) {
      const std::size_t at = Text(row, 0, 80).find("End of list reached");
      if (at == std::string::npos) continue;
      shown = true;
      noticeAttr = ReadAttr(row, u16(at));
    }
  }
  ASSERT_TRUE(shown);
  EXPECT_EQ(noticeAttr, palette.ErrorAttr);
  // No more keys are sent from here on, so the notice can go away before the screen is compared.
  ASSERT_TRUE(HeadlessWaitIdle());
  EXPECT_TRUE(SameBelowClock(before, Snapshot()));
  // The keys typed during the notice were dropped before they could reach the hook.
  EXPECT_EQ(log.CountOf('Z'), 0u);
  EXPECT_EQ(log.CountOf(KeyDown), 1u);
  Type(KeyEsc);
  EXPECT_EQ(run.Finish(), KeyEsc);
  EXPECT_EQ(list.selected, 3);
}

TEST_F(ListBoxRun, EmptyListShowsAnEmptyArea) {
  Make(0, 1);
  ListThread run(list);
  EXPECT_EQ(Text(5, 10, 30), std::string(30, ' '));
  EXPECT_EQ(Text(19, 10, 30), std::string(30, ' '));
  // With no items there is no selection to draw, but the list still takes keys and can be left
  // with Esc.
  EXPECT_EQ(BarRow(), -1);
  Type(KeyEsc);
  EXPECT_EQ(run.Finish(), KeyEsc);
}

// The limit of 20 is the largest offset and not a line length; the list stops there whatever the
// items hold.
TEST_F(ListBoxRun, HorizontalScrolling) {
  Make(40, 1, 20, " ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  ListThread run(list);
  EXPECT_EQ(ReadChar(19, 10), 0x1B) << "the horizontal bar takes row bottom";
  EXPECT_EQ(ReadChar(19, 40), 0x1A);
  EXPECT_EQ(ReadChar(19, 11), 0xDB) << "thumb next to the left arrow at offset 0";
  EXPECT_EQ(ReadChar(18, 40), 0x19) << "the vertical bar ends above it";
  Type(KeyCtrlRight);
  for (int i = 0; i < 5; ++i) Type(KeyRight);
  ASSERT_TRUE(HeadlessWaitIdle());
  // Ctrl-Right moves ten columns and each Right one, which makes 15. "Item 01 " fills the first
  // eight characters, so "A" has index 8 and "H" index 15.
  EXPECT_EQ(Text(5, 10, 12), "HIJKLMNOPQRS") << "item text from character 15";
  Type(KeyCtrlRight);
  ASSERT_TRUE(HeadlessWaitIdle());
  EXPECT_EQ(list.scroll, 20) << "Ctrl-Right from 15 stops at the largest offset";
  EXPECT_EQ(ReadChar(19, 39), 0xDB) << "thumb next to the right arrow";
  Type(KeyRight);
  Type(KeyCtrlLeft);
  ASSERT_TRUE(HeadlessWaitIdle());
  // Right at the limit had no effect, so Ctrl-Left goes from 20 to 10.
  EXPECT_EQ(list.scroll, 10);
  Type(KeyEsc);
  run.Finish();
}

TEST_F(ListBoxRun, ClickMakesAnItemCurrentAndDoubleClickSelects) {
  Make(40, 10);
  ListThread run(list);
  HeadlessMouse(MouButton1, 8, 20);
  HeadlessMouse(0, 8, 20);
  ASSERT_TRUE(HeadlessWaitIdle());
  EXPECT_EQ(BarRow(), 8);
  // Item 10 is on row 5, so row 8 holds item 13. In the same way row 11, clicked next, holds item
  // 16.
  EXPECT_EQ(list.selected, 13);
  HeadlessMouse(MouButton1, 11, 25);
  HeadlessMouse(0, 11, 25);
  HeadlessMouse(MouButton1, 11, 25);
  // The second press on the same cell already ends the run, without waiting for the button to be
  // released. The release is sent afterwards so that no button stays down.
  EXPECT_EQ(run.Finish(), ListSelected);
  HeadlessMouse(0, 11, 25);
  EXPECT_EQ(list.selected, 16);
  // The double click goes through the key hook as Enter, and it is the hook that selects the item.
  EXPECT_GE(log.CountOf(KeyEnter), 1u);
}

TEST_F(ListBoxRun, ClickOnTheThumbPagesAndShiftReverses) {
  // Items 26..40 visible, current 30: the thumb lies below the middle row 12.
  struct Case {
    bool shift;
    u16 selected;
    const char* topItem;
  };
  // Below the middle row the thumb pages down. The last page is already shown, so only the current
  // item moves, to 40. With Shift it pages up by 15 rows: the top goes from 26 to 11 and the
  // current item from 30 to 15.
  for (const Case& c : {Case{false, 40, "Item 26"}, Case{true, 15, "Item 11"}}) {
    SCOPED_TRACE(c.shift);
    Make(40, 30);
    ListThread run(list);
    // The position comes from the same function as the drawing, so the check after it makes sure
    // that the click will land on the thumb.
    const u16 thumb = VThumbRow(5, 19, 30, 1, 40);
    ASSERT_EQ(ReadChar(thumb, 40), 0xDB);
    const u16 shift = c.shift ? 0x02 : 0;
    // The keyboard thread samples the shift state when it takes a key.
    HeadlessKey('x', 0x2D, shift);
    ASSERT_TRUE(HeadlessWaitIdle());
    HeadlessMouse(MouButton1, thumb, 40, shift);
    HeadlessMouse(0, thumb, 40, shift);
    ASSERT_TRUE(HeadlessWaitIdle());
    EXPECT_EQ(Text(5, 10, 7), c.topItem);
    // Esc is sent with shift state 0, so a Shift held in this case does not last beyond it.
    HeadlessKey(0x1B, 0x01, 0);
    run.Finish();
    EXPECT_EQ(list.selected, c.selected);
  }
}

// Holding the button on the down arrow repeats Down; dragging off the bar stops the
// repeat and the run goes on.
TEST_F(ListBoxRun, HeldButtonRepeatsUntilThePointerLeavesTheBar) {
  // The list is long so that the repeated Down does not reach its end, where a notice would
  // interrupt the run.
  Make(500, 1);
  ListThread run(list);
  // No release follows yet; the button counts as held until the report with no buttons further
  // down.
  HeadlessMouse(MouButton1, 19, 40);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (log.CountOf(KeyDown) < 5 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(log.CountOf(KeyDown), 5u);
  // Still held, but off the bar: the list waits for input again.
  HeadlessMouse(MouMotion1, 2, 70);
  ASSERT_TRUE(HeadlessWaitIdle());
  const std::size_t downs = log.CountOf(KeyDown);
  // One more key takes the list through its input handling again, where a repeat that was still
  // active would add to the count.
  Type('x');
  ASSERT_TRUE(HeadlessWaitIdle());
  EXPECT_EQ(log.CountOf(KeyDown), downs) << "no repeat after the pointer left";
  EXPECT_FALSE(RepeatActive);
  HeadlessMouse(0, 2, 70);
  ASSERT_TRUE(HeadlessWaitIdle());
  Type(KeyEsc);
  EXPECT_EQ(run.Finish(), KeyEsc);
  // Every logged Down moved the selection by one item, so none was lost or done twice.
  EXPECT_EQ(list.selected, 1 + downs);
}

TEST_F(ListBoxRun, HookCanMoveTheSelectionAndClose) {
  Make(40, 1);
  // This replaces the logging hook set by Make, so it has to come after that call. Letters reach
  // the hook in upper case, which is why the typed "g" is compared with "G".
  list.keyHook = [](ListBox&, ListIndex& current, u16& key, u16& flags) {
    if (key == 'G') {
      current = 33;  // out of view: becomes the first visible item
      // Setting the key to 0 uses it up, so the list does nothing further with it.
      key = 0;
    } else if (key == 'C') {
      // The flag ends the run with ListClosed, which a caller can tell from a selection and from
      // Esc.
      flags |= HookClose;
    }
  };
  ListThread run(list);
  Type('g');
  ASSERT_TRUE(HeadlessWaitIdle());
  EXPECT_EQ(Text(5, 10, 7), "Item 33") << "the new current item is the first visible one";
  EXPECT_EQ(BarRow(), 5);
  EXPECT_EQ(list.selected, 33);
  Type('c');
  EXPECT_EQ(run.Finish(), ListClosed);
}

TEST_F(ListBoxRun, QuitQuestionDeclinedGoesOn) {
  Make(10, 1);
  ListThread run(list);
  const ScreenImage before = Snapshot();
  Type('q');
  ASSERT_TRUE(HeadlessWaitIdle());
  bool asked = false;
  for (u16 row = 1; row < 24; ++row) asked |= Text(row, 0, 80).find("Quit QOR /2") != std::string::npos;
  EXPECT_TRUE(asked);
  Type('n');
  ASSERT_TRUE(HeadlessWaitIdle());
  // The declined question must put back what it covered. The keys after it show that the list
  // still responds.
  EXPECT_TRUE(SameBelowClock(before, Snapshot()));
  Type(KeyDown);
  Type(KeyEsc);
  EXPECT_EQ(run.Finish(), KeyEsc);
  EXPECT_EQ(list.selected, 2);
}

// Moving within the page repaints two rows; the caller's redraw addition runs only
// with a full redraw.
TEST_F(ListBoxRun, AfterRedrawRunsWithFullRedraws) {
  // The callback captures nothing, so it can only reach static variables. They are atomic because
  // the list thread writes them while the test reads.
  static std::atomic<int> redraws = 0;
  static std::atomic<u16> lastCurrent = 0;
  // Static values outlive the test body, so they are reset in case the test is repeated in one
  // process.
  redraws = 0;
  Make(40, 1);
  list.afterRedraw = [](ListBox&, ListIndex current, u16&) {
    ++redraws;
    lastCurrent = current;
  };
  ListThread run(list);
  // The first drawing of the list already counts as a full redraw.
  EXPECT_EQ(redraws, 1);
  Type(KeyDown);
  Type(KeyEnd);
  ASSERT_TRUE(HeadlessWaitIdle());
  EXPECT_EQ(redraws, 1);
  Type(KeyPgDn);
  ASSERT_TRUE(HeadlessWaitIdle());
  EXPECT_EQ(redraws, 2);
  // End had moved the selection to item 15, and paging adds 15 rows.
  EXPECT_EQ(lastCurrent, 30);
  Type(KeyDown);  // on the last row: the view moves one line
  ASSERT_TRUE(HeadlessWaitIdle());
  EXPECT_EQ(redraws, 3);
  // The view started at item 16 with item 30 on its last row, so one more Down brings item 17 to
  // the top.
  EXPECT_EQ(Text(5, 10, 7), "Item 17");
  Type(KeyEsc);
  run.Finish();
}

class PickListRun : public ::testing::Test {
 protected:
  void SetUp() override {
    StartInput();
    ClearScreen(0x07);
  }
};

// The help topic layout: frame rows 8..17, columns 20..50, a title and no footer.
TEST_F(PickListRun, FrameTitleAndEsc) {
  // Inside the frame the title takes row 9 and its separator row 10, which leaves rows 11 to 16
  // for six items. The vertical bar stands in column 49, just inside the border, so items end at
  // column 48.
  PickListDesc desc;
  desc.items = Items(6);
  desc.count = 6;
  desc.first = 2;
  desc.title = "Topics";
  desc.top = 8;
  desc.left = 20;
  desc.bottom = 17;
  desc.right = 50;
  desc.attr = 0x17;
  desc.barAttr = 0x30;
  u16 key = 0;
  // The result is the current item, while the way the list was left comes back through key. A
  // caller needs both, since Esc also returns an item.
  Background<u16> run([&] { return PickList(desc, key); });
  EXPECT_EQ(Text(9, 21, 6), "Topics");
  EXPECT_EQ(ReadChar(10, 20), 0xC3);
  EXPECT_EQ(ReadChar(10, 35), 0xC4);
  EXPECT_EQ(ReadChar(10, 50), 0xB4);
  EXPECT_EQ(Text(11, 21, 7), "Item 01") << "six rows show items 1..6 with item 2 current";
  EXPECT_EQ(Text(16, 21, 7), "Item 06");
  EXPECT_EQ(ReadAttr(12, 21), 0x30);
  EXPECT_EQ(ReadAttr(12, 48), 0x30);
  EXPECT_EQ(ReadChar(11, 49), 0x18);
  EXPECT_EQ(ReadChar(16, 49), 0x19);
  EXPECT_EQ(ReadChar(17, 20), 0xC0) << "single frame";
  Type(KeyDown);
  Type(KeyEsc);
  EXPECT_EQ(run.Finish(), 3);
  EXPECT_EQ(key, KeyEsc);
  EXPECT_EQ(Text(9, 21, 6), "Topics") << "the box stays on the screen";
}

TEST_F(PickListRun, FooterAndDefaultHintClick) {
  PickListDesc desc;
  desc.items = Items(3);
  desc.count = 3;
  desc.footer = "3 entries";
  desc.top = 4;
  desc.left = 10;
  desc.bottom = 14;
  desc.right = 60;
  desc.attr = 0x17;
  desc.barAttr = 0x30;
  u16 key = 0;
  Background<u16> run([&] { return PickList(desc, key); });
  // The footer takes row 13 and its separator row 12, so items have rows 5 to 11.
  EXPECT_EQ(Text(5, 11, 7), "Item 01") << "no title: items start under the border";
  EXPECT_EQ(Text(13, 11, 9), "3 entries");
  EXPECT_EQ(ReadChar(12, 10), 0xC3);
  EXPECT_EQ(ReadChar(12, 60), 0xB4);
  EXPECT_EQ(ReadChar(11, 59), 0x19) << "the vertical bar ends above the footer line";
  const std::string hints = Text(24, 0, 80);
  const std::size_t esc = hints.find("ESC");
  ASSERT_NE(esc, std::string::npos);
  // No hints were given, so the list shows its own. One column behind the start of "ESC" is still
  // inside that button, and the click acts like the key.
  HeadlessMouse(MouButton1, 24, u16(esc + 1));
  HeadlessMouse(0, 24, u16(esc + 1));
  run.Finish();
  EXPECT_EQ(key, KeyEsc);
}

// The recent-paths shape: the caller's own hints, Enter chooses.
TEST_F(PickListRun, CallerHintsAndEnterChooses) {
  PickListDesc desc;
  desc.items = Items(5);
  desc.count = 5;
  desc.top = 5;
  desc.left = 2;
  desc.bottom = 22;
  desc.right = 77;
  desc.attr = 0x17;
  desc.barAttr = 0x30;
  // This hook makes Enter choose the current item; without a hook nothing in this description asks
  // for a selection.
  desc.keyHook = ListSelectOnEnter;
  // The first button starts the chain, the second is added to it, and the description gets the
  // head of the chain.
  Button* first = AddButton(nullptr, " ~ESC~ Close ", KeyEsc, 24, 0, 0);
  AddButton(first, " ~RETURN~ Select Entry ", KeyEnter, 24, 0, 0);
  desc.hints = first;
  u16 key = 0;
  Background<u16> run([&] { return PickList(desc, key); });
  const std::string hints = Text(24, 0, 80);
  EXPECT_EQ(hints.find("Fast Scroll"), std::string::npos);
  const std::size_t select = hints.find("RETURN");
  ASSERT_NE(select, std::string::npos);
  Type(KeyDown);
  // The move must be finished before the click, or item 1 could still be current when Enter is
  // handled.
  ASSERT_TRUE(HeadlessWaitIdle());
  HeadlessMouse(MouButton1, 24, u16(select + 2));
  HeadlessMouse(0, 24, u16(select + 2));
  EXPECT_EQ(run.Finish(), 2);
  // After a choice this holds ListSelected and not the code of the Enter key, so callers compare
  // with that value.
  EXPECT_EQ(key, ListSelected);
}

}  // namespace
