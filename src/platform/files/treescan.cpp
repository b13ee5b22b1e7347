// The directory walk of a tree scan: getdents64 in large blocks, one statx per entry
// relative to the directory's descriptor, the EA list size of each directory through
// its own descriptor, and worker threads that read ahead in depth-first order.
#include "platform/files/treescan.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include "platform/files/names.h"
#include "platform/files/errors.h"
#include "platform/files/files_internal.h"
#include "platform/base/threads_internal.h"
#include "platform/files/vfs.h"
#include "platform/base/testseam.h"

namespace {

// A directory descriptor shared by the directory and the subdirectories that still
// have to be opened relative to it; closed when the last of them is done with it.
// When the descriptors run out it is closed early (fd -1), and the subdirectories are
// opened by their path below the base directory instead (rel, the Linux path from the
// base; empty for the base itself).
struct DirFd {
  int fd = -1;
  std::string rel;
  int users = 0;  // threads opening a subdirectory through fd now (under the walk's lock)
  explicit DirFd(int f) : fd(f) {}
  ~DirFd() {
    if (fd >= 0) vfs::close(fd);
  }
  DirFd(const DirFd&) = delete;
  DirFd& operator=(const DirFd&) = delete;
};

enum : int { Pending = 0, Running = 1, Done = 2 };

using fsimpl::MountIdOf;

u64 DeviceOf(const struct statx& x) { return u64(makedev(x.stx_dev_major, x.stx_dev_minor)); }

std::atomic<bool> noOpenat2{false};

// Opens a subdirectory by its name in the open directory parent, never through a link
// and never onto another mount: the kernel refuses a name that is a mount point (a
// bind mount included) with EXDEV, so a directory swapped for a mount or a link after
// it was listed is not entered. Kernels without openat2 get the check by status.
int OpenBelow(int parent, const std::string& name, u64 mountId, bool haveMountId, u64 device) {
  if (!noOpenat2.load(std::memory_order_relaxed)) {
    struct open_how how {};
    how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd = vfs::openat2(parent, name.c_str(), &how, sizeof how);
    if (fd >= 0 || errno != ENOSYS) return int(fd);
    noOpenat2 = true;
  }
  int fd = vfs::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fd;
  struct statx x;
  u64 id = 0;
  bool same = vfs::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &x) == 0 &&
              (haveMountId && MountIdOf(x, id) ? id == mountId : DeviceOf(x) == device);
  if (!same) {
    vfs::close(fd);
    errno = EXDEV;
    return -1;
  }
  return fd;
}

// Read-ahead stops while this many listings wait to be taken.
constexpr std::size_t MaxAhead = 65536;
constexpr std::size_t DentsBufferSize = 64 * 1024;

}  // namespace

struct TreeScanDir {
  std::shared_ptr<DirFd> parent;  // until the directory is opened
  std::string linuxName;          // within the parent; empty for the base
  u64 inode = 0;                  // as the parent's listing saw it
  int state = Pending;            // under the walk's lock
  bool takenAhead = false;        // read by a worker, not taken by the caller yet
  bool isBase = false;            // the directory the walk was opened on
  TreeScanListing listing;
  TreeScanDir* livePrev = nullptr;  // every directory not released yet
  TreeScanDir* liveNext = nullptr;
};

struct TreeScanState {
  std::mutex lock;
  std::condition_variable work;      // workers: a directory to read, or stop
  std::condition_variable finished;  // the caller: the directory it waits for is read
  TreeScanDir* awaited = nullptr;    // the directory the caller waits for
  std::vector<TreeScanDir*> stack;  // pending directories; the next to read at the back
  TreeScanDir* live = nullptr;
  TreeScanDir* base = nullptr;
  std::size_t ahead = 0;
  bool stop = false;
  u64 mountId = 0;
  bool haveMountId = false;
  u64 device = 0;
  int wantedWorkers = 0;
  int running = 0;                   // workers started and not ended yet
  // Descriptors: the workers reading now, how many may read at once, and whether the
  // descriptors have run out (from then on a directory's descriptor is closed as soon
  // as it is read, and the caller that waits for one has the first claim).
  int reading = 0;
  int maxReaders = 0;
  std::atomic<bool> lean{false};
  bool callerShort = false;
  int baseFd = -1;
  std::shared_ptr<DirFd> baseDir;    // open for the whole walk: directories opened by path
  std::condition_variable ended;     // a worker has ended
  // The directories a test seam names as unreadable fail to list with
  // ERROR_ACCESS_DENIED, as directories without read permission do for anyone but root.
  std::vector<std::pair<u64, u64>> unreadable;  // device, inode

