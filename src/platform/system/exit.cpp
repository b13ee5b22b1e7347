// The end of the process: the exit list, DosExit and the handlers of the ending
// signals (which run on the alternate stacks of platform/base; the record of the
// unfinished file they remove is kept by platform/files).
//
// A signal handler does only async-signal-safe work: it reads lock-free atomics, calls
// unlink, write, tcsetattr and the like, and never takes a lock or allocates. Every
// buffer it uses is reserved before.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/system/exit.h"
#include "platform/base/threads_internal.h"
#include "platform/files/files_internal.h"
#include "platform/net/fsattach.h"
#include "platform/terminal/console.h"

namespace {

// ---- The exit list --------------------------------------------------------------------
// Fixed slots, so that a signal handler can walk the list without a lock.
constexpr int ExitListSlots = 16;
std::atomic<ExitListRoutine> exitList[ExitListSlots];

void RunExitList(u16 reason) {
  for (int i = ExitListSlots - 1; i >= 0; --i)
    if (ExitListRoutine routine = exitList[i].load()) routine(reason);
}

// Set by whichever thread begins to end the process; the terminal is given back once,
// and another thread that ends it at the same time waits until that is done.
std::atomic<bool> ending{false};
std::atomic<bool> endingDone{false};

// Waits (one second at most) for the thread that ends the process to give the terminal
// back. The other thread may be this one, interrupted by a signal: hence the limit.
void WaitForEnding() {
  for (int i = 0; i < 1000 && !endingDone.load(); ++i) SignalSafePause(1000000);
}

// ---- Signals ------------------------------------------------------------------------------
bool IsCrash(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGABRT ||
         sig == SIGSYS || sig == SIGTRAP;
}

// Ends the process by the signal itself, so that the parent sees what ended it (and a
// crash leaves its core dump).
[[noreturn]] void DieBy(int sig) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(sig, &fallback, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, sig);
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void EndingSignal(int sig) {
  if (!ending.exchange(true)) {
    fsimpl::RemoveUnfinished(false);
    RunExitList(IsCrash(sig) ? TC_TRAP : TC_KILLPROCESS);
    ConsoleStop();
    endingDone = true;
  } else {
    WaitForEnding();
  }
  DieBy(sig);
}

}  // namespace

// ---- The exit list and the end of the process ----------------------------------------------
ApiRet DosExitList(u16 function, ExitListRoutine routine) {
  if (function == EXLST_ADD && routine) {
    for (auto& slot : exitList) {
      ExitListRoutine empty = nullptr;
      if (slot.compare_exchange_strong(empty, routine)) return NO_ERROR;
    }
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  if (function == EXLST_REMOVE && routine) {
    for (auto& slot : exitList) {
      ExitListRoutine expected = routine;
      slot.compare_exchange_strong(expected, nullptr);
    }
  }
  return NO_ERROR;
}

ApiRet DosError(u16) { return NO_ERROR; }

void DosExit(u16 action, u16 result) {
  if (action == EXIT_THREAD) pthread_exit(nullptr);
  if (!ending.exchange(true)) {
    fsimpl::RemoveUnfinished(true);
    RunExitList(TC_EXIT);
    ConsoleStop();
    // The attached drives go: their passwords are wiped, their connections closed.
    DetachAllDrives();
    endingDone = true;
  } else {
    WaitForEnding();
  }
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(result);
}

void PlatformInstallSignalHandlers() {
  // The main thread's alternate stack lives as long as the process.
  static SignalStack* mainStack = new SignalStack;
  (void)mainStack;
  struct sigaction action {};
  action.sa_handler = EndingSignal;
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  // Every signal whose default action ends the process.
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
                  SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGSYS,
                  SIGTRAP, SIGIO, SIGPWR, SIGSTKFLT}) {
    struct sigaction before {};
    if (!IsCrash(sig) && sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
      continue;
    sigaction(sig, &action, nullptr);
  }
  signal(SIGPIPE, SIG_IGN);
}
