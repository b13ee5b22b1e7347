// The event rings, the key templates of GetEvent, the queue helpers and the
// double-click rule of the mouse thread, on the real rings without the input threads;
// then the keyboard thread's own conversions and the exit request of Alt-X with the
// threads running.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "core/hooks.h"
#include "core/input.h"
#include "core/keys.h"
#include "platform/terminal/console.h"
#include "platform/base/dos.h"
#include "platform/system/exit.h"
#include "platform/terminal/kbd.h"
#include "platform/terminal/mou.h"
#include "platform/terminal/vio.h"
#include "tui/screen.h"

namespace {

struct Key {
  u8 ch, scan;
};
constexpr Key F1{0, 0x3B}, Enter{13, 0x1C};
Key Char(char c) { return {u8(c), 0}; }

class InputQueues : public ::testing::Test {
 protected:
  void SetUp() override { InitInputQueues(); }
  void TearDown() override {
    FlushKeys();
    FlushMouse();
  }
  static void Push(const std::vector<Key>& keys) {
    for (Key k : keys) PushKey(k.ch, k.scan);
  }
  static u16 Next(std::string_view keyTemplate = "") {
    InputEvent event;
    return GetEvent(keyTemplate, event);
  }
};

TEST(EventRing, FullRingDropsOldestAndWraps) {
  EventRing<int> ring;
  for (int i = 1; i <= 31; ++i) ring.Put(i);  // one more than it holds
  std::vector<int> got;
  for (int v; ring.Take(v);) got.push_back(v);
  ASSERT_EQ(got.size(), 30u);
  EXPECT_EQ(got.front(), 2);
  EXPECT_EQ(got.back(), 31);

  // Positions wrap around the end of the slots without losing order.
  for (int round = 0; round < 50; ++round) {
    ring.Put(round);
    ring.Put(round + 1000);
    int a = -1, b = -1;
    ASSERT_TRUE(ring.Take(a));
    ASSERT_TRUE(ring.Take(b));
    ASSERT_EQ(a, round);
    ASSERT_EQ(b, round + 1000);
    ASSERT_TRUE(ring.Empty());
  }
}

// A key taken from the ring, or thrown away with the rest, leaves no copy in its slot:
// the characters of a password typed in a hidden field are gone once they are read.
TEST(EventRing, TakenAndClearedKeysLeaveNoCopy) {
  EventRing<KeySlot> ring;
  auto blank = [&] {
    for (const KeySlot& s : ring.slots)
      if (s.ch != 0 || s.scan != 0) return false;
    return true;
  };
  for (char c : std::string("secret")) ring.Put(KeySlot{u8(c), 0x10});
  for (KeySlot k; ring.Take(k);) {
  }
  EXPECT_TRUE(blank());
  for (char c : std::string("more secret")) ring.Put(KeySlot{u8(c), 0x10});
  KeySlot first;
  ASSERT_TRUE(ring.Take(first));
  EXPECT_EQ(first.ch, 'm');
  ring.Clear();
  EXPECT_TRUE(ring.Empty());
  EXPECT_TRUE(blank());
}

TEST_F(InputQueues, ThirtyOneKeysLoseTheOldest) {
  for (int i = 0; i < 31; ++i) PushKey(u8('A' + i), 0);
  for (int i = 1; i < 31; ++i) ASSERT_EQ(Next(), u16('A' + i)) << i;
  EXPECT_FALSE(KeyPending());
}

struct TemplateCase {
  const char* keyTemplate;
  std::vector<Key> keys;  // pushed in order; all but the last are expected to be dropped
  u16 expected;
};

TEST_F(InputQueues, TemplatesFilterAndConvertKeys) {
  const TemplateCase cases[] = {
      {"", {F1}, 0x13B},
      {"", {{0xE0, 0x48}}, KeyUp},
      {"", {{0, 0xFF}}, KeyCtrlM},
      {"", {{0xE0, 0}}, 0xE0},          // a character, not an extended key
      {"", {{0, 0}, Char('a')}, 'a'},   // a pair that names no key is dropped
      {"", {Char('a')}, 'a'},
      {"@!", {Char('a')}, 'A'},
      {"@!", {{0x84, 0}}, 0x8E},
      {"@!", {{0x94, 0}}, 0x99},
      {"@!", {{0x81, 0}}, 0x9A},
      {"@!", {F1}, 0x13B},
      {"$NY", {F1, Enter, Char('n'), Char('x'), Char('Y')}, 'Y'},
      {"$NY", {Char('N')}, 'N'},
      {"@Y", {Char('j')}, 'Y'},
      {"@Y", {Char('x'), F1, Char('n')}, 'N'},
      {"@9", {Char('a'), F1, Char('5')}, '5'},
      {"@X", {Char('a'), Char('1'), Char('B')}, 'B'},
      {"@X", {{0x99, 0}}, 0x99},
      {"@!@X", {Char('a')}, 'A'},
      {"@9$.-", {Char('x'), Char('-')}, '-'},
      {"@9$.-", {Char('7')}, '7'},
  };
  for (const TemplateCase& c : cases) {
    Push(c.keys);
    EXPECT_EQ(Next(c.keyTemplate), c.expected) << "template \"" << c.keyTemplate << "\"";
    EXPECT_FALSE(KeyPending()) << "template \"" << c.keyTemplate << "\"";
    FlushKeys();
  }
}

TEST_F(InputQueues, EscPendingEmptiesTheRingOnlyWhenEscIsQueued) {
  Push({Char('a'), F1});
  EXPECT_FALSE(EscPending());
  EXPECT_TRUE(KeyPending());
  Push({{27, 0x01}, Char('b')});
  EXPECT_TRUE(EscPending());
  EXPECT_FALSE(KeyPending());
  EXPECT_FALSE(EscPending());
}

TEST_F(InputQueues, FlushEmptiesOnlyItsOwnRing) {
  Push({Char('a')});
  InputEvent event;
  event.fs = MouButton1;
  event.row = 4;
  QueueMouseEvent(event);
  FlushMouse();
  EXPECT_TRUE(KeyPending());
  EXPECT_EQ(Next(), 'a');
  QueueMouseEvent(event);
  FlushKeys();
  InputEvent got;
  EXPECT_EQ(GetEvent("", got), KeyMouse);
  EXPECT_EQ(got.row, 4);
}

TEST_F(InputQueues, MouseEventsComeFirstAndCarryTheEvent) {
  Push({Char('k')});
  InputEvent event;
  event.fs = MouButton2;
  event.time = 1234;
  event.row = 7;
  event.col = 41;
  QueueMouseEvent(event);
  InputEvent got;
  EXPECT_EQ(GetEvent("$NY", got), KeyMouse);  // a mouse event passes every template
  EXPECT_EQ(got.fs, MouButton2);
  EXPECT_EQ(got.time, 1234u);
  EXPECT_EQ(got.row, 7);
  EXPECT_EQ(got.col, 41);
  EXPECT_EQ(Next(), 'k');
}

TEST_F(InputQueues, MouseRingDropsOldest) {
  for (u16 i = 0; i < 31; ++i) {
    InputEvent event;
    event.row = i;
    QueueMouseEvent(event);
  }
  for (u16 i = 1; i < 31; ++i) {
    InputEvent got;
    ASSERT_EQ(GetEvent("", got), KeyMouse);
    ASSERT_EQ(got.row, i);
  }
}

struct Ev {
  u16 fs;
  u32 time;
  u16 row, col;
};
struct ClickCase {
  const char* name;
  std::vector<Ev> events;
  bool double1, double2;  // after the last event
};

TEST_F(InputQueues, DoubleClickRule) {
  constexpr u16 B1 = MouButton1, M1 = MouMotion1, B2 = MouButton2;
  const u32 late = 0xFFFFFF00u;  // event times wrap around
  const ClickCase cases[] = {
      {"two presses with a release", {{B1, 1000, 5, 5}, {0, 1050, 5, 5}, {B1, 1100, 5, 5}}, true,
       false},
      {"button 2", {{B2, 1000, 5, 5}, {0, 1050, 5, 5}, {B2, 1100, 5, 5}}, false, true},
      {"too slow", {{B1, 1000, 5, 5}, {0, 1050, 5, 5}, {B1, 1350, 5, 5}}, false, false},
      {"just in time", {{B1, 1000, 5, 5}, {0, 1050, 5, 5}, {B1, 1349, 5, 5}}, true, false},
      {"other cell", {{B1, 1000, 5, 5}, {0, 1050, 5, 5}, {B1, 1100, 5, 6}}, false, false},
      {"press after a drag",
       {{B1, 1000, 5, 5}, {M1, 1020, 5, 6}, {0, 1040, 5, 6}, {B1, 1080, 5, 6}}, false, false},
      {"left then right", {{B1, 1000, 5, 5}, {0, 1050, 5, 5}, {B2, 1100, 5, 5}}, false, false},
      {"second button while the first is held", {{B1, 1000, 5, 5}, {B1 | B2, 1050, 5, 5}},
       false, false},
      {"the first press alone", {{B1, 1000, 99, 99}}, false, false},
      {"time wraps", {{B1, late, 5, 5}, {0, late + 0x80, 5, 5}, {B1, late + 0x120, 5, 5}}, true,
       false},
      {"a third press starts anew",
       {{B1, 1000, 5, 5}, {0, 1050, 5, 5}, {B1, 1100, 5, 5}, {0, 1150, 5, 5}, {B1, 1200, 5, 5}},
       false, false},
      {"flag ends with the next event", {{B1, 1000, 5, 5}, {0, 1050, 5, 5}, {B1, 1100, 5, 5},
                                         {0, 1150, 5, 5}},
       false, false},
  };
  for (const ClickCase& c : cases) {
    InitInputQueues();  // a fresh click memory
    // All events are queued before the first is read, as they are when the mouse
    // thread passes them on at once: the flags go with each event.
    for (const Ev& e : c.events) QueueMouseEvent(InputEvent{e.fs, e.time, e.row, e.col});
    for (const Ev& e : c.events) {
      InputEvent got;
      ASSERT_EQ(GetEvent("", got), KeyMouse) << c.name;
      ASSERT_EQ(got.time, e.time) << c.name;
    }
    EXPECT_EQ(mouseState.doubleClick1, c.double1) << c.name;
    EXPECT_EQ(mouseState.doubleClick2, c.double2) << c.name;
  }
}

TEST_F(InputQueues, HeldButtonsAndPointerFollowTheLatestEvent) {
  struct Step {
    u16 fs;
    bool held1, held2;
  };
  const Step steps[] = {{MouButton1, true, false},  {MouMotion1, true, false},
                        {MouButton1 | MouButton2, true, true},
                        {MouMotion2, false, true},  {0, false, false}};
  u16 row = 0;
  for (const Step& s : steps) {
    QueueMouseEvent(InputEvent{s.fs, 0, ++row, u16(row + 10)});
    EXPECT_EQ(mouseState.button1Held, s.held1) << s.fs;
    EXPECT_EQ(mouseState.button2Held, s.held2) << s.fs;
    EXPECT_EQ(mouseState.pointerRow, row);
    EXPECT_EQ(mouseState.pointerColumn, row + 10);
  }
}

TEST(Keys, AltLetterCodes) {
  const std::pair<char, u16> cases[] = {{'x', KeyAltX}, {'X', KeyAltX}, {'a', 0x11E},
                                        {'q', 0x110},   {'m', 0x132},   {'z', 0x12C},
                                        {'1', 0},       {'[', 0}};
  for (auto [letter, code] : cases) EXPECT_EQ(KeyAlt(letter), code) << letter;
}

TEST(Keys, KeyCodeOfPairs) {
  EXPECT_EQ(KeyCodeOf(0, 0x2D), KeyAltX);
  EXPECT_EQ(KeyCodeOf(0xE0, 0x53), KeyDel);
  EXPECT_EQ(KeyCodeOf(10, 0x1C), KeyCtrlEnter);
  EXPECT_EQ(KeyCodeOf('+', 0x4E), u16('+'));
}

}  // namespace

