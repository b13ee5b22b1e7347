// Buttons and message boxes: layout, colours, the button loop with keys and clicks,
// the mouse tracking of a held button, text boxes and the questions.
#include "tui/buttons.h"

#include <atomic>
#include <chrono>
#include <functional>

#include "tui_test.h"

using namespace tuitest;

namespace {

// Enter and Esc are fed to HeadlessKey as a character with its scan code: 13 with 0x1C and 27 with
// 0x01.
constexpr u8 EnterScan = 0x1C, EscScan = 0x01;

// Waits (polling) until the condition holds; false after five seconds.
bool Eventually(const std::function<bool()>& condition) {
  // The steady clock keeps a change of the system time from shortening or stretching the wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    // The deadline is looked at after the condition has failed, so a condition that holds at once
    // returns true without sleeping. The condition may run many times and should change nothing
    // itself.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Builds the event by hand and queues nothing, so a test can hand a click straight to MouseInRect
// or ButtonClick.
InputEvent Press(u16 row, u16 column) {
  InputEvent event;
  event.fs = MouButton1;
  event.row = row;
  event.col = column;
  return event;
}

// Follows the next links from the head, so the order is that of the list and null gives an empty
// vector. The pointers are borrowed: after FreeButtons they dangle and have to be fetched again.
std::vector<Button*> Items(Button* first) {
  std::vector<Button*> items;
  for (Button* b = first; b; b = b->next) items.push_back(b);
  return items;
}

}  // namespace

// Input is started once for the suite. Before a test the screen pattern, the queues, the held
// flags and the colours are set again, because they are global and would carry over from the test
// before. The list a test stores in first is freed afterwards, also when an ASSERT ended the test
// early.
class ButtonTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartInput(); }
  void SetUp() override {
    // The pattern has the attribute 0x71, which lets the tests recognise cells that a drawing must
    // leave alone.
    FillPattern();
    FlushKeys();
    FlushMouse();
    // With button 1 not held, ButtonClick takes a click as already released and returns at once. A
    // flag left set would make it track the pointer and wait for a release.
    mouseState.button1Held = false;
    mouseState.button2Held = false;
    // ColourStyles ends with the green set, while tests that call LayoutButtons directly expect
    // 0x30 and 0x3F.
    SetButtonColours(ButtonStyle::Standard);
  }
  void TearDown() override {
    // Tests that make no buttons get here with a null list, so FreeButtons has to accept null.
    FreeButtons(first);
    first = nullptr;
  }
  // Head of the list the test owns. Free the old list before storing another one here, since
  // TearDown sees just the last.
  Button* first = nullptr;
};

