// The terminal backend: raw mode on the controlling terminal, the alternate screen,
// a renderer thread that sends only the cells that changed, and a reader thread that
// decodes the terminal's bytes into the keyboard and mouse devices.
//
// Giving the terminal back (TerminalStop) may run in a signal handler: it uses only
// atomics, write(2) and tcsetattr, never a lock.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/console_internal.h"
#include "platform/dos.h"
#include "platform/keydecode.h"

namespace {

using namespace std::chrono_literals;

// Taking the terminal, in this order; LeaveSequence undoes it in reverse order.
constexpr std::string_view EnterSequence =
    "\x1b[?1049h"                        // alternate screen
    "\x1b[?25l"                          // cursor hidden until a frame shows it
    "\x1b[?1000h\x1b[?1002h\x1b[?1006h"  // mouse: buttons, motion while held, SGR form
    "\x1b[>4;1m"                         // xterm modifyOtherKeys
    "\x1b[>1u"                           // kitty keyboard protocol: disambiguate
    "\x1b[?2026$p"                       // is synchronized output supported?
    "\x1b[5n";                           // status report: every answer is in

// CAN first ends any sequence that was cut off half-way.
constexpr std::string_view LeaveSequence =
    "\x18"
    "\x1b[?2026l"
    "\x1b[<u"
    "\x1b[>4m"
    "\x1b[?1006l\x1b[?1002l\x1b[?1000l"
    "\x1b[0m"
    "\x1b[?25h"
    "\x1b[?1049l";
constexpr std::string_view ResetCursorShape = "\x1b[0 q";

constexpr u32 BellIntervalMs = 100;
constexpr auto CoalesceQuiet = 2ms;  // a burst of cell writes ends after this pause
constexpr auto CoalesceMax = 20ms;   // ... or after this long

struct Terminal {
  int fd = -1;
  termios saved{};
  termios raw{};
  int wakePipe[2] = {-1, -1};  // to the reader: 'w' size changed, 'p' park
  int reportFd = -1;
  bool mono = false;

  std::atomic<bool> running{false};    // started and not yet stopped
  std::atomic<bool> suspended{false};  // handed to a child program
  std::atomic<bool> outputOn{false};   // the renderer may write
  std::atomic<bool> writing{false};    // the renderer is inside write(2)
  std::atomic<bool> syncOutput{false};
  std::atomic<bool> bellPending{false};
  std::atomic<bool> shapeChanged{false};
  std::atomic<u32> lastBell{0};
  std::atomic<bool> anyBell{false};
  std::atomic<u64> bytes{0};
  std::atomic<u16> rows{0}, columns{0};

  // Renderer wake-up.
  std::mutex lock;
  std::condition_variable wake;
  bool dirty = false;
  bool fullRedraw = true;

