// The remote side of the router: the attached drives, the table of backend
// descriptors, and each call's way to its backend.
#include "platform/files/vfs.h"

#include <sys/sysmacros.h>
#include <algorithm>
#include <array>
#include <mutex>
#include <string_view>
#include <vector>

namespace vfs {

// Carries the file calls on attached drives to their backends. A call that names a path turns its
// directory and path into a Target with Locate, and a call on a descriptor alone gets its backend
// and handle from LocateFd. Both copy the shared backend pointer under the Router's one mutex and
// let go of the lock, then the backend is called and its answer goes through Result. OpenAt makes
// a backend handle into a descriptor, RemoteFdBase plus a slot index, which stays taken until
// Close or DetachAll frees the slot. Detach only marks the slots of its drive, so their owners
// still have to close them.
std::string RemoteRoot(u16 drive) { return std::string(RemoteRootPrefix) + std::to_string(drive); }

namespace {

struct DriveSlot {
  std::shared_ptr<FsBackend> backend;
  std::string fsdName;
  std::string remoteName;
  // Copied into every descriptor opened on the drive, so status records reached by path and by
  // descriptor agree.
  u64 mountId = 0;
};

// One backend descriptor: the backend's handle, the drive it was opened on and the
// object's path below the drive's root (for "." and ".." relative to it).
struct FdSlot {
  // This reference keeps the backend alive after Detach has emptied the drive's slot, so that
  // Close can still reach it.
  std::shared_ptr<FsBackend> backend;
  int handle = -1;
  u16 drive = 0;
  u64 mountId = 0;
  bool used = false;
  // Set by Detach and kept until the slot is freed: a new backend on the same drive number does
  // not bring old descriptors back to life.
  bool detached = false;
  std::string path;
};

// The lock guards all the other members. It is held for table work only, not during a backend's
// calls, so several threads can be inside one backend at once.
struct Router {
  std::mutex lock;
  // Indexed by the drive number itself, 1 to 26; entry 0 stays empty.
  std::array<DriveSlot, 27> drives;
  // Grows when no slot is free and never shrinks. Growth may move the slots, so a pointer or
  // reference to one is good only while the lock is held.
  std::vector<FdSlot> fds;
  // Holds exactly the indexes of the slots whose used flag is false.
  std::vector<int> freeSlots;
  // Counts attachments and is never set back, so a drive attached again gets another mount id than
  // before.
  u64 attachSerial = 0;
};

Router& R() {
  static Router router;
  return router;
}

// Where a call goes: the backend, its directory handle (or AtRoot) and the path
// relative to it, with the drive's identity for the status records.
struct Target {
  std::shared_ptr<FsBackend> backend;
  int dir = FsBackend::AtRoot;
  std::string path;
  std::string base;  // the path of dir below the root ("" for AtRoot)
  u16 drive = 0;
  u64 mountId = 0;
};

bool IsDotsOrEmpty(std::string_view part) { return part.empty() || part == "." || part == ".."; }

// True when a relative path has a component the backend must not meet.
bool NeedsNormalizing(std::string_view path) {
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    // A leading, doubled or trailing slash gives an empty component and so counts: "a//b" and "a/"
    // are normalized, "a/b" is not. The wholly empty path is let through, since it means the
    // directory or the root itself.
    if (IsDotsOrEmpty(path.substr(at, end - at)) && !(path.empty() && at == 0)) return true;
    at = end + 1;
  }
  return false;
}

// Appends the components of path to parts, resolving "." and "..".
void AppendNormalized(std::string_view path, std::vector<std::string_view>& parts) {
  // The parts are views into the caller's text, which must stay unchanged until Joined has copied
  // them.
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(at, end - at);
    if (part == "..") {
      // A ".." with nothing left to remove is dropped, so a path cannot climb above the drive's
      // root: "../../a" gives "a".
      if (!parts.empty()) parts.pop_back();
    } else if (!IsDotsOrEmpty(part)) {
      parts.push_back(part);
    }
    at = end + 1;
  }
}