// The buttons are 7, 6 and 10 columns wide, with two gaps of 5 that makes 33. (80 - 33) / 2 = 23
// is the left edge, so they cover columns 23 to 29, 35 to 40 and 46 to 55.
TEST_F(ButtonTest, YesNoCancelRowIsCentredWithGapsOfFive) {
  first = StandardButtons(BtnYes | BtnNo | BtnCancel, BtnYes, ButtonStyle::Standard, 12, 0);
  auto items = Items(first);
  // ASSERT, not EXPECT: the loop below indexes three items and would read past the end of a
  // shorter list.
  ASSERT_EQ(items.size(), 3u);
  struct Expect {
    u16 left, right, size, key, flags;
    const char* shown;
  } expected[] = {
      {23, 29, 7, 'Y', ButtonDefault, " Yes "},
      {35, 40, 6, 'N', 0, " No "},
      {46, 55, 10, KeyEsc, 0, " Cancel "},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    const Button* b = items[i];
    const Expect& e = expected[i];
    EXPECT_EQ(b->hitLeft, e.left);
    EXPECT_EQ(b->hitRight, e.right);
    // The size counts the two frame columns: " Yes " has five characters and makes 7. The hit area
    // includes the frame too, so the label on row 12 answers on rows 11 to 13.
    EXPECT_EQ(b->size, e.size);
    EXPECT_EQ(b->hitTop, 11);
    EXPECT_EQ(b->hitBottom, 13);
    EXPECT_EQ(b->key, e.key);
    EXPECT_EQ(b->flags, e.flags);
    EXPECT_EQ(Text(12, u16(e.left + 1), u16(e.size - 2)), e.shown);
    EXPECT_EQ(Attr(12, u16(e.left + 1)), 0x30);  // face and text
    EXPECT_EQ(Attr(12, u16(e.left + 2)), 0x3F);  // the hotkey letter
    // Cancel is left out because its hot run goes on: its column left + 3 holds the "a", which is
    // bright as well.
    if (i < 2) {
      EXPECT_EQ(Attr(12, u16(e.left + 3)), 0x30);  // only the one letter
    }
  }
  EXPECT_EQ(items[1]->prev, items[0]);
  EXPECT_EQ(Char(11, 23), 0xC9);  // the default button: double frame
  EXPECT_EQ(Char(13, 29), 0xBC);
  EXPECT_EQ(Char(11, 35), 0xDA);  // the others: single frame
  EXPECT_EQ(Char(13, 55), 0xD9);
  EXPECT_EQ(Attr(11, 46), 0x30);
  // The hotkey run of " ~Cancel~ " is the whole word.
  for (u16 c = 48; c <= 53; ++c) EXPECT_EQ(Attr(12, c), 0x3F) << c;
  EXPECT_EQ(Attr(12, 54), 0x30);
  EXPECT_EQ(Attr(12, 22), 0x71);  // nothing drawn between or beside the buttons
  EXPECT_EQ(Attr(12, 30), 0x71);
}

// Covers the list as ButtonSet builds it, before it has a place on the screen: rows and columns
// are still 0. The second half checks the button that the full set leaves out.
TEST_F(ButtonTest, ButtonSetMakesTheLabelsWithoutDrawing) {
  const ScreenImage before = Snapshot();
  first = ButtonSet(0x3F, BtnNo);
  EXPECT_TRUE(SameBelowClock(before, Snapshot()));
  struct Expect {
    const char* text;
    u16 key, flags;
  } expected[] = {
      {" ~Yes  ", 'Y', 0},         {" ~Execute~ ", KeyEnter, 0}, {" ~OK~ ", KeyEnter, 0},
      {"  ~No  ", 'N', ButtonDefault}, {" ~Cancel~ ", KeyEsc, 0},
  };
  auto items = Items(first);
  ASSERT_EQ(items.size(), 5u);  // Rest without confirm is not offered
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The stored text keeps its tildes. A single tilde marks the one letter behind it and a pair
    // marks what stands between them, so Yes and No get one hot letter, the Enter and Esc buttons
    // a whole word.
    EXPECT_EQ(items[i]->text, expected[i].text);
    EXPECT_EQ(items[i]->key, expected[i].key);
    EXPECT_EQ(items[i]->flags, expected[i].flags);
    EXPECT_EQ(items[i]->row, 0);
    EXPECT_EQ(items[i]->column, 0);
  }
  // The pointers in items die here with the old list, which is why items is filled again below.
  FreeButtons(first);
  first = StandardButtons(BtnYes | BtnRest | BtnNo | BtnCancel, 0, ButtonStyle::Standard, 20, 0);
  items = Items(first);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[1]->text, " ~Rest without confirm ");
  EXPECT_EQ(items[1]->key, 'R');
  for (Button* b : items) EXPECT_EQ(b->flags, 0);
  // Checks order and overlap without fixing the columns: a button has to start behind the last
  // column of its left neighbour.
  for (std::size_t i = 1; i < items.size(); ++i)
    EXPECT_GT(items[i]->hitLeft, items[i - 1]->hitRight);
}

