// The headless backend: device queues, the shift state, held-back modified mouse
// reports, blocking reads, the idle test, and the screen as text.
#include <gtest/gtest.h>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include "platform/terminal/console.h"
#include "platform/terminal/console_internal.h"
#include "platform/base/dos.h"
#include "platform/terminal/kbd.h"
#include "platform/terminal/mou.h"
#include "platform/terminal/vio.h"

namespace {

class Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ConsoleStart(ConsoleKind::Headless), 0);
    ScreenReset();
    DeviceFlushAll();
    // Reading again passes on what this thread read with waiting in a test before.
    KbdKeyInfo key;
    KbdCharIn(key, IO_NOWAIT);
    MouEventInfo ev;
    MouReadEventQue(ev, 0, 1);
    MouSetEventMask(0xFF, 1);
    // No modifier left over from a test before: a report with a new state is held back.
    InputDevices& d = Devices();
    std::lock_guard guard(d.lock);
    d.shiftState = d.reportedShift = 0;
  }
  static u16 MouseCount() {
    MouQueInfo info;
    MouGetNumQueEl(info, 1);
    return info.cEvents;
  }
  static u16 Shift() {
    KbdInfo info;
    KbdGetStatus(info);
    return info.fsState;
  }
};

// A small program built as the real one is: a keyboard thread that blocks on the
// device and queues each key behind a semaphore, and a main thread that sets the
// semaphore, looks into its queue and waits in DosMuxSemWait when it is empty, then
// works a while on each key (workMs) and writes it to the screen.
class MiniProgram {
 public:
  explicit MiniProgram(int workMs) {
    reader_ = std::thread([this] {
      for (;;) {
        KbdKeyInfo key;
        KbdCharIn(key, IO_WAIT);
        if (!(key.fbStatus & 0x40)) continue;
        if (key.chChar == 0) break;  // the end
        {
          std::lock_guard guard(ringLock_);
          ring_.push_back(key.chChar);
        }
        DosSemClear(keySem_);
      }
    });
    main_ = std::thread([this, workMs] {
      u16 column = 0;
      while (run_) {
        DosSemSet(keySem_);
        std::unique_lock lock(ringLock_);
        if (ring_.empty()) {
          lock.unlock();
          RamSem* list[] = {&keySem_};
          u16 index;
          DosMuxSemWait(index, list, 1, SEM_INDEFINITE_WAIT);
          continue;
        }
        char ch = char(ring_.front());
        ring_.pop_front();
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(workMs));
        VioWrtCharStr(&ch, 1, 0, u16(column++ % 80));
        ++processed;
      }
    });
  }
  std::atomic<int> processed{0};

  ~MiniProgram() {
    HeadlessKey(0, 0x2D);
    reader_.join();
    run_ = false;
    DosSemClear(keySem_);
    main_.join();
  }

 private:
  std::atomic<bool> run_{true};
  RamSem keySem_;
  std::mutex ringLock_;
  std::deque<u8> ring_;
  std::thread reader_, main_;
};

TEST_F(Headless, IdleOnlyOnceEveryKeyIsProcessed) {
  EXPECT_FALSE(HeadlessWaitIdle(50));  // nobody waits for input
  MiniProgram program(40);
  ASSERT_TRUE(HeadlessWaitIdle(5000));
  HeadlessKey('a', 0x1E);
  HeadlessKey('b', 0x30);
  HeadlessKey('c', 0x2E);
  ASSERT_TRUE(HeadlessWaitIdle(5000));
  EXPECT_EQ(HeadlessScreenText().substr(0, 4), "abc ");
  HeadlessKey('d', 0x20);
  ASSERT_TRUE(HeadlessWaitIdle(5000));
  EXPECT_EQ(HeadlessScreenText().substr(0, 5), "abcd ");
}

// Keys that the program works off at once: the idle test must not see the moment in
// which the reader thread has taken a key but the main thread has not been woken yet.
TEST_F(Headless, IdleNeverBetweenTheReaderAndTheProgram) {
  MiniProgram program(0);
  int typed = 0;
  for (int round = 0; round < 300; ++round) {
    ASSERT_TRUE(HeadlessWaitIdle(HeadlessNoTimeout));
    ASSERT_EQ(program.processed, typed) << "round " << round;
    for (int k = 0; k <= round % 3; ++k, ++typed) HeadlessKey(u8('a' + typed % 26), 0);
  }
}

