// The console backends behind the Vio, Kbd and Mou services, and the controls that the
// entry and the tests use. Two backends exist: the terminal (raw termios with the
// program's own renderer, the default) and the headless screen (tests, benchmarks,
// scripted runs).
#pragma once
#include <string>
#include <string_view>
#include <thread>
#include "platform/base/codepage.h"
#include "platform/base/types.h"

enum class ConsoleKind { Terminal, Headless };

// ---- Speaker and session ------------------------------------------------------------
ApiRet DosBeep(u16 frequency, u16 duration);
struct LocalInfoSeg {
  u16 typeProcess = 2;  // 0 full-screen session (the program paints its own pointer)
};
ApiRet DosGetInfoSeg(LocalInfoSeg& local);

// Starts the backend: the terminal backend takes the alternate screen and raw mode and
// starts its reader; the headless backend starts empty. Returns 0 on success.
int ConsoleStart(ConsoleKind kind);
ConsoleKind ConsoleCurrent();
// Gives the terminal back exactly as it was found (main screen, cursor, cooked mode),
// then writes the farewell texts to standard error. Safe to call more than once and
// from a signal handler.
void ConsoleStop();
// Adds a line that is written to standard error when the console stops, where the user
// sees it once the program's screen is gone: why the program could not run as it
// should (a thread that could not be started). Called at start-up, not from a signal
// handler; what does not fit the room kept for it (1 KB) is cut.
void ConsoleFarewell(std::string_view line);
// Hands the terminal to a child program in its ordinary state and takes it back
// afterwards with the program's screen redrawn exactly. With keepChildScreen the
// terminal keeps showing what the child left on it: keys and clicks reach the program
// again, but only the rows the program changes from then on are drawn over the child's
// output, until ConsoleShowProgramScreen brings the program's own screen back; on a
// terminal taller than the screen that child scrolls within the screen's 25 rows, so
// that its last lines stand above the program's row 24.
void ConsoleSuspendForChild(bool keepChildScreen = false);
void ConsoleResumeAfterChild(bool keepChildScreen = false);
void ConsoleShowProgramScreen();
// Shows the terminal's own (shell) screen until a key is pressed.
void ConsoleShowUserScreen();

// ---- Headless control (tests and scripted runs) ------------------------------------
// Queues a key as the keyboard would report it, with its shift state.
void HeadlessKey(u8 ch, u8 scan, u16 shiftState = 0);
// Queues a mouse report: buttons as in MouEventInfo::fs; shiftState as KbdInfo.
void HeadlessMouse(u16 buttons, u16 row, u16 column, u16 shiftState = 0);
// Waits until the program waits for input: a thread blocked in DosMuxSemWait, with
// every semaphore it waits on still set, that entered the wait after the last key or
// mouse event was taken from the device; both device queues empty; and no event taken
// by a reader thread on its way to the program. Signalled, not polled. False on
// time-out; HeadlessNoTimeout waits as long as it takes.
constexpr u32 HeadlessNoTimeout = 0xFFFFFFFF;
bool HeadlessWaitIdle(u32 timeoutMs = 10000);
// The screen as 25 lines of UTF-8 text (code page glyphs), each ending in '\n'.
std::string HeadlessScreenText();
// The attribute bytes as 25 lines of 80 two-digit hex numbers.
std::string HeadlessScreenAttrs();
// Claims a full-screen session (pointer painting) for the headless backend.
void HeadlessSetFullScreen(bool fullScreen);
// Runs a script file on the headless backend in a thread of its own (QOR_SCRIPT);
// output of "screen" and "attrs" goes to standard output. At the end of the script
// the program is ended as by Alt-X. False (with a message) when the runner cannot be
// started.
bool HeadlessRunScript(std::string path);

// ---- Used by the platform's own services --------------------------------------------
// Called by DosMuxSemWait when the thread blocks, and by the DosSemClear that ends the
// wait (or DosMuxSemWait at its time-out), so that the headless backend knows when the
// program waits for input.
void ConsoleNoteWaiting(bool waiting, std::thread::id thread);
// Called by DosSuspendThread once the thread is asked to suspend: a thread blocked in a
// device read (KbdCharIn, MouReadEventQue) returns from it and parks at its gate.
void ConsoleWakeDeviceWaits();
// True when the session claims to be full screen (the program paints its own pointer);
// the terminal is a windowed session.
bool ConsoleIsFullScreen();
// The terminal bell (DosBeep); the headless backend stays silent.
void ConsoleBell();
// Bytes the terminal backend has written to the terminal since it started (0 for the
// headless backend). A test seam may name a file in which the figure is also kept,
// rewritten after every screen update (platform/base/testseam.h).
u64 ConsoleBytesWritten();