  bool Unreadable(const struct statx& x) const {
    for (auto& [dev, ino] : unreadable)
      if (dev == DeviceOf(x) && ino == x.stx_ino) return true;
    return false;
  }

  void Link(TreeScanDir* d) {  // under the lock
    d->liveNext = live;
    if (live) live->livePrev = d;
    live = d;
  }
  void Unlink(TreeScanDir* d) {  // under the lock
    if (d->livePrev) d->livePrev->liveNext = d->liveNext;
    else live = d->liveNext;
    if (d->liveNext) d->liveNext->livePrev = d->livePrev;
  }
  bool SameMount(const struct statx& x) const {
    u64 id = 0;
    if (haveMountId && MountIdOf(x, id)) return id == mountId;
    return DeviceOf(x) == device;
  }

  // false when no descriptor was left to open the directory: it is as it was, still to
  // be read.
  bool Read(TreeScanDir* dir, std::vector<char>& buffer);
  void Publish(TreeScanDir* dir);
  int Shed();
  void Work();
};

namespace {

struct PendingChild {
  std::string linuxName;
  std::string name;
  std::string folded;
  u64 inode = 0;
};

}  // namespace

bool TreeScanState::Read(TreeScanDir* dir, std::vector<char>& buffer) {
  TreeScanListing& out = dir->listing;
  int fd;
  const DirFd& parent = *dir->parent;
  if (dir->isBase) {
    fd = parent.fd;
  } else {
    const bool byPath = parent.fd < 0;
    const std::string below = byPath ? parent.rel + "/" + dir->linuxName : std::string();
    fd = OpenBelow(byPath ? baseFd : parent.fd, byPath ? below : dir->linuxName, mountId,
                   haveMountId, device);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE)) return false;
    ApiRet rc = fd >= 0 ? NO_ERROR : errno == EXDEV ? ERROR_NOT_SAME_DEVICE : ErrnoToApiRet(errno, true);
    if (rc == NO_ERROR && (byPath || !unreadable.empty())) {
      struct statx x;
      if (vfs::statx(fd, "", AT_EMPTY_PATH, STATX_INO, &x) != 0) rc = ErrnoToApiRet(errno);
      // Opened by its path: it must still be the directory the parent's listing showed.
      else if (byPath && x.stx_ino != dir->inode) rc = ERROR_PATH_NOT_FOUND;
      else if (Unreadable(x)) rc = ERROR_ACCESS_DENIED;
    }
    if (rc != NO_ERROR) {
      if (fd >= 0) vfs::close(fd);
      out.rc = rc;
      return true;
    }
  }
  auto own = dir->isBase ? dir->parent : std::make_shared<DirFd>(fd);
  out.eaBytes = fsimpl::EaSizeOfOpen(fd);

  std::vector<PendingChild> children;
  for (;;) {
    long n = vfs::getdents64(fd, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      out.rc = ErrnoToApiRet(errno, true);
      break;
    }
    for (long at = 0; at < n;) {
      // struct linux_dirent64: inode 8, offset 8, record length 2, type 1, name.
      const char* rec = buffer.data() + at;
      u16 length;
      std::memcpy(&length, rec + 16, sizeof length);
      const unsigned char type = static_cast<unsigned char>(rec[18]);
      const char* name = rec + 19;
      at += length;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      unsigned mask;
      switch (type) {
        case DT_DIR: mask = STATX_TYPE | STATX_INO | STATX_MNT_ID; break;
        case DT_REG:
        case DT_LNK: mask = STATX_SIZE; break;
        case DT_UNKNOWN: mask = STATX_TYPE | STATX_SIZE | STATX_INO | STATX_MNT_ID; break;
        default: continue;  // FIFOs, sockets and devices occupy no data
      }
      struct statx x;
      if (vfs::statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &x) != 0)
        continue;  // vanished meanwhile
      const bool isDir = type == DT_DIR ? true
                         : type == DT_UNKNOWN ? S_ISDIR(x.stx_mode)
                                              : false;
      if (type == DT_DIR && (x.stx_mask & STATX_TYPE) && !S_ISDIR(x.stx_mode))
        continue;  // replaced by something else meanwhile
      if (!isDir) {
        if (type != DT_UNKNOWN || S_ISREG(x.stx_mode) || S_ISLNK(x.stx_mode))
          out.fileBytes += x.stx_size;
        continue;
      }
      if (!SameMount(x)) continue;
      PendingChild c;
      c.linuxName = name;
      c.name = NameToCodePage(c.linuxName);
      c.folded = fsimpl::FoldName(c.name);
      c.inode = x.stx_ino;
      children.push_back(std::move(c));
    }
  }
  std::sort(children.begin(), children.end(), [](const PendingChild& a, const PendingChild& b) {
    return a.folded != b.folded ? a.folded < b.folded : a.name < b.name;
  });
  if (children.empty()) return true;
  if (!dir->isBase) {
    own->rel = parent.rel.empty() ? dir->linuxName : parent.rel + "/" + dir->linuxName;
    // Short of descriptors: the subdirectories are opened by their path.
    if (lean) {
      vfs::close(own->fd);
      own->fd = -1;
    }
  }
  // The records are made outside the lock; only their linking into the walk's list of
  // directories needs it.
  out.subdirs.reserve(children.size());
  for (PendingChild& c : children) {
    auto* d = new TreeScanDir;
    d->parent = own;
    d->linuxName = std::move(c.linuxName);
    d->inode = c.inode;
    out.subdirs.push_back(TreeScanChild{std::move(c.name), d});
  }
  std::lock_guard<std::mutex> hold(lock);
  for (TreeScanChild& c : out.subdirs) Link(c.dir);
  return true;
}