namespace {

// The real input threads on the headless devices, in a child process of their own
// because Alt-X ends the process.
[[noreturn]] void RunKeyboardThreadChecks() {
  ConsoleStart(ConsoleKind::Headless);
  InitColours();
  InitInputQueues();
  StartInputThreads();
  struct Typed {
    u8 ch, scan;
    u16 shift, expected;
  };
  const Typed typed[] = {
      {13, 0x32, KbdCtrl, KeyCtrlM},      // Ctrl-M
      {13, 0x1C, KbdCtrl, KeyCtrlM},      // Enter typed with Ctrl held
      {13, 0x1C, 0, KeyEnter},
      {10, 0x1C, KbdCtrl, KeyCtrlEnter},  // Ctrl-Enter stays 10
      {0, 0x3B, 0, KeyF(1)},
      {'a', 0x1E, 0, 'a'},
  };
  int failure = 10;
  for (const Typed& t : typed) {
    HeadlessKey(t.ch, t.scan, t.shift);
    InputEvent event;
    if (GetEvent("", event) != t.expected) std::_Exit(failure);
    ++failure;
  }
  HeadlessMouse(MouButton1, 5, 7);
  InputEvent event;
  if (GetEvent("", event) != KeyMouse || event.row != 5 || event.col != 7 ||
      !(event.fs & MouButton1))
    std::_Exit(failure);
  // Alt-X is never delivered: it asks for the exit, which wakes the waiting GetEvent
  // with Esc; from then on every GetEvent returns Esc at once and every cancel test
  // answers yes, whatever is queued.
  if (ExitRequested()) std::_Exit(failure);
  ++failure;
  HeadlessKey(0, 0x2D, KbdAlt);
  if (GetEvent("", event) != KeyEsc || !ExitRequested()) std::_Exit(failure);
  ++failure;
  PushKey('a', 0);
  if (GetEvent("", event) != KeyEsc || !EscPending() || !KeyPending()) std::_Exit(failure);
  ++failure;
  // A second Alt-X while the main thread does not come to end the program ends it from
  // the keyboard thread, with exit code 0.
  HeadlessKey(0, 0x2D, KbdAlt);
  for (;;) DosSleep(1000);
}

TEST(InputThreadsDeathTest, KeyboardPathAndAltX) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunKeyboardThreadChecks(), ::testing::ExitedWithCode(0), "");
}

