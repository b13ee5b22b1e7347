// The terminal backend: raw mode on the controlling terminal, the alternate screen,
// a renderer thread that sends only the cells that changed, and a reader thread that
// decodes the terminal's bytes into the keyboard and mouse devices.
//
// Giving the terminal back (TerminalStop) may run in a signal handler: it uses only
// atomics, write(2) and tcsetattr, never a lock, and bytes prepared in advance.
//
// A thread that cannot be started does not end the program where it can go on: without
// the renderer the threads that change the screen send their frames themselves. Without
// the reader no key could ever reach the program, so the start fails with a message.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#include "platform/base/codepage.h"
#include "platform/terminal/console.h"
#include "platform/terminal/console_internal.h"
#include "platform/base/dos.h"
#include "platform/terminal/keydecode.h"
#include "platform/terminal/term_render.h"
#include "platform/terminal/termcharset.h"
#include "platform/base/threads_internal.h"
#include "platform/base/testseam.h"

namespace {

using namespace std::chrono_literals;

// Taking the terminal: the alternate screen, then the modes in this order; the leave
// sequences undo it in reverse order. Between the two parts keypad transmit mode goes
// on (st sends Del and Ins as CSI P and CSI 4 h without it), as the terminal's entry
// says or else with CSI ? 1 h ESC =.
constexpr std::string_view AlternateScreen = "\x1b[?1049h";
constexpr std::string_view EnterSequence =
    "\x1b[?25l"                          // cursor hidden until a frame shows it
    "\x1b[?1000h\x1b[?1002h\x1b[?1006h"; // mouse: buttons, motion while held, SGR form
constexpr std::string_view EnterSequenceEnd =
    "\x1b[?1036$p\x1b[?1039$p"           // how are Alt and Meta sent now?
    "\x1b[?1036h\x1b[?1039h"             // Alt and Meta as ESC before the key (xterm)
    "\x1b[>4;2m"                         // xterm modifyOtherKeys, every modified key
    "\x1b[>1u"                           // kitty keyboard protocol: disambiguate
    "\x1b[?2026$p"                       // is synchronized output supported?
    "\x1b[?69$p"                         // are left and right margins?
    "\x1b[5n";                           // status report: every answer is in

// CAN first ends any sequence that was cut off half-way; the scroll region and the
// margins go too, in case a frame was cut off inside a scroll. Between the two parts
// metaSendsEscape and altSendsEscape are put back as the terminal reported them at
// the start (reset where it did not say), and keypad transmit mode goes off.
constexpr std::string_view LeaveSequence =
    "\x18"
    "\x0f"  // shifted in: a frame cut off inside line drawing leaves no graphics set on
    "\x1b[?2026l"
    "\x1b[?69l"
    "\x1b[r"
    "\x1b[<u"
    "\x1b[>4m";
constexpr std::string_view LeaveSequenceEnd =
    "\x1b[?1006l\x1b[?1002l\x1b[?1000l"
    "\x1b[0m"
    "\x1b[?25h";
// Cleared first: a terminal without an alternate screen keeps nothing of ours.
constexpr std::string_view MainScreen = "\x1b[H\x1b[2J\x1b[?1049l";
constexpr std::string_view ResetCursorShape = "\x1b[0 q";

constexpr u32 BellIntervalMs = 100;
constexpr auto CoalesceQuiet = 2ms;  // a burst of cell writes ends after this pause
constexpr auto CoalesceMax = 20ms;   // ... or after this long
constexpr size_t WritePiece = 1024;

struct Terminal {
  int fd = -1;
  termios saved{};
  termios raw{};
  int wakePipe[2] = {-1, -1};  // to the reader: 'w' size changed, 'p' park
  int reportFd = -1;
  bool mono = false;
  bool trueColour = false;  // COLORTERM says the terminal has 24-bit colour
  std::unique_ptr<TermCharset> charset;  // the locale's 8-bit set; none: UTF-8

