// Input: the keyboard, mouse and clock threads, the two event rings, and the only ways
// in which a screen reads input.
#pragma once
#include <string>
#include <string_view>
#include "platform/terminal/mou.h"
#include "platform/base/types.h"

// One mouse event; the layout of the platform's mouse event record.
using InputEvent = MouEventInfo;


// Mouse button state bits.
constexpr u16 MouMotion1 = 0x02;
constexpr u16 MouButton1 = 0x04;
constexpr u16 MouMotion2 = 0x08;
constexpr u16 MouButton2 = 0x10;
constexpr u16 MouMotion3 = 0x20;
constexpr u16 MouButton3 = 0x40;

// The single words are written by the mouse threads and read by the screens without a
// lock.
struct MouseState {
  RelaxedAtomic<bool> mousePresent = false;
  RelaxedAtomic<bool> button1Held = false, button2Held = false;
  RelaxedAtomic<bool> doubleClick1 = false, doubleClick2 = false;
  RelaxedAtomic<u16> pointerRow = 0, pointerColumn = 0;
  RelaxedAtomic<u16> paintedRow = 0, paintedColumn = 0;
  u8 savedCell[2] = {' ', 0x07};
  char32_t savedChar = 0;       // the saved cell's Unicode character (0 none)
  u8 pointerCell[2] = {0x0F, 0x0E};
  u8 pointerAttr = 0x0E;        // the pointer's colour, set with the palette
  u16 startEventMask = 0;       // the event mask the mouse had at start
  RelaxedAtomic<bool> paintPause = false;
  u16 scaleFactors[2] = {8, 4};
  u16 eventMask = 0x1E;
  u16 handle = 0;
};
extern MouseState mouseState;

// Sampled by the keyboard thread, read by the screens.
struct ShiftState {
  RelaxedAtomic<bool> leftShift = false, rightShift = false, ctrlHeld = false, altHeld = false;
};
extern ShiftState shiftState;

// Set to ActivityPolls by the input threads when something arrives, lowered by the
// clock thread.
extern RelaxedAtomic<int> keyActivity;
extern RelaxedAtomic<int> mouseActivity;
// Every input thread loops while it is set; cleared by the shutdown sequence.
extern RelaxedAtomic<bool> threadsRunning;

// The exit request: Alt-X (caught by the keyboard thread), Alt-F4 or a terminal that
// went away asks the main thread to end the program. While it is pending, GetEvent
// returns Esc at once and EscPending (so CancelRequested) answers yes, so that every
// screen, dialog and long operation unwinds as after Esc; the file screen loop then
// runs the shutdown sequence. A second Alt-X while it is pending ends the program at
// once from the keyboard thread (for a main thread that hangs in a system call).
void RequestExit();
bool ExitRequested();
// Takes a pending exit request back, for a screen that must ask the user before the
// program ends (the hex editor's unsaved changes); the screen requests the exit again
// once it has its answer, and an Alt-X or Alt-F4 during the question requests it anew.
// False, with the request left pending, when no answer can come: the input has ended
// (the terminal went away) or the shutdown has begun.
bool WithdrawExitRequest();

// A ring of 31 slots with a read and a write position; read == write means empty. A
// writer that fills the last free slot moves the read position on by one, so a full
// ring holds 30 entries and the oldest is dropped when a new one arrives. The rings of
// the program are guarded by their own RAM semaphores; the ring itself takes no lock.
template <typename T>
struct EventRing {
  static constexpr u16 Slots = 31;
  T slots[Slots]{};
  u16 read = 0, write = 0;

  static constexpr u16 Next(u16 position) { return u16((position + 1) % Slots); }
  bool Empty() const { return read == write; }
  // The next Put drops the oldest entry.
  bool Full() const { return Next(write) == read; }
  u16 Count() const { return u16((write + Slots - read) % Slots); }
  void Put(const T& item) {
    slots[write] = item;
    write = Next(write);
    if (write == read) read = Next(read);
  }
  // A slot given out or cleared is blanked: what was typed (a password, say) stays in
  // no slot once it has been taken.
  bool Take(T& item) {
    if (Empty()) return false;
    item = slots[read];
    slots[read] = T{};
    read = Next(read);
    return true;
  }
  void Clear() {
    for (; read != write; read = Next(read)) slots[read] = T{};
  }
};

// One queued key as the keyboard reports it.
struct KeySlot {
  u8 ch = 0;
  u8 scan = 0;
};

// Stack reserved for each input thread.
constexpr u32 ThreadStackSize = 4096;

// Creates the rings and semaphores; the main thread owns the mouse lock until the
// mouse is set up.
void InitInputQueues();
// Starts TimeThread and KbdThread, opens and sets up the mouse and starts its threads
// (MouPaintThread only in a full-screen session). A thread or mouse failure is
// reported once in the error box and the program runs on without it.
void StartInputThreads();
// True once KbdThread runs: only then can a key answer a box. Main thread only.
bool KbdThreadStarted();
// Clears threadsRunning and wakes the input threads wherever they wait, then waits
// until the clock and the pointer threads have left their loops and write no more
// cells (at most 150 ms; the shutdown sequence).
void StopInputThreads();
// Closes the mouse when it was opened (the shutdown sequence).
void CloseMouse();

u16 GetEvent(std::string_view keyTemplate, InputEvent& event);
bool KeyPending();
bool EscPending();
// Takes the oldest mouse event out of the ring without waiting; false when it is
// empty (MouseCancelClick of the toolkit tests it against a Cancel button).
bool TakeMouseEvent(InputEvent& event);
void PushKey(u8 ch, u8 scan);
void FlushKeys();
void FlushMouse();
void ChangeMouseSpeed(bool faster);
// Suspends the input threads while a child program has the terminal. A thread that
// does not reach its gate runs on (ERROR_NOT_FROZEN, the first such failure); the
// others are suspended all the same, and ResumeInputThreads resumes every one.
ApiRet SuspendInputThreads();
void ResumeInputThreads();
// Suspends and resumes the clock alone (the entry screen of F12); ERROR_NOT_FROZEN when
// the clock runs on.
ApiRet SuspendClock();
void ResumeClock();
// Upper-casing of one character as the key templates do it.
u8 UpperKeyChar(u8 ch);
// The key code of a (character, scan code) pair: 0x100 + scan code for an extended
// key (character 0 or 0xE0 with a scan code), else the character.
u16 KeyCodeOf(u8 ch, u8 scan);
// The keyboard as the program wants it: binary mode without echo (KeyboardBinaryMode),
// and the typematic delay and rate as well (KeyboardSetup); done at start and after a
// child program had the keyboard.
void KeyboardBinaryMode();
void KeyboardSetup();
// "DD.MM.YY hh:mm:ss" of now, as the clock on the top row shows it.
std::string ClockText();

// The mouse thread's handling of one event from the device: the event goes into the
// mouse ring (signalling a waiting GetEvent), and the pointer position and held
// buttons follow it. Whether it completed a double click goes with the event: the
// double-click flags are those of the latest event taken out of the ring.
void QueueMouseEvent(const InputEvent& event);
// Longest time between a release and the next press of the same button on the same
// cell that still makes a double click.
constexpr u32 DoubleClickMs = 300;
