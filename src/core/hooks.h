// Calls from the core up into the screens above it. The core's threads and its error
// report need the program-wide keys, the shutdown sequence and boxes drawn by the
// toolkit, all of which live in higher layers; the top layer fills coreHooks at
// start-up. Until then the calls do the least that is safe (no box, a plain exit).
#pragma once
#include <string_view>
#include "platform/base/types.h"

struct CoreHooks {
  // The shutdown sequence: gives the user's screen, drive and directory back and ends
  // the process.
  void (*shutdown)() = nullptr;
  // The error box: the text, an OK button; returns the key that closed it.
  u16 (*errorBox)(std::string_view text) = nullptr;
  // A report before the program ends: waits for a key when asked to, else stays on
  // the screen for a moment.
  void (*fatalReport)(std::string_view text, bool waitForKey) = nullptr;
};
extern CoreHooks coreHooks;

// The exit code of a program that could not run on (out of memory, no keyboard
// thread): the same as a start refused for its command line.
constexpr u16 ExitCodeFailure = 2;
// Ends the program through the shutdown sequence, from any thread, with the exit code
// (0 but for a program that could not run); a second caller waits for the first to
// finish. A call from inside the shutdown sequence (a report that it could not draw)
// ends the process at once with the first caller's code.
[[noreturn]] void ExitProgram(u16 exitCode = 0);
// True once the shutdown sequence has begun (on any thread).
bool ExitInProgress();
// The program-wide keys every list, menu and dialog passes on: Alt-X and Alt-F4 end
// the program without a question, once the screens in hand have unwound (the exit
// request of core/input.h); other keys do nothing.
void ProgramKeys(u16 key);
