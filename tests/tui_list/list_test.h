// Set-up of the list tests: the shared headless set-up, a list run in a thread of its
// own that the test feeds with keys and mouse reports, and the items and key hook the
// tests list with.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "core/input.h"
#include "platform/terminal/console.h"
#include "support/headless.h"
#include "tui/list.h"
#include "tui/screen.h"

namespace listtest {

using namespace headless;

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
inline void LoggingHook(ListBox& list, ListIndex& /*current*/, u16& key, u16& flags) {
  auto* log = static_cast<HookLog*>(list.context);
  {
    std::lock_guard guard(log->lock);
    log->keys.push_back(key);
  }
  if (key == 0x0D && log->selectOnEnter) flags |= HookSelect;
}

// A list box run.
class ListThread : public Background<u16> {
 public:
  explicit ListThread(ListBox& list) : Background<u16>([&list] { return RunListBox(list); }) {}
};

}  // namespace listtest