TEST_F(ButtonTest, ExplicitColumnsPaddingAndHalfHeight) {
  first = AddButton(nullptr, "~A~bc", 'A', 10, 5, 0);
  // Null starts a new list; passing first links the new button behind it. The new button is what
  // comes back, so first stays the head.
  Button* second = AddButton(first, "x~Y~", 'Y', 10, 30, 0);
  EXPECT_EQ(first->next, second);
  EXPECT_EQ(second->prev, first);
  EXPECT_EQ(second->next, nullptr);
  // The 1 adds a row above and below the text, the 2 adds two blanks on either side. Columns given
  // to AddButton are kept: "Abc" from column 5 covers columns 5 to 11 on rows 9 to 11.
  LayoutButtons(first, 0, 1, 2, 0);
  EXPECT_EQ(first->size, 7);  // 3 + 2 x 2
  EXPECT_EQ(first->hitLeft, 5);
  EXPECT_EQ(first->hitRight, 11);
  EXPECT_EQ(first->hitTop, 9);
  EXPECT_EQ(first->hitBottom, 11);
  EXPECT_EQ(second->hitLeft, 30);
  EXPECT_EQ(Text(10, 5, 7), "  Abc  ");
  EXPECT_EQ(Text(9, 5, 7), "       ");
  EXPECT_EQ(Attr(9, 11), 0x30);
  EXPECT_EQ(Attr(10, 7), 0x3F);
  EXPECT_EQ(Attr(10, 8), 0x30);
  EXPECT_EQ(Text(10, 30, 6), "  xY  ");
  // Column 30 plus two blanks plus the "x" puts the hot "Y" at 33.
  EXPECT_EQ(Attr(10, 33), 0x3F);

  // Hint style: one row, spread, no frame; at most five columns between hints.
  FreeButtons(first);
  first = AddButton(nullptr, "~F1~ Help", KeyF(1), 24, 0, 0);
  second = AddButton(first, "~ESC~ Quit", KeyEsc, 24, 0, 0);
  // Column 0 leaves the placing to the layout. Tildes take no room, so the hints are 7 and 8
  // columns wide and 65 columns are free. Shared among three gaps that would be 21 each, which is
  // cut to 5: the first hint ends at column 35, the second starts at 41.
  LayoutButtons(first, 0, 0, 0, LayoutSpread);
  EXPECT_EQ(first->hitTop, 24);
  EXPECT_EQ(first->hitBottom, 24);
  EXPECT_EQ(second->hitLeft - first->hitRight - 1, 5);
  EXPECT_EQ(first->hitLeft, 29);  // the row is centred: ((80 - 15) / 3 - 5) x 3 / 2 + 5
  EXPECT_EQ(Text(24, first->hitLeft, 7), "F1 Help");
}

TEST_F(ButtonTest, RowTooWideForItsRoomStillLaysOut) {
  // More label than room: no gaps instead of a wrapped-around one.
  first = AddButton(nullptr, std::string(50, 'a'), 'A', 5, 0, 0);
  AddButton(first, std::string(40, 'b'), 'B', 5, 0, 0);
  LayoutButtons(first, 0, 0, 0, LayoutSpread);
  // The labels need 50 + 40 = 90 of 80 columns. The free space counts as 0, so the row starts at
  // column 0 and the second label follows directly at 50.
  EXPECT_EQ(first->hitLeft, 0);
  EXPECT_EQ(first->next->hitLeft, 50);
}

TEST_F(ButtonTest, ColourStyles) {
  struct Case {
    ButtonStyle style;
    // In each style the hot attribute keeps the background digit of the face and has F as its text
    // digit.
    u8 face, hot;
  } cases[] = {{ButtonStyle::Dialog, 0x1E, 0x1F},
               {ButtonStyle::Red, 0x40, 0x4F},
               {ButtonStyle::Standard, 0x30, 0x3F},
               {ButtonStyle::Green, 0x20, 0x2F}};
  // Green has to stay the last case, because the checks behind the loop expect its colours to be
  // still set.
  for (const Case& c : cases) {
    SetButtonColours(c.style);
    EXPECT_EQ(buttonColours.face, c.face) << u16(c.style);
    EXPECT_EQ(buttonColours.frame, c.face) << u16(c.style);
    EXPECT_EQ(buttonColours.text, c.face) << u16(c.style);
    EXPECT_EQ(buttonColours.hot, c.hot) << u16(c.style);
  }
  SetButtonColours(ButtonStyle(3));  // not a style: the setting stays
  EXPECT_EQ(buttonColours.face, 0x20);
  EXPECT_EQ(buttonColours.hot, 0x2F);
}

