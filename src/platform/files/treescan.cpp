// The directory walk of a tree scan: getdents64 in large blocks, one statx per entry
// relative to the directory's descriptor, the EA list size of each directory through
// its own descriptor, and worker threads that read ahead in depth-first order.
#include "platform/files/treescan.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sched.h>
#include <sys/resource.h>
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
#include "platform/files/walkpool.h"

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

// Read-ahead stops when this many listings wait to be taken, and goes on once the
// caller has taken a quarter of them: a tree of a million entries is read ahead whole.
constexpr std::size_t MaxAhead = 262144;
constexpr std::size_t ResumeAhead = MaxAhead / 4 * 3;
constexpr std::size_t DentsBufferSize = 64 * 1024;
// A listing block of more names than this is split into pieces of this many for the
// workers that wait for work.
constexpr int PieceNames = 128;

// How many subdirectories may be held open between the listing that found them and
// their own reading: a quarter of the process's descriptors, so that the rest of the
// program keeps its share; beyond them a subdirectory is opened when its turn comes.
int HeldBudget() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  const rlim_t soft = limit.rlim_cur == RLIM_INFINITY ? 65536 : limit.rlim_cur;
  return int(std::min<rlim_t>(soft / 4, 16384));
}

struct PendingChild {
  std::string linuxName;
  std::string name;
  std::string folded;
  u64 inode = 0;
  int fd = -1;  // opened while its parent was listed, or -1: opened when it is read
};

}  // namespace

struct TreeScanDir {
  std::shared_ptr<DirFd> parent;  // until the directory is read
  std::atomic<int> fd{-1};        // opened while the parent was listed; taken by its reader
  std::string linuxName;          // within the parent; empty for the base
  u64 inode = 0;                  // as the parent's listing saw it
  std::atomic<int> state{Pending};  // Pending -> Running by the one thread that reads it
  bool takenAhead = false;        // read by a worker, not taken by the caller yet (lock)
  bool isBase = false;            // the directory the walk was opened on
  // The caller's claim (until Release) and one for each read-ahead job given for it:
  // the record goes with the last.
  std::atomic<int> claims{1};
  TreeScanListing listing;
  TreeScanDir* livePrev = nullptr;  // every directory not released yet (lock)
  TreeScanDir* liveNext = nullptr;
};

namespace {

// One directory being read, perhaps in pieces by several threads: what they find is
// summed here, and the last of them to end completes the listing and deletes the record.
struct Gather {
  TreeScanDir* dir = nullptr;
  std::shared_ptr<DirFd> own;    // the directory's descriptor, for the pieces and children
  bool byCaller = false;         // read for the caller, not ahead of it
  std::atomic<u64> fileBytes{0};
  std::atomic<int> parts{1};     // the reader and the pieces it gave out
  std::mutex lock;               // children
  std::vector<PendingChild> children;
};

}  // namespace

