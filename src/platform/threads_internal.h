// How the platform starts threads: the program's (DosCreateThread) and the backends'
// own (the terminal's renderer and reader, the script runner). Not for the program.
#pragma once
#include <cstddef>
#include <functional>
#include <string_view>

// The stack of every thread the platform starts. The system default (the stack limit,
// usually 8 MB) is reserved per thread and makes thread creation fail under a small
// address-space limit; the 4096 bytes the program asks for are too little for code on
// this system.
constexpr std::size_t ThreadStackBytes = 256 * 1024;

// Starts a detached thread that runs body on a stack of ThreadStackBytes with an
// alternate signal stack of its own. The name is the thread's name for the system (ps,
// top -H, debuggers; at most 15 characters are kept). Returns 0 or the errno of the
// failure. A test seam (platform/testseam.h) may name threads whose start then fails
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