// The rectangle is given as top, left, bottom, right, and its edges belong to it: (6, 12) is
// inside 5, 10, 6, 12, while row 7 or column 13 is outside.
TEST_F(ButtonTest, MouseInRect) {
  EXPECT_EQ(MouseInRect(Press(5, 10), 5, 10, 5, 10), 1);
  EXPECT_EQ(MouseInRect(Press(4, 10), 5, 10, 6, 12), 0);
  EXPECT_EQ(MouseInRect(Press(7, 10), 5, 10, 6, 12), 0);
  EXPECT_EQ(MouseInRect(Press(6, 12), 5, 10, 6, 12), 1);
  EXPECT_EQ(MouseInRect(Press(6, 13), 5, 10, 6, 12), 0);
  EXPECT_EQ(MouseInRect(Press(6, 9), 5, 10, 6, 12), 0);
}

TEST_F(ButtonTest, ReleasedClickChoosesTheButtonUnderIt) {
  first = StandardButtons(BtnYes | BtnNo | BtnCancel, BtnYes, ButtonStyle::Standard, 12, 0);
  const ScreenImage drawn = Snapshot();
  // No covers rows 11 to 13 and columns 35 to 40. Row 14 is therefore just below it, and column 30
  // is the first free column behind Yes.
  struct Case {
    InputEvent event;
    u16 key;
  } cases[] = {
      {Press(12, 37), 'N'},
      {Press(11, 46), KeyEsc},  // the frame belongs to the button
      {Press(13, 29), 'Y'},
      {Press(12, 30), 0x4242},  // between buttons
      {Press(14, 37), 0x4242},
      {InputEvent{0, 0, 12, 37}, 0x4242},  // no button down: not a click
  };
  for (const Case& c : cases) {
    // 0x4242 is the key of none of these buttons, so finding it again shows that ButtonClick left
    // the key untouched.
    u16 key = 0x4242;
    ButtonClick(first, key, c.event);
    EXPECT_EQ(key, c.key) << c.event.row << "," << c.event.col;
    EXPECT_TRUE(SameBelowClock(drawn, Snapshot()));
  }
  u16 key = 7;
  ButtonClick(nullptr, key, Press(12, 37));
  EXPECT_EQ(key, 7);
}

TEST_F(ButtonTest, HintArrowsGiveTheirDirection) {
  // Hints without a key: the arrow character under the pointer gives the key.
  first = AddButton(nullptr, "\x1B Ctrl \x1A", 0, 24, 10, 0);
  // The arrows 0x1A and 0x1B stand in both hints. Beside "Ctrl" they give KeyCtrlRight and
  // KeyCtrlLeft, here KeyRight and KeyLeft.
  AddButton(first, "\x18\x19\x1A\x1B", 0, 24, 30, 0);
  LayoutButtons(first, 0, 0, 0, 0);
  // The first hint has eight characters, so its arrows are at columns 10 and 17; column 11 is a
  // blank and 12 the "C", which give no key.
  struct Case {
    u16 column, key;
  } cases[] = {
      {10, KeyCtrlLeft}, {17, KeyCtrlRight}, {12, 0x4242}, {11, 0x4242},
      {30, KeyUp},       {31, KeyDown},      {32, KeyRight}, {33, KeyLeft},
  };
  for (const Case& c : cases) {
    u16 key = 0x4242;
    ButtonClick(first, key, Press(24, c.column));
    EXPECT_EQ(key, c.key) << c.column;
  }
}

