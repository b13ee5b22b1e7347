// Directory walks by descriptor: open directories, their entries with the facts asked
// once relative to the directory, mounts told by mount id, removal by name in the
// directory.
#include "platform/files/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include "platform/files/files_internal.h"
#include "platform/files/vfs.h"
#include "platform/files/errors.h"
#include "platform/files/names.h"
#include "platform/base/testseam.h"

// The mount points of the mount table, for kernels whose status calls report no
// mount id. Read once per walk and shared by its directories.
struct WalkMounts {
  // Mount points in unescaped form, so that a path from ChildLinux can be looked up directly.
  std::set<std::string> points;
};

// Gives the free functions below access to WalkDir's private fields. The members returning plain
// references are used to write state; those taking a const WalkDir only read it.
struct WalkAccess {
  static int Fd(const WalkDir& d) { return d.fd_; }
  // Stores the descriptor without closing one already held, so callers run Close first.
  static void Adopt(WalkDir& d, int fd) { d.fd_ = fd; }
  static std::unique_ptr<char[]>& Listing(WalkDir& d) { return d.listing_; }
  static u32& Listed(WalkDir& d) { return d.listed_; }
  static u32& Taken(WalkDir& d) { return d.taken_; }
  static u64& MountId(WalkDir& d) { return d.mountId_; }
  static u64& Device(WalkDir& d) { return d.device_; }
  static u64& Inode(WalkDir& d) { return d.inode_; }
  static bool& HaveMountId(WalkDir& d) { return d.haveMountId_; }
  static std::string& PathOf(WalkDir& d) { return d.path_; }
  static std::string& LinuxPath(WalkDir& d) { return d.linuxPath_; }
  static std::shared_ptr<const WalkMounts>& Mounts(WalkDir& d) { return d.mounts_; }
  static u64 MountIdOf(const WalkDir& d) { return d.mountId_; }
  static bool HasMountId(const WalkDir& d) { return d.haveMountId_; }
  static u64 DeviceOf(const WalkDir& d) { return d.device_; }
  static const std::string& LinuxPathOf(const WalkDir& d) { return d.linuxPath_; }
  static const std::shared_ptr<const WalkMounts>& MountsOf(const WalkDir& d) {
    return d.mounts_;
  }
};

WalkDir::~WalkDir() { Close(); }

// The assignment closes whatever fd_ holds before taking over, so fd_ must already be negative
// here through its initializer in the class.
WalkDir::WalkDir(WalkDir&& other) noexcept { *this = std::move(other); }

WalkDir& WalkDir::operator=(WalkDir&& other) noexcept {
  // Without this test a self-assignment would close its own descriptor and drop its listing.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    listing_ = std::move(other.listing_);
    listed_ = other.listed_;
    taken_ = other.taken_;
    mountId_ = other.mountId_;
    device_ = other.device_;
    inode_ = other.inode_;
    haveMountId_ = other.haveMountId_;
    path_ = std::move(other.path_);
    linuxPath_ = std::move(other.linuxPath_);
    mounts_ = std::move(other.mounts_);
    // Ownership has passed on; a descriptor left in the source would be closed a second time by
    // its destructor.
    other.fd_ = -1;
    other.listed_ = other.taken_ = 0;
  }
  return *this;
}

// May be called repeatedly, since fd_ turns -1. It frees the listing, which ends the life of names
// handed out by WalkReadName, but leaves paths, ids and the mount table for the next open to
// overwrite.
void WalkDir::Close() {
  if (fd_ >= 0) vfs::close(fd_);
  fd_ = -1;
  listing_.reset();
  listed_ = taken_ = 0;
}