void StartThreads() {
  ConsoleStart(ConsoleKind::Headless);
  InitColours();
  InitInputQueues();
  StartInputThreads();
}

u8 PasteChar(int i) { return u8('a' + i % 26); }

// A paste arrives in one burst, far faster than the program takes keys (it works a
// while on each): while the program takes keys, none is lost.
[[noreturn]] void PasteWhileTheProgramTakesKeys() {
  StartThreads();
  constexpr int Keys = 300;
  for (int i = 0; i < Keys; ++i) HeadlessKey(PasteChar(i), 0);
  for (int i = 0; i < Keys; ++i) {
    InputEvent event;
    if (GetEvent("", event) != PasteChar(i)) std::_Exit(10);
    DosSleep(1);  // the work on the key
  }
  std::_Exit(KeyPending() ? 11 : 0);
}

TEST(InputThreadsDeathTest, PasteLosesNoKeyWhileTheProgramTakesThem) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(PasteWhileTheProgramTakesKeys(), ::testing::ExitedWithCode(0), "");
}

// A program busy elsewhere takes no key: the keys go on into the ring, which keeps the
// newest 30.
[[noreturn]] void KeysWhileTheProgramIsBusy() {
  StartThreads();
  constexpr int Keys = 100;
  auto taken = [] {
    for (KbdKeyInfo next; KbdPeek(next), next.fbStatus & 0x40;) DosSleep(5);
  };
  for (int i = 0; i < Keys; ++i) HeadlessKey(u8(0x20 + i), 0);
  taken();
  // One key more: the keyboard thread takes it only once the last of the burst is in
  // the ring, which then holds the newest 30 of the 100, or of the 101 once it follows.
  HeadlessKey(u8(0x20 + Keys), 0);
  taken();
  InputEvent event;
  const u16 first = GetEvent("", event);
  if (first != 0x20 + Keys - 30 && first != 0x20 + Keys - 29) std::_Exit(10);
  for (int k = first + 1; k <= 0x20 + Keys; ++k)
    if (GetEvent("", event) != k) std::_Exit(12);
  std::_Exit(KeyPending() ? 11 : 0);
}