// ButtonClick does not return while the button is held, so a second thread plays the mouse: it
// waits for the pressed look, may move off, and then releases.
TEST_F(ButtonTest, HeldButtonIsTrackedUntilRelease) {
  first = StandardButtons(BtnYes | BtnNo | BtnCancel, BtnYes, ButtonStyle::Standard, 12, 0);
  const ScreenImage drawn = Snapshot();
  for (bool releaseInside : {true, false}) {
    SCOPED_TRACE(releaseInside ? "released on the button" : "moved off and released");
    HeadlessMouse(MouButton1, 12, 37);
    // The press has to arrive in mouseState first. Otherwise ButtonClick would take the click as
    // released and track nothing.
    ASSERT_TRUE(Eventually([] { return bool(mouseState.button1Held); }));
    std::atomic<bool> ok{true};
    std::thread mouse([&] {
      // The button shows pressed while the pointer is on it.
      ok = ok && Eventually([] { return Attr(12, 36) == 0x0F && Attr(11, 35) == 0x0F; });
      if (!releaseInside) {
        // Column 60 lies behind Cancel, which ends at 55, so the pointer is on no button when it
        // is released there.
        HeadlessMouse(MouMotion1, 12, 60);
        ok = ok && Eventually([] { return Attr(12, 36) == 0x30; });
      }
      HeadlessMouse(0, 12, releaseInside ? 38 : 60);
    });
    u16 key = 0x4242;
    ButtonClick(first, key, Press(12, 37));
    // Joined before ok is judged, and because destroying a thread that is still joinable ends the
    // program.
    mouse.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(key, releaseInside ? u16('N') : u16(0x4242));
    EXPECT_TRUE(SameBelowClock(drawn, Snapshot()));
    // The reports of the drag do not come back as clicks.
    InputEvent event;
    HeadlessKey(27, EscScan);
    // The Esc is queued behind whatever the drag left, so a leftover mouse report would come out
    // of GetEvent before it.
    EXPECT_EQ(GetEvent("", event), KeyEsc);
  }
}

TEST_F(ButtonTest, RunButtonsTurnsKeysIntoButtonKeys) {
  struct Case {
    std::vector<std::pair<u8, u8>> keys;
    u16 result;
  } cases[] = {
      {{{13, EnterScan}}, 'Y'},                  // Enter: the default button
      {{{'n', 0x31}}, 'N'},                      // letters arrive upper-cased
      {{{27, EscScan}}, KeyEsc},
      {{{'x', 0x2D}, {0, 0x3B}, {'y', 0x15}}, 'Y'},  // x and F1 are ignored
      {{{'c', 0x2E}, {27, EscScan}}, KeyEsc},    // Cancel's key is Esc, not C
  };
  first = StandardButtons(BtnYes | BtnNo | BtnCancel, BtnYes, ButtonStyle::Standard, 12, 0);
  for (const Case& c : cases) {
    // The keys are queued before RunButtons starts on this same thread. The last one must be an
    // answer, or the loop would wait for input that nobody sends.
    for (auto [ch, scan] : c.keys) HeadlessKey(ch, scan);
    EXPECT_EQ(RunButtons(first), c.result);
    // Ignored keys are used up as well, so nothing is left for the next case.
    EXPECT_FALSE(KeyPending());
  }
  // A click on a button, and clicks beside the buttons that are ignored.
  HeadlessMouse(MouButton1, 5, 5);
  HeadlessMouse(0, 5, 5);
  // Column 50 is inside Cancel, so the result is its key, KeyEsc; the click at (5, 5) before it
  // gave none.
  HeadlessMouse(MouButton1, 12, 50);
  HeadlessMouse(0, 12, 50);
  EXPECT_EQ(RunButtons(first), KeyEsc);
}

TEST_F(ButtonTest, OkWithoutDefaultStillAnswersEnter) {
  first = StandardButtons(BtnOk, 0, ButtonStyle::Standard, 12, 0);
  EXPECT_EQ(first->flags, 0);
  HeadlessKey(13, EnterScan);
  // No button is marked as default, but the key of OK is KeyEnter itself, so Enter matches it
  // directly. Esc needs no button at all.
  EXPECT_EQ(RunButtons(first), KeyEnter);
  HeadlessKey(27, EscScan);
  EXPECT_EQ(RunButtons(first), KeyEsc);
  // Without an Enter button and without a default, Enter is ignored.
  FreeButtons(first);
  first = StandardButtons(BtnYes | BtnNo, 0, ButtonStyle::Standard, 12, 0);
  HeadlessKey(13, EnterScan);
  HeadlessKey('y', 0x15);
  EXPECT_EQ(RunButtons(first), 'Y');
}