TEST_F(Headless, KeysComeOutInOrderWithTheirState) {
  HeadlessKey('x', 0x2D, KbdCtrl);
  HeadlessKey(13, 0x1C, 0);
  // The state goes with the key that comes next, so an Enter queued behind a Ctrl key
  // is not seen with Ctrl held.
  EXPECT_EQ(Shift(), KbdCtrl);
  KbdKeyInfo key;
  ASSERT_EQ(KbdCharIn(key, IO_NOWAIT), NO_ERROR);
  EXPECT_EQ(key.fbStatus, 0x40);
  EXPECT_EQ(key.chChar, 'x');
  EXPECT_EQ(key.fsState, KbdCtrl);
  EXPECT_EQ(Shift(), 0);
  KbdCharIn(key, IO_NOWAIT);
  EXPECT_EQ(key.chChar, 13);
  KbdCharIn(key, IO_NOWAIT);
  EXPECT_EQ(key.fbStatus, 0);
  HeadlessMouse(0x04, 1, 1, KbdAlt);
  EXPECT_EQ(Shift(), KbdAlt);  // the latest report, here a mouse one
}

TEST_F(Headless, FullDevicesDropTheirOldestEntries) {
  for (int i = 0; i < 300; ++i) HeadlessKey(u8('0' + i % 10), 0);
  KbdFlushBuffer();
  KbdKeyInfo key;
  KbdCharIn(key, IO_NOWAIT);
  EXPECT_EQ(key.fbStatus, 0);
  // A burst larger than the queue, with Alt-X typed last: the newest keys are kept,
  // Alt-X among them.
  const int burst = int(KeyDeviceCapacity) + 300;
  for (int i = 0; i < burst; ++i) HeadlessKey(u8(i), 0x10);
  HeadlessKey(0, 0x2D, KbdAlt);
  int n = 0;
  for (;; ++n) {
    KbdCharIn(key, IO_NOWAIT);
    if (!(key.fbStatus & 0x40) || key.chScan == 0x2D) break;
    ASSERT_EQ(key.chChar, u8(n + 301)) << n;
  }
  EXPECT_EQ(key.chScan, 0x2D);
  EXPECT_EQ(n + 1, int(KeyDeviceCapacity));

  // Alt-X taken from behind other keys takes those before it too, and only those.
  auto altX = [](u8 ch, u8 scan) { return ch == 0 && scan == 0x2D; };
  for (u8 ch : {'a', 'b'}) HeadlessKey(ch, 0);
  HeadlessKey(0, 0x2D, KbdAlt);
  HeadlessKey('c', 0x2E);
  EXPECT_TRUE(KbdTakeKeysThrough(altX));
  EXPECT_FALSE(KbdTakeKeysThrough(altX));
  KbdPeek(key);
  EXPECT_EQ(key.chChar, 'c');
  KbdCharIn(key, IO_NOWAIT);
  EXPECT_EQ(key.chChar, 'c');
  KbdPeek(key);
  EXPECT_EQ(key.fbStatus, 0);

  const u16 reports = u16(MouseDeviceCapacity + 5);
  for (u16 i = 0; i < reports; ++i) HeadlessMouse(0x04, u16(i % 25), u16(i / 25));
  EXPECT_EQ(MouseCount(), MouseDeviceCapacity);
  MouEventInfo ev;
  MouReadEventQue(ev, 0, 1);
  EXPECT_EQ(ev.row, 5 % 25);
  EXPECT_EQ(ev.col, 5 / 25);
}