  std::atomic<bool> running{false};    // started and not yet stopped
  std::atomic<bool> suspended{false};  // handed to a child program
  // The main screen shows what a child program left, the program's rows drawn over it.
  std::atomic<bool> childScreen{false};
  std::atomic<bool> outputOn{false};   // the renderer may write
  std::atomic<bool> writing{false};    // the renderer is inside write(2)
  std::atomic<bool> syncOutput{false};
  std::atomic<bool> margins{false};  // left and right margins (DECLRMM)
  std::atomic<bool> bellPending{false};
  std::atomic<bool> shapeChanged{false};
  std::atomic<u32> lastBell{0};
  std::atomic<bool> anyBell{false};
  std::atomic<u64> bytes{0};
  std::atomic<u16> rows{0}, columns{0};
  // The screen row a 24-row terminal does not show, as the latest frame chose it (-1:
  // none): a click on a row below it is a click one screen row further down.
  std::atomic<int> hiddenRow{-1};
  // metaSendsEscape and altSendsEscape as found when the terminal was taken.
  std::atomic<bool> metaEscapeWasSet{false}, altEscapeWasSet{false};

  // The key strings of the terminal's terminfo entry and its strings for keypad
  // transmit mode, set once before the reader starts.
  std::vector<KeyString> keyStrings;
  std::string keypadOn = "\x1b[?1h\x1b=", keypadOff = "\x1b[?1l\x1b>";

  // Renderer wake-up.
  std::mutex lock;
  std::condition_variable wake;
  bool dirty = false;
  bool fullRedraw = true;
  // The renderer waits for the end of a burst of writes; the program's wait for input
  // ends the burst at once (hurry), so a finished screen is not held back for the pause.
  bool coalescing = false;
  bool hurry = false;

  // The screen as the child found it, for the rows the program changes after it, and
  // whether the renderer has yet to take it (under lock).
  ScreenState childBase;
  bool childBaseFresh = false;

  // Reader parking (while a child program owns the terminal), under lock.
  std::condition_variable parking;
  bool parkRequest = false;
  bool parked = false;

  // No renderer thread: frames are sent by the thread that changed the screen, one at a
  // time under renderLock.
  std::atomic<bool> renderHere{false};
  std::mutex renderLock;
};

Terminal& T() {
  static Terminal t;
  return t;
}

void WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    T().bytes.fetch_add(u64(w));
    data += w;
    n -= size_t(w);
  }
}

void WriteAll(std::string_view s) { WriteAll(T().fd, s.data(), s.size()); }

// The byte count as text, without the formatting functions a signal handler may not use.
void WriteReport() {
  Terminal& t = T();
  if (t.reportFd < 0) return;
  char buf[24];
  size_t i = sizeof buf;
  buf[--i] = '\n';
  u64 v = t.bytes.load();
  do {
    buf[--i] = char('0' + v % 10);
    v /= 10;
  } while (v);
  // A report that cannot be written is only a missing figure.
  if (::pwrite(t.reportFd, buf + i, sizeof buf - i, 0) < 0) return;
  if (::ftruncate(t.reportFd, off_t(sizeof buf - i)) != 0) return;
}

// True on the renderer thread (a signal handler may run there).
thread_local bool onRenderer = false;

// Waits until the renderer has finished the piece it is writing (it checks outputOn
// between pieces); at most a second, in case the terminal does not take any more.
void WaitNotWriting() {
  if (onRenderer) return;
  for (int i = 0; i < 1000 && T().writing.load(); ++i) {
    timespec ts{0, 1000000};
    nanosleep(&ts, nullptr);
  }
}

// Wakes the reader (also from the SIGWINCH handler). A full pipe already holds a
// wake-up, so a failed write loses nothing.
void Poke(char c) {
  int saved = errno;
  if (T().wakePipe[1] >= 0) {
    ssize_t written = ::write(T().wakePipe[1], &c, 1);
    (void)written;
  }
  errno = saved;
}

void OnWinch(int) { Poke('w'); }