// ---- Text boxes ------------------------------------------------------------------------

TEST_F(ButtonTest, TextBoxGeometry) {
  struct Case {
    const char* text;
    // A size of 0 is taken from the text: the longest line + 5 and the number of lines + 3,
    // measured from edge to edge. Lines of 14, 0 and 11 characters give 19 for columns 30 to 49
    // and 6 for rows 10 to 16.
    u16 width, height;
    u16 top, left, bottom, right;
  } cases[] = {
      {"0123456789ABCD||0123456789A", 0, 0, 10, 30, 16, 49},
      {"abc|", 0, 0, 11, 35, 15, 43},  // a closing "|" adds no line
      {"|abc", 0, 0, 11, 35, 16, 43},
      {"abc", 30, 6, 10, 24, 16, 54},  // size as given
      {"", 0, 0, 12, 37, 15, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // TextBox leaves its box on the screen, so the pattern is needed again for the check above the
    // next box.
    FillPattern();
    TextBox(c.text, 0x1E, c.width, c.height);
    EXPECT_EQ(Char(c.top, c.left), 0xC9);
    EXPECT_EQ(Char(c.bottom, c.right), 0xBC);
    EXPECT_EQ(Attr(u16(c.top + 1), u16(c.left + 1)), 0x1E);
    EXPECT_EQ(Attr(u16(c.bottom + 1), u16(c.right + 1)), 0x01);  // shadow
    EXPECT_EQ(Attr(u16(c.top - 1), c.left), 0x71);
    EXPECT_EQ(GetCursorRow(), c.top);
    EXPECT_EQ(GetCursorCol(), c.left);
  }
  FillPattern();
  TextBox("0123456789ABCD||0123456789A", 0x1E, 0, 0);
  // Text begins two rows below the top edge, and the lines are centred one by one: 14 characters
  // start at column 33, 11 at column 35.
  EXPECT_EQ(Text(12, 33, 14), "0123456789ABCD");
  EXPECT_EQ(Text(13, 31, 18), std::string(18, ' '));
  EXPECT_EQ(Text(14, 35, 11), "0123456789A");
  EXPECT_EQ(Attr(14, 35), 0x1E);
}

TEST_F(ButtonTest, LongLinesContinueBehindArrows) {
  std::string text;
  for (int i = 0; i < 75; ++i) text += char('A' + i % 26);
  TextBox(text + "|end", 0x1E, 0, 0);
  // Width 70 + 5: columns 2..77; three lines: rows 10..16.
  EXPECT_EQ(Char(10, 2), 0xC9);
  EXPECT_EQ(Char(16, 77), 0xBC);
  EXPECT_EQ(Text(12, 5, 70), text.substr(0, 70));
  EXPECT_EQ(Char(12, 76), 0x1A);
  EXPECT_EQ(Char(13, 3), 0x1A);
  // The five characters left over start at column 5, under the line they continue, and are not
  // centred.
  EXPECT_EQ(Text(13, 5, 6), text.substr(70) + " ");
  EXPECT_EQ(Text(14, 39, 3), "end");  // centred again after the line break
  EXPECT_EQ(Char(14, 76), ' ');

  // A piece of exactly 70 characters is not cut.
  FillPattern();
  TextBox(std::string(70, 'x') + "|y", 0x1E, 0, 0);
  // Two lines make the box 5 high, from row 11, so the first line is on row 13 here instead of 12.
  EXPECT_EQ(Text(13, 5, 70), std::string(70, 'x'));
  EXPECT_EQ(Char(13, 76), ' ');
  EXPECT_EQ(Char(14, 3), ' ');
  EXPECT_EQ(Text(14, 40, 1), "y");
}

TEST_F(ButtonTest, MessageFrameLeavesRoomForButtons) {
  Rect r;
  MessageFrame("Continue ?", 0x1E, 42, 9, r);
  EXPECT_EQ(r.top, 9);
  EXPECT_EQ(r.left, 18);
  EXPECT_EQ(r.bottom, 18);
  EXPECT_EQ(r.right, 60);
  EXPECT_EQ(Text(11, 35, 10), "Continue ?");
  // Without a given size the frame adds 7 rows to the lines where TextBox adds 3. The four more
  // are the room for the buttons.
  MessageFrame("A line of twenty-two.", 0x1E, 0, 0, r);  // 21 + 5 wide, 1 + 7 high
  EXPECT_EQ(r.right - r.left, 26);
  EXPECT_EQ(r.bottom - r.top, 8);
  EXPECT_EQ(r.top, 9);
}

TEST_F(ButtonTest, LongTextsAreShortenedToStayOnTheScreen) {
  // A path of 3000 characters (43 lines of 70) and the error text behind it: the box
  // keeps the path's first and last lines around "...", and its last line.
  std::string path = "C:";
  // The running numbers make the pieces of the path differ, so a comparison shows which part of it
  // is on the screen.
  for (int i = 0; path.size() < 3000; ++i) path += "\\dir" + std::to_string(1000 + i);
  path.resize(3000);
  Rect r;
  MessageFrame(path + "||Path Not Found", 0x1E, 30, 10, r);
  EXPECT_EQ(r.top, 2);
  EXPECT_EQ(r.bottom, 24) << "15 lines and the room for buttons: the tallest box there is";
  EXPECT_EQ(Text(4, 5, 70), path.substr(0, 70));
  // Row 9 is the sixth text row and would hold the characters from 350 on. The dots take its last
  // three columns, which leaves 67.
  EXPECT_EQ(Text(9, 5, 70), path.substr(350, 67) + "...");
  EXPECT_EQ(Char(9, 76), 0x1A) << "the line still goes on";
  EXPECT_EQ(Text(16, 5, 60), path.substr(2940)) << "the path's end, where its name is";
  EXPECT_EQ(Text(18, 33, 14), "Path Not Found");
  EXPECT_EQ(Char(r.bottom - 3, 40), ' ') << "the button row is free";

  // Many short lines: the first ones and the last one.
  std::string many;
  for (int i = 0; i < 40; ++i) many += "line" + std::to_string(10 + i) + "|";
  FillPattern();
  TextBox(many, 0x1E, 0, 0);
  EXPECT_EQ(Char(2, 34), 0xC9) << "19 lines: rows 2..24";
  EXPECT_EQ(Char(24, 45), 0xBC);
  EXPECT_EQ(Text(4, 37, 6), "line10");
  // The 19 rows hold the first 18 lines, line10 to line27, and then line49; the 21 lines between
  // them are dropped.
  EXPECT_EQ(Text(21, 37, 6), "line27");
  EXPECT_EQ(Text(22, 37, 6), "line49");

  // A question whose long names come first keeps every line after them.
  std::string question = path + "  ->  " + path +
                         "|||Source >   Size:       1||Target >   Size:       2|||Overwrite ?";
  // The height of 17 passed in does not hold for a text this long: the box grows down to row 24.
  // The shortening falls on the names in front, so the lines behind them keep their spacing on
  // rows 13, 15 and 18.
  MessageFrame(question, 0x4F, 70, 17, r);
  EXPECT_EQ(r.bottom, 24);
  EXPECT_EQ(Text(18, 35, 11), "Overwrite ?") << "the last line, 3 rows above the buttons";
  EXPECT_EQ(Text(15, 28, 24), "Target >   Size:       2");
  EXPECT_EQ(Text(13, 28, 24), "Source >   Size:       1");
}

// ---- Questions and notices ----------------------------------------------------------

TEST_F(ButtonTest, AskContinueAnswers) {
  struct Case {
    u8 ch, scan;
    int answer;
  } cases[] = {{27, EscScan, 0}, {'n', 0x31, 0}, {13, EnterScan, 1}, {'y', 0x15, 1}};
  const ScreenImage before = Snapshot();
  for (const Case& c : cases) {
    // The question waits for a key, so it runs in the background. The checks read the screen while
    // it is open, then the key is sent and Finish collects the answer.
    Background<int> ask([] { return AskContinue(); });
    EXPECT_EQ(Text(11, 35, 10), "Continue ?");
    EXPECT_EQ(Text(15, 24, 5), " Yes ");
    // The double frame marks Yes as the default, which is why Enter gives 1 like "y".
    EXPECT_EQ(Char(14, 23), 0xC9);
    HeadlessKey(c.ch, c.scan);
    EXPECT_EQ(ask.Finish(), c.answer) << int(c.ch);
    EXPECT_TRUE(SameBelowClock(before, Snapshot()));
  }
}

TEST_F(ButtonTest, QuestionsWithOtherDefaults) {
  Background<u16> ask([] { return AskYesNoCancel(20, BtnNo, ButtonStyle::Red); });
  EXPECT_EQ(Char(19, 35), 0xC9);  // No is the default now
  EXPECT_EQ(Attr(20, 36), 0x40);  // style 2
  HeadlessKey(13, EnterScan);
  EXPECT_EQ(ask.Finish(), 'N');
  // A fresh pattern, so that nothing of the first question can be found in the row searched below.
  FillPattern();

  Background<u16> rest([] { return AskYesRestNoCancel(20, BtnYes, ButtonStyle::Standard); });
  EXPECT_EQ(Text(20, 0, 80).find("Rest without confirm") != std::string::npos, true);
  HeadlessKey('r', 0x13);
  EXPECT_EQ(rest.Finish(), 'R');

  // Kept in first so that TearDown frees the list.
  first = ExecCancelButtons(15, 10);
  auto items = Items(first);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->key, KeyEnter);
  EXPECT_EQ(items[0]->flags, ButtonDefault);
  EXPECT_EQ(items[1]->key, KeyEsc);
  EXPECT_GE(items[0]->hitLeft, 10);
}

