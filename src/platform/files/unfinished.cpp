// The record of the unfinished file: the file a copy is writing, which a signal or any
// other end of the process removes (DosMarkUnfinished, DosClearUnfinished).
//
// A signal handler does only async-signal-safe work here: it reads lock-free atomics
// and calls unlink, never takes a lock or allocates.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>

#include "platform/base/threads_internal.h"
#include "platform/files/files.h"
#include "platform/files/files_internal.h"
#include "platform/files/vfs.h"

namespace {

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

}  // namespace

// Async-signal-safe in a signal handler (orderly false). While the record is being
// rewritten (on this thread, which the signal interrupted, or on another one) the file
// it is about to name is left. Only the orderly end reaches a file of an attached
// drive (through its backend); a signal handler's unlink of one fails harmlessly, and
// such a file never bears the name of the copy (it is written beside it).
void fsimpl::RemoveUnfinished(bool orderly) {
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
    SignalSafePause(100000);
  }
}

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
