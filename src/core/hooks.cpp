#include "core/hooks.h"

#include <atomic>

#include "core/input.h"
#include "core/keys.h"
#include "platform/base/dos.h"
#include "platform/system/exit.h"

CoreHooks coreHooks;

namespace {
// Set by the first caller of ExitProgram; a second caller (the keyboard thread leaving
// its loop because the first one stopped the threads) waits for the end.
std::atomic<bool> exitStarted{false};
}  // namespace

void ExitProgram() {
  if (exitStarted.exchange(true)) {
    for (;;) DosSleep(1000);
  }
  if (coreHooks.shutdown) coreHooks.shutdown();
  DosExit(EXIT_PROCESS, 0);
}

bool ExitInProgress() { return exitStarted; }

void ProgramKeys(u16 key) {
  // The screen in hand and every one below it unwind first (see RequestExit).
  if (key == KeyAltX || key == KeyAltF4) RequestExit();
}