TEST_F(ButtonTest, NoticeBoxShowsTheTextAndGivesTheScreenBack) {
  const ScreenImage before = Snapshot();
  // OK stands alone in the box: Enter gives its key, and Esc is handed back as KeyEsc although no
  // button carries it.
  for (auto [ch, scan, result] : {std::tuple<u8, u8, u16>{13, EnterScan, KeyEnter},
                                  std::tuple<u8, u8, u16>{27, EscScan, KeyEsc}}) {
    Background<u16> notice([] { return NoticeBox("No match", 0x4F); });
    // "No match" + 5 = 13 wide, 1 + 7 = 8 high: rows 9..17, columns 33..46.
    EXPECT_EQ(Char(9, 33), 0xC9);
    EXPECT_EQ(Char(17, 46), 0xBC);
    EXPECT_EQ(Text(11, 36, 8), "No match");
    EXPECT_EQ(Attr(11, 36), 0x4F);
    EXPECT_EQ(Text(15, 38, 4), " OK ");
    EXPECT_EQ(Char(24, 0), ' ');  // the hint row is cleared
    HeadlessKey(ch, scan);
    EXPECT_EQ(notice.Finish(), result);
    EXPECT_TRUE(SameBelowClock(before, Snapshot()));
  }
}

TEST_F(ButtonTest, NoticeBoxClosedByAClickOnOk) {
  Background<u16> notice([] { return NoticeBox("Hello", 0x1E); });
  // At least 13 wide: columns 33..46; the OK button covers rows 14..16, columns 37..42.
  HeadlessMouse(MouButton1, 15, 39);
  // The release is needed for the answer, because a button still held down is just tracked.
  HeadlessMouse(0, 15, 39);
  EXPECT_EQ(notice.Finish(), KeyEnter);
}
