// The end of the process: the exit list, DosExit and the handlers of the ending
// signals.
#pragma once
#include "platform/base/types.h"

// ---- End of the process --------------------------------------------------------------
using ExitListRoutine = void (*)(u16 reason);
// Why the process ends, as the exit-list routines are told.
constexpr u16 TC_EXIT = 0;         // an orderly DosExit
constexpr u16 TC_TRAP = 2;         // a crash signal
constexpr u16 TC_KILLPROCESS = 3;  // SIGTERM, SIGHUP, SIGINT and every other ending signal
constexpr u16 EXLST_ADD = 1;
constexpr u16 EXLST_REMOVE = 2;
constexpr u16 EXLST_EXIT = 3;
// The exit list holds up to 16 routines, run last added first. With TC_TRAP and
// TC_KILLPROCESS a routine runs inside a signal handler: it may then do only what is
// async-signal-safe (no lock, no allocation, no screen).
ApiRet DosExitList(u16 function, ExitListRoutine routine);
ApiRet DosError(u16 flag);
constexpr u16 EXIT_THREAD = 0;
constexpr u16 EXIT_PROCESS = 1;
// EXIT_PROCESS removes the unfinished file (DosMarkUnfinished), runs the exit list,
// gives the terminal back and ends the process.
[[noreturn]] void DosExit(u16 action, u16 result);
// Installs the handlers of the signals that end the process (SIGTERM, SIGHUP, SIGINT,
// the crash signals and the others whose default ends it), on an alternate signal
// stack. A handler removes the unfinished file, runs the exit list, gives the terminal
// back and ends the process by the same signal. A signal that was ignored when the
// program started (SIGHUP under nohup, SIGINT in the background) stays ignored. Called
// once by the entry, on the main thread.
void PlatformInstallSignalHandlers();