namespace fsimpl {

// The kernel sets the mask bit only when it filled in the id. Without it the result is false and
// id stays untouched, so callers preset it. The value is copied from its byte offset, not read
// through a named field.
bool MountIdOf(const struct statx& x, u64& id) {
  if (!(x.stx_mask & STATX_MNT_ID)) return false;
  std::memcpy(&id, reinterpret_cast<const char*>(&x) + vfs::StatxMountIdOffset, sizeof id);
  return true;
}

// Looks for an autofs mount whose parent is the given mount. For the line "40 25 0:35 / /net rw -
// autofs auto rw" the type is autofs and the parent 25, so mountId 25 gives true and 26 goes on to
// the next line. Without a mount id, one autofs line anywhere is enough.
bool AutomountsOn(std::string_view mountTable, u64 mountId, bool haveMountId) {
  while (!mountTable.empty()) {
    // A last line without a newline yields npos, cut here to the text's size; the second min keeps
    // the removal within the text, so the loop ends.
    const std::size_t end = std::min(mountTable.find('\n'), mountTable.size());
    const std::string_view line = mountTable.substr(0, end);
    mountTable.remove_prefix(std::min(end + 1, mountTable.size()));
    // id parent major:minor root mount-point options [optional fields] - type source ...
    const std::size_t dash = line.find(" - ");
    // The number of optional fields before the separator varies, so the type is found from the
    // separator and not by counting fields.
    if (dash == std::string_view::npos) continue;
    std::string_view type = line.substr(dash + 3);
    type = type.substr(0, type.find(' '));
    if (type != "autofs") continue;
    if (!haveMountId) return true;
    const std::size_t first = line.find(' ');
    if (first == std::string_view::npos) continue;
    std::string_view parent = line.substr(first + 1);
    parent = parent.substr(0, parent.find(' '));
    u64 id = 0;
    const auto [at, ec] = std::from_chars(parent.data(), parent.data() + parent.size(), id);
    // The whole field has to be a number: a parent such as "25x" parses as 25 but stops early and
    // is not taken as a match.
    if (ec == std::errc() && at == parent.data() + parent.size() && id == mountId) return true;
  }
  return false;
}

bool AutomountsOn(u64 mountId, bool haveMountId) {
  std::ifstream in("/proc/self/mountinfo");
  if (!in) return true;  // unknown: as if there were one
  std::ostringstream text;
  text << in.rdbuf();
  // The temporary string lives until the call returns, which is as long as the view into it is
  // used.
  return AutomountsOn(text.str(), mountId, haveMountId);
}

}  // namespace fsimpl

namespace {

using A = WalkAccess;

// What StatEntry asks for in one call. Birth time and mount id may go unanswered, so their bits in
// the returned mask are tested before use.
constexpr unsigned StatxMask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_BLOCKS |
                               STATX_ATIME | STATX_MTIME | STATX_BTIME | STATX_MNT_ID;

using fsimpl::MountIdOf;

// The nanosecond part counts forward even before 1970: -1 s with 500000000 ns gives -500000000,
// half a second before the epoch.
i64 Ns(const struct statx_timestamp& t) { return i64(t.tv_sec) * 1000000000 + t.tv_nsec; }

// A test may have walks behave as on a kernel that reports no mount ids; they then
// tell mounts by the mount table.
bool MountIdsWithheld() {
  const TestSeam* seam = ActiveTestSeam();
  return seam && seam->noMountIds;
}

// If the table can't be opened the set stays empty, and mounts are then told by device number
// alone.
std::shared_ptr<const WalkMounts> ReadMountTable() {
  auto table = std::make_shared<WalkMounts>();
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    // id parent major:minor root mount-point ...
    std::istringstream fields(line);
    std::string id, parent, devno, root, point;
    if (!(fields >> id >> parent >> devno >> root >> point)) continue;
    std::string unescaped;
    for (std::size_t i = 0; i < point.size(); ++i) {
      // The table writes blanks and similar characters as a backslash and three octal digits: \040
      // becomes 0*64 + 4*8 + 0 = 32, a space. The length test makes sure three characters follow;
      // the loop's own step passes the fourth.
      if (point[i] == '\\' && i + 3 < point.size()) {
        unescaped += char((point[i + 1] - '0') * 64 + (point[i + 2] - '0') * 8 + (point[i + 3] - '0'));
        i += 3;
      } else {
        unescaped += point[i];
      }
    }
    table->points.insert(unescaped);
  }
  return table;
}

