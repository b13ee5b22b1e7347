// The end of the process: the exit list, DosExit, the record of the unfinished file,
// and the handlers of the ending signals with the alternate stacks they run on.
//
// A signal handler does only async-signal-safe work: it reads lock-free atomics, calls
// unlink, write, tcsetattr and the like, and never takes a lock or allocates. Every
// buffer it uses is reserved before.
#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/terminal/console.h"
#include "platform/base/dos.h"
#include "platform/files/files.h"
#include "platform/files/files_internal.h"
#include "platform/net/fsattach.h"
#include "platform/base/threads_internal.h"
#include "platform/files/vfs.h"

namespace {

// ---- The exit list --------------------------------------------------------------------
// Fixed slots, so that a signal handler can walk the list without a lock.
constexpr int ExitListSlots = 16;
std::atomic<ExitListRoutine> exitList[ExitListSlots];

void RunExitList(u16 reason) {
  for (int i = ExitListSlots - 1; i >= 0; --i)
    if (ExitListRoutine routine = exitList[i].load()) routine(reason);
}

// Set by whichever thread begins to end the process; the terminal is given back once,
// and another thread that ends it at the same time waits until that is done.
std::atomic<bool> ending{false};
std::atomic<bool> endingDone{false};

void Pause(long nanoseconds) {
  timespec ts{0, nanoseconds};
  nanosleep(&ts, nullptr);
}

// Waits (one second at most) for the thread that ends the process to give the terminal
// back. The other thread may be this one, interrupted by a signal: hence the limit.
void WaitForEnding() {
  for (int i = 0; i < 1000 && !endingDone.load(); ++i) Pause(1000000);
}

// ---- The unfinished file ----------------------------------------------------------------
// The Linux path, written by the thread that marks and read by a signal handler on any
// thread: a sequence count that is odd while the path is rewritten tells the reader
// whether the copy it took is whole. Each byte is a lock-free atomic, so that the
// reader and the writer never race on plain memory; the writer's bytes are stored with
// release after the odd count, the reader's loaded with acquire before it looks at the
// count again, so a reader that saw any new byte sees the count changed.
constexpr std::size_t UnfinishedCapacity = 4096;
struct UnfinishedRecord {
  std::atomic<u32> sequence{0};
  std::atomic<u32> length{0};  // 0: no file
  std::atomic<char> path[UnfinishedCapacity];
};
UnfinishedRecord unfinished;

void PublishUnfinished(std::string_view linuxPath) {
  const u32 sequence = unfinished.sequence.load(std::memory_order_relaxed);
  unfinished.sequence.store(sequence + 1, std::memory_order_relaxed);
  for (std::size_t i = 0; i < linuxPath.size(); ++i)
    unfinished.path[i].store(linuxPath[i], std::memory_order_release);
  unfinished.length.store(u32(linuxPath.size()), std::memory_order_release);
  unfinished.sequence.store(sequence + 2, std::memory_order_release);
}

// Async-signal-safe in a signal handler (orderly false). While the record is being
// rewritten (on this thread, which the signal interrupted, or on another one) the file
// it is about to name is left. Only the orderly end reaches a file of an attached
// drive (through its backend); a signal handler's unlink of one fails harmlessly, and
// such a file never bears the name of the copy (it is written beside it).
void RemoveUnfinished(bool orderly) {
  char path[UnfinishedCapacity + 1];
  for (int attempt = 0; attempt < 100; ++attempt) {
    const u32 before = unfinished.sequence.load(std::memory_order_acquire);
    if (before % 2 == 0) {
      const u32 length =
          std::min<u32>(unfinished.length.load(std::memory_order_acquire), UnfinishedCapacity);
      for (u32 i = 0; i < length; ++i) path[i] = unfinished.path[i].load(std::memory_order_acquire);
      path[length] = 0;
      if (unfinished.sequence.load(std::memory_order_relaxed) == before) {
        if (length > 0) orderly ? vfs::unlink(path) : unlink(path);
        return;
      }
    }
    Pause(100000);
  }
}

// ---- Signals ------------------------------------------------------------------------------
bool IsCrash(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGABRT ||
         sig == SIGSYS || sig == SIGTRAP;
}

// Ends the process by the signal itself, so that the parent sees what ended it (and a
// crash leaves its core dump).
[[noreturn]] void DieBy(int sig) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(sig, &fallback, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, sig);
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void EndingSignal(int sig) {
  if (!ending.exchange(true)) {
    RemoveUnfinished(false);
    RunExitList(IsCrash(sig) ? TC_TRAP : TC_KILLPROCESS);
    ConsoleStop();
    endingDone = true;
  } else {
    WaitForEnding();
  }
  DieBy(sig);
}

std::size_t PageSize() {
  long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? std::size_t(page) : 4096;
}

// Room for the handler with its copy of the unfinished path, and for a sanitizer's own
// handler code.
std::size_t SignalStackBytes() {
  std::size_t bytes = 64 * 1024;
  long least = sysconf(_SC_SIGSTKSZ);
  if (least > 0 && std::size_t(least) > bytes) bytes = std::size_t(least);
  std::size_t page = PageSize();
  return (bytes + page - 1) / page * page;
}

}  // namespace