// The descriptors ran out: from now on a directory's descriptor is closed once it is
// read, and those held only for subdirectories still to be read are closed now (under
// the lock; one in use for an open is left).
int TreeScanState::Shed() {
  lean = true;
  int closed = 0;
  for (TreeScanDir* d = live; d; d = d->liveNext) {
    if (d->state != Pending || !d->parent || d->isBase) continue;
    DirFd& p = *d->parent;
    if (p.fd >= 0 && p.fd != baseFd && p.users == 0) {
      vfs::close(p.fd);
      p.fd = -1;
      ++closed;
    }
  }
  return closed;
}

// Makes the subdirectories of a listing that was just read available for read-ahead,
// first child on top. Under the lock.
void TreeScanState::Publish(TreeScanDir* dir) {
  auto& subdirs = dir->listing.subdirs;
  for (auto it = subdirs.rbegin(); it != subdirs.rend(); ++it) stack.push_back(it->dir);
  dir->state = Done;
  if (subdirs.size() == 1) work.notify_one();
  else if (!subdirs.empty()) work.notify_all();
  if (awaited == dir) finished.notify_one();
}

void TreeScanState::Work() {
  std::vector<char> buffer(DentsBufferSize);
  std::unique_lock<std::mutex> hold(lock);
  for (;;) {
    work.wait(hold, [&] {
      return stop || (!stack.empty() && ahead < MaxAhead && reading < maxReaders && !callerShort);
    });
    if (stop) return;
    TreeScanDir* dir = stack.back();
    stack.pop_back();
    if (dir->state != Pending) continue;
    dir->state = Running;
    ++dir->parent->users;
    ++reading;
    hold.unlock();
    bool read = Read(dir, buffer);
    hold.lock();
    --reading;
    --dir->parent->users;
    if (!read) {
      // Out of descriptors: the directory waits for a reader that finds one, and fewer
      // workers read at once (none once a worker alone finds none).
      dir->state = Pending;
      stack.push_back(dir);
      // A worker that finds none while no other reads stops reading, unless closing
      // the descriptors held for later gave some back.
      maxReaders = Shed() > 0 ? std::max(reading, 1) : reading;
      if (awaited == dir || callerShort) finished.notify_all();
      continue;
    }
    dir->parent.reset();
    dir->takenAhead = true;
    ++ahead;
    Publish(dir);
    if (callerShort && reading == 0) finished.notify_all();
  }
}

TreeScan::TreeScan(int workers) : state_(std::make_unique<TreeScanState>()) {
  if (workers == UseAllProcessors) {
    cpu_set_t set;
    CPU_ZERO(&set);
    int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    workers = std::clamp(cpus - 1, 0, 15);
  }
  state_->wantedWorkers = std::max(workers, 0);
  state_->maxReaders = state_->wantedWorkers;
}

TreeScan::~TreeScan() {
  TreeScanState& s = *state_;
  {
    std::unique_lock<std::mutex> hold(s.lock);
    s.stop = true;
    s.work.notify_all();
    s.ended.wait(hold, [&] { return s.running == 0; });
  }
  for (TreeScanDir* d = s.live; d;) {
    TreeScanDir* next = d->liveNext;
    delete d;
    d = next;
  }
}

