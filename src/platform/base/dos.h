// Control-program services that are not about files: threads, RAM semaphores, time,
// the speaker, the environment, messages and the end of the process.
#pragma once
#include <string>
#include <string_view>
#include "platform/base/types.h"

// ---- Threads --------------------------------------------------------------------
using ThreadFunction = void (*)();
using Tid = u16;

// Starts a thread; tid is 0 when it cannot be started (ERROR_NOT_ENOUGH_MEMORY). Every
// thread gets the same stack, big enough for the program's code: stackSize is accepted
// for the record and ignored. The name is the thread's name for the system (ps, top -H)
// and for a test seam, which may name threads whose start then fails
// (platform/base/testseam.h).
ApiRet DosCreateThread(ThreadFunction function, Tid& tid, u32 stackSize,
                       std::string_view name = {});
ApiRet DosSetPrty(u16 scope, u16 priorityClass, i16 delta, Tid tid);
// Cooperative: the thread parks at its next DosSleep (the gate every input thread
// passes on each loop turn). Suspend returns once the thread is parked; a thread that
// does not reach a gate within a second is not suspended (ERROR_NOT_FROZEN, 90): the
// request is withdrawn and the thread runs on.
ApiRet DosSuspendThread(Tid tid);
ApiRet DosResumeThread(Tid tid);
// True when the calling thread is asked to suspend and has not parked yet: a blocking
// wait of the thread returns early for it, so that the thread reaches its gate.
bool DosSuspendPending();
ApiRet DosSleep(u32 milliseconds);

// ---- RAM semaphores ---------------------------------------------------------------
// A semaphore is set or clear. Request waits until it is clear and sets it (owning it);
// Clear clears it; Set sets it; MuxSemWait waits until one of a list is clear.
struct RamSem {
  bool set = false;
};
constexpr i32 SEM_INDEFINITE_WAIT = -1;
constexpr ApiRet ERROR_SEM_TIMEOUT = 121;

ApiRet DosSemRequest(RamSem& sem, i32 timeout);
ApiRet DosSemClear(RamSem& sem);
ApiRet DosSemSet(RamSem& sem);
ApiRet DosSemWait(RamSem& sem, i32 timeout);
// Waits until one of the semaphores is clear; index = its position in the list.
ApiRet DosMuxSemWait(u16& index, RamSem* const* sems, u16 count, i32 timeout);

// ---- Time --------------------------------------------------------------------------
struct DateTime {
  u8 hours = 0, minutes = 0, seconds = 0, hundredths = 0;
  u8 day = 1, month = 1;
  u16 year = 1980;
  i16 timezone = 0;
  u8 weekday = 0;
};
ApiRet DosGetDateTime(DateTime& dt);
u32 DosMilliseconds();  // milliseconds since an arbitrary start, for event times


// ---- Environment, search path, messages -------------------------------------------
// Value of an environment variable; ERROR_ENVVAR_NOT_FOUND (203) when it is unset.
constexpr ApiRet ERROR_ENVVAR_NOT_FOUND = 203;
ApiRet DosScanEnv(std::string_view name, std::string& value);
// control 2: path names an environment variable holding the ';'- or ':'-separated list.
ApiRet DosSearchPath(u16 control, std::string_view path, std::string_view name,
                     std::string& result);
// The message with number msgNumber from the message file, with %1.. replaced by the
// insertion texts. ERROR_MR_MID_NOT_FOUND (317) when absent, 2 when no such file.
constexpr ApiRet ERROR_MR_MID_NOT_FOUND = 317;
ApiRet DosGetMessage(const std::string_view* insertions, u16 count, std::string& text,
                     u16 msgNumber, std::string_view file);
// Messages built into the executable (the help texts) are registered under a file name
// and then found by DosGetMessage like those of a message file.
void RegisterBuiltInMessages(std::string_view file, u16 msgNumber, std::string_view text);
