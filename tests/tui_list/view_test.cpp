// The arithmetic behind the position bars and the list box: thumb positions, the keys
// a click on a bar gives, where a run starts and what each key does to the view.
#include <gtest/gtest.h>

#include <vector>
#include "core/keys.h"
#include "tui/list.h"

namespace {

// Top and bottom are the rows of the two arrows, so a valid thumb lies in top + 1..bottom - 1.
struct VThumbCase {
  const char* what;
  u16 top, bottom;
  i64 position, lowest, highest;
  u16 thumb;
};

TEST(PositionBar, VerticalThumbRow) {
  // Out of range positions are clamped, so the thumb never covers an arrow: 250 of 1..100 on rows
  // 2..17 gives 16, and -5 gives 3. A highest value under 2 is raised to 2, which keeps the range
  // from being empty. The two large cases sit at half of their range and give row 12, with ten of
  // the twenty track rows above the thumb. For the last one a plain product of position and track
  // rows would overflow, since 2^61 times 4 is already 2^63.
  const std::vector<VThumbCase> cases = {
      {"last position sits above the down arrow", 2, 17, 100, 1, 100, 16},
      {"first position sits under the up arrow", 2, 17, 1, 1, 100, 3},
      {"past the highest stays above the down arrow", 2, 17, 250, 1, 100, 16},
      {"below the lowest counts as the lowest", 2, 17, -5, 1, 100, 3},
      {"middle of the range rounds down", 0, 11, 50, 1, 100, 5},
      {"highest 0 counts as 2: position 1", 0, 10, 1, 1, 0, 1},
      {"highest 1 counts as 2: position 2 is the end", 0, 10, 2, 1, 1, 9},
      {"empty list: position 0 with lowest 1", 4, 20, 0, 1, 0, 5},
      {"file offsets beyond 32 bits", 1, 22, 3'000'000'000LL, 0, 6'000'000'000LL, 12},
      {"offsets near the 64-bit limit", 1, 22, i64(1) << 61, 0, i64(1) << 62, 12},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VThumbRow(c.top, c.bottom, c.position, c.lowest, c.highest), c.thumb) << c.what;
}

// The expected value is an offset from the column right of the left arrow, unlike the vertical
// case, which expects a screen row. Range is a count, so the last position is range - 1.
struct HThumbCase {
  const char* what;
  u16 left, right;
  i64 position, range;
  u16 offset;
};

TEST(PositionBar, HorizontalThumbOffset) {
  // With arrows on columns 0 and 58 the offsets run 0..56, and position 8 of 9 reaches 56. On
  // columns 10..30 the greatest offset is 18, which is column 29. Positions outside the range are
  // held at the nearer end.
  const std::vector<HThumbCase> cases = {
      {"position 0 is next to the left arrow", 0, 58, 0, 9, 0},
      {"last position is next to the right arrow", 0, 58, 8, 9, 56},
      {"middle rounds toward zero", 0, 58, 3, 9, 21},
      {"range 1 counts as 2", 10, 30, 0, 1, 0},
      {"range 0 counts as 2: position 1 is the end", 10, 30, 1, 0, 18},
      {"a position past the range stays between the arrows", 0, 58, 20, 9, 56},
      {"a negative position stays between the arrows", 0, 58, -3, 9, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HThumbOffset(c.left, c.right, c.position, c.range), c.offset) << c.what;
}

// Used for both directions: at is the clicked row or column, thumb is the thumb's row or column on
// the screen, and reversed is the shift state that swaps the direction of the key.
struct BarKeyCase {
  const char* what;
  u16 at, thumb;
  bool reversed;
  u16 key;
};

// A click on the thumb itself has no side, so the bar's middle decides: (2 + 12) / 2 = 7, where
// row 7 still counts as the upper half and row 8 as the lower. Shift turns the outcome round after
// that choice, so row 8 then gives PgUp.
TEST(PositionBar, VerticalClickKeys) {
  // Bar on rows 2..12; middle row 7.
  const std::vector<BarKeyCase> cases = {
      {"up arrow", 2, 5, false, KeyUp},
      {"down arrow", 12, 5, false, KeyDown},
      {"track above the thumb", 4, 9, false, KeyPgUp},
      {"track below the thumb", 10, 5, false, KeyPgDn},
      {"thumb on the middle row", 7, 7, false, KeyPgUp},
      {"thumb above the middle", 4, 4, false, KeyPgUp},
      {"thumb below the middle", 8, 8, false, KeyPgDn},
      {"shift: up arrow scrolls down", 2, 5, true, KeyDown},
      {"shift: down arrow scrolls up", 12, 5, true, KeyUp},
      {"shift: thumb on the middle row", 7, 7, true, KeyPgDn},
      {"shift: thumb below the middle", 8, 8, true, KeyPgUp},
      {"shift: track below the thumb", 10, 5, true, KeyPgUp},
  };
  for (const auto& c : cases) EXPECT_EQ(VBarKey(c.at, 2, 12, c.thumb, c.reversed), c.key) << c.what;
}

// The same rules as for the vertical bar, with Ctrl-Left and Ctrl-Right in place of the page keys.
// The middle is (0 + 58) / 2 = 29, and column 29 belongs to the left half.
TEST(PositionBar, HorizontalClickKeys) {
  // Bar on columns 0..58; middle column 29.
  const std::vector<BarKeyCase> cases = {
      {"left arrow", 0, 10, false, KeyLeft},
      {"right arrow", 58, 10, false, KeyRight},
      {"track left of the thumb", 5, 10, false, KeyCtrlLeft},
      {"track right of the thumb", 40, 10, false, KeyCtrlRight},
      {"thumb on the middle column", 29, 29, false, KeyCtrlLeft},
      {"thumb right of the middle", 30, 30, false, KeyCtrlRight},
      {"shift: left arrow", 0, 10, true, KeyRight},
      {"shift: right arrow", 58, 10, true, KeyLeft},
      {"shift: track right of the thumb", 40, 10, true, KeyCtrlLeft},
      {"shift: thumb right of the middle", 30, 30, true, KeyCtrlLeft},
  };
  for (const auto& c : cases) EXPECT_EQ(HBarKey(c.at, 0, 58, c.thumb, c.reversed), c.key) << c.what;
}

TEST(ListView, PageRows) {
  // Both rows are inclusive, so 5..19 is 19 - 5 + 1 = 15 rows. A maxScroll above zero gives the
  // bottom row to the horizontal bar.
  ListBox list;
  list.top = 5;
  list.bottom = 19;
  EXPECT_EQ(ListPageRows(list), 15) << "row bottom holds an item without horizontal scrolling";
  list.maxScroll = 20;
  EXPECT_EQ(ListPageRows(list), 14) << "row bottom holds the horizontal bar";
}

TEST(ListView, StartTop) {
  struct Case {
    u16 count, first, rows;
    // The number of items above the first visible row, so the first visible item is top + 1.
    int top;
  };
  const std::vector<Case> cases = {
      {40, 30, 15, 25},  // the list ends on the last row: items 26..40
      {40, 10, 15, 9},   // first current item on the first row: items 10..24
      {40, 25, 15, 24},  // exactly a page follows the first item
      {40, 26, 15, 25},
      {10, 5, 15, 0},    // fewer items than rows
      {0, 1, 15, 0},     // empty list
      {40, 40, 15, 25},
  };
  // The result is the smaller of first - 1 and count - rows, but not below 0. For 40 items and 15
  // rows the limit is 25: first 10 gives 9, first 25 gives 24, and first 30 is held at 25 so that
  // the page stays full. Ten items on 15 rows would give -5 and become 0.
  for (const auto& c : cases)
    EXPECT_EQ(ListStartTop(c.count, c.first, c.rows), c.top)
        << c.count << " items, first " << c.first << ", " << c.rows << " rows";
}

struct MoveCase {
  const char* what;
  ListView before;
  u16 key;
  int top;
  u16 current;
  // Outside scroll mode, unpaint goes with a current item that moves while the page stays, and
  // redraw with a jump to another page or to an end of the list. A scroll by one line sets
  // neither.
  bool unpaint, redraw;
  // -1 when the key could not go further up, 1 when it could not go further down, 0 otherwise.
  int notice;
};

// Views are {top T, current, count, rows R, drawn D, scrollMode}.
TEST(ListView, Keys) {
  // Paging keeps the current item's row on the screen: PgUp from top 20, current 27 gives 5 and
  // 12. End uses the drawn rows, not the page size: top 30 with 10 drawn gives item 40, where 15
  // would pass the end. In scroll mode Down sets current to the last visible row (top 0 becomes 1,
  // current 1 becomes 16) and Up sets it to top + 1. When the page cannot scroll but current is on
  // the wrong edge, the key moves current there silently, and the next press gives the notice.
  const std::vector<MoveCase> cases = {
      {"Home goes to the first visible item", {10, 17, 40, 15, 15, false}, KeyHome, 10, 11, true, false, 0},
      {"End goes to the last visible item", {10, 17, 40, 15, 15, false}, KeyEnd, 10, 25, true, false, 0},
      {"End on a short last page", {30, 31, 40, 15, 10, false}, KeyEnd, 30, 40, true, false, 0},
      {"Up within the page", {10, 17, 40, 15, 15, false}, KeyUp, 10, 16, true, false, 0},
      {"Up on the first visible row scrolls one line", {10, 11, 40, 15, 15, false}, KeyUp, 9, 10, false, false, 0},
      {"Up on item 1", {0, 1, 40, 15, 15, false}, KeyUp, 0, 1, false, false, -1},
      {"Down within the page", {10, 17, 40, 15, 15, false}, KeyDown, 10, 18, true, false, 0},
      {"Down on the last visible row scrolls one line", {10, 25, 40, 15, 15, false}, KeyDown, 11, 26, false, false, 0},
      {"Down on the last item", {25, 40, 40, 15, 15, false}, KeyDown, 25, 40, false, false, 1},
      {"PgUp a whole page", {20, 27, 40, 15, 15, false}, KeyPgUp, 5, 12, false, true, 0},
      {"PgUp less than a page above", {6, 10, 40, 15, 15, false}, KeyPgUp, 0, 4, false, true, 0},
      {"PgUp on the first page goes to item 1", {0, 7, 40, 15, 15, false}, KeyPgUp, 0, 1, true, false, 0},
      {"PgUp on item 1", {0, 1, 40, 15, 15, false}, KeyPgUp, 0, 1, false, false, -1},
      {"PgDn a whole page", {0, 3, 40, 15, 15, false}, KeyPgDn, 15, 18, false, true, 0},
      {"PgDn on the last page goes to the last item", {25, 30, 40, 15, 15, false}, KeyPgDn, 25, 40, true, false, 0},
      {"PgDn on the last item", {25, 40, 40, 15, 15, false}, KeyPgDn, 25, 40, false, false, 1},
      {"Ctrl-Home", {20, 27, 40, 15, 15, false}, KeyCtrlHome, 0, 1, false, true, 0},
      {"Ctrl-End", {0, 3, 40, 15, 15, false}, KeyCtrlEnd, 25, 40, false, true, 0},
      {"Ctrl-End on a short list", {0, 3, 10, 15, 10, false}, KeyCtrlEnd, 0, 10, false, true, 0},
      {"empty list: Up", {0, 0, 0, 15, 0, false}, KeyUp, 0, 0, false, false, -1},
      {"empty list: PgUp", {0, 0, 0, 15, 0, false}, KeyPgUp, 0, 0, false, false, -1},
      {"empty list: Down", {0, 0, 0, 15, 0, false}, KeyDown, 0, 0, false, false, 1},
      {"empty list: PgDn", {0, 0, 0, 15, 0, false}, KeyPgDn, 0, 0, false, false, 1},
      // Scroll mode: the current line stays on the first or last visible row.
      {"scroll mode, all visible: first Down", {0, 1, 5, 15, 5, true}, KeyDown, 0, 5, false, false, 0},
      {"scroll mode, all visible: next Down", {0, 5, 5, 15, 5, true}, KeyDown, 0, 5, false, false, 1},
      {"scroll mode, a page exactly: first Down", {0, 1, 15, 15, 15, true}, KeyDown, 0, 15, false, false, 0},
      {"scroll mode, a page exactly: next Down", {0, 15, 15, 15, 15, true}, KeyDown, 0, 15, false, false, 1},
      {"scroll mode, long text: Down scrolls a line", {0, 1, 20, 15, 15, true}, KeyDown, 1, 16, false, false, 0},
      {"scroll mode, long text: Down after Up", {3, 4, 20, 15, 15, true}, KeyDown, 4, 19, false, false, 0},
      {"scroll mode, long text: last line on the last row", {5, 6, 20, 15, 15, true}, KeyDown, 5, 20, false, false, 0},
      {"scroll mode, long text: end reached", {5, 20, 20, 15, 15, true}, KeyDown, 5, 20, false, false, 1},
      {"scroll mode: Up scrolls a line", {5, 20, 20, 15, 15, true}, KeyUp, 4, 5, false, false, 0},
      {"scroll mode: Up at the top of the text", {0, 15, 20, 15, 15, true}, KeyUp, 0, 1, false, false, 0},
  };
  for (const auto& c : cases) {
    // ListMoveKey changes the view it is given, so it works on a copy of the case.
    ListView view = c.before;
    const ListMove move = ListMoveKey(view, c.key);
    SCOPED_TRACE(c.what);
    // A key stopped at an end of the list still counts as handled; the notice alone tells that
    // nothing moved.
    EXPECT_TRUE(move.handled);
    EXPECT_EQ(view.top, c.top);
    EXPECT_EQ(view.current, c.current);
    EXPECT_EQ(move.unpaint, c.unpaint);
    EXPECT_EQ(move.redraw, c.redraw);
    EXPECT_EQ(move.notice, c.notice);
  }
}

TEST(ListView, OtherKeysLeaveTheView) {
  for (u16 key : {u16(KeyEnter), u16('A'), u16(KeyF(1)), u16(KeyLeft), u16(0)}) {
    // Top and current lie in the middle of the list, so a wrongly handled key would have room to
    // move them either way.
    ListView view{10, 17, 40, 15, 15, false};
    const ListMove move = ListMoveKey(view, key);
    EXPECT_FALSE(move.handled) << key;
    EXPECT_EQ(view.top, 10);
    EXPECT_EQ(view.current, 17);
  }
}

// Holding Down through a long text in scroll mode walks it line by line until the last
// line is on the last row, and never shows a line past the end.
TEST(ListView, ScrollModeWalksToTheEnd) {
  ListView view{0, 1, 40, 15, 15, true};
  int notices = 0;
  // The limit of 40 ends the loop even if no notice comes. From top 0, 25 presses bring top to 25
  // = 40 - 15, and the 26th gives the notice.
  for (int i = 0; i < 40 && notices == 0; ++i) {
    // The drawn count depends on top, so it is worked out again before each key.
    view.drawn = ListDrawnRows(view.count, view.top, view.rows);
    // The comparison adds 0 or 1, so a notice of either sign counts once.
    notices += ListMoveKey(view, KeyDown).notice != 0;
    ASSERT_LE(view.top + view.rows, 40);
    ASSERT_LE(view.current, 40);
  }
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(view.top, 25);
  EXPECT_EQ(view.current, 40);
}

}  // namespace
