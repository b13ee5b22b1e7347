/*
 * Walks a directory tree with bare system calls, counting the directories listed and summing the
 * sizes of the other entries. Pending work is kept as open descriptors, on a local stack for one
 * thread or in a locked queue for several. Listing a directory closes its descriptor and hands
 * back those of its subdirectories. A root that can't be opened gives zeros.
 */
#include "scan_floor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Queue {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<int> dirs;  // open descriptors
  int busy = 0;
  std::atomic<std::uint64_t> directories{0}, bytes{0};
};

// Lists one open directory; its subdirectories are opened and handed to push.
template <typename Push>
void ListOne(int fd, std::vector<char>& buffer, Queue& q, Push push) {
  char names[4096];
  flistxattr(fd, names, sizeof names);
  std::uint64_t bytes = 0;
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      const char* rec = buffer.data() + at;
      unsigned short length;
      // A getdents64 record holds inode and offset in its first 16 bytes, then its length, the
      // type at 18 and the name from 19.
      std::memcpy(&length, rec + 16, sizeof length);
      unsigned char type = static_cast<unsigned char>(rec[18]);
      const char* name = rec + 19;
      // Moved on before the skips below, or a continue would read the same record forever.
      at += length;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      struct statx x;
      if (statx(fd, name, AT_SYMLINK_NOFOLLOW, type == DT_DIR ? STATX_TYPE | STATX_MNT_ID : STATX_SIZE,
                &x) != 0)
        continue;
      if (type == DT_DIR) {
        int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) push(child);
      } else {
        bytes += x.stx_size;
      }
    }
  }
  close(fd);
  q.bytes += bytes;
  ++q.directories;
}

}  // namespace

FloorResult ScanFloor(const std::string& path, int threads) {
  Queue q;
  int root = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return {};
  if (threads <= 1) {
    std::vector<char> buffer(64 * 1024);
    std::vector<int> stack{root};
    while (!stack.empty()) {
      int fd = stack.back();
      stack.pop_back();
      ListOne(fd, buffer, q, [&](int child) { stack.push_back(child); });
    }
  } else {
    q.dirs.push_back(root);
    auto work = [&q] {
      std::vector<char> buffer(64 * 1024);
      std::unique_lock<std::mutex> hold(q.lock);
      for (;;) {
        // An empty queue is not the end while a worker is busy, since it may still push
        // subdirectories.
        q.changed.wait(hold, [&] { return !q.dirs.empty() || q.busy == 0; });
        if (q.dirs.empty()) return;
        int fd = q.dirs.back();
        q.dirs.pop_back();
        ++q.busy;
        hold.unlock();
        std::vector<int> found;
        ListOne(fd, buffer, q, [&](int child) { found.push_back(child); });
        hold.lock();
        // Pushed before busy falls, under one hold of the lock, so no worker sees both empty and
        // idle while work remains.
        for (int c : found) q.dirs.push_back(c);
        --q.busy;
        q.changed.notify_all();
      }
    };
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) pool.emplace_back(work);
    for (auto& t : pool) t.join();
  }
  return {q.directories.load(), q.bytes.load()};
}
