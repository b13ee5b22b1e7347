// Set-up of the list tests: the headless screen with the real input threads, a list
// run in a thread of its own that the test feeds with keys and mouse reports, and
// small readers of screen cells.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/input.h"
#include "platform/console.h"
#include "tui/list.h"
#include "tui/screen.h"

namespace listtest {

inline void StartScreen() {
  static std::once_flag once;
  std::call_once(once, [] {
    ASSERT_EQ(ConsoleStart(ConsoleKind::Headless), 0);
    InitColours();
  });
}

inline void StartInput() {
  StartScreen();
  static std::once_flag once;
  std::call_once(once, [] {
    InitInputQueues();
    StartInputThreads();
  });
}

// count characters of a row from the column on.
inline std::string Text(u16 row, u16 column, u16 count) {
  std::string text;
  for (u16 i = 0; i < count; ++i) text += char(ReadChar(row, u16(column + i)));
  return text;
}

inline ScreenImage Snapshot() {
  ScreenImage image{};
  SaveScreen(image);
  return image;
}

// The screen without the clock cells of row 0, which the clock thread rewrites.
inline bool SameBelowClock(const ScreenImage& a, const ScreenImage& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::size_t column = (i / 2) % 80, row = i / 2 / 80;
    if (row == 0 && column >= 63) continue;
    if (a[i] != b[i]) return false;
  }
  return true;
}

// "Item 01", "Item 02", ... with an optional tail that makes the lines long.
inline TextArray Items(u16 count, const std::string& tail = "") {
  TextArray items(std::size_t(count) + 1);
  for (u16 i = 1; i <= count; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "Item %02u", unsigned(i));
    items[i] = text + tail;
  }
  return items;
}

// Extended keys as the keyboard reports them.
inline void Key(u16 code) {
  if (code >= 0x100)
    HeadlessKey(0, u8(code - 0x100));
  else
    HeadlessKey(u8(code), code == 0x1B ? 0x01 : code == 0x0D ? 0x1C : 0);
}

// Keys and current indices a key hook saw, readable from the test thread.
struct HookLog {
  std::mutex lock;
  std::vector<u16> keys;
  bool selectOnEnter = true;

  std::vector<u16> Keys() {
    std::lock_guard guard(lock);
    return keys;
  }
  std::size_t CountOf(u16 key) {
    std::lock_guard guard(lock);
    std::size_t n = 0;
    for (u16 k : keys) n += k == key;
    return n;
  }
};

// Records every key and ends the run with the current item on Enter.
inline void LoggingHook(ListBox& list, u16& /*current*/, u16& key, u16& flags) {
  auto* log = static_cast<HookLog*>(list.context);
  {
    std::lock_guard guard(log->lock);
    log->keys.push_back(key);
  }
  if (key == 0x0D && log->selectOnEnter) flags |= HookSelect;
}

// A routine that waits for input (a list run, a pick list) run in a thread of its own;
// the constructor returns once it waits. Join waits for its end; a run that does not
// end by itself is a failure and is closed with Esc, so a broken list cannot hang the
// test program.
class Background {
 public:
  template <typename F>
  explicit Background(F f) : thread_([this, f] {
      result_ = f();
      done_ = true;
    }) {
    EXPECT_TRUE(HeadlessWaitIdle());
  }
  u16 Join() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done_ && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!done_) {
      ADD_FAILURE() << "the run did not end";
      while (!done_) {
        Key(0x1B);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }
    thread_.join();
    return result_;
  }
  ~Background() {
    if (thread_.joinable()) {
      while (!done_) {
        Key(0x1B);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      thread_.join();
    }
  }

 private:
  u16 result_ = 0;
  std::atomic<bool> done_ = false;
  std::thread thread_;
};

// A list box run.
class ListThread : public Background {
 public:
  explicit ListThread(ListBox& list) : Background([&list] { return RunListBox(list); }) {}
};

}  // namespace listtest