struct TreeScanState {
  std::mutex lock;
  std::condition_variable finished;  // the caller: the directory it waits for is read
  TreeScanDir* awaited = nullptr;    // the directory the caller waits for
  TreeScanDir* live = nullptr;
  TreeScanDir* base = nullptr;
  std::size_t ahead = 0;             // listings read by workers and not taken (lock)
  bool aheadFull = false;            // the read-ahead waits for the caller (lock)
  std::atomic<bool> stop{false};
  u64 mountId = 0;
  bool haveMountId = false;
  u64 device = 0;
  int wantedWorkers = 0;
  std::unique_ptr<WalkPool> pool;    // the workers; none on one processor
  // Descriptors: subdirectories held open now and how many may be; the workers reading
  // now and how many may read at once; whether the descriptors have run out (from then
  // on a directory's descriptor is closed as soon as it is read, none is held for a
  // subdirectory, and the caller that waits for one has the first claim).
  std::atomic<int> held{0};
  int heldBudget = 0;
  std::atomic<int> reading{0};
  int maxReaders = 0;                // (lock)
  std::atomic<bool> lean{false};
  std::atomic<bool> callerShort{false};
  int baseFd = -1;
  std::shared_ptr<DirFd> baseDir;    // open for the whole walk: directories opened by path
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
  void Unclaim(TreeScanDir* d) {
    if (d->claims.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      CloseHeld(d);
      delete d;
    }
  }
  // The workers may read as many at once as the descriptors allow, none while the
  // caller waits for descriptors or while the read-ahead is far enough ahead. Under
  // the lock.
  void ApplyLimit() {
    if (pool) pool->Limit(callerShort || aheadFull ? 0 : maxReaders);
  }
  // After a change of ahead, under the lock.
  void AheadChanged() {
    const bool full = aheadFull ? ahead > ResumeAhead : ahead >= MaxAhead;
    if (full != aheadFull) {
      aheadFull = full;
      ApplyLimit();
    }
  }
  void CloseHeld(TreeScanDir* d) {
    int fd = d->fd.exchange(-1);
    if (fd >= 0) {
      vfs::close(fd);
      --held;
    }
  }

  // false when no descriptor was left to open the directory: it is as it was, still to
  // be read. Otherwise its listing is complete, or will be once its pieces are read.
  bool Read(TreeScanDir* dir, std::vector<char>& buffer, bool byCaller);
  void Entries(Gather& g, int fd, const char* records, long n, u64& bytes,
               std::vector<PendingChild>& children);
  void Piece(Gather* g, std::vector<char> records);
  void PartDone(Gather* g, u64 bytes, std::vector<PendingChild>& children);
  void Complete(Gather& g);
  void Give(TreeScanDir* dir);
  void ReadAhead(TreeScanDir* dir);
  int Shed();
};

// Sums the records of one listing block: the sizes of its files, and its subdirectories
// on the walk's file system (opened now while descriptors are to spare: the open itself
// keeps out a mount, a link and a name gone meanwhile, so the entry needs no status).
void TreeScanState::Entries(Gather& g, int fd, const char* records, long n, u64& bytes,
                            std::vector<PendingChild>& children) {
  for (long at = 0; at < n;) {
    // struct linux_dirent64: inode 8, offset 8, record length 2, type 1, name.
    const char* rec = records + at;
    u16 length;
    u64 ino;
    std::memcpy(&length, rec + 16, sizeof length);
    std::memcpy(&ino, rec, sizeof ino);
    const unsigned char type = static_cast<unsigned char>(rec[18]);
    const char* name = rec + 19;
    at += length;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    if (type == DT_DIR && !lean.load(std::memory_order_relaxed) &&
        held.load(std::memory_order_relaxed) < heldBudget) {
      int child = OpenBelow(fd, name, mountId, haveMountId, device);
      if (child >= 0) {
        ++held;
        PendingChild c;
        c.linuxName = name;
        c.inode = ino;
        c.fd = child;
        children.push_back(std::move(c));
        continue;
      }
      // Another mount, a link or no directory now, or gone: not part of the tree.
      if (errno == EXDEV || errno == ELOOP || errno == ENOTDIR || errno == ENOENT) continue;
      // Anything else (no descriptor, no permission): its status decides, as below.
    }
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
      if (type != DT_UNKNOWN || S_ISREG(x.stx_mode) || S_ISLNK(x.stx_mode)) bytes += x.stx_size;
      continue;
    }
    if (!SameMount(x)) continue;
    PendingChild c;
    c.linuxName = name;
    c.inode = x.stx_ino;
    children.push_back(std::move(c));
  }
  (void)g;
}

void TreeScanState::Piece(Gather* g, std::vector<char> records) {
  u64 bytes = 0;
  std::vector<PendingChild> children;
  if (!stop.load(std::memory_order_relaxed))
    Entries(*g, g->own->fd, records.data(), long(records.size()), bytes, children);
  PartDone(g, bytes, children);
}