TEST_F(Headless, MouseReportsAndPointer) {
  u32 before = DosMilliseconds();
  HeadlessMouse(0x04, 12, 40);
  HeadlessMouse(0, 12, 41);
  EXPECT_EQ(MouseCount(), 2);
  u16 row, column;
  MouGetPtrPos(row, column, 1);
  EXPECT_EQ(row, 12);
  EXPECT_EQ(column, 41);
  MouEventInfo ev;
  ASSERT_EQ(MouReadEventQue(ev, 1, 1), NO_ERROR);
  EXPECT_EQ(ev.fs, 0x04);
  EXPECT_EQ(ev.row, 12);
  EXPECT_EQ(ev.col, 40);
  EXPECT_GE(ev.time, before);
  MouReadEventQue(ev, 1, 1);
  EXPECT_EQ(ev.fs, 0);
  EXPECT_EQ(MouseCount(), 0);
  MouReadEventQue(ev, 0, 1);  // without waiting: an empty report
  EXPECT_EQ(ev.fs, 0);
  EXPECT_EQ(ev.time, 0u);
}

TEST_F(Headless, EventMaskFiltersAllButReleases) {
  MouSetEventMask(0x04, 1);
  HeadlessMouse(0x02, 3, 3);  // motion with button 1: not asked for
  HeadlessMouse(0x04, 3, 4);
  HeadlessMouse(0, 3, 5);
  EXPECT_EQ(MouseCount(), 2);
  u16 row, column;
  MouGetPtrPos(row, column, 1);
  EXPECT_EQ(column, 5);
  u16 mask;
  MouGetEventMask(mask, 1);
  EXPECT_EQ(mask, 0x04);
}

TEST_F(Headless, ModifiedClickWaitsUntilTheStateWasRead) {
  Shift();  // a keyboard thread is polling
  HeadlessMouse(0x04, 5, 3, KbdCtrl);
  EXPECT_EQ(MouseCount(), 0);  // held back until the new state was read and set
  EXPECT_EQ(Shift(), KbdCtrl);
  EXPECT_EQ(MouseCount(), 0);
  KbdKeyInfo key;
  KbdCharIn(key, IO_NOWAIT);  // the keyboard thread comes back for the next key
  EXPECT_EQ(MouseCount(), 1);
  HeadlessMouse(0, 5, 3, KbdCtrl);  // same state: no wait
  EXPECT_EQ(MouseCount(), 2);
  DeviceFlushAll();
  HeadlessMouse(0x04, 5, 3, 0);
  EXPECT_EQ(MouseCount(), 0);
  // Nobody reads the state: it goes out after a short while all the same.
  MouEventInfo ev;
  ASSERT_EQ(MouReadEventQue(ev, 1, 1), NO_ERROR);
  EXPECT_EQ(ev.fs, 0x04);
}

// A keyboard and a mouse reader of the program's kind, blocked in their device reads:
// asked to suspend, each leaves its read and parks at its gate, reads nothing while
// suspended, and reads on once resumed. Each reader notes whether the test had already
// resumed it when it read: the proof does not hang on how long anything takes.
namespace readers {
std::atomic<int> keyTurns{0}, mouseTurns{0}, keysRead{0}, reportsRead{0}, ended{0};
std::atomic<bool> suspended{false};       // set by the test around the suspension
std::atomic<int> readWhileSuspended{0};   // reads made then: must stay 0
void KeyReader() {
  for (;;) {
    ++keyTurns;
    DosSleep(0);  // the gate
    KbdKeyInfo key;
    KbdCharIn(key, IO_WAIT);
    if (!(key.fbStatus & 0x40)) continue;
    if (suspended) ++readWhileSuspended;
    if (key.chChar == 'q') break;
    ++keysRead;
  }
  ++ended;
}
void MouseReader() {
  for (;;) {
    ++mouseTurns;
    DosSleep(0);
    MouEventInfo ev;
    if (MouReadEventQue(ev, 1, 1) != NO_ERROR) continue;
    if (suspended) ++readWhileSuspended;
    if (ev.row == 24) break;
    ++reportsRead;
  }
  ++ended;
}
}  // namespace readers