ApiRet TreeScan::Open(std::string_view path) {
  fsimpl::EnsureDrives();
  TreeScanState& s = *state_;
  if (s.base) return ERROR_INVALID_PARAMETER;
  fsimpl::Resolved r;
  if (ApiRet rc = fsimpl::Resolve(path, fsimpl::LastPart::Directory, r)) return rc;
  int fd = vfs::open(r.linux.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ErrnoToApiRet(errno, true);
  struct statx x;
  if (vfs::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &x) != 0) {
    ApiRet rc = ErrnoToApiRet(errno);
    vfs::close(fd);
    return rc;
  }
  if (const TestSeam* seam = ActiveTestSeam()) {
    for (const std::string& path : seam->unreadable) {
      struct statx f;
      if (vfs::statx(AT_FDCWD, path.c_str(), 0, STATX_INO, &f) == 0)
        s.unreadable.push_back({DeviceOf(f), f.stx_ino});
    }
  }
  s.haveMountId = MountIdOf(x, s.mountId);
  s.device = DeviceOf(x);
  {
    std::lock_guard<std::mutex> hold(s.lock);
    s.base = new TreeScanDir;
    s.Link(s.base);
    s.baseDir = std::make_shared<DirFd>(fd);
    s.base->parent = s.baseDir;
    s.base->inode = x.stx_ino;
    s.base->isBase = true;
    s.baseFd = fd;
  }
  // The workers are the platform's threads; one that cannot be started leaves its
  // share to the others and to the caller.
  for (int i = 0; i < s.wantedWorkers; ++i) {
    {
      std::lock_guard<std::mutex> hold(s.lock);
      ++s.running;
    }
    int rc = StartPlatformThread("qor-treescan", [&s] {
      s.Work();
      std::lock_guard<std::mutex> hold(s.lock);
      --s.running;
      s.ended.notify_all();
    });
    if (rc != 0) {
      std::lock_guard<std::mutex> hold(s.lock);
      --s.running;
    }
  }
  return NO_ERROR;
}

TreeScanDir* TreeScan::Base() const { return state_->base; }

TreeScanListing& TreeScan::Listing(TreeScanDir* dir) {
  TreeScanState& s = *state_;
  std::unique_lock<std::mutex> hold(s.lock);
  while (dir->state != Done) {
    if (dir->state == Running) {
      // A worker reads it (and may give it back when it finds no descriptor).
      s.awaited = dir;
      s.finished.wait(hold, [&] { return dir->state != Running; });
      s.awaited = nullptr;
      continue;
    }
    dir->state = Running;
    // Out of the read-ahead stack, where it usually lies near the top.
    auto it = std::find(s.stack.rbegin(), s.stack.rend(), dir);
    if (it != s.stack.rend()) s.stack.erase(std::next(it).base());
    ++dir->parent->users;
    hold.unlock();
    thread_local std::vector<char> buffer(DentsBufferSize);
    bool read = s.Read(dir, buffer);
    hold.lock();
    if (!read) {
      // Out of descriptors: the workers start no read until the ones under way are
      // through and have given theirs back, the descriptors held for later are closed,
      // and this thread tries again; when even that finds none, the directory is
      // reported as what it is.
      s.callerShort = true;
      s.finished.wait(hold, [&] { return s.reading == 0; });
      s.Shed();
      hold.unlock();
      read = s.Read(dir, buffer);
      hold.lock();
      s.callerShort = false;
      s.work.notify_all();
      if (!read) dir->listing.rc = ERROR_TOO_MANY_OPEN_FILES;
    }
    --dir->parent->users;
    dir->parent.reset();
    s.Publish(dir);
  }
  if (dir->takenAhead) {
    dir->takenAhead = false;
    if (s.ahead-- == MaxAhead) s.work.notify_all();
  }
  return dir->listing;
}

void TreeScan::Release(TreeScanDir* dir) {
  TreeScanState& s = *state_;
  std::unique_lock<std::mutex> hold(s.lock);
  if (dir->state == Running) {
    s.awaited = dir;
    s.finished.wait(hold, [&] { return dir->state != Running; });
    s.awaited = nullptr;
  }
  if (dir->state == Pending) {
    auto it = std::find(s.stack.rbegin(), s.stack.rend(), dir);
    if (it != s.stack.rend()) s.stack.erase(std::next(it).base());
  }
  if (dir->takenAhead && s.ahead-- == MaxAhead) s.work.notify_all();
  if (dir == s.base) s.base = nullptr;
  s.Unlink(dir);
  delete dir;
}

int TreeScan::Workers() const { return state_->wantedWorkers; }