TEST(InputThreadsDeathTest, BusyProgramKeepsTheNewestThirtyKeys) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(KeysWhileTheProgramIsBusy(), ::testing::ExitedWithCode(0), "");
}

// Alt-X behind a burst of keys that the program takes slowly ends it at once, not after
// the keys before it were worked off.
std::atomic<int> keysTaken{0};
constexpr int BurstKeys = 400;

[[noreturn]] void AltXBehindABurst() {
  StartThreads();
  DosExitList(EXLST_ADD, [](u16) {
    std::fprintf(stderr, keysTaken < BurstKeys / 4 ? "ended early\n" : "ended late\n");
  });
  for (int i = 0; i < BurstKeys; ++i) HeadlessKey(PasteChar(i), 0);
  HeadlessKey(0, 0x2D, KbdAlt);
  for (;;) {
    InputEvent event;
    GetEvent("", event);
    // The file screen loop ends the program once the exit is asked for.
    if (ExitRequested()) ExitProgram();
    ++keysTaken;
    DosSleep(20);
  }
}

TEST(InputThreadsDeathTest, AltXBehindABurstEndsTheProgramAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(AltXBehindABurst(), ::testing::ExitedWithCode(0), "ended early");
}

// The pointer thread of a full-screen session paints the pointer over a cell and puts
// the cell back when the pointer leaves it: a name's letter in that cell comes back as
// that letter, not as the byte beside it.
[[noreturn]] void PointerLeavesTheLetterUnderIt() {
  ConsoleStart(ConsoleKind::Headless);
  HeadlessSetFullScreen(true);
  InitColours();
  InitInputQueues();
  const char32_t letter = 0x414;  // Д
  VioWrtCharStrAttUni("?", &letter, 1, 5, 7, 0x1F);
  StartInputThreads();
  auto cellAt = [](u16 row, u16 column, char32_t& ch) {
    u8 cell[2] = {0, 0};
    u16 length = 2;
    ch = 0;
    VioReadCellStr(cell, length, row, column, &ch);
    return cell[0] == mouseState.pointerCell[0] && cell[1] == mouseState.pointerCell[1];
  };
  // Waits, with a generous deadline, until the cell shows the pointer or not.
  auto waitFor = [&](u16 row, u16 column, bool pointer) {
    char32_t ch = 0;
    for (int i = 0; i < 3000; ++i) {
      if (cellAt(row, column, ch) == pointer) return true;
      DosSleep(10);
    }
    return false;
  };
  // The thread starts with the pointer at row 1; it is moved once it is painted there.
  if (!waitFor(1, 0, true)) std::_Exit(9);
  MouSetPtrPos(5, 7, mouseState.handle);
  if (!waitFor(5, 7, true)) std::_Exit(10);
  MouSetPtrPos(6, 8, mouseState.handle);
  if (!waitFor(5, 7, false)) std::_Exit(11);
  char32_t ch = 0;
  cellAt(5, 7, ch);
  if (ch != letter) std::_Exit(12);
  std::_Exit(0);
}

TEST(InputThreadsDeathTest, PointerLeavesTheLetterUnderIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(PointerLeavesTheLetterUnderIt(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