TEST_F(Headless, SuspendWakesABlockedReadAndParksTheThread) {
  using namespace readers;
  keyTurns = mouseTurns = keysRead = reportsRead = ended = readWhileSuspended = 0;
  suspended = false;
  Tid keyTid = 0, mouseTid = 0;
  ASSERT_EQ(DosCreateThread(KeyReader, keyTid, 4096), NO_ERROR);
  ASSERT_EQ(DosCreateThread(MouseReader, mouseTid, 4096), NO_ERROR);
  HeadlessKey('a', 0x1E);
  HeadlessMouse(0x04, 1, 1);
  while (keysRead < 1 || reportsRead < 1) DosSleep(1);
  // Both are blocked in their reads now (or about to be).
  suspended = true;
  ASSERT_EQ(DosSuspendThread(keyTid), NO_ERROR);
  ASSERT_EQ(DosSuspendThread(mouseTid), NO_ERROR);
  const int keyParkedAt = keyTurns, mouseParkedAt = mouseTurns;
  HeadlessKey('b', 0x30);
  HeadlessMouse(0, 1, 1);
  // Room for a reader that did not park to take them; a parked one never does, however
  // long this takes.
  DosSleep(50);
  EXPECT_EQ(keyTurns, keyParkedAt) << "the key reader did not park";
  EXPECT_EQ(mouseTurns, mouseParkedAt) << "the mouse reader did not park";
  KbdKeyInfo key;
  KbdPeek(key);
  EXPECT_EQ(key.chChar, 'b');
  suspended = false;
  ASSERT_EQ(DosResumeThread(keyTid), NO_ERROR);
  ASSERT_EQ(DosResumeThread(mouseTid), NO_ERROR);
  // The key and the report typed while they were parked are read now, after the resume.
  while (keysRead < 2 || reportsRead < 2) DosSleep(1);
  EXPECT_EQ(readWhileSuspended, 0);
  HeadlessKey('q', 0x10);
  HeadlessMouse(0, 24, 0);
  while (ended < 2) DosSleep(1);
}

// The blocking reads end for good once the input threads are told to stop (in a
// process of its own, as nothing reads with waiting after that).
TEST(HeadlessDeathTest, EndedWaitsReturnAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ConsoleStart(ConsoleKind::Headless);
        std::atomic<int> ended{0};
        std::thread keys([&] {
          KbdKeyInfo key;
          KbdCharIn(key, IO_WAIT);
          if (!(key.fbStatus & 0x40)) ++ended;
        });
        std::thread mouse([&] {
          MouEventInfo ev;
          if (MouReadEventQue(ev, 1, 1) == ERROR_INTERRUPT) ++ended;
        });
        DosSleep(20);
        KbdMouEndWaits();
        keys.join();
        mouse.join();
        KbdKeyInfo key;
        KbdCharIn(key, IO_WAIT);  // returns at once from now on
        std::_Exit(ended == 2 && !(key.fbStatus & 0x40) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Headless, UserScreenSwallowsOneKey) {
  std::thread shown([] { ConsoleShowUserScreen(); });
  ASSERT_TRUE(HeadlessWaitIdle(5000));  // waiting for the key counts as idle
  HeadlessKey('q', 0x10);
  shown.join();
  KbdKeyInfo key;
  KbdCharIn(key, IO_NOWAIT);
  EXPECT_EQ(key.fbStatus, 0);
  EXPECT_FALSE(HeadlessWaitIdle(20));
}

TEST_F(Headless, ScreenAsTextAndAttributes) {
  VioWrtCharStrAtt("\xC4\x01" "A\xDB", 4, 0, 0, 0x1E);
  VioWrtCharStrAtt("z", 1, 24, 79, 0x4F);
  std::string text = HeadlessScreenText();
  ASSERT_EQ(text.substr(0, 10), "\u2500\u263A" "A\u2588");
  size_t lines = 0, pos = 0;
  for (size_t nl; (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1) ++lines;
  EXPECT_EQ(lines, 25u);
  EXPECT_EQ(text.substr(text.size() - 3), " z\n");

  std::string attrs = HeadlessScreenAttrs();
  EXPECT_EQ(attrs.substr(0, 15), "1E 1E 1E 1E 07 ");
  EXPECT_EQ(attrs.find('\n'), 80u * 3 - 1);
  EXPECT_EQ(attrs.substr(attrs.size() - 6), "07 4F\n");
}

TEST_F(Headless, FullScreenClaim) {
  LocalInfoSeg seg;
  HeadlessSetFullScreen(true);
  DosGetInfoSeg(seg);
  EXPECT_EQ(seg.typeProcess, 0);
  HeadlessSetFullScreen(false);
  DosGetInfoSeg(seg);
  EXPECT_EQ(seg.typeProcess, 2);
}

}  // namespace
