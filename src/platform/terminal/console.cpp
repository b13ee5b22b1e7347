// The choice of console backend and the calls that go to whichever one runs.
#include "platform/terminal/console.h"
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include "platform/terminal/console_internal.h"
#include "platform/terminal/vio.h"

namespace {
// -1 none yet; otherwise the ConsoleKind that runs.
std::atomic<int> current{-1};
constexpr int TerminalKind = int(ConsoleKind::Terminal);
constexpr int HeadlessKind = int(ConsoleKind::Headless);
// The farewell texts, in room reserved in advance so that a signal handler can write
// them.
char farewell[1024];
// ConsoleStop swaps this to 0 as it takes the text, so a second stop writes nothing again.
std::atomic<std::size_t> farewellLength{0};
}  // namespace

// Repeating the running kind returns 0 without starting anything; asking for the other kind
// returns 1. A failed start leaves current at -1, so either kind can still be tried.
int ConsoleStart(ConsoleKind kind) {
  if (current.load() >= 0) return current.load() == int(kind) ? 0 : 1;
  int rc = kind == ConsoleKind::Terminal ? TerminalStart() : HeadlessStart();
  if (rc == 0) current = int(kind);
  return rc;
}

// Before any backend has started this reports Terminal; ConsoleActive tells the two cases apart.
ConsoleKind ConsoleCurrent() {
  return current.load() == HeadlessKind ? ConsoleKind::Headless : ConsoleKind::Terminal;
}

bool ConsoleActive() { return current.load() >= 0; }

// current keeps its value here, so ConsoleActive stays true after a stop.
void ConsoleStop() {
  if (current.load() == TerminalKind) TerminalStop();
  if (std::size_t n = farewellLength.exchange(0)) {
    ssize_t written = ::write(STDERR_FILENO, farewell, n);
    (void)written;  // nowhere left to say it otherwise
  }
}

void ConsoleFarewell(std::string_view line) {
  std::size_t n = farewellLength.load();
  for (char c : line) {
    // Keeps one byte for the newline: text stops at index 1022 and '\n' takes 1023. Once all 1024
    // bytes are used, further lines add nothing.
    if (n + 1 >= sizeof farewell) break;
    farewell[n++] = c;
  }
  if (n < sizeof farewell) farewell[n++] = '\n';
  // Stored last, so a signal handler that interrupts the copying sees only the lines completed
  // before.
  farewellLength = n;
}

void ConsoleSuspendForChild(bool keepChildScreen) {
  if (current.load() == TerminalKind) TerminalSuspend(keepChildScreen);
}

void ConsoleResumeAfterChild(bool keepChildScreen) {
  if (current.load() == TerminalKind) TerminalResume(keepChildScreen);
}

void ConsoleShowProgramScreen() {
  if (current.load() == TerminalKind) TerminalShowProgramScreen();
}

void ConsoleShowUserScreen() {
  if (current.load() == TerminalKind) TerminalShowUserScreen();
  else DeviceWaitUserKey();
}

void ConsoleScreenChanged() {
  if (current.load() == TerminalKind) TerminalScreenChanged();
}

void ConsoleProgramWaits() {
  if (current.load() == TerminalKind) TerminalProgramWaits();
}

bool ConsoleIsFullScreen() { return current.load() == HeadlessKind && HeadlessFullScreen(); }

// True for the headless backend and before any start; only a running terminal is asked.
bool VioShowsUnicode() {
  return current.load() != TerminalKind || TerminalShowsUnicode();
}

void ConsoleBell() {
  if (current.load() == TerminalKind) TerminalBell();
}

ApiRet DosBeep(u16 /*frequency*/, u16 /*duration*/) {
  ConsoleBell();
  return NO_ERROR;
}

ApiRet DosGetInfoSeg(LocalInfoSeg& local) {
  local.typeProcess = ConsoleIsFullScreen() ? 0 : 2;
  return NO_ERROR;
}