void QuerySize() {
  winsize ws{};
  Terminal& t = T();
  if (ioctl(t.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row && ws.ws_col) {
    t.rows = ws.ws_row;
    t.columns = ws.ws_col;
  } else {
    t.rows = ScreenRows;
    t.columns = ScreenColumns;
  }
}

void RenderHere(bool full);

void RequestRedraw(bool full) {
  Terminal& t = T();
  if (t.renderHere.load()) return RenderHere(full);
  {
    std::lock_guard guard(t.lock);
    t.dirty = true;
    if (full) t.fullRedraw = true;
  }
  t.wake.notify_one();
}

// ---- Output ---------------------------------------------------------------------------

// What the renderer keeps from one frame to the next.
struct Frames {
  Shown shown;
  ScreenState now;
  ScrollLog scrolls;
  std::string out;
  // On a child's screen: the screen as the child found it, and the rows the program has
  // changed since (drawn whole over the child's output).
  ScreenState childBase;
  std::bitset<ScreenRows> childRows;
};

TermView CurrentView() {
  Terminal& t = T();
  TermView view;
  view.rows = t.rows.load();
  view.columns = t.columns.load();
  view.mono = t.mono;
  view.trueColour = t.trueColour;
  view.codePage = SessionCodePage();
  view.leftRightMargins = t.margins.load();
  view.charset = t.charset.get();
  return view;
}

// The frame over a child's output: only the rows the program changed since the child
// ended, each whole, so that the child's lines stay on every other row. Scrolls are not
// the terminal's to do here; a full redraw sends those rows again.
void ChildScreenFrame(Frames& frames, bool full, const TermView& view) {
  Terminal& t = T();
  Shown& shown = frames.shown;
  bool fresh = false;
  {
    std::lock_guard guard(t.lock);
    if (t.childBaseFresh) {
      frames.childBase = t.childBase;
      t.childBaseFresh = false;
      fresh = true;
    }
  }
  ScreenTakeFrame(frames.now, frames.scrolls);
  if (fresh) {
    frames.childRows.reset();
    shown.screen = frames.childBase;
    shown.unknown.reset();
    shown.valid = true;
    shown.tooSmall = false;
    shown.cursorShown = -1;
  }
  constexpr std::size_t rowBytes = 2 * ScreenColumns;
  for (int r = 0; r < ScreenRows; ++r) {
    const u8* now = frames.now.cells + r * rowBytes;
    const bool changed = std::memcmp(now, frames.childBase.cells + r * rowBytes, rowBytes) != 0;
    if (!(changed && !frames.childRows[size_t(r)]) && !(full && frames.childRows[size_t(r)]))
      continue;
    frames.childRows.set(size_t(r));
    for (int c = 0; c < ScreenColumns; ++c) shown.unknown.set(size_t(r * ScreenColumns + c));
  }
  BuildFrame(frames.now, shown, false, view, frames.out);
}

// Sends what changed on the screen since the last frame (all of it when full).
void SendFrame(Frames& frames, bool full) {
  Terminal& t = T();
  Shown& shown = frames.shown;
  std::string& out = frames.out;
  if (!t.outputOn.load()) {
    // Stopped or handed away: the screen is drawn anew when it comes back.
    shown.valid = false;
    shown.cursorShown = -1;
    return;
  }
  out.clear();
  const TermView view = CurrentView();
  if (t.childScreen.load()) {
    ChildScreenFrame(frames, full, view);
  } else {
    ScreenTakeFrame(frames.now, frames.scrolls);
    BuildFrame(frames.now, shown, full, view, out,
               std::span(frames.scrolls.ops, frames.scrolls.count));
  }
  t.hiddenRow = shown.hiddenRow;
  if (shown.shape >= 0) t.shapeChanged = true;
  if (t.bellPending.exchange(false)) out += '\a';
  if (out.empty()) return;
  if (t.syncOutput.load()) out = "\x1b[?2026h" + out + "\x1b[?2026l";
  // In pieces, so that giving the terminal back never waits for a whole frame and
  // never has its own bytes mixed into one.
  t.writing = true;
  size_t done = 0;
  while (done < out.size() && t.outputOn.load()) {
    size_t n = std::min(WritePiece, out.size() - done);
    WriteAll(t.fd, out.data() + done, n);
    done += n;
  }
  t.writing = false;
  if (done < out.size()) shown.valid = false;
  WriteReport();
}

void RenderLoop() {
  onRenderer = true;
  Terminal& t = T();
  Frames frames;
  for (;;) {
    bool full;
    {
      std::unique_lock lock(t.lock);
      t.wake.wait(lock, [&] { return t.dirty; });
      // Let a burst of writes (a dialog being drawn) finish before sending anything: it
      // ends after a pause, after its longest, or once the program waits for input.
      auto start = std::chrono::steady_clock::now();
      t.coalescing = true;
      t.hurry = false;
      do {
        t.dirty = false;
        t.wake.wait_for(lock, CoalesceQuiet, [&] { return t.dirty || t.hurry; });
      } while (t.dirty && !t.hurry && std::chrono::steady_clock::now() - start < CoalesceMax);
      t.coalescing = t.hurry = false;
      t.dirty = false;
      full = t.fullRedraw;
      t.fullRedraw = false;
    }
    SendFrame(frames, full);
  }
}

// Without a renderer thread: the frame goes out at once on the calling thread.
void RenderHere(bool full) {
  Terminal& t = T();
  static Frames frames;
  std::lock_guard guard(t.renderLock);
  {
    std::lock_guard flags(t.lock);
    full = full || t.fullRedraw;
    t.dirty = t.fullRedraw = false;
  }
  onRenderer = true;
  SendFrame(frames, full);
  onRenderer = false;
}

// ---- Input ----------------------------------------------------------------------------

bool TooSmall() {
  Terminal& t = T();
  return t.rows.load() < ScreenRows - 1 || t.columns.load() < ScreenColumns;
}

// The keys that end the program: Alt-X and Alt-F4.
bool EndsTheProgram(const DecodedInput& e) {
  return e.kind == DecodedInput::Kind::Key && e.key.ch == 0 &&
         (e.key.scan == ScanAltX || e.key.scan == ScanAltF4);
}

void Deliver(std::vector<DecodedInput>& events) {
  // While the terminal is too small the user sees only the request to enlarge it, so
  // no key or click may act on the screen behind it, except those that end the program.
  const bool tooSmall = TooSmall();
  for (const DecodedInput& e : events) {
    if (tooSmall && e.kind != DecodedInput::Kind::SyncOutputSupported && !EndsTheProgram(e))
      continue;
    switch (e.kind) {
      case DecodedInput::Kind::Key: DeviceKey(e.key.ch, e.key.scan, e.key.shiftState); break;
      case DecodedInput::Kind::Mouse:
        DeviceMouse(e.buttons, u16(ScreenRowOf(e.row, T().hiddenRow.load())), e.column, e.shiftState);
        break;
      case DecodedInput::Kind::SyncOutputSupported: T().syncOutput = true; break;
      case DecodedInput::Kind::MarginsSupported: T().margins = true; break;
      case DecodedInput::Kind::ModeState:
        (e.mode == 1036 ? T().metaEscapeWasSet : T().altEscapeWasSet) = e.modeSet != 0;
        break;
    }
  }
  std::fill(events.begin(), events.end(), DecodedInput{});
  events.clear();
}

void Park(KeyDecoder& decoder) {
  Terminal& t = T();
  std::unique_lock lock(t.lock);
  t.parked = true;
  t.parking.notify_all();
  t.parking.wait(lock, [&] { return !t.parkRequest; });
  t.parked = false;
  decoder = KeyDecoder(&t.keyStrings);
}

void ReadLoop() {
  Terminal& t = T();
  KeyDecoder decoder(&t.keyStrings);
  std::vector<DecodedInput> events;
  char buf[4096];
  std::string converted;
  converted.reserve(3 * sizeof buf);
  for (;;) {
    pollfd fds[2] = {{t.fd, POLLIN, 0}, {t.wakePipe[0], POLLIN, 0}};
    int n = ::poll(fds, 2, decoder.Pending() ? EscDelayMs : -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return DeviceHangup();
    }
    if (n == 0) {
      decoder.Timeout(events);
      Deliver(events);
      continue;
    }
    if (fds[1].revents & POLLIN) {
      char cmd[16];
      ssize_t k = ::read(t.wakePipe[0], cmd, sizeof cmd);
      for (ssize_t i = 0; i < k; ++i) {
        if (cmd[i] == 'w') {
          QuerySize();
          RequestRedraw(true);
        } else if (cmd[i] == 'p') {
          Park(decoder);
        }
      }
    }
    if (fds[0].revents & POLLIN) {
      ssize_t k = ::read(t.fd, buf, sizeof buf);
      if (k > 0) {
        if (t.charset) {
          // The decoder reads UTF-8: the bytes of the terminal's 8-bit set are turned
          // into it first.
          AppendAsUtf8(*t.charset, std::string_view(buf, size_t(k)), converted);
          decoder.Feed(converted, events);
          explicit_bzero(converted.data(), converted.size());
          converted.clear();
        } else {
          decoder.Feed(std::string_view(buf, size_t(k)), events);
        }
        // What was typed stays only in the keys made of it (a password, say).
        explicit_bzero(buf, size_t(k));
        Deliver(events);
      } else if (k == 0 || (errno != EINTR && errno != EAGAIN)) {
        return DeviceHangup();  // the terminal is gone
      }
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      return DeviceHangup();
    }
  }
}

// Why the terminal TERM names cannot show the program; empty when it can. Without a
// type, or with one whose entry cannot place the cursor, a full screen would only be
// garbage. A type without an entry here is taken to speak the usual sequences. entry
// gets the terminal's entry, known whether there is one.
std::string TermProblem(TerminfoEntry& entry, bool& known) {
  known = false;
  const char* term = std::getenv("TERM");
  if (!term || !*term)
    return "TERM is not set: the program needs a terminal that can place the cursor "
           "(TERM=xterm-256color, say)";
  const std::string_view type(term);
  if (type == "dumb")
    return "the terminal type \"dumb\" cannot place the cursor; this program needs a "
           "full-screen terminal";
  known = LoadTerminfo(type, entry);
  constexpr std::size_t CursorAddress = 10;  // cup, in the entries' order of strings
  if (known && (entry.strings.size() <= CursorAddress || entry.strings[CursorAddress].empty()))
    return "the terminal type \"" + std::string(type) +
           "\" cannot place the cursor (its terminfo entry has no cup); this program "
           "needs a full-screen terminal";
  return {};
}

// alternate: on the program's own screen; else on the main screen, which keeps what a
// child program left there.
void TakeTerminal(bool alternate = true) {
  Terminal& t = T();
  tcsetattr(t.fd, TCSANOW, &t.raw);
  if (alternate) WriteAll(AlternateScreen);
  WriteAll(EnterSequence);
  WriteAll(t.keypadOn);
  WriteAll(EnterSequenceEnd);
}

// The terminal as it was found; for a child program or for good.
void GiveBack() {
  Terminal& t = T();
  t.outputOn = false;
  WaitNotWriting();
  WriteAll(LeaveSequence);
  WriteAll(t.metaEscapeWasSet.load() ? "\x1b[?1036h" : "\x1b[?1036l");
  WriteAll(t.altEscapeWasSet.load() ? "\x1b[?1039h" : "\x1b[?1039l");
  WriteAll(t.keypadOff);
  WriteAll(LeaveSequenceEnd);
  if (t.shapeChanged.exchange(false)) WriteAll(ResetCursorShape);
  // On a child's screen the terminal is on its main screen already.
  if (!t.childScreen.exchange(false)) WriteAll(MainScreen);
  tcsetattr(t.fd, TCSANOW, &t.saved);
}

void ParkReader() {
  Terminal& t = T();
  std::unique_lock lock(t.lock);
  t.parkRequest = true;
  Poke('p');
  t.parking.wait_for(lock, 1s, [&] { return t.parked; });
}

void UnparkReader() {
  Terminal& t = T();
  {
    std::lock_guard guard(t.lock);
    t.parkRequest = false;
  }
  t.parking.notify_all();
}

}  // namespace

