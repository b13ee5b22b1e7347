// The choice of console backend and the calls that go to whichever one runs.
#include "platform/console.h"
#include <atomic>
#include "platform/console_internal.h"

namespace {
// -1 none yet; otherwise the ConsoleKind that runs.
std::atomic<int> current{-1};
constexpr int TerminalKind = int(ConsoleKind::Terminal);
constexpr int HeadlessKind = int(ConsoleKind::Headless);
}  // namespace

int ConsoleStart(ConsoleKind kind) {
  // Starting the kind that already runs gives 0 and starts nothing; asking for the other kind
  // gives 1.
  if (current.load() >= 0) return current.load() == int(kind) ? 0 : 1;
  int rc = kind == ConsoleKind::Terminal ? TerminalStart() : HeadlessStart();
  // Stored only on success, so after a failed start current is still -1 and either kind can be
  // tried.
  if (rc == 0) current = int(kind);
  return rc;
}

// Before any start (-1) this also answers Terminal; ConsoleActive tells the two apart.
ConsoleKind ConsoleCurrent() {
  return current.load() == HeadlessKind ? ConsoleKind::Headless : ConsoleKind::Terminal;
}

bool ConsoleActive() { return current.load() >= 0; }

void ConsoleStop() {
  // current keeps its value, so ConsoleActive stays true after a stop.
  if (current.load() == TerminalKind) TerminalStop();
}

void ConsoleSuspendForChild() {
  if (current.load() == TerminalKind) TerminalSuspend();
}

void ConsoleResumeAfterChild() {
  if (current.load() == TerminalKind) TerminalResume();
}

void ConsoleShowUserScreen() {
  if (current.load() == TerminalKind) TerminalShowUserScreen();
  else DeviceWaitUserKey();
}

void ConsoleScreenChanged() {
  if (current.load() == TerminalKind) TerminalScreenChanged();
}

// False for the terminal and before any start, without asking the headless backend.
bool ConsoleIsFullScreen() { return current.load() == HeadlessKind && HeadlessFullScreen(); }

void ConsoleBell() {
  if (current.load() == TerminalKind) TerminalBell();
}