// One part of a listing has ended; the last completes it.
void TreeScanState::PartDone(Gather* g, u64 bytes,
                             std::vector<PendingChild>& children) {
  g->fileBytes += bytes;
  if (!children.empty()) {
    std::lock_guard<std::mutex> hold(g->lock);
    if (g->children.empty()) g->children.swap(children);
    else
      for (PendingChild& c : children) g->children.push_back(std::move(c));
  }
  // The one that ends last completes the listing; the others never touch g again.
  if (--g->parts == 0) {
    Complete(*g);
    delete g;
  }
}

// The listing is whole: its subdirectories sorted as the program's directory search
// sorts them, their records made and given to the read-ahead.
void TreeScanState::Complete(Gather& g) {
  TreeScanDir* dir = g.dir;
  TreeScanListing& out = dir->listing;
  out.fileBytes = g.fileBytes.load();
  std::vector<PendingChild>& children = g.children;
  for (PendingChild& c : children) {
    c.name = NameToCodePage(c.linuxName);
    c.folded = fsimpl::FoldName(c.name);
  }
  std::sort(children.begin(), children.end(), [](const PendingChild& a, const PendingChild& b) {
    return a.folded != b.folded ? a.folded < b.folded : a.name < b.name;
  });
  bool allHeld = true;
  out.subdirs.reserve(children.size());
  std::vector<TreeScanDir*> given;
  if (pool) given.reserve(children.size());
  for (PendingChild& c : children) {
    auto* d = new TreeScanDir;
    if (pool) {
      d->claims = 2;  // the caller's and the read-ahead job's
      given.push_back(d);
    }
    d->parent = g.own;
    d->linuxName = std::move(c.linuxName);
    d->inode = c.inode;
    d->fd = c.fd;
    allHeld = allHeld && c.fd >= 0;
    out.subdirs.push_back(TreeScanChild{std::move(c.name), d});
  }
  children.clear();
  if (!dir->isBase && g.own) {
    const DirFd& parent = *dir->parent;
    g.own->rel = parent.rel.empty() ? dir->linuxName : parent.rel + "/" + dir->linuxName;
    // Its descriptor is needed only for subdirectories still to be opened in it.
    if (g.own->fd >= 0 && (out.subdirs.empty() || allHeld || lean)) {
      vfs::close(g.own->fd);
      g.own->fd = -1;
    }
  }
  {
    std::lock_guard<std::mutex> hold(lock);
    for (TreeScanChild& c : out.subdirs) Link(c.dir);
    dir->parent.reset();
    if (!g.byCaller) {
      dir->takenAhead = true;
      ++ahead;
      AheadChanged();
    }
    dir->state = Done;
    if (awaited == dir) finished.notify_all();
  }
  // The listing may be gone from here on (taken and released); the children stay
  // while their jobs hold them. The first child is given last: its reader's own queue
  // gives it out first.
  for (auto it = given.rbegin(); it != given.rend(); ++it) Give(*it);
}

void TreeScanState::Give(TreeScanDir* dir) {
  pool->Give([this, dir] { ReadAhead(dir); });
}

// A worker's job: a directory read ahead of the caller, unless someone began it.
void TreeScanState::ReadAhead(TreeScanDir* dir) {
  int expected = Pending;
  if (stop.load(std::memory_order_relaxed) ||
      !dir->state.compare_exchange_strong(expected, Running)) {
    Unclaim(dir);
    return;
  }
  thread_local std::vector<char> buffer(DentsBufferSize);
  ++reading;
  const bool read = Read(dir, buffer, false);
  --reading;
  if (read) {
    if (callerShort) {
      std::lock_guard<std::mutex> hold(lock);
      finished.notify_all();
    }
    Unclaim(dir);
    return;
  }
  // Out of descriptors: the directory waits for a reader that finds one, and fewer
  // workers read at once (none once a worker alone finds none, unless closing the
  // descriptors held for later gave some back). The job, with its claim, waits
  // behind every other.
  std::lock_guard<std::mutex> hold(lock);
  dir->state = Pending;
  const int others = reading.load();
  maxReaders = Shed() > 0 ? std::max(others, 1) : others;
  ApplyLimit();
  pool->GiveLast([this, dir] { ReadAhead(dir); });
  finished.notify_all();
}

