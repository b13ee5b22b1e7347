// Alternate signal stacks for the handlers of the ending signals, the set of those
// signals that can arrive at any moment, and a pause a handler may take.
#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>

#include "platform/base/threads_internal.h"

namespace {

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

void SignalSafePause(long nanoseconds) {
  timespec ts{0, nanoseconds};
  nanosleep(&ts, nullptr);
}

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

// ---- The ending signals ------------------------------------------------------------------
sigset_t EndingSignalsNotCrashes() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                  SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT})
    sigaddset(&set, sig);
  return set;
}