  // Reader parking (while a child program owns the terminal), under lock.
  std::condition_variable parking;
  bool parkRequest = false;
  bool parked = false;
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
  if (::pwrite(t.reportFd, buf + i, sizeof buf - i, 0) >= 0)
    if (::ftruncate(t.reportFd, off_t(sizeof buf - i)) != 0) return;
}

// Waits (at most 100 ms, so that a signal arriving inside the renderer cannot hang)
// until the renderer is outside write(2).
void WaitNotWriting() {
  for (int i = 0; i < 100 && T().writing.load(); ++i) {
    timespec ts{0, 1000000};
    nanosleep(&ts, nullptr);
  }
}

void Poke(char c) {
  int saved = errno;
  if (T().wakePipe[1] >= 0 && ::write(T().wakePipe[1], &c, 1) < 0) {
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

void RequestRedraw(bool full) {
  Terminal& t = T();
  {
    std::lock_guard guard(t.lock);
    t.dirty = true;
    if (full) t.fullRedraw = true;
  }
  t.wake.notify_one();
}

// ---- Output ---------------------------------------------------------------------------

// PC colours number blue 1 and red 4, ANSI colours the other way round.
int AnsiColour(int pc) { return (pc & 0x0A) | ((pc & 1) << 2) | ((pc & 4) >> 2); }

void AppendNumber(std::string& out, unsigned v) {
  char buf[12];
  auto n = std::snprintf(buf, sizeof buf, "%u", v);
  out.append(buf, size_t(n));
}

void AppendSgr(std::string& out, u8 attr, bool mono) {
  out += "\x1b[";
  if (mono) {
    // Monochrome: bright as bold, any background as reverse video.
    out += '0';
    if (attr & 0x08) out += ";1";
    if (attr & 0x70) out += ";7";
  } else {
    int fg = AnsiColour(attr & 0x0F);
    int bg = AnsiColour((attr >> 4) & 0x07);
    AppendNumber(out, unsigned(fg < 8 ? 30 + fg : 90 + fg - 8));
    out += ';';
    // Bit 7 shows as a bright background (blinking is of no use on a terminal).
    AppendNumber(out, unsigned((attr & 0x80) ? 100 + bg : 40 + bg));
  }
  out += 'm';
}

void AppendMove(std::string& out, int row, int column) {
  out += "\x1b[";
  AppendNumber(out, unsigned(row + 1));
  out += ';';
  AppendNumber(out, unsigned(column + 1));
  out += 'H';
}

// Renderer state: what the terminal shows now.
struct Shown {
  ScreenState screen;
  bool valid = false;     // screen matches the terminal
  bool tooSmall = false;  // the enlarge request is shown
  int cursorShown = -1;   // -1 unknown, 0 hidden, 1 visible
  int shape = -1;         // DECSCUSR value sent last
};

int CursorShape(const VioCursorInfo& c) {
  // A tall cursor (half block or more) shows as a block, a low one as an underline.
  return c.cEnd >= c.yStart && c.cEnd - c.yStart >= 3 ? 2 : 4;
}

void BuildFrame(const ScreenState& now, Shown& shown, bool full, std::string& out) {
  Terminal& t = T();
  int rows = t.rows.load(), columns = t.columns.load();
  if (rows < ScreenRows || columns < ScreenColumns) {
    if (full || !shown.tooSmall) {
      char msg[160];
      int n = std::snprintf(msg, sizeof msg,
                            "Please enlarge the terminal to 80 x 25 (now %d x %d)", columns,
                            rows);
      out += "\x1b[0m\x1b[2J\x1b[H";
      out.append(msg, size_t(std::min(n, columns)));
      if (shown.cursorShown != 0) out += "\x1b[?25l";
      shown.cursorShown = 0;
      shown.tooSmall = true;
      shown.valid = false;
    }
    return;
  }
  if (full || !shown.valid) {
    out += "\x1b[0m\x1b[2J";
    shown.tooSmall = false;
    shown.cursorShown = -1;
  }
  bool all = full || !shown.valid;
  u16 cp = SessionCodePage();
  int curRow = -1, curCol = -1, lastAttr = -1;
  for (int r = 0; r < ScreenRows; ++r) {
    for (int c = 0; c < ScreenColumns; ++c) {
      int i = 2 * (r * ScreenColumns + c);
      u8 ch = now.cells[i], attr = now.cells[i + 1];
      if (!all && shown.screen.cells[i] == ch && shown.screen.cells[i + 1] == attr) continue;
      if (curRow != r || curCol != c) {
        if (curRow == r && c > curCol && c - curCol < 4 && lastAttr == attr) {
          // A short gap in the same colours: rewriting the cells is shorter than a move.
          for (int k = curCol; k < c; ++k)
            AppendUtf8(out, CodePageGlyph(now.cells[2 * (r * ScreenColumns + k)], cp));
        } else {
          AppendMove(out, r, c);
        }
      }
      if (attr != lastAttr) {
        AppendSgr(out, attr, t.mono);
        lastAttr = attr;
      }
      AppendUtf8(out, CodePageGlyph(ch, cp));
      curRow = r;
      curCol = c + 1;
      if (curCol >= ScreenColumns) curRow = -1;  // the terminal's wrap state is not used
    }
  }
  u16 shownRow = shown.screen.cursorRow, shownColumn = shown.screen.cursorColumn;
  shown.screen = now;
  shown.valid = true;

  const VioCursorInfo& cur = now.cursor;
  bool visible = cur.attr != 0xFFFF && now.cursorRow < ScreenRows &&
                 now.cursorColumn < ScreenColumns;
  if (visible) {
    if (!out.empty() || shown.cursorShown != 1 ||
        now.cursorRow != shownRow || now.cursorColumn != shownColumn)
      AppendMove(out, now.cursorRow, now.cursorColumn);
    int shape = CursorShape(cur);
    if (shape != shown.shape) {
      out += "\x1b[";
      AppendNumber(out, unsigned(shape));
      out += " q";
      shown.shape = shape;
      t.shapeChanged = true;
    }
    if (shown.cursorShown != 1) out += "\x1b[?25h";
    shown.cursorShown = 1;
  } else if (shown.cursorShown != 0) {
    out += "\x1b[?25l";
    shown.cursorShown = 0;
  }
}

void RenderLoop() {
  Terminal& t = T();
  Shown shown;
  ScreenState now;
  std::string out;
  for (;;) {
    bool full;
    {
      std::unique_lock lock(t.lock);
      t.wake.wait(lock, [&] { return t.dirty; });
      // Let a burst of writes (a dialog being drawn) finish before sending anything.
      auto start = std::chrono::steady_clock::now();
      do {
        t.dirty = false;
        t.wake.wait_for(lock, CoalesceQuiet, [&] { return t.dirty; });
      } while (t.dirty && std::chrono::steady_clock::now() - start < CoalesceMax);
      t.dirty = false;
      full = t.fullRedraw;
      t.fullRedraw = false;
    }
    if (!t.outputOn.load()) {
      // Stopped or handed away: the screen is drawn anew when it comes back.
      shown.valid = false;
      shown.cursorShown = -1;
      continue;
    }
    ScreenSnapshot(now);
    out.clear();
    BuildFrame(now, shown, full, out);
    if (t.bellPending.exchange(false)) out += '\a';
    if (out.empty()) continue;
    if (t.syncOutput.load()) out = "\x1b[?2026h" + out + "\x1b[?2026l";
    t.writing = true;
    if (t.outputOn.load()) WriteAll(out);
    else shown.valid = false;
    t.writing = false;
    WriteReport();
  }
}

// ---- Input ----------------------------------------------------------------------------

void Deliver(std::vector<DecodedInput>& events) {
  for (const DecodedInput& e : events) {
    switch (e.kind) {
      case DecodedInput::Kind::Key: DeviceKey(e.key.ch, e.key.scan, e.key.shiftState); break;
      case DecodedInput::Kind::Mouse: DeviceMouse(e.buttons, e.row, e.column, e.shiftState); break;
      case DecodedInput::Kind::SyncOutputSupported: T().syncOutput = true; break;
    }
  }
  events.clear();
}

void Park(KeyDecoder& decoder) {
  Terminal& t = T();
  std::unique_lock lock(t.lock);
  t.parked = true;
  t.parking.notify_all();
  t.parking.wait(lock, [&] { return !t.parkRequest; });
  t.parked = false;
  decoder = KeyDecoder{};
}

void ReadLoop() {
  Terminal& t = T();
  KeyDecoder decoder;
  std::vector<DecodedInput> events;
  char buf[512];
  for (;;) {
    pollfd fds[2] = {{t.fd, POLLIN, 0}, {t.wakePipe[0], POLLIN, 0}};
    int n = ::poll(fds, 2, decoder.Pending() ? EscDelayMs : -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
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
        decoder.Feed(std::string_view(buf, size_t(k)), events);
        Deliver(events);
      } else if (k == 0 || (errno != EINTR && errno != EAGAIN)) {
        return;  // the terminal is gone
      }
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      return;
    }
  }
}

void TakeTerminal() {
  Terminal& t = T();
  tcsetattr(t.fd, TCSANOW, &t.raw);
  WriteAll(EnterSequence);
}

// The terminal as it was found; for a child program or for good.
void GiveBack() {
  Terminal& t = T();
  t.outputOn = false;
  WaitNotWriting();
  WriteAll(LeaveSequence);
  if (t.shapeChanged.exchange(false)) WriteAll(ResetCursorShape);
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
  if (const char* report = std::getenv("QOR_BYTES_REPORT"); report && *report)
    t.reportFd = ::open(report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

  struct sigaction sa{};
  sa.sa_handler = OnWinch;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGWINCH, &sa, nullptr);

  QuerySize();
  TakeTerminal();
  t.running = true;
  t.outputOn = true;
  std::thread(RenderLoop).detach();
  std::thread(ReadLoop).detach();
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
  {
    std::lock_guard guard(t.lock);
    t.dirty = true;
  }
  t.wake.notify_one();
}

void TerminalSuspend() {
  Terminal& t = T();
  if (!t.running.load() || t.suspended.exchange(true)) return;
  ParkReader();
  GiveBack();
}

void TerminalResume() {
  Terminal& t = T();
  if (!t.running.load() || !t.suspended.load()) return;
  TakeTerminal();
  t.suspended = false;
  t.outputOn = true;
  UnparkReader();
  RequestRedraw(true);
}

void TerminalShowUserScreen() {
  Terminal& t = T();
  if (!t.running.load() || t.suspended.load()) return;
  t.outputOn = false;
  WaitNotWriting();
  WriteAll("\x1b[?1049l\x1b[?25h");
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