// Room for the entries one listing call reads ahead.
constexpr u32 ListingBytes = 32768;

// A test may have the listing of one Linux directory break off after its first batch
// of entries with a read fault, as a failing disk or a lost network share makes it.
bool ListingBreaksBySeam(WalkDir& dir) {
  const TestSeam* seam = ActiveTestSeam();
  if (!seam || seam->listingBreaks.empty() || A::LinuxPath(dir) != seam->listingBreaks)
    return false;
  // Listed still describes the previous batch here, because WalkReadName asks before storing the
  // new count. A rewind sets it to 0, so the first batch is then given again.
  return A::Listed(dir) != 0;  // the first batch is given, the next one fails
}

// The root already ends in a slash; adding another would give "//name", which matches no mount
// point.
std::string ChildLinux(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

std::string ChildPath(const std::string& dir, std::string_view name) {
  std::string p = dir;
  // "C:\" and "A" give "C:\A", while "C:\A" and "B" give "C:\A\B".
  if (p.empty() || p.back() != '\\') p += '\\';
  p += name;
  return p;
}

// Fills the facts of one entry from its status (2 when it is gone).
ApiRet StatEntry(const WalkDir& dir, const std::string& linuxName, u16 facts, WalkEntry& e,
                 const std::string* cpName = nullptr) {
  const int fd = A::Fd(dir);
  struct statx x;
  // The entry itself is asked about first, so a link is seen as a link, and listing a directory
  // does not set off automounts. On failure e keeps its former contents.
  if (vfs::statx(fd, linuxName.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, StatxMask, &x) != 0)
    return ErrnoToApiRet(errno);
  // The names passed in must not live inside e, since it is cleared before they are copied.
  e = WalkEntry();
  e.linuxName = linuxName;
  e.name = cpName ? *cpName : NameToCodePage(linuxName);
  e.isLink = S_ISLNK(x.stx_mode);
  if (e.isLink && (facts & WALK_LINK_TARGET)) {
    struct statx t;
    // The target's status replaces the link's as a whole, so size, dates, device and inode become
    // the target's; isLink stays set from the first call.
    if (vfs::statx(fd, linuxName.c_str(), AT_NO_AUTOMOUNT, StatxMask, &t) == 0) {
      x = t;
    } else {
      // A dangling link is listed as an empty file with the link's own dates.
      e.dangling = true;
      // Write permission is included so that the entry does not come out as read-only below.
      x.stx_mode = u16(S_IFREG | 0666);
      x.stx_size = 0;
      x.stx_blocks = 0;
    }
  }
  const bool dir_ = S_ISDIR(x.stx_mode);
  // A followed link to a directory gets the directory attribute and zero sizes but not this flag,
  // so WalkOpenDir and WalkRemoveDir do not treat it as a real directory.
  e.isDirectory = dir_ && !e.isLink;
  e.regular = S_ISREG(x.stx_mode) && !e.dangling;
  e.cbFile = dir_ ? 0 : u64(x.stx_size);
  // Blocks are counted in units of 512 bytes whatever the file system's block size: 8 blocks are
  // 4096 bytes.
  e.cbFileAlloc = dir_ ? 0 : u64(x.stx_blocks) * 512;
  e.writeNs = Ns(x.stx_mtime);
  e.accessNs = Ns(x.stx_atime);
  // Zero stands for an unknown birth time; WalkEntryStatus then leaves the creation date empty.
  e.birthSeconds = (x.stx_mask & STATX_BTIME) ? i64(x.stx_btime.tv_sec) : 0;
  e.permissions = u16(x.stx_mode & 0777);
  e.device = u64(makedev(x.stx_dev_major, x.stx_dev_minor));
  e.inode = u64(x.stx_ino);
  u16 a = 0;
  if (dir_) a |= FILE_DIRECTORY;
  if ((x.stx_mode & S_IWUSR) == 0) a |= FILE_READONLY;
  // ".profile" is hidden, while "." and ".." are not.
  if (e.name.size() > 1 && e.name[0] == '.' && e.name != "..") a |= FILE_HIDDEN;
  if (e.isDirectory) {
    u64 id = 0;
    if (A::HasMountId(dir) && MountIdOf(x, id)) {
      // Mount ids also tell apart two mounts of the same device, which device numbers cannot. The
      // fallback below therefore looks in the mount table when the devices are equal.
      e.otherMount = id != A::MountIdOf(dir);
    } else {
      e.otherMount = e.device != A::DeviceOf(dir);
      if (!e.otherMount && A::MountsOf(dir))
        e.otherMount = A::MountsOf(dir)->points.count(ChildLinux(A::LinuxPathOf(dir), linuxName)) > 0;
    }
  }
  if ((facts & (WALK_EA_SIZE | WALK_DOS_ATTRIB)) && !e.dangling) {
    const bool follow = e.isLink && (facts & WALK_LINK_TARGET);
    u16 dosBits = 0;
    fsimpl::EntryEaFacts(fd, linuxName, follow, (facts & WALK_EA_SIZE) != 0, e.cbList, dosBits);
    a |= dosBits;
  }
  e.attrFile = a;
  return NO_ERROR;
}

// Takes the status of an open directory into its handle.
ApiRet Describe(WalkDir& dir) {
  struct statx x;
  // The empty path asks about the open descriptor itself, so the answer holds even if the
  // directory's name has since been given to something else.
  if (vfs::statx(A::Fd(dir), "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &x) != 0)
    return ErrnoToApiRet(errno);
  A::Device(dir) = u64(makedev(x.stx_dev_major, x.stx_dev_minor));
  A::Inode(dir) = u64(x.stx_ino);
  u64 id = 0;
  // A table already present, from the test seam or the parent, turns ids off, so a walk keeps to
  // one way of telling mounts.
  A::HaveMountId(dir) = !A::MountsOf(dir) && MountIdOf(x, id);
  A::MountId(dir) = id;
  if (!A::HasMountId(dir) && !A::MountsOf(dir)) A::Mounts(dir) = ReadMountTable();
  return NO_ERROR;
}

ApiRet OpenTop(const fsimpl::Resolved& r, std::string drivePath, WalkDir& dir) {
  dir.Close();
  int fd = fsimpl::OpenLong(r.linux, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ErrnoToApiRet(errno, true);
  A::Adopt(dir, fd);
  A::PathOf(dir) = std::move(drivePath);
  A::LinuxPath(dir) = r.linux;
  // Close leaves an earlier table in place, so it is replaced here, before Describe looks at it to
  // decide whether ids are used.
  A::Mounts(dir) = MountIdsWithheld() ? ReadMountTable() : nullptr;
  if (ApiRet rc = Describe(dir)) {
    dir.Close();
    return rc;
  }
  return NO_ERROR;
}

// The drive-form text of a resolved path.
std::string DriveForm(const fsimpl::Resolved& r) {
  // Drives count from 1, so drive 3 with the parts DOCS and X gives "C:\DOCS\X". With no parts the
  // result is "C:\", backslash included.
  std::string p{char('A' + r.drive - 1), ':', '\\'};
  for (std::size_t i = 0; i < r.parts.size(); ++i) {
    if (i) p += '\\';
    p += NameToCodePage(r.parts[i]);
  }
  return p;
}

}  // namespace

ApiRet WalkOpen(std::string_view path, WalkDir& dir) {
  fsimpl::Resolved r;
  if (ApiRet rc = fsimpl::Resolve(path, fsimpl::LastPart::Directory, r)) return rc;
  return OpenTop(r, DriveForm(r), dir);
}

ApiRet WalkOpenEntry(std::string_view path, WalkDir& parent, WalkEntry& entry, u16 facts) {
  entry = WalkEntry();
  fsimpl::Resolved r;
  if (ApiRet rc = fsimpl::Resolve(path, fsimpl::LastPart::Exact, r)) return rc;
  // The root has no parent directory through which its status could be asked.
  if (r.isRoot()) return ERROR_ACCESS_DENIED;
  // The last part is split off and its parent opened, so the caller gets a directory handle in
  // which WalkDelete or WalkSetMode can act on the entry.
  fsimpl::Resolved up = r;
  std::string name = up.parts.back();
  up.parts.pop_back();
  up.linux = fsimpl::JoinLinux(up.root, up.parts);
  if (ApiRet rc = OpenTop(up, DriveForm(up), parent)) return rc;
  ApiRet rc = StatEntry(parent, name, facts, entry);
  // The parent is open by now, so a missing path can only mean the entry itself.
  return rc == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : rc;
}

ApiRet WalkOpenDir(const WalkDir& parent, const WalkEntry& entry, WalkDir& child) {
  // Child is closed before parent is looked at, so the two must be different objects.
  child.Close();
  if (!parent.IsOpen()) return ERROR_INVALID_HANDLE;
  if (entry.isLink) return ERROR_PATH_NOT_FOUND;
  if (entry.otherMount) return ERROR_NOT_SAME_DEVICE;
  // The entry may have changed since it was read; a link now standing in its place is refused
  // instead of followed.
  int fd = vfs::openat(A::Fd(parent), entry.linuxName.c_str(),
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno == ELOOP ? ERROR_PATH_NOT_FOUND : ErrnoToApiRet(errno, true);
  A::Adopt(child, fd);
  A::PathOf(child) = ChildPath(parent.Path(), entry.name);
  A::LinuxPath(child) = ChildLinux(A::LinuxPathOf(parent), entry.linuxName);
  // Handed over before Describe, which would otherwise read the mount table again for each
  // directory.
  A::Mounts(child) = A::MountsOf(parent);
  if (ApiRet rc = Describe(child)) {
    child.Close();
    return rc;
  }
  // The directory opened must be the one that was read, on the parent's mount.
  bool same = A::DeviceOf(child) == entry.device && A::Inode(child) == entry.inode;
  // Ids are compared only if both sides have one; otherwise equal devices have to do, after the
  // entry's otherMount flag was tested above.
  bool sameMount = A::HasMountId(parent) && A::HasMountId(child)
                       ? A::MountIdOf(child) == A::MountIdOf(parent)
                       : A::DeviceOf(child) == A::DeviceOf(parent);
  if (!same || !sameMount) {
    child.Close();
    return ERROR_NOT_SAME_DEVICE;
  }
  return NO_ERROR;
}

namespace fsimpl {

// The name points into the listing buffer, so it holds only until a later call refills the buffer
// or the directory is closed.
ApiRet WalkReadName(WalkDir& dir, const char*& linuxName) {
  if (!dir.IsOpen()) return ERROR_INVALID_HANDLE;
  auto& buffer = A::Listing(dir);
  u32& listed = A::Listed(dir);
  u32& taken = A::Taken(dir);
  for (;;) {
    if (taken >= listed) {
      // Allocated at the first read, so directories opened just for status or removal need no
      // buffer.
      if (!buffer) buffer = std::make_unique<char[]>(ListingBytes);
      ssize_t n;
      do {
        n = vfs::getdents64(A::Fd(dir), buffer.get(), ListingBytes);
      } while (n < 0 && errno == EINTR);
      if (n < 0) return errno == EIO ? ERROR_READ_FAULT : ErrnoToApiRet(errno);
      if (ListingBreaksBySeam(dir)) return ERROR_READ_FAULT;
      // Both counters stay as they are at the end, so a further call asks the kernel again.
      if (n == 0) return ERROR_NO_MORE_FILES;
      listed = u32(n);
      taken = 0;
    }
    const auto* e = reinterpret_cast<const struct dirent64*>(buffer.get() + taken);
    // Records vary in length and arrive whole, so the steps end exactly at listed.
    taken += e->d_reclen;
    const char* n = e->d_name;
    // Skips "." and ".." alone; names such as ".a" or "..." are given.
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    linuxName = n;
    return NO_ERROR;
  }
}

ApiRet WalkStatLinux(const WalkDir& dir, const std::string& linuxName, u16 facts,
                     WalkEntry& entry, const std::string* cpName) {
  if (!dir.IsOpen()) return ERROR_INVALID_HANDLE;
  return StatEntry(dir, linuxName, facts, entry, cpName);
}

ApiRet WalkOpenResolved(const Resolved& r, WalkDir& dir) { return OpenTop(r, DriveForm(r), dir); }

// No drive form is known here, so the directory's path text is empty and only its Linux path is
// set.
ApiRet WalkOpenLinux(const std::string& linuxPath, WalkDir& dir) {
  Resolved r;
  r.linux = linuxPath;
  return OpenTop(r, std::string(), dir);
}

// The descriptor still belongs to dir; callers must not close it.
int WalkFd(const WalkDir& dir) { return A::Fd(dir); }

const std::string& WalkLinuxPath(const WalkDir& dir) { return A::LinuxPathOf(dir); }

}  // namespace fsimpl

// An error other than a vanished entry is returned with the position already past that entry, so
// the next call goes on with the one after it.
ApiRet WalkRead(WalkDir& dir, WalkEntry& entry, u16 facts) {
  for (;;) {
    const char* name = nullptr;
    if (ApiRet rc = fsimpl::WalkReadName(dir, name)) return rc;
    ApiRet rc = StatEntry(dir, name, facts, entry);
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) continue;  // gone meanwhile
    return rc;
  }
}

ApiRet WalkRewind(WalkDir& dir) {
  if (!dir.IsOpen()) return ERROR_INVALID_HANDLE;
  if (vfs::lseek(A::Fd(dir), 0, SEEK_SET) < 0) return ErrnoToApiRet(errno);
  // Without this the rest of the old batch would be given before the listing starts over.
  A::Listed(dir) = A::Taken(dir) = 0;
  return NO_ERROR;
}

ApiRet WalkStat(const WalkDir& dir, std::string_view name, WalkEntry& entry, u16 facts) {
  entry = WalkEntry();
  if (!dir.IsOpen()) return ERROR_INVALID_HANDLE;
  std::string linuxName = NameFromCodePage(name);
  // A slash would make the name reach beyond this directory's own entries.
  if (linuxName.empty() || linuxName.find('/') != std::string::npos) return ERROR_INVALID_NAME;
  ApiRet rc = StatEntry(dir, linuxName, facts, entry);
  return rc == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : rc;
}

std::string WalkEntryPath(const WalkDir& dir, const WalkEntry& entry) {
  return ChildPath(dir.Path(), entry.name);
}

void WalkEntryStatus(const WalkEntry& e, FILESTATUS& out) {
  out = FILESTATUS();
  // Rounds down, also before 1970: -1500000000 ns gives -2, where plain division would give -1.
  auto seconds = [](i64 ns) { return ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000); };
  PackFileTime(seconds(e.writeNs), out.fdateLastWrite, out.ftimeLastWrite);
  PackFileTime(seconds(e.accessNs), out.fdateLastAccess, out.ftimeLastAccess);
  if (e.birthSeconds) PackFileTime(e.birthSeconds, out.fdateCreation, out.ftimeCreation);
  out.exactWriteNs = e.writeNs;
  out.exactAccessNs = e.accessNs;
  out.exactKnown = true;
  out.permissions = e.permissions;
  out.cbFile = e.cbFile;
  out.cbFileAlloc = e.cbFileAlloc;
  out.attrFile = e.attrFile;
}

ApiRet WalkDelete(const WalkDir& dir, const WalkEntry& entry) {
  if (!dir.IsOpen()) return ERROR_INVALID_HANDLE;
  if (entry.isDirectory) return ERROR_ACCESS_DENIED;
  // Linux asks for write permission on the directory, not the file, so read-only files are refused
  // here. The permissions are those from when the entry was read.
  if (entry.regular && !entry.isLink && !(entry.permissions & S_IWUSR)) return ERROR_ACCESS_DENIED;
  if (vfs::unlinkat(A::Fd(dir), entry.linuxName.c_str(), 0) != 0) return ErrnoToApiRet(errno);
  return NO_ERROR;
}

ApiRet WalkRemoveDir(const WalkDir& dir, const WalkEntry& entry) {
  if (!dir.IsOpen()) return ERROR_INVALID_HANDLE;
  if (!entry.isDirectory) return ERROR_PATH_NOT_FOUND;
  const std::string linux = ChildLinux(A::LinuxPathOf(dir), entry.linuxName);
  // Linux itself would let a current directory be removed.
  if (fsimpl::HoldsCurrentDirectory(linux)) return ERROR_CURRENT_DIRECTORY;
  if (vfs::unlinkat(A::Fd(dir), entry.linuxName.c_str(), AT_REMOVEDIR) != 0)
    return errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrnoToApiRet(errno, true);
  return NO_ERROR;
}

ApiRet WalkMakeDir(const WalkDir& dir, std::string_view name) {
  if (!dir.IsOpen()) return ERROR_INVALID_HANDLE;
  std::string linuxName = NameFromCodePage(name);
  if (linuxName.empty() || linuxName.find('/') != std::string::npos) return ERROR_INVALID_NAME;
  // The process's umask takes its bits away from this mode.
  if (vfs::mkdirat(A::Fd(dir), linuxName.c_str(), 0777) != 0) return ErrnoToApiRet(errno);
  return NO_ERROR;
}

ApiRet WalkSetMode(const WalkDir& dir, WalkEntry& entry, u16 attribute) {
  if (!dir.IsOpen()) return ERROR_INVALID_HANDLE;
  if (entry.isLink) return ERROR_ACCESS_DENIED;
  const int fd = A::Fd(dir);
  const bool dotName = !entry.name.empty() && entry.name[0] == '.';
  // Only these three bits go into the extended attribute; read-only is expressed by the file mode.
  u16 wanted = attribute & (FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED);
  if (dotName) wanted &= ~FILE_HIDDEN;  // a dot name is hidden by its name alone
  u32 ignored = 4;
  u16 kept = 0;
  // Reads the bits stored now, so that the attribute is written only when they differ.
  fsimpl::EntryEaFacts(fd, entry.linuxName, false, false, ignored, kept);
  if (dotName) kept &= ~FILE_HIDDEN;
  mode_t mode = entry.permissions;
  // Setting read-only drops all write bits, 0664 to 0444; clearing it gives back the owner's
  // alone, 0444 to 0644. A file the owner can already write keeps its mode.
  mode_t target = (attribute & FILE_READONLY) ? (mode & ~mode_t(0222))
                : (mode & S_IWUSR) == 0       ? (mode | S_IWUSR)
                                              : mode;
  auto chmodAt = [&](mode_t m) {
    return vfs::fchmodat(fd, entry.linuxName.c_str(), m, AT_SYMLINK_NOFOLLOW) == 0;
  };
  if (wanted != kept) {
    // The bits are kept in an extended attribute, which needs a writable file.
    if ((mode & S_IWUSR) == 0 && chmodAt(mode | S_IWUSR)) mode |= S_IWUSR;
    if (ApiRet rc = fsimpl::WriteDosAttribAt(fd, entry.linuxName, wanted)) {
      if (mode != entry.permissions) chmodAt(entry.permissions);
      return rc;
    }
  }
  // For a 0444 file that stays read-only, mode is 0644 after the attribute write and this sets
  // 0444 again. If read-only is being cleared, the temporary mode already equals the target and no
  // second call is made.
  if (target != mode && !chmodAt(target)) return ErrnoToApiRet(errno);
  entry.permissions = u16(target & 0777);
  // The entry is brought up to date without another status call; a dot name keeps its hidden bit
  // although that was not stored.
  u16 a = entry.attrFile & (FILE_DIRECTORY | (dotName ? FILE_HIDDEN : 0));
  if ((target & S_IWUSR) == 0) a |= FILE_READONLY;
  entry.attrFile = u16(a | wanted);
  return NO_ERROR;
}
