// How the platform starts threads: the program's (DosCreateThread) and the backends'
// own (the terminal's renderer and reader, the script runner). Not for the program.
#pragma once
#include <signal.h>

#include <cstddef>
#include <functional>
#include <string_view>
#include <thread>

// The stack of every thread the platform starts. The system default (the stack limit,
// usually 8 MB) is reserved per thread and makes thread creation fail under a small
// address-space limit; the 4096 bytes the program asks for are too little for code on
// this system.
constexpr std::size_t ThreadStackBytes = 256 * 1024;

// Starts a detached thread that runs body on a stack of ThreadStackBytes with an
// alternate signal stack of its own. The name is the thread's name for the system (ps,
// top -H, debuggers; at most 15 characters are kept). Returns 0 or the errno of the
// failure. A test seam (platform/base/testseam.h) may name threads whose start then fails
// with EAGAIN.
int StartPlatformThread(std::string_view name, std::function<void()> body);

// An alternate signal stack for the calling thread, for as long as the object lives;
// the stack the thread had before (one a sanitizer may have set) is put back after.
// The handlers of the ending signals run on it, so that a stack overflow still gives
// the terminal back. Without memory for it the thread keeps what it had.
class SignalStack {
 public:
  SignalStack();
  ~SignalStack();
  SignalStack(const SignalStack&) = delete;
  SignalStack& operator=(const SignalStack&) = delete;

 private:
  void* mapping_ = nullptr;
  std::size_t mappingSize_ = 0;
  bool installed_ = false;
  void* previousBase_ = nullptr;
  std::size_t previousSize_ = 0;
  int previousFlags_ = 0;
};

// What the threads and semaphores tell the console's input devices, which lie above
// them: a thread that blocks in DosMuxSemWait, and stops blocking, with noteWaiting
// (the headless backend's test of whether the program waits for input); a thread asked
// to suspend with wakeDeviceWaits (a device read returns, so the thread reaches its
// gate). The devices set both before main runs; unset, nobody is told.
struct DeviceWaitHooks {
  void (*noteWaiting)(bool waiting, std::thread::id thread) = nullptr;
  void (*wakeDeviceWaits)() = nullptr;
  // A thread begins a wait for input that is more than a look (a timeout other than 0):
  // what it drew before is complete and may go to the screen at once.
  void (*programWaits)() = nullptr;
};
extern DeviceWaitHooks deviceWaitHooks;

// The signals that end the process and can arrive at any moment (a crash comes from the
// thread's own doing and is never held back).
sigset_t EndingSignalsNotCrashes();

// Sleeps for the given nanoseconds; async-signal-safe.
void SignalSafePause(long nanoseconds);