std::string Joined(const std::vector<std::string_view>& parts) {
  std::string out;
  for (std::string_view p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

std::string JoinRelative(const std::string& base, std::string_view path) {
  if (base.empty()) return std::string(path);
  if (path.empty()) return base;
  return base + "/" + std::string(path);
}

// Parses "/\x01remote/N[/rest]"; false when it names no drive.
bool SplitRemotePath(const char* path, u16& drive, std::string_view& rest) {
  // The prefix is cut off without being compared, so the path must already have passed
  // IsRemotePath.
  std::string_view p(path);
  p.remove_prefix(RemoteRootPrefix.size());
  u32 number = 0;
  std::size_t digits = 0;
  // Reads at most three digits, which keeps the number small however long the text is. After the
  // prefix, "3/docs/a" gives drive 3 and rest "docs/a"; "3" and "3/" both give an empty rest, the
  // root; "27" and "3x" are refused.
  while (digits < p.size() && digits < 3 && p[digits] >= '0' && p[digits] <= '9')
    number = number * 10 + u32(p[digits++] - '0');
  if (digits == 0 || number < 1 || number > 26) return false;
  if (digits < p.size() && p[digits] != '/') return false;
  drive = u16(number);
  rest = digits < p.size() ? p.substr(digits + 1) : std::string_view();
  return true;
}

// The slot of a descriptor in use (detached: false too), the lock held; null with
// EBADF.
FdSlot* Slot(Router& r, int fd, bool evenDetached) {
  const std::size_t index = std::size_t(fd - RemoteFdBase);
  // The base is tested first because a smaller descriptor would wrap to a huge unsigned index.
  if (fd < RemoteFdBase || index >= r.fds.size() || !r.fds[index].used ||
      (r.fds[index].detached && !evenDetached)) {
    errno = EBADF;
    return nullptr;
  }
  return &r.fds[index];
}
const FdSlot* LiveSlot(Router& r, int fd) { return Slot(r, fd, false); }

// Finds where a call on (dir, path) goes; false with errno set when nowhere.
bool Locate(int dir, const char* path, Target& t) {
  Router& r = R();
  if (path[0] == '/') {
    u16 drive = 0;
    std::string_view rest;
    if (!SplitRemotePath(path, drive, rest)) {
      errno = ENOENT;
      return false;
    }
    {
      std::lock_guard hold(r.lock);
      const DriveSlot& d = r.drives[drive];
      if (!d.backend) {
        errno = ENOENT;  // no drive there: the root lies in no directory
        return false;
      }
      // The copied pointer keeps the backend alive for the call even if another thread detaches
      // the drive once the lock is gone.
      t.backend = d.backend;
      t.mountId = d.mountId;
    }
    t.drive = drive;
    t.dir = FsBackend::AtRoot;
    if (NeedsNormalizing(rest)) {
      std::vector<std::string_view> parts;
      AppendNormalized(rest, parts);
      t.path = Joined(parts);
    } else {
      t.path.assign(rest);
    }
    return true;
  }
  {
    std::lock_guard hold(r.lock);
    const FdSlot* slot = LiveSlot(r, dir);
    if (!slot) return false;
    const FdSlot& f = *slot;
    // Everything needed is copied out here, because the slot may be freed, reused or moved as soon
    // as the lock is released.
    t.backend = f.backend;
    t.dir = f.handle;
    t.drive = f.drive;
    t.mountId = f.mountId;
    t.base = f.path;
  }
  // The backend is not given "..", so the path is rebuilt from the root. With a directory opened
  // as "docs/old", "../new" becomes "docs/new" relative to AtRoot.
  if (NeedsNormalizing(path)) {
    std::vector<std::string_view> parts;
    AppendNormalized(t.base, parts);
    AppendNormalized(path, parts);
    t.path = Joined(parts);
    t.dir = FsBackend::AtRoot;
    // Has to follow Joined, as the parts still point into base. Left filled, it would make OpenAt
    // put the directory in front of a path that already holds it.
    t.base.clear();
  } else {
    t.path = path;
  }
  return true;
}

// The backend and handle of a descriptor; false with EBADF.
bool LocateFd(int fd, std::shared_ptr<FsBackend>& backend, int& handle) {
  Router& r = R();
  std::lock_guard hold(r.lock);
  const FdSlot* slot = LiveSlot(r, fd);
  if (!slot) return false;
  backend = slot->backend;
  handle = slot->handle;
  return true;
}

// A backend's failure as the program sees it: EIO is a server or a connection that
// failed.
template <typename T>
T Result(T value) {
  // Only a failed call has its errno looked at; other error codes pass unchanged.
  if (value < 0 && errno == EIO) errno = ENOTCONN;
  return value;
}

// AT_EMPTY_PATH means the handle itself; on the root the empty path says that already.
int FlagsFor(const Target& t, int flags) {
  return t.dir == FsBackend::AtRoot ? (flags & ~AT_EMPTY_PATH) : flags;
}

// The drive's own identity in a status record.
void MarkDrive(const Target& t, struct statx* out) {
  // Overwrites whatever the backend filled in. The mount id is copied by offset because the C
  // library's struct may have no field for it.
  out->stx_dev_major = RemoteDeviceMajor;
  out->stx_dev_minor = t.drive;
  std::memcpy(reinterpret_cast<char*>(out) + StatxMountIdOffset, &t.mountId, sizeof t.mountId);
  out->stx_mask |= STATX_MNT_ID;
}

}  // namespace

// ---- Registry ---------------------------------------------------------------------------------

bool Attach(u16 drive, std::string fsdName, std::string remoteName,
            std::shared_ptr<FsBackend> backend) {
  if (drive < 1 || drive > 26 || !backend) return false;
  Router& r = R();
  std::lock_guard hold(r.lock);
  DriveSlot& d = r.drives[drive];
  if (d.backend) return false;
  d.backend = std::move(backend);
  d.fsdName = std::move(fsdName);
  d.remoteName = std::move(remoteName);
  // Far above the kernel's mount ids, and new for every attachment.
  d.mountId = (u64(RemoteDeviceMajor) << 40) | ++r.attachSerial;
  return true;
}

bool Detach(u16 drive) {
  if (drive < 1 || drive > 26) return false;
  Router& r = R();
  // Declared before the lock guard, so it is destroyed after it. Swapping the two lines would run
  // a backend's disconnect with the router locked.
  std::shared_ptr<FsBackend> gone;  // released outside the lock: it may disconnect
  std::lock_guard hold(r.lock);
  DriveSlot& d = r.drives[drive];
  if (!d.backend) return false;
  for (FdSlot& f : r.fds)
    if (f.used && f.drive == drive) f.detached = true;
  gone = std::move(d.backend);
  d = DriveSlot();
  return true;
}

bool QueryAttached(u16 drive, AttachedDrive& out) {
  // Cleared first, so a false answer leaves nothing of an earlier query in the record.
  out = AttachedDrive();
  if (drive < 1 || drive > 26) return false;
  Router& r = R();
  std::lock_guard hold(r.lock);
  const DriveSlot& d = r.drives[drive];
  if (!d.backend) return false;
  out.fsdName = d.fsdName;
  out.remoteName = d.remoteName;
  out.backend = d.backend;
  return true;
}

void StatFromStatx(const struct statx& x, struct stat& st) {
  // Zeroes the fields that are not set below.
  st = {};
  st.st_mode = x.stx_mode;
  st.st_nlink = nlink_t(x.stx_nlink);
  st.st_uid = x.stx_uid;
  st.st_gid = x.stx_gid;
  st.st_size = off_t(x.stx_size);
  st.st_blocks = blkcnt_t(x.stx_blocks);
  st.st_blksize = blksize_t(x.stx_blksize);
  st.st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
  st.st_rdev = makedev(x.stx_rdev_major, x.stx_rdev_minor);
  st.st_ino = ino_t(x.stx_ino);
  st.st_atim.tv_sec = x.stx_atime.tv_sec;
  st.st_atim.tv_nsec = x.stx_atime.tv_nsec;
  st.st_mtim.tv_sec = x.stx_mtime.tv_sec;
  st.st_mtim.tv_nsec = x.stx_mtime.tv_nsec;
  st.st_ctim.tv_sec = x.stx_ctime.tv_sec;
  st.st_ctim.tv_nsec = x.stx_ctime.tv_nsec;
}

// ---- The calls -------------------------------------------------------------------------------

namespace remote {

int OpenAt(int dir, const char* path, int flags, mode_t mode) {
  Target t;
  if (!Locate(dir, path, t)) return -1;
  // What a backend does not know: descriptor flags, and O_PATH (a directory opened
  // only to be walked from is opened for reading).
  const int kept = flags & (O_ACCMODE | O_CREAT | O_EXCL | O_TRUNC | O_DIRECTORY | O_NOFOLLOW);
  const int handle = Result(t.backend->OpenAt(t.dir, t.path.c_str(), kept, mode));
  if (handle < 0) return -1;
  Router& r = R();
  std::unique_lock hold(r.lock);
  // The open ran without the lock, so the drive may have been detached, or even attached to
  // another backend, in the meantime. The handle then goes back to the backend that gave it, with
  // the lock released first because Close may take long.
  if (r.drives[t.drive].backend != t.backend) {  // detached meanwhile
    hold.unlock();
    t.backend->Close(handle);
    errno = EBADF;
    return -1;
  }
  int index;
  if (!r.freeSlots.empty()) {
    index = r.freeSlots.back();
    r.freeSlots.pop_back();
  } else {
    index = int(r.fds.size());
    r.fds.emplace_back();
  }
  FdSlot& f = r.fds[std::size_t(index)];
  f.backend = t.backend;
  f.handle = handle;
  f.drive = t.drive;
  f.mountId = t.mountId;
  f.used = true;
  f.detached = false;
  // The path below the root, kept for later ".." lookups: "a.txt" opened in a directory "docs" is
  // stored as "docs/a.txt".
  f.path = JoinRelative(t.base, t.path);
  return RemoteFdBase + index;
}

int OpenAt2(int dir, const char* path, const struct open_how* how) {
  if (how->resolve & RESOLVE_BENEATH) {
    bool out = path[0] == '/';
    std::size_t depth = 0;
    // Follows the depth below dir component by component. "a/../b" goes 1, 0, 1 and passes;
    // "a/../../b" meets its second ".." at depth 0 and is refused, although normalizing alone
    // would have clamped it at the root.
    for (std::string_view rest = path; !out && !rest.empty();) {
      const std::size_t end = std::min(rest.find('/'), rest.size());
      const std::string_view part = rest.substr(0, end);
      if (part == "..") out = depth-- == 0;
      else if (!IsDotsOrEmpty(part)) ++depth;
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    if (out) {
      errno = EXDEV;
      return -1;
    }
  }
  return OpenAt(dir, path, int(how->flags), mode_t(how->mode));
}

int Close(int fd) {
  Router& r = R();
  std::shared_ptr<FsBackend> backend;
  int handle;
  bool detached;
  {
    std::lock_guard hold(r.lock);
    // Detached descriptors are accepted here, unlike in the other calls, as closing is how they
    // give up their slot.
    FdSlot* f = Slot(r, fd, true);
    if (!f) return -1;
    // Moved out so that the last reference, if this is it, is dropped after the lock is released.
    backend = std::move(f->backend);
    handle = f->handle;
    detached = f->detached;
    *f = FdSlot();
    r.freeSlots.push_back(fd - RemoteFdBase);
  }
  const int rc = Result(backend->Close(handle));
  // A detached drive's backend may be unable to answer any more, so its result does not count; the
  // descriptor is gone either way.
  return detached ? 0 : rc;
}

ssize_t Read(int fd, void* buffer, size_t length) {
  std::shared_ptr<FsBackend> b;
  int h;
  return LocateFd(fd, b, h) ? Result(b->Read(h, buffer, length)) : -1;
}

ssize_t PRead(int fd, void* buffer, size_t length, off_t offset) {
  std::shared_ptr<FsBackend> b;
  int h;
  if (!LocateFd(fd, b, h)) return -1;
  if (offset < 0) {
    errno = EINVAL;
    return -1;
  }
  // The current position has to be known before anything moves; if it cannot be read, the call
  // fails without reading.
  const off_t before = b->Seek(h, 0, SEEK_CUR);
  if (before < 0 || b->Seek(h, offset, SEEK_SET) < 0) return Result(off_t(-1));
  const ssize_t n = b->Read(h, buffer, length);
  const int err = errno;
  const off_t back = b->Seek(h, before, SEEK_SET);
  // Data that was read is reported as a failure when the pointer cannot be put back, since the
  // next Read would start at the wrong place.
  if (n >= 0 && back < 0) return Result(ssize_t(-1));
  // The seek back may have changed errno; the read's own error is the one to report.
  errno = err;
  return Result(n);
}

ssize_t Write(int fd, const void* buffer, size_t length) {
  std::shared_ptr<FsBackend> b;
  int h;
  return LocateFd(fd, b, h) ? Result(b->Write(h, buffer, length)) : -1;
}

off_t Seek(int fd, off_t offset, int whence) {
  std::shared_ptr<FsBackend> b;
  int h;
  if (!LocateFd(fd, b, h)) return -1;
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) {
    errno = EINVAL;  // no hole search on a backend's file
    return -1;
  }
  return Result(b->Seek(h, offset, whence));
}

int Truncate(int fd, off_t length) {
  std::shared_ptr<FsBackend> b;
  int h;
  return LocateFd(fd, b, h) ? Result(b->Truncate(h, length)) : -1;
}

ssize_t GetDents(int fd, void* buffer, size_t length) {
  std::shared_ptr<FsBackend> b;
  int h;
  return LocateFd(fd, b, h) ? Result(b->GetDents(h, buffer, length)) : -1;
}

int Statx(int dir, const char* path, int flags, unsigned mask, struct statx* out) {
  Target t;
  if (!Locate(dir, path, t)) return -1;
  if (Result(t.backend->Statx(t.dir, t.path.c_str(), FlagsFor(t, flags), mask, out)) != 0)
    return -1;
  // Done only on success, and in this one place: Stat and AccessAt get their records through here
  // too.
  MarkDrive(t, out);
  return 0;
}

int Stat(int dir, const char* path, struct stat* out, int flags) {
  struct statx x;
  if (Statx(dir, path, flags, STATX_BASIC_STATS, &x) != 0) return -1;
  StatFromStatx(x, *out);
  return 0;
}

int UnlinkAt(int dir, const char* path, int flags) {
  Target t;
  if (!Locate(dir, path, t)) return -1;
  return Result(t.backend->UnlinkAt(t.dir, t.path.c_str(), flags));
}

int MkdirAt(int dir, const char* path, mode_t mode) {
  Target t;
  if (!Locate(dir, path, t)) return -1;
  return Result(t.backend->MkdirAt(t.dir, t.path.c_str(), mode));
}

int RenameAt(int oldDir, const char* oldPath, int newDir, const char* newPath, unsigned flags) {
  // A local side and a remote one, or two drives: no rename joins them.
  if (!IsRemote(oldDir, oldPath) || !IsRemote(newDir, newPath)) {
    errno = EXDEV;
    return -1;
  }
  Target from, to;
  if (!Locate(oldDir, oldPath, from) || !Locate(newDir, newPath, to)) return -1;
  // The two sides were located under separate locks. Comparing the backends as well catches a
  // drive that was detached and attached anew in between.
  if (from.drive != to.drive || from.backend != to.backend) {
    errno = EXDEV;
    return -1;
  }
  return Result(from.backend->RenameAt(from.dir, from.path.c_str(), to.dir, to.path.c_str(),
                                       flags));
}

int ChmodAt(int dir, const char* path, mode_t mode, int flags) {
  Target t;
  if (!Locate(dir, path, t)) return -1;
  return Result(t.backend->ChmodAt(t.dir, t.path.c_str(), mode, FlagsFor(t, flags)));
}

int UtimensAt(int dir, const char* path, const struct timespec times[2], int flags) {
  Target t;
  if (!Locate(dir, path, t)) return -1;
  return Result(t.backend->UtimensAt(t.dir, t.path.c_str(), times, FlagsFor(t, flags)));
}

int XattrFlags(int dir, const char* path, const char* name, int flags) {
  Target t;
  // Failures answer 0, the same as an attribute without flags, so callers cannot tell the two
  // apart.
  if (!Locate(dir, path, t)) return 0;
  const int got = t.backend->XattrFlags(t.dir, t.path.c_str(), name, FlagsFor(t, flags));
  return got > 0 ? got : 0;
}

ssize_t GetXattr(int dir, const char* path, const char* name, void* value, size_t size,
                 int flags) {
  Target t;
  if (!Locate(dir, path, t)) return -1;
  return Result(t.backend->GetXattr(t.dir, t.path.c_str(), name, value, size, FlagsFor(t, flags)));
}

ssize_t ListXattr(int dir, const char* path, char* list, size_t size, int flags) {
  Target t;
  if (!Locate(dir, path, t)) return -1;
  return Result(t.backend->ListXattr(t.dir, t.path.c_str(), list, size, FlagsFor(t, flags)));
}

int SetXattr(int dir, const char* path, const char* name, const void* value, size_t size,
             int xattrFlags, int flags) {
  Target t;
  if (!Locate(dir, path, t)) return -1;
  return Result(t.backend->SetXattr(t.dir, t.path.c_str(), name, value, size, xattrFlags,
                                    FlagsFor(t, flags)));
}

int RemoveXattr(int dir, const char* path, const char* name, int flags) {
  Target t;
  if (!Locate(dir, path, t)) return -1;
  return Result(t.backend->RemoveXattr(t.dir, t.path.c_str(), name, FlagsFor(t, flags)));
}

int StatVfs(int dir, const char* path, struct statvfs* out) {
  Target t;
  if (!Locate(dir, path, t)) return -1;
  // The path serves only to find the drive; the backend's call takes none. The id set below is the
  // drive's mount id, the same one its status records carry.
  if (Result(t.backend->StatVfs(out)) != 0) return -1;
  out->f_fsid = t.mountId;
  return 0;
}

int SymlinkAt(const char* target, int dir, const char* path) {
  Target t;
  if (!Locate(dir, path, t)) return -1;
  return Result(t.backend->SymlinkAt(target, t.dir, t.path.c_str()));
}

ssize_t ReadlinkAt(int dir, const char* path, char* buffer, size_t size) {
  Target t;
  if (!Locate(dir, path, t)) return -1;
  return Result(t.backend->ReadlinkAt(t.dir, t.path.c_str(), buffer, size));
}

// The server decides who may do what; the owner's bits of the status say what the
// program may expect (a directory may always be entered).
int AccessAt(int dir, const char* path, int mode, int flags) {
  struct statx x;
  // Existence is tested by the status call itself, so F_OK, which asks for no bit, succeeds once
  // that does. A file of mode 0444 passes R_OK and fails W_OK with EACCES.
  if (Statx(dir, path, flags & AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MODE, &x) != 0) return -1;
  const bool denied = ((mode & R_OK) && !(x.stx_mode & S_IRUSR)) ||
                      ((mode & W_OK) && !(x.stx_mode & S_IWUSR)) ||
                      ((mode & X_OK) && !S_ISDIR(x.stx_mode) && !(x.stx_mode & S_IXUSR));
  if (denied) {
    errno = EACCES;
    return -1;
  }
  return 0;
}

int Fcntl(int fd, int cmd, int /*arg*/) {
  std::shared_ptr<FsBackend> b;
  int h;
  // The descriptor is checked even though nothing is asked of the backend, so a closed or detached
  // one still gives EBADF.
  if (!LocateFd(fd, b, h)) return -1;
  // For F_GETFL, 0 reads as O_RDONLY, so the access mode of a remote descriptor cannot be learned
  // from it.
  if (cmd == F_GETFL || cmd == F_SETFL || cmd == F_GETFD || cmd == F_SETFD) return 0;
  errno = EINVAL;
  return -1;
}

int Fchown(int fd) {
  std::shared_ptr<FsBackend> b;
  int h;
  if (!LocateFd(fd, b, h)) return -1;
  errno = EPERM;
  return -1;
}

}  // namespace remote

void DetachAll() {
  Router& r = R();
  // Both lists outlive the locked block, so closing handles and dropping backends happen with the
  // router unlocked.
  std::vector<std::shared_ptr<FsBackend>> drives;
  std::vector<std::pair<std::shared_ptr<FsBackend>, int>> open;
  {
    std::lock_guard hold(r.lock);
    for (DriveSlot& d : r.drives) {
      if (d.backend) drives.push_back(std::move(d.backend));
      d = DriveSlot();
    }
    for (std::size_t i = 0; i < r.fds.size(); ++i) {
      FdSlot& f = r.fds[i];
      // Slots marked by an earlier Detach are still in use and are closed here as well.
      if (!f.used) continue;
      open.emplace_back(std::move(f.backend), f.handle);
      f = FdSlot();
      r.freeSlots.push_back(int(i));
    }
  }
  // The handles are closed while both lists still hold their backends; the references go when the
  // function returns. A later Close of one of these descriptors fails with EBADF, unless its slot
  // has been given out again.
  for (auto& [backend, handle] : open) backend->Close(handle);
}

}  // namespace vfs