int TerminalStart() {
  Terminal& t = T();
  TerminfoEntry entry;
  bool known = false;
  if (std::string problem = TermProblem(entry, known); !problem.empty()) {
    std::fprintf(stderr, "qor: %s\n", problem.c_str());
    return 1;
  }
  t.fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (t.fd < 0 || tcgetattr(t.fd, &t.saved) != 0) {
    std::fprintf(stderr, "qor: this program needs a terminal (or QOR_SCRIPT for a run without one)\n");
    if (t.fd >= 0) ::close(t.fd);
    t.fd = -1;
    return 1;
  }
  if (::pipe2(t.wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  t.raw = t.saved;
  // Raw: every byte at once, no echo, no signals from Ctrl-C or Ctrl-Z (they are
  // keys), no flow control, no CR/LF translation either way.
  t.raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  t.raw.c_oflag &= ~tcflag_t(OPOST);
  t.raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.raw.c_cflag &= ~tcflag_t(CSIZE | PARENB);
  t.raw.c_cflag |= CS8;
  t.raw.c_cc[VMIN] = 1;
  t.raw.c_cc[VTIME] = 0;

  const char* noColor = std::getenv("NO_COLOR");
  t.mono = noColor && *noColor;
  t.charset = MakeTermCharset(LocaleCodeset());
  const char* colourTerm = std::getenv("COLORTERM");
  t.trueColour = colourTerm && (std::string_view(colourTerm) == "truecolor" ||
                                std::string_view(colourTerm) == "24bit");
  if (const TestSeam* seam = ActiveTestSeam(); seam && !seam->bytesReport.empty())
    t.reportFd =
        ::open(seam->bytesReport.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

  struct sigaction sa{};
  sa.sa_handler = OnWinch;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGWINCH, &sa, nullptr);

  if (known) {
    t.keyStrings = TerminfoKeyStrings(entry);
    KeypadTransmitStrings(entry, t.keypadOn, t.keypadOff);
  }
  QuerySize();
  // The reader first: without it the terminal is not touched at all (its answers to
  // the requests of the set-up would otherwise reach the shell).
  if (int rc = StartPlatformThread("TermReader", ReadLoop)) {
    std::fprintf(stderr, "qor: cannot start the thread that reads the terminal (%s)\n",
                 std::strerror(rc));
    return 1;
  }
  TakeTerminal();
  t.running = true;
  t.outputOn = true;
  if (int rc = StartPlatformThread("TermRenderer", RenderLoop)) {
    t.renderHere = true;
    ConsoleFarewell(std::string("qor: the thread that draws the screen could not be started (") +
                    std::strerror(rc) + "); the screen was drawn without it");
  }
  RequestRedraw(true);
  return 0;
}

void TerminalStop() {
  Terminal& t = T();
  if (!t.running.exchange(false)) return;
  if (!t.suspended.load()) GiveBack();
  tcflush(t.fd, TCIFLUSH);  // answers or keys still pending belong to nobody now
  WriteReport();
}

void TerminalScreenChanged() {
  Terminal& t = T();
  if (t.renderHere.load()) return RenderHere(false);
  {
    std::lock_guard guard(t.lock);
    t.dirty = true;
  }
  t.wake.notify_one();
}

void TerminalProgramWaits() {
  Terminal& t = T();
  if (t.renderHere.load()) return;
  {
    std::lock_guard guard(t.lock);
    if (!t.coalescing) return;  // no burst under way: nothing to hurry
    t.hurry = true;
  }
  t.wake.notify_one();
}

void TerminalSuspend(bool keepChildScreen) {
  Terminal& t = T();
  if (!t.running.load() || t.suspended.exchange(true)) return;
  ParkReader();
  GiveBack();
  // The child starts on the screen the program prepared for it ("Starting: ..." or the
  // shell's line), drawn on the terminal's own screen, the cursor where the program
  // put it and the colours back to the terminal's own.
  ScreenState now;
  ScreenSnapshot(now);
  Shown fresh;
  TermView view = CurrentView();
  view.leftRightMargins = false;
  std::string frame;
  // A child whose output stays for the program's rows 0 and 24 scrolls within the 25
  // rows (setting the region homes the cursor, so it comes before the frame).
  if (keepChildScreen && view.rows > ScreenRows) frame += "\x1b[1;25r";
  BuildFrame(now, fresh, true, view, frame);
  frame += "\x1b[0m";
  WriteAll(frame);
}

void TerminalResume(bool keepChildScreen) {
  Terminal& t = T();
  if (!t.running.load() || !t.suspended.load()) return;
  TakeTerminal(!keepChildScreen);
  if (keepChildScreen) {
    // Taken outside the renderer's lock: the cell lock is never taken inside it.
    ScreenState base;
    ScreenSnapshot(base);
    std::lock_guard guard(t.lock);
    t.childBase = base;
    t.childBaseFresh = true;
    t.childScreen = true;
  }
  t.suspended = false;
  t.outputOn = true;
  UnparkReader();
  RequestRedraw(true);
}

void TerminalShowProgramScreen() {
  Terminal& t = T();
  if (!t.running.load() || t.suspended.load() || !t.childScreen.load()) return;
  t.outputOn = false;
  WaitNotWriting();
  WriteAll("\x1b[r");  // the whole terminal scrolls again
  WriteAll(AlternateScreen);
  WriteAll("\x1b[?25l");
  t.childScreen = false;
  t.outputOn = true;
  RequestRedraw(true);
}

void TerminalShowUserScreen() {
  Terminal& t = T();
  if (!t.running.load() || t.suspended.load()) return;
  t.outputOn = false;
  WaitNotWriting();
  WriteAll("\x1b[?1049l\x1b[?25h");
  if (t.shapeChanged.exchange(false)) WriteAll(ResetCursorShape);
  DeviceWaitUserKey();
  WriteAll("\x1b[?25l\x1b[?1049h");
  t.outputOn = true;
  RequestRedraw(true);
}

void TerminalBell() {
  Terminal& t = T();
  u32 now = DosMilliseconds();
  if (t.anyBell.exchange(true) && now - t.lastBell.load() < BellIntervalMs) return;
  t.lastBell = now;
  t.bellPending = true;
  RequestRedraw(false);
}

u64 ConsoleBytesWritten() { return T().bytes.load(); }

bool TerminalShowsUnicode() { return !T().charset; }