bool TreeScanState::Read(TreeScanDir* dir, std::vector<char>& buffer, bool byCaller) {
  TreeScanListing& out = dir->listing;
  int fd;
  if (dir->isBase) {
    fd = dir->parent->fd;
  } else {
    fd = dir->fd.exchange(-1);
    if (fd >= 0) --held;
    ApiRet rc = NO_ERROR;
    bool byPath = false;
    if (fd < 0) {
      int parentFd;
      std::string below;
      {
        std::lock_guard<std::mutex> hold(lock);
        DirFd& parent = *dir->parent;
        ++parent.users;
        parentFd = parent.fd;
        if (parentFd < 0) below = parent.rel + "/" + dir->linuxName;
      }
      byPath = parentFd < 0;
      fd = OpenBelow(byPath ? baseFd : parentFd, byPath ? below : dir->linuxName, mountId,
                     haveMountId, device);
      const int error = errno;
      {
        std::lock_guard<std::mutex> hold(lock);
        --dir->parent->users;
      }
      if (fd < 0 && (error == EMFILE || error == ENFILE)) return false;
      if (fd < 0) rc = error == EXDEV ? ERROR_NOT_SAME_DEVICE : ErrnoToApiRet(error, true);
    }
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
      Gather g;
      g.dir = dir;
      g.byCaller = byCaller;
      Complete(g);
      return true;
    }
  }
  auto* g = new Gather;
  g->dir = dir;
  g->own = dir->isBase ? dir->parent : std::make_shared<DirFd>(fd);
  g->byCaller = byCaller;
  out.eaBytes = fsimpl::EaSizeOfOpen(fd);

  u64 bytes = 0;
  std::vector<PendingChild> children;
  while (!stop.load(std::memory_order_relaxed)) {
    long n = vfs::getdents64(fd, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      out.rc = ErrnoToApiRet(errno, true);
      break;
    }
    // A big block while workers wait: all but its first piece go to them.
    long keep = n;
    if (pool && pool->Hungry()) {
      long at = 0;
      std::vector<long> cuts;
      for (int names = 0; at < n; ++names) {
        if (names && names % PieceNames == 0) cuts.push_back(at);
        u16 length;
        std::memcpy(&length, buffer.data() + at + 16, sizeof length);
        at += length;
      }
      if (!cuts.empty()) {
        keep = cuts.front();
        cuts.push_back(n);
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
          std::vector<char> piece(buffer.data() + cuts[i], buffer.data() + cuts[i + 1]);
          ++g->parts;
          // The listing waits for its pieces: no limit holds them back.
          pool->GiveUrgent([this, g, piece = std::move(piece)]() mutable {
            Piece(g, std::move(piece));
          });
        }
      }
    }
    Entries(*g, fd, buffer.data(), keep, bytes, children);
  }
  PartDone(g, bytes, children);
  return true;
}

