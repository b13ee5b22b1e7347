#include "support/steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "core/input.h"
#include "platform/terminal/console.h"
#include "platform/terminal/vio.h"
#include "support/headless.h"

namespace steps {

Input Key(u16 code, u16 shift) { return {.key = code, .shift = shift}; }

Input Text(char ch) { return Key(u8(ch)); }

Input Click(u16 row, u16 column, u16 shift, u16 buttons) {
  return {.mouse = true, .buttons = buttons, .row = row, .column = column, .shift = shift};
}

// Without the release the button stays down, for Drag records to follow until Release.
Input Press(u16 row, u16 column, u16 shift) {
  return {.mouse = true,
          .buttons = MouButton1,
          .row = row,
          .column = column,
          .shift = shift,
          .release = false};
}

// A motion bit is not among PressBits, so Feed adds no release and the drag goes on.
Input Drag(u16 row, u16 column, u16 shift) { return Click(row, column, shift, MouMotion1); }

Input Release(u16 row, u16 column) { return Click(row, column, 0, 0); }

Input Check(std::function<void()> check) { return {.check = std::move(check)}; }

Input Expect(std::string text) {
  // The input devices are idle as soon as any reader waits on them, which may be a
  // moment before the step has drawn what it then waits on: the text is given a
  // generous while to appear, and a screen that keeps lacking it fails the check.
  return Check([text] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ScreenContains(text) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ScreenContains(text)) << text << "\n" << ScreenDump();
  });
}

namespace {

// Button bits of a press, which a release follows; motion bits have none.
constexpr u16 PressBits = MouButton1 | MouButton2 | MouButton3;

void Feed(const Input& in) {
  if (in.check) {
    in.check();
    return;
  }
  if (in.mouse) {
    HeadlessMouse(in.buttons, in.row, in.column, in.shift);
    if ((in.buttons & PressBits) && in.release) HeadlessMouse(0, in.row, in.column, in.shift);
    return;
  }
  headless::Type(in.key, in.shift);
}

}  // namespace

void RunStep(const std::function<void()>& step, const std::vector<Input>& inputs) {
  auto done = std::async(std::launch::async, step);
  for (const Input& in : inputs) {
    // Polled in short waits, so that a step that ends instead of waiting is noticed at
    // once rather than taken for one that is slow to ask.
    bool idle = false, ended = false;
    // At most 200 rounds of 50 ms, about ten seconds per input.
    for (int waited = 0; waited < 10000 && !idle && !ended; waited += 50) {
      ended = done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
      if (!ended) idle = HeadlessWaitIdle(50);
    }
    if (ended) {
      ADD_FAILURE() << "the step ended before all its inputs were used\n" << ScreenDump();
      break;
    }
    if (!idle) {
      ADD_FAILURE() << "the program did not wait for input\n" << ScreenDump();
      break;
    }
    Feed(in);
  }
  if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the step did not end\n" << ScreenDump();
    // Returning is no way out, since the future of std::async waits for its thread when destroyed.
    // The flush comes first because abort need not write out buffered messages.
    std::fflush(nullptr);
    std::abort();
  }
  // Rethrows in the test's thread whatever the step threw.
  done.get();
}

std::string Cells(u16 row, u16 column, u16 count) {
  // Also keeps the subtraction below from going negative and wrapping in u16.
  if (column >= ScreenColumns) return {};
  return headless::Text(row, column, std::min(count, u16(ScreenColumns - column)));
}

std::string Row(u16 row) { return Cells(row, 0, ScreenColumns); }

bool ScreenContains(std::string_view text) {
  for (u16 r = 0; r < ScreenRows; ++r)
    if (Row(r).find(text) != std::string::npos) return true;
  return false;
}

std::string ScreenDump() {
  std::string out;
  for (u16 r = 0; r < ScreenRows; ++r) out += Row(r) + "\n";
  return out;
}

}  // namespace steps
