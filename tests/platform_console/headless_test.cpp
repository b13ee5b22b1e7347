// The headless backend: device queues, the shift state, held-back modified mouse
// reports, the idle test, and the screen as text.
#include <gtest/gtest.h>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include "platform/console.h"
#include "platform/console_internal.h"
#include "platform/dos.h"
#include "platform/kbd.h"
#include "platform/mou.h"
#include "platform/vio.h"

namespace {

class Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ConsoleStart(ConsoleKind::Headless), 0);
    ScreenReset();
    DeviceFlushAll();
    MouSetEventMask(0xFF, 1);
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

// A small program built as the real one is: a keyboard thread that polls the device
// and queues keys behind a semaphore, and a main thread that waits in DosMuxSemWait,
// then works a while on each key and writes it to the screen.
class MiniProgram {
 public:
  MiniProgram() {
    poller_ = std::thread([this] {
      while (run_) {
        KbdInfo info;
        KbdGetStatus(info);
        KbdKeyInfo key;
        KbdCharIn(key, IO_NOWAIT);
        if (key.fbStatus & 0x40) {
          {
            std::lock_guard guard(ringLock_);
            ring_.push_back(key.chChar);
          }
          DosSemClear(keySem_);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
      }
    });
    main_ = std::thread([this] {
      u16 column = 0;
      while (run_) {
        std::unique_lock lock(ringLock_);
        if (ring_.empty()) {
          lock.unlock();
          DosSemSet(keySem_);
          RamSem* list[] = {&keySem_};
          u16 index;
          DosMuxSemWait(index, list, 1, 100);
          continue;
        }
        char ch = char(ring_.front());
        ring_.pop_front();
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(40));  // the work
        VioWrtCharStr(&ch, 1, 0, column++);
      }
    });
  }
  ~MiniProgram() {
    run_ = false;
    poller_.join();
    main_.join();
  }

 private:
  std::atomic<bool> run_{true};
  RamSem keySem_;
  std::mutex ringLock_;
  std::deque<u8> ring_;
  std::thread poller_, main_;
};

TEST_F(Headless, IdleOnlyOnceEveryKeyIsProcessed) {
  EXPECT_FALSE(HeadlessWaitIdle(50));  // nobody waits for input
  MiniProgram program;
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

TEST_F(Headless, FullKeyboardDropsNewKeys) {
  for (int i = 0; i < 300; ++i) HeadlessKey(u8('0' + i % 10), 0);
  KbdFlushBuffer();
  KbdKeyInfo key;
  KbdCharIn(key, IO_NOWAIT);
  EXPECT_EQ(key.fbStatus, 0);
  for (int i = 0; i < 300; ++i) HeadlessKey(u8(i), 0);
  int n = 0;
  for (;; ++n) {
    KbdCharIn(key, IO_NOWAIT);
    if (!(key.fbStatus & 0x40)) break;
    EXPECT_EQ(key.chChar, u8(n));  // the oldest ones are kept
  }
  EXPECT_EQ(n, int(KeyDeviceCapacity));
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
  EXPECT_EQ(MouseCount(), 0);  // held back until the new state was read
  EXPECT_EQ(Shift(), KbdCtrl);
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
