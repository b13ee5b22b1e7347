#include "core/hooks.h"

#include <atomic>
#include <thread>

#include "core/input.h"
#include "core/keys.h"
#include "platform/base/dos.h"
#include "platform/system/exit.h"

CoreHooks coreHooks;

namespace {
// Set by the first caller of ExitProgram; a second caller (the keyboard thread leaving
// its loop because the first one stopped the threads) waits for the end.
std::atomic<bool> exitStarted{false};
std::atomic<u16> exitCodeOfRun{0};
// The thread that runs the shutdown sequence.
std::atomic<std::thread::id> exitingThread{};
}  // namespace

void ExitProgram(u16 exitCode) {
  if (exitStarted.exchange(true)) {
    // The shutdown sequence itself failed (its box found no memory and the report of
    // that asked for the end): waiting for it would wait for ever.
    if (exitingThread.load() == std::this_thread::get_id()) DosExit(EXIT_PROCESS, exitCodeOfRun);
    for (;;) DosSleep(1000);
  }
  exitCodeOfRun = exitCode;
  exitingThread = std::this_thread::get_id();
  if (coreHooks.shutdown) coreHooks.shutdown();
  DosExit(EXIT_PROCESS, exitCode);
}

bool ExitInProgress() { return exitStarted; }

void ProgramKeys(u16 key) {
  // The screen in hand and every one below it unwind first (see RequestExit).
  if (key == KeyAltX || key == KeyAltF4) RequestExit();
}
