/*
 * Walks a directory tree with a pool of job queues, one per thread, and sums the file sizes it
 * meets. ScanFloor queues the root; each thread in Run then takes a job, List reads its directory
 * or uses the names handed over, and Entries queues each subdirectory it opens as a further job.
 * The count of outstanding jobs, raised before a job is queued and lowered after it has run, tells
 * the threads when the walk is over. A thread holding the pool's lock may take a queue's lock, but
 * not the reverse.
 */
#include "scan_floor.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int PieceNames = 128;

// A directory (records empty: list it) or a piece of a big directory's listing.
struct Job {
  std::shared_ptr<int> fd;  // closed with the last job that holds it
  std::vector<char> records;
};

struct Worker {
  std::mutex lock;
  std::deque<Job> jobs;
};

struct Pool {
  // Held by pointer because a mutex cannot be moved; filled before any thread starts, so the
  // vector itself is read without a lock.
  std::vector<std::unique_ptr<Worker>> workers;
  std::atomic<long> outstanding{0};  // jobs queued or running
  std::atomic<int> sleeping{0};
  std::mutex lock;
  std::condition_variable wake;
  std::atomic<std::uint64_t> directories{0}, bytes{0};

  void Give(int self, Job&& job) {
    ++outstanding;
    {
      std::lock_guard<std::mutex> hold(workers[self]->lock);
      workers[self]->jobs.push_back(std::move(job));
    }
    // The job is queued before this test, and a waiting thread raises sleeping before it looks
    // through the queues, so one of the two notices the other. Taking the lock keeps the notice
    // from falling between a waiter's check and its sleep.
    if (sleeping.load() > 0) {
      std::lock_guard<std::mutex> hold(lock);
      wake.notify_one();
    }
  }
  bool Take(int self, Job& job) {
    const int n = int(workers.size());
    for (int i = 0; i < n; ++i) {
      Worker& w = *workers[(self + i) % n];
      std::lock_guard<std::mutex> hold(w.lock);
      if (w.jobs.empty()) continue;
      // The owner takes its newest job, which goes depth first and tends to keep fewer directories
      // open.
      if (i == 0) {
        job = std::move(w.jobs.back());
        w.jobs.pop_back();
      } else {
        job = std::move(w.jobs.front());
        w.jobs.pop_front();
      }
      return true;
    }
    return false;
  }
};

std::shared_ptr<int> Shared(int fd) {
  return std::shared_ptr<int>(new int(fd), [](int* p) {
    close(*p);
    delete p;
  });
}

void Entries(Pool& p, int self, int fd, const char* records, long n, std::uint64_t& bytes) {
  for (long at = 0; at < n;) {
    const char* rec = records + at;
    unsigned short length;
    std::memcpy(&length, rec + 16, sizeof length);
    unsigned char type = static_cast<unsigned char>(rec[18]);
    const char* name = rec + 19;
    at += length;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    if (type == DT_DIR) {
      struct open_how how {};
      how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
      how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS;
      long child = syscall(SYS_openat2, fd, name, &how, sizeof how);
      // A mount point fails to open with these flags and is left out, like any other directory
      // that cannot be opened.
      if (child >= 0) p.Give(self, Job{Shared(int(child)), {}});
      continue;
    }
    struct statx x;
    if (statx(fd, name, AT_SYMLINK_NOFOLLOW, STATX_SIZE, &x) == 0) bytes += x.stx_size;
  }
}

void List(Pool& p, int self, Job& job, std::vector<char>& buffer) {
  const int fd = *job.fd;
  std::uint64_t bytes = 0;
  // A piece does not raise the directory count, since the job that read the listing does.
  if (!job.records.empty()) {
    Entries(p, self, fd, job.records.data(), long(job.records.size()), bytes);
    p.bytes += bytes;
    return;
  }
  char names[4096];
  flistxattr(fd, names, sizeof names);
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
    if (n <= 0) break;
    long keep = n;
    // Only a hint, so a stale value merely leaves the block whole. With 300 names the cuts fall
    // before names 128 and 256: this thread keeps the first 128 and gives away pieces of 128 and
    // 44, copied because the next read overwrites the buffer.
    if (p.sleeping.load(std::memory_order_relaxed) > 0) {
      // All but the first piece of the block go to the threads that wait.
      std::vector<long> cuts;
      long at = 0;
      for (int names = 0; at < n; ++names) {
        if (names && names % PieceNames == 0) cuts.push_back(at);
        unsigned short length;
        std::memcpy(&length, buffer.data() + at + 16, sizeof length);
        at += length;
      }
      if (!cuts.empty()) {
        keep = cuts.front();
        cuts.push_back(n);
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
          p.Give(self, Job{job.fd, std::vector<char>(buffer.data() + cuts[i], buffer.data() + cuts[i + 1])});
      }
    }
    Entries(p, self, fd, buffer.data(), keep, bytes);
  }
  p.bytes += bytes;
  ++p.directories;
}

void Run(Pool& p, int self) {
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    Job job;
    if (p.Take(self, job)) {
      List(p, self, job, buffer);
      job = Job();
      if (--p.outstanding == 0) {
        std::lock_guard<std::mutex> hold(p.lock);
        p.wake.notify_all();
      }
      continue;
    }
    std::unique_lock<std::mutex> hold(p.lock);
    ++p.sleeping;
    p.wake.wait(hold, [&] {
      if (p.outstanding.load() == 0) return true;
      for (auto& w : p.workers) {
        std::lock_guard<std::mutex> held(w->lock);
        if (!w->jobs.empty()) return true;
      }
      return false;
    });
    --p.sleeping;
    if (p.outstanding.load() == 0) return;
  }
}

}  // namespace

FloorResult ScanFloor(const std::string& path, int threads) {
  int root = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return {};
  Pool p;
  const int n = threads < 1 ? 1 : threads;
  for (int i = 0; i < n; ++i) p.workers.push_back(std::make_unique<Worker>());
  // Must come before the threads start, or they would find nothing outstanding and return at once.
  p.Give(0, Job{Shared(root), {}});
  if (n == 1) {
    Run(p, 0);
  } else {
    std::vector<std::thread> pool;
    for (int i = 0; i < n; ++i) pool.emplace_back(Run, std::ref(p), i);
    for (auto& t : pool) t.join();
  }
  return {p.directories.load(), p.bytes.load()};
}