// The descriptors ran out: from now on a directory's descriptor is closed once it is
// read, and those held only for subdirectories still to be read are closed now (under
// the lock; one in use for an open is left).
int TreeScanState::Shed() {
  lean = true;
  int closed = 0;
  for (TreeScanDir* d = live; d; d = d->liveNext) {
    if (d->state.load() != Pending || !d->parent || d->isBase) continue;
    if (d->fd.load() >= 0) {
      CloseHeld(d);
      ++closed;
    }
    DirFd& p = *d->parent;
    if (p.fd >= 0 && p.fd != baseFd && p.users == 0) {
      vfs::close(p.fd);
      p.fd = -1;
      ++closed;
    }
  }
  return closed;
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
  s.stop = true;
  // The jobs still queued find the walk stopped and let go of their directories.
  if (s.pool) s.pool->End();
  s.pool.reset();
  for (TreeScanDir* d = s.live; d;) {
    TreeScanDir* next = d->liveNext;
    s.Unclaim(d);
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
  // A subdirectory opened while its parent is listed is not asked its status first:
  // where an automount point lies on the scanned mount, every subdirectory is asked
  // first (without automount), so the scan never mounts what the point stands for.
  s.heldBudget = fsimpl::AutomountsOn(s.mountId, s.haveMountId) ? 0 : HeldBudget();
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
  if (s.wantedWorkers > 0) {
    s.pool = std::make_unique<WalkPool>(s.wantedWorkers, "qor-treescan");
    if (s.pool->Started() == 0) s.pool.reset();
    else {
      ++s.base->claims;
      s.Give(s.base);
    }
  }
  return NO_ERROR;
}

TreeScanDir* TreeScan::Base() const { return state_->base; }

TreeScanListing& TreeScan::Listing(TreeScanDir* dir) {
  TreeScanState& s = *state_;
  std::unique_lock<std::mutex> hold(s.lock);
  while (dir->state.load() != Done) {
    int expected = Pending;
    if (!dir->state.compare_exchange_strong(expected, Running)) {
      // A worker reads it (and may give it back when it finds no descriptor).
      s.awaited = dir;
      s.finished.wait(hold, [&] { return dir->state.load() != Running; });
      s.awaited = nullptr;
      continue;
    }
    s.awaited = dir;
    hold.unlock();
    thread_local std::vector<char> buffer(DentsBufferSize);
    bool read = s.Read(dir, buffer, true);
    hold.lock();
    if (!read) {
      // Out of descriptors: the workers start no read until the ones under way are
      // through and have given theirs back, the descriptors held for later are closed,
      // and this thread tries again; when even that finds none, the directory is
      // reported as what it is.
      s.callerShort = true;
      s.ApplyLimit();
      s.finished.wait(hold, [&] { return s.reading.load() == 0; });
      s.Shed();
      hold.unlock();
      read = s.Read(dir, buffer, true);
      hold.lock();
      s.callerShort = false;
      s.ApplyLimit();
      if (!read) {
        dir->listing.rc = ERROR_TOO_MANY_OPEN_FILES;
        hold.unlock();
        Gather g;
        g.dir = dir;
        g.byCaller = true;
        s.Complete(g);
        hold.lock();
      }
    }
    // Its pieces may still be read by the workers.
    s.finished.wait(hold, [&] { return dir->state.load() == Done; });
    s.awaited = nullptr;
  }
  if (dir->takenAhead) {
    dir->takenAhead = false;
    --s.ahead;
    s.AheadChanged();
  }
  return dir->listing;
}

void TreeScan::Release(TreeScanDir* dir) {
  TreeScanState& s = *state_;
  std::unique_lock<std::mutex> hold(s.lock);
  // One still to be read is never read (its job finds it taken); one being read is
  // waited for.
  for (int expected = Pending; !dir->state.compare_exchange_strong(expected, Done);
       expected = Pending) {
    if (expected == Done) break;
    s.awaited = dir;
    s.finished.wait(hold, [&] { return dir->state.load() != Running; });
    s.awaited = nullptr;
  }
  if (dir->takenAhead) {
    --s.ahead;
    s.AheadChanged();
  }
  if (dir == s.base) s.base = nullptr;
  s.Unlink(dir);
  s.CloseHeld(dir);
  dir->listing = TreeScanListing();
  dir->parent.reset();
  hold.unlock();
  s.Unclaim(dir);
}

int TreeScan::Workers() const { return state_->wantedWorkers; }
