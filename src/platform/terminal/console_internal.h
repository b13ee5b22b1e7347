// What the console backends share with the Vio, Kbd and Mou services: the cell
// screen as the renderer copies it, and the two input devices (keyboard and mouse)
// that the backends fill and the services read.
#pragma once
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include "platform/terminal/kbd.h"
#include "platform/terminal/mou.h"
#include "platform/base/types.h"
#include "platform/terminal/vio.h"

// ---- Screen ---------------------------------------------------------------------------
// A copy of everything a backend shows: the cells and the cursor.
struct ScreenState {
  u8 cells[ScreenBytes];
  char32_t uni[ScreenCells] = {};  // the cells' Unicode characters (0 none, WideTail)
  u16 cursorRow = 0, cursorColumn = 0;
  VioCursorInfo cursor;
};
// Copies the screen under the cell lock.
void ScreenSnapshot(ScreenState& out);
// What cell i shows of its own: its Unicode character when it has one that can be shown
// there (a double-width one only with its tail in the next cell of the row), 0 when
// it shows its byte's glyph, WideTail when it is the tail of the wide character before
// it and shows nothing itself.
char32_t ShownChar(const ScreenState& s, int i);
// A rectangle the Vio services scrolled: its rows moved up or down by lines (less than
// its height) and the rows that came free filled.
struct ScrollOp {
  u16 top = 0, left = 0, bottom = 0, right = 0;  // on the screen, inclusive
  u16 lines = 0;
  bool up = true;
};
// The latest scrolls since the renderer last took them (older ones are dropped).
struct ScrollLog {
  static constexpr size_t Capacity = 16;
  ScrollOp ops[Capacity];
  size_t count = 0;
};
// Copies the screen and takes the scrolls done since the last call, both under the
// cell lock, so that the scrolls are exactly those that led to the copy.
void ScreenTakeFrame(ScreenState& out, ScrollLog& scrolls);
// Fills the whole screen with blanks in attribute 0x07, cursor home.
void ScreenReset();
// Called by the Vio services after every change of cells or cursor: the terminal
// backend wakes its renderer.
void ConsoleScreenChanged();

// ---- Input devices --------------------------------------------------------------------
// Both device queues with one lock, so that the idle test sees them together.
struct MouseReport {
  MouEventInfo event;
  // A report that changed the shift state is held back until the keyboard thread has
  // read the new state and come back for the next key (statusApplied reached gate) or
  // until the deadline passed, so that a Ctrl- or Shift-click is seen with its
  // modifiers.
  u64 gate = 0;
  u32 deadline = 0;
};

struct InputDevices {
  std::mutex lock;
  // Who is woken for what: the readers of the keyboard (a key, a new shift state) and
  // of the mouse (a report, one released by the keyboard reader), each also when a wait is
  // to end; and those that wait until the program is idle (or for the user's key).
  std::condition_variable keyboardWake, mouseWake, changed;
  std::deque<KbdKeyInfo> keys;
  std::deque<MouseReport> mouse;
  u16 shiftState = 0;    // modifiers of the latest key or mouse report
  u16 pointerRow = 0, pointerColumn = 0;
  u16 eventMask = 0xFF;  // all events reported until the program sets its mask
  MouScaleFact scale;
  KbdInfo kbdStatus;
  u64 statusReads = 0;   // KbdGetStatus calls so far
  u64 statusApplied = 0; // statusReads at the latest KbdCharIn, when the state was set
  u16 reportedShift = 0; // the state the latest KbdGetStatus reported
  u64 taken = 0;         // key and mouse events taken out so far
  int eventsHeld = 0;    // events taken by reader threads and not yet passed on
  bool waitsEnded = false;  // KbdMouEndWaits: the device waits return at once
  bool inputEnded = false;  // DeviceHangup: no key can come any more
  // Threads waiting for input, with the value of `taken` when each began to wait.
  std::map<std::thread::id, u64> waiters;
  // ConsoleShowUserScreen waits for any key or button press and swallows it.
  bool userScreenWaiting = false;
  bool userScreenDismissed = false;
};
InputDevices& Devices();

// A full device queue drops its oldest entry for a new one, as the program's rings do.
// The keyboard's holds a whole paste: while the program takes keys, they wait here for
// room in its ring.
constexpr size_t KeyDeviceCapacity = 4096;
// The scan codes of the keys that end the program from anywhere (with character 0).
constexpr u8 ScanAltX = 0x2D;
constexpr u8 ScanAltF4 = 0x6B;
constexpr size_t MouseDeviceCapacity = 64;

// Queue a key or a mouse report as the devices would. Mouse buttons in the MouEventInfo
// bits; time is taken now.
void DeviceKey(u8 ch, u8 scan, u16 shiftState);
void DeviceMouse(u16 buttons, u16 row, u16 column, u16 shiftState);
// The first mouse report that may be read now, or null (lock held by the caller).
MouseReport* FirstVisibleMouse(InputDevices& d);
// Number of mouse reports that may be read now (lock held by the caller).
u16 VisibleMouseCount(InputDevices& d);
// True when a thread waits for input that began to wait after the last event was
// taken and both device queues are empty (lock held by the caller).
bool DevicesIdle(InputDevices& d);
// True when a blocking device read must return without an event: the waits were ended,
// or the calling thread is asked to suspend (lock held by the caller).
bool DeviceWaitInterrupted(const InputDevices& d);
// Wakes those that wait until the program is idle, when it is (lock held).
void NotifyIdle(InputDevices& d);
// A thread that reads a device with waiting (the program's keyboard and mouse threads)
// holds each event it took until it reads again or ends, so the program is not idle
// while an event is on its way from the device into the program's own queues. Called
// with the lock held: at every read, and when a waiting read took an event.
void DeviceReaderBack(InputDevices& d);
void DeviceReaderTook(InputDevices& d);
// Blocks until a key or a button press arrives, which is swallowed.
void DeviceWaitUserKey();
// Empties both device queues.
void DeviceFlushAll();
// The terminal went away (end of input, or it cannot be read any more): the keys and
// mouse reports still queued were meant for a screen nobody sees, so they are dropped;
// a waiting user screen is dismissed; and Alt-X is queued, which ends the program
// through its orderly exit. From then on KbdInputEnded says so. (The end of a script
// is such an end of input too.)
void DeviceHangup();

// True once a backend has been started (and until it is stopped).
bool ConsoleActive();
// The program waits for input: the screen it drew is complete (called with the
// semaphores' lock held; takes only the backend's own locks).
void ConsoleProgramWaits();

// ---- Backends -------------------------------------------------------------------------
// Terminal backend (terminal.cpp).
int TerminalStart();
void TerminalStop();
void TerminalScreenChanged();
void TerminalProgramWaits();
void TerminalSuspend(bool keepChildScreen);
void TerminalResume(bool keepChildScreen);
void TerminalShowProgramScreen();
void TerminalShowUserScreen();
void TerminalBell();
// False when the terminal speaks an 8-bit character set instead of UTF-8.
bool TerminalShowsUnicode();
// Headless backend (headless.cpp).
int HeadlessStart();
bool HeadlessFullScreen();