// ---- Alternate signal stacks ---------------------------------------------------------------
SignalStack::SignalStack() {
  const std::size_t page = PageSize();
  const std::size_t bytes = SignalStackBytes();
  // One guard page below the stack: a handler that overflows it faults instead of
  // writing over other memory.
  void* mapping = mmap(nullptr, bytes + page, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapping == MAP_FAILED) return;
  mapping_ = mapping;
  mappingSize_ = bytes + page;
  mprotect(mapping, page, PROT_NONE);
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(mapping) + page;
  stack.ss_size = bytes;
  stack_t previous{};
  if (sigaltstack(&stack, &previous) != 0) return;
  installed_ = true;
  previousBase_ = previous.ss_sp;
  previousSize_ = previous.ss_size;
  previousFlags_ = previous.ss_flags & SS_DISABLE;
}

SignalStack::~SignalStack() {
  if (installed_) {
    stack_t previous{};
    previous.ss_sp = previousBase_;
    previous.ss_size = previousSize_;
    previous.ss_flags = previousFlags_;
    sigaltstack(&previous, nullptr);
  }
  if (mapping_) munmap(mapping_, mappingSize_);
}

// ---- The unfinished file ------------------------------------------------------------------
namespace {

// The signals that end the process and can arrive at any moment (a crash comes from the
// thread's own doing and is never held back).
sigset_t EndingSignalsNotCrashes() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                  SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT})
    sigaddset(&set, sig);
  return set;
}

}  // namespace

int fsimpl::OpenMarked(int dirfd, const std::string& name, int flags, mode_t mode,
                       const std::string& linuxPath) {
  if (linuxPath.empty() || linuxPath.front() != '/' || linuxPath.size() >= UnfinishedCapacity)
    return vfs::openat(dirfd, name.c_str(), flags, mode);
  // While the record is odd a handler on another thread waits for it; this thread takes
  // no ending signal until the new file is named in it.
  const sigset_t ending = EndingSignalsNotCrashes();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &ending, &before);
  const u32 sequence = unfinished.sequence.load(std::memory_order_relaxed);
  unfinished.sequence.store(sequence + 1, std::memory_order_relaxed);
  const int fd = vfs::openat(dirfd, name.c_str(), flags, mode);
  const int err = errno;
  if (fd >= 0) {
    for (std::size_t i = 0; i < linuxPath.size(); ++i)
      unfinished.path[i].store(linuxPath[i], std::memory_order_release);
    unfinished.length.store(u32(linuxPath.size()), std::memory_order_release);
  }
  unfinished.sequence.store(sequence + 2, std::memory_order_release);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = err;
  return fd;
}

ApiRet DosMarkUnfinished(HFILE file) {
  std::string linuxPath;
  if (ApiRet rc = fsimpl::RegularFilePath(file, linuxPath)) return rc;
  if (linuxPath.empty() || linuxPath.front() != '/') {
    char directory[UnfinishedCapacity];
    if (!getcwd(directory, sizeof directory)) return ERROR_FILENAME_EXCED_RANGE;
    linuxPath = std::string(directory) + "/" + linuxPath;
  }
  if (linuxPath.size() >= UnfinishedCapacity) return ERROR_FILENAME_EXCED_RANGE;
  PublishUnfinished(linuxPath);
  return NO_ERROR;
}

void DosClearUnfinished() { PublishUnfinished({}); }

// ---- The exit list and the end of the process ----------------------------------------------
ApiRet DosExitList(u16 function, ExitListRoutine routine) {
  if (function == EXLST_ADD && routine) {
    for (auto& slot : exitList) {
      ExitListRoutine empty = nullptr;
      if (slot.compare_exchange_strong(empty, routine)) return NO_ERROR;
    }
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  if (function == EXLST_REMOVE && routine) {
    for (auto& slot : exitList) {
      ExitListRoutine expected = routine;
      slot.compare_exchange_strong(expected, nullptr);
    }
  }
  return NO_ERROR;
}

ApiRet DosError(u16) { return NO_ERROR; }

void DosExit(u16 action, u16 result) {
  if (action == EXIT_THREAD) pthread_exit(nullptr);
  if (!ending.exchange(true)) {
    RemoveUnfinished(true);
    RunExitList(TC_EXIT);
    ConsoleStop();
    // The attached drives go: their passwords are wiped, their connections closed.
    DetachAllDrives();
    endingDone = true;
  } else {
    WaitForEnding();
  }
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(result);
}

void PlatformInstallSignalHandlers() {
  // The main thread's alternate stack lives as long as the process.
  static SignalStack* mainStack = new SignalStack;
  (void)mainStack;
  struct sigaction action {};
  action.sa_handler = EndingSignal;
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  // Every signal whose default action ends the process.
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
                  SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGSYS,
                  SIGTRAP, SIGIO, SIGPWR, SIGSTKFLT}) {
    struct sigaction before {};
    if (!IsCrash(sig) && sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
      continue;
    sigaction(sig, &action, nullptr);
  }
  signal(SIGPIPE, SIG_IGN);
}
