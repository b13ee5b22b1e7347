/*
 * Serves a directory tree held in memory through calls shaped like the Linux file calls, which
 * give a result or -1 with errno set. A call first passes Enter, which counts it and fails it
 * while the connection is dropped, then takes lock_ and resolves its path or handle to a Node.
 * Nodes are shared between the tree and the open handles, so a change made through one handle
 * shows through the others. The set-up methods reach the same tree without Enter: they still work
 * while dropped and leave the counters alone.
 */
#include "platform_vfs/memory_backend.h"

#include <dirent.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

// One file or directory. It knows neither its name nor its parent: the name is the key in the
// parent's children, so a rename moves the node without changing it. The nodes form a tree of
// shared pointers, and a cycle in it would never be freed.
struct MemoryBackend::Node {
  bool directory = false;
  mode_t mode = 0644;
  u64 inode = 0;
  std::string data;
  std::map<std::string, std::string> xattrs;
  std::map<std::string, int> xattrFlags;  // the EAs' flag bytes where set
  std::map<std::string, std::shared_ptr<Node>> children;
  struct timespec atime {}, mtime {}, btime {};
};

namespace {

// Lets a method set errno and return its -1 in one statement; the -1 converts to int, ssize_t and
// off_t alike.
int Fail(int err) {
  errno = err;
  return -1;
}

// Empty parts are dropped, so leading and doubled slashes do no harm: "/A//B" gives "A" and "B".
// An empty path or "/" gives no parts, which Find takes as the starting node and Parent refuses.
std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at < path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

struct timespec Now() {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return t;
}

}  // namespace

MemoryBackend::MemoryBackend() : root_(std::make_shared<Node>()) {
  root_->directory = true;
  root_->mode = 0755;
  // The root has inode 1 and nextInode_ starts at 2, so the numbers given out later never meet it.
  root_->inode = 1;
  root_->mtime = root_->atime = root_->btime = Now();
}

MemoryBackend::~MemoryBackend() {
  if (gone_) *gone_ = true;
}

// Needs no lock, as the counter and the drop state are atomic. Calls that fail because of the drop
// are counted too.
bool MemoryBackend::Enter() {
  ++counters_.calls;
  if (dropped_) {
    errno = dropErrno_;
    return false;
  }
  return true;
}

// Gives null for an unknown handle but leaves errno alone; Find and Object turn that into EBADF.
// Like the other lookup helpers it takes no lock, so the caller must already hold lock_.
std::shared_ptr<MemoryBackend::Node> MemoryBackend::Start(int dir) const {
  if (dir == AtRoot) return root_;
  auto it = handles_.find(dir);
  return it == handles_.end() ? nullptr : it->second.node;
}

// Walks down from dir one name at a time and sets errno on failure. OpenAt relies on the
// difference between ENOENT and the other errors. The type is checked before descending, so "F/X"
// with F a file gives ENOTDIR, while a path that ends at F succeeds.
std::shared_ptr<MemoryBackend::Node> MemoryBackend::Find(int dir, const std::string& path) const {
  std::shared_ptr<Node> n = Start(dir);
  if (!n) {
    errno = EBADF;
    return nullptr;
  }
  for (const std::string& part : Split(path)) {
    if (!n->directory) {
      errno = ENOTDIR;
      return nullptr;
    }
    auto it = n->children.find(part);
    if (it == n->children.end()) {
      errno = ENOENT;
      return nullptr;
    }
    n = it->second;
  }
  return n;
}

// Used where the last name need not exist yet, or where its entry in the parent is to change. For
// "A/B.TXT" leaf becomes "B.TXT" and Find gets "A/", whose trailing slash Split ignores. For
// "B.TXT" the rest is empty and dir itself is the parent.
std::shared_ptr<MemoryBackend::Node> MemoryBackend::Parent(int dir, const std::string& path,
                                                           std::string& leaf) const {
  std::vector<std::string> parts = Split(path);
  if (parts.empty()) {
    errno = EBUSY;  // the root itself
    return nullptr;
  }
  leaf = parts.back();
  std::string up = path.substr(0, path.size() - leaf.size());
  std::shared_ptr<Node> n = Find(dir, up);
  // Find accepts a file as the last part, so the parent's type has to be checked here.
  if (n && !n->directory) {
    errno = ENOTDIR;
    return nullptr;
  }
  return n;
}

// Finds the target of the calls that take a path or a bare handle. With AT_EMPTY_PATH and an empty
// path it is what dir refers to, which may be an open file.
std::shared_ptr<MemoryBackend::Node> MemoryBackend::Object(int dir, const char* path,
                                                           int flags) const {
  if ((flags & AT_EMPTY_PATH) && !*path) {
    std::shared_ptr<Node> n = Start(dir);
    if (!n) errno = EBADF;
    return n;
  }
  return Find(dir, path);
}

// The pointer leads into handles_ and holds only while the caller keeps lock_, since Close can
// erase the entry.
MemoryBackend::Handle* MemoryBackend::HandleOf(int handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) {
    errno = EBADF;
    return nullptr;
  }
  return &it->second;
}

// ---- Set-up ---------------------------------------------------------------------------

void MemoryBackend::AddDirectory(const std::string& path) {
  std::lock_guard hold(lock_);
  std::shared_ptr<Node> n = root_;
  // Creates whatever is missing on the way down and keeps what exists, so a repeated call changes
  // nothing. The reference to the map slot lets the new node be stored in place.
  for (const std::string& part : Split(path)) {
    auto& child = n->children[part];
    if (!child) {
      child = std::make_shared<Node>();
      child->directory = true;
      child->mode = 0755;
      child->inode = nextInode_++;
      child->mtime = child->atime = child->btime = Now();
    }
    n = child;
  }
}

void MemoryBackend::AddFile(const std::string& path, const std::string& data, mode_t mode) {
  std::size_t slash = path.rfind('/');
  // Must come before the lock below: AddDirectory takes lock_ itself, and a std::mutex locked
  // twice by the same thread is undefined behaviour.
  if (slash != std::string::npos) AddDirectory(path.substr(0, slash));
  std::lock_guard hold(lock_);
  std::string leaf;
  std::shared_ptr<Node> parent = Parent(AtRoot, path, leaf);
  auto node = std::make_shared<Node>();
  node->mode = mode;
  node->data = data;
  node->inode = nextInode_++;
  node->mtime = node->atime = node->btime = Now();
  // An existing file of that name is replaced by a new node. Handles opened earlier keep the old
  // node and its data.
  parent->children[leaf] = node;
}

void MemoryBackend::SetAttribute(const std::string& path, const std::string& name,
                                 const std::string& value) {
  std::lock_guard hold(lock_);
  // A path that doesn't exist is passed over silently, here and in SetAttributeFlags.
  if (auto n = Find(AtRoot, path)) n->xattrs[name] = value;
}

void MemoryBackend::SetAttributeFlags(const std::string& path, const std::string& name, int flags) {
  std::lock_guard hold(lock_);
  if (auto n = Find(AtRoot, path)) n->xattrFlags[name] = flags;
}

// Has no error result: a drop, a missing object and an EA without a set flag byte all give 0.
int MemoryBackend::XattrFlags(int dir, const char* path, const char* name, int flags) {
  if (!Enter()) return 0;
  std::lock_guard hold(lock_);
  std::shared_ptr<Node> n = Object(dir, path, flags);
  if (!n) return 0;
  auto it = n->xattrFlags.find(name);
  return it == n->xattrFlags.end() ? 0 : it->second;
}

// Returns a copy, so the caller can look at it without the lock. A directory gives nullopt just as
// a missing path does, while an empty file gives an empty string.
std::optional<std::string> MemoryBackend::FileData(const std::string& path) const {
  std::lock_guard hold(lock_);
  auto n = Find(AtRoot, path);
  if (!n || n->directory) return std::nullopt;
  return n->data;
}

std::optional<std::string> MemoryBackend::Attribute(const std::string& path,
                                                    const std::string& name) const {
  std::lock_guard hold(lock_);
  auto n = Find(AtRoot, path);
  if (!n) return std::nullopt;
  auto it = n->xattrs.find(name);
  if (it == n->xattrs.end()) return std::nullopt;
  return it->second;
}

bool MemoryBackend::Exists(const std::string& path) const {
  std::lock_guard hold(lock_);
  return Find(AtRoot, path) != nullptr;
}

std::vector<std::string> MemoryBackend::Names(const std::string& path) const {
  std::lock_guard hold(lock_);
  std::vector<std::string> names;
  if (auto n = Find(AtRoot, path))
    for (const auto& [name, child] : n->children) names.push_back(name);
  return names;
}

int MemoryBackend::OpenHandles() const {
  std::lock_guard hold(lock_);
  return int(handles_.size());
}

// ---- The interface -----------------------------------------------------------------------

int MemoryBackend::OpenAt(int dir, const char* path, int flags, mode_t mode) {
  if (!Enter()) return -1;
  ++counters_.opens;
  std::lock_guard hold(lock_);
  // The existing object is looked up first; errno from this lookup then decides whether creating
  // is possible.
  std::shared_ptr<Node> n = Find(dir, path);
  const int access = flags & O_ACCMODE;
  if (!n) {
    // Just a missing name may lead to creation; a bad dir handle or a file in the middle of the
    // path stays an error. ENOENT can also mean a missing directory on the way, and then Parent
    // fails below with the same errno.
    if (errno != ENOENT || !(flags & O_CREAT)) return -1;
    std::string leaf;
    std::shared_ptr<Node> parent = Parent(dir, path, leaf);
    if (!parent) return -1;
    n = std::make_shared<Node>();
    n->mode = mode & 0777;
    n->inode = nextInode_++;
    n->mtime = n->atime = n->btime = Now();
    parent->children[leaf] = n;
    parent->mtime = Now();
  } else {
    if ((flags & O_CREAT) && (flags & O_EXCL)) return Fail(EEXIST);
    if ((flags & O_DIRECTORY) && !n->directory) return Fail(ENOTDIR);
    if (n->directory && access != O_RDONLY) return Fail(EISDIR);
    // Looks at the owner's write bit alone, and for existing files alone: a file created with a
    // read-only mode can still be written through the handle that created it.
    if (access != O_RDONLY && !(n->mode & S_IWUSR)) return Fail(EACCES);
    // Comes after the checks, so a refused open leaves the data as it was.
    if ((flags & O_TRUNC) && access != O_RDONLY) n->data.clear();
  }
  Handle h;
  h.node = n;
  h.access = access;
  // Numbers count up and are not given out again after Close, so a stale handle gets EBADF instead
  // of reaching another file.
  const int number = nextHandle_++;
  handles_[number] = std::move(h);
  return number;
}

int MemoryBackend::Close(int handle) {
  std::lock_guard hold(lock_);
  // Counted here because Enter would return early while dropped and leave the handle in the table.
  ++counters_.calls;
  // A handle goes also while dropped: the server forgets it with the connection.
  if (!handles_.erase(handle)) return Fail(EBADF);
  return dropped_ ? Fail(dropErrno_) : 0;
}

ssize_t MemoryBackend::Read(int handle, void* buffer, size_t length) {
  if (!Enter()) return -1;
  std::lock_guard hold(lock_);
  Handle* h = HandleOf(handle);
  if (!h) return -1;
  if (h->node->directory) return Fail(EISDIR);
  if (h->access == O_WRONLY) return Fail(EBADF);
  const std::string& data = h->node->data;
  // A position at or past the end reads 0 bytes. This check also keeps the subtraction below from
  // wrapping around.
  if (std::size_t(h->position) >= data.size()) return 0;
  // A short read near the end: with 10 bytes of data, position 8 and length 5, n is 2.
  std::size_t n = std::min(length, data.size() - std::size_t(h->position));
  std::memcpy(buffer, data.data() + h->position, n);
  h->position += off_t(n);
  return ssize_t(n);
}

ssize_t MemoryBackend::Write(int handle, const void* buffer, size_t length) {
  if (!Enter()) return -1;
  std::lock_guard hold(lock_);
  Handle* h = HandleOf(handle);
  if (!h) return -1;
  if (h->access == O_RDONLY) return Fail(EBADF);
  std::string& data = h->node->data;
  // Grows the file when the write passes its end, and the gap fills with zeros: 4 bytes of data,
  // position 10 and length 3 give 13 bytes, with 4 to 9 zero. A write inside the file doesn't
  // shorten it.
  if (data.size() < std::size_t(h->position) + length) data.resize(std::size_t(h->position) + length);
  std::memcpy(data.data() + h->position, buffer, length);
  h->position += off_t(length);
  h->node->mtime = Now();
  return ssize_t(length);
}

off_t MemoryBackend::Seek(int handle, off_t offset, int whence) {
  if (!Enter()) return -1;
  std::lock_guard hold(lock_);
  Handle* h = HandleOf(handle);
  if (!h) return -1;
  if (h->node->directory) {
    // Only the start again: the next read takes a new listing.
    if (whence != SEEK_SET || offset != 0) return Fail(EINVAL);
    h->listed = false;
    h->listing.clear();
    h->next = 0;
    return 0;
  }
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return Fail(EINVAL);
  const off_t base = whence == SEEK_SET   ? 0
                     : whence == SEEK_CUR ? h->position
                                          : off_t(h->node->data.size());
  // A position past the end is allowed; the data grows at the next Write, not here.
  if (base + offset < 0) return Fail(EINVAL);
  h->position = base + offset;
  return h->position;
}

int MemoryBackend::Truncate(int handle, off_t length) {
  if (!Enter()) return -1;
  std::lock_guard hold(lock_);
  Handle* h = HandleOf(handle);
  if (!h) return -1;
  if (h->node->directory || h->access == O_RDONLY) return Fail(EINVAL);
  // Shortens the data or extends it with zeros. The handle's position stays where it is, even if
  // it now lies past the end.
  h->node->data.resize(std::size_t(length));
  return 0;
}

int MemoryBackend::Statx(int dir, const char* path, int flags, unsigned /*mask*/,
                         struct statx* out) {
  if (!Enter()) return -1;
  ++counters_.statx;
  std::lock_guard hold(lock_);
  std::shared_ptr<Node> n = Object(dir, path, flags);
  if (!n) return -1;
  *out = {};
  // The requested mask is ignored: the basic fields and the birth time are filled in regardless.
  out->stx_mask = STATX_BASIC_STATS | STATX_BTIME;
  out->stx_mode = u16((n->directory ? S_IFDIR : S_IFREG) | (n->mode & 07777));
  out->stx_nlink = 1;
  out->stx_uid = geteuid();
  out->stx_gid = getegid();
  out->stx_ino = n->inode;
  out->stx_size = n->directory ? 4096 : n->data.size();
  // Counts units of 512 bytes, rounded up: 1000 bytes give 2, an empty file 0, a directory with
  // its 4096 bytes 8.
  out->stx_blocks = noAllocation_ ? 0 : (out->stx_size + 511) / 512;
  out->stx_blksize = 4096;
  out->stx_atime = {n->atime.tv_sec, u32(n->atime.tv_nsec), 0};
  out->stx_mtime = {n->mtime.tv_sec, u32(n->mtime.tv_nsec), 0};
  // Nodes keep no change time of their own, so the modification time stands in for it.
  out->stx_ctime = out->stx_mtime;
  out->stx_btime = {n->btime.tv_sec, u32(n->btime.tv_nsec), 0};
  return 0;
}

// Fills the buffer with packed linux_dirent64 records and goes on from h->next at the following
// call; 0 means the end of the listing.
ssize_t MemoryBackend::GetDents(int handle, void* buffer, size_t length) {
  if (!Enter()) return -1;
  std::lock_guard hold(lock_);
  Handle* h = HandleOf(handle);
  if (!h) return -1;
  if (!h->node->directory) return Fail(ENOTDIR);
  // The listing is taken once, at the first read, and stays as it was until Seek resets it.
  // Entries added or removed between two calls thus neither shift nor skip the rest, and the
  // shared nodes keep removed ones readable.
  if (!h->listed) {
    ++counters_.directoryReads;
    h->listed = true;
    h->listing = {{".", h->node}, {"..", h->node}};
    for (const auto& entry : h->node->children) h->listing.push_back(entry);
    h->next = 0;
  }
  char* out = static_cast<char*>(buffer);
  std::size_t used = 0;
  while (h->next < h->listing.size()) {
    const auto& [name, node] = h->listing[h->next];
    // 19 bytes of fixed fields, the name and its closing zero, rounded up to a multiple of 8: a
    // name of 10 characters needs 30 bytes and gets 32.
    const std::size_t reclen = (19 + name.size() + 1 + 7) & ~std::size_t(7);
    // A record is never split; one that doesn't fit waits for the next call, as h->next has not
    // moved yet.
    if (used + reclen > length) break;
    char* rec = out + used;
    std::memset(rec, 0, reclen);
    const u64 ino = node->inode;
    // The offset field holds the index of the following entry.
    const u64 off = h->next + 1;
    const u16 len = u16(reclen);
    // Copied byte by byte with memcpy, since the caller's buffer need not be aligned for these
    // types.
    std::memcpy(rec, &ino, 8);
    std::memcpy(rec + 8, &off, 8);
    std::memcpy(rec + 16, &len, 2);
    rec[18] = char(node->directory ? DT_DIR : DT_REG);
    std::memcpy(rec + 19, name.c_str(), name.size() + 1);
    used += reclen;
    ++h->next;
  }
  // Not even one record fitted. Returning 0 here would look like the end of the directory.
  if (used == 0 && h->next < h->listing.size()) return Fail(EINVAL);
  return ssize_t(used);
}

int MemoryBackend::UnlinkAt(int dir, const char* path, int flags) {
  if (!Enter()) return -1;
  std::lock_guard hold(lock_);
  std::string leaf;
  std::shared_ptr<Node> parent = Parent(dir, path, leaf);
  if (!parent) return -1;
  auto it = parent->children.find(leaf);
  if (it == parent->children.end()) return Fail(ENOENT);
  // AT_REMOVEDIR chooses between rmdir and unlink, and each refuses the other's kind of object.
  if (flags & AT_REMOVEDIR) {
    if (!it->second->directory) return Fail(ENOTDIR);
    if (!it->second->children.empty()) return Fail(ENOTEMPTY);
  } else if (it->second->directory) {
    return Fail(EISDIR);
  }
  // Removes the name alone. A handle still open on the file keeps the node alive and can go on
  // reading and writing it.
  parent->children.erase(it);
  parent->mtime = Now();
  return 0;
}

int MemoryBackend::MkdirAt(int dir, const char* path, mode_t mode) {
  if (!Enter()) return -1;
  std::lock_guard hold(lock_);
  std::string leaf;
  std::shared_ptr<Node> parent = Parent(dir, path, leaf);
  if (!parent) return -1;
  // A file of that name counts as well as a directory.
  if (parent->children.count(leaf)) return Fail(EEXIST);
  auto n = std::make_shared<Node>();
  n->directory = true;
  n->mode = mode & 0777;
  n->inode = nextInode_++;
  n->mtime = n->atime = n->btime = Now();
  parent->children[leaf] = n;
  return 0;
}

int MemoryBackend::RenameAt(int oldDir, const char* oldPath, int newDir, const char* newPath,
                            unsigned flags) {
  if (!Enter()) return -1;
  std::lock_guard hold(lock_);
  std::string fromLeaf, toLeaf;
  std::shared_ptr<Node> from = Parent(oldDir, oldPath, fromLeaf);
  if (!from) return -1;
  std::shared_ptr<Node> to = Parent(newDir, newPath, toLeaf);
  if (!to) return -1;
  auto it = from->children.find(fromLeaf);
  if (it == from->children.end()) return Fail(ENOENT);
  // A reference of its own keeps the node alive between the erase and the insertion below.
  std::shared_ptr<Node> moving = it->second;
  // A rename onto itself is done already. Further down, a directory with entries would be found as
  // its own target and fail with ENOTEMPTY.
  if (from == to && fromLeaf == toLeaf) return 0;
  // Not into itself: the new directory must not lie within what moves.
  std::vector<std::shared_ptr<Node>> within{moving};
  // Walks the whole subtree of what moves, itself included. Renaming "A" to "A/B/C" finds the node
  // of "A/B" in it and gives EINVAL; otherwise A would hang below itself, cut off from the root.
  while (!within.empty()) {
    std::shared_ptr<Node> n = within.back();
    within.pop_back();
    if (n == to) return Fail(EINVAL);
    for (const auto& [name, child] : n->children) within.push_back(child);
  }
  auto there = to->children.find(toLeaf);
  if (there != to->children.end()) {
    if (flags & RENAME_NOREPLACE) return Fail(EEXIST);
    // A file may replace a file and a directory an empty directory; mixed kinds are refused. These
    // checks precede the first change, so a failed rename leaves the tree untouched.
    if (there->second->directory != moving->directory)
      return Fail(moving->directory ? ENOTDIR : EISDIR);
    if (there->second->directory && !there->second->children.empty()) return Fail(ENOTEMPTY);
  }
  from->children.erase(it);
  to->children[toLeaf] = moving;
  return 0;
}

int MemoryBackend::ChmodAt(int dir, const char* path, mode_t mode, int flags) {
  if (!Enter()) return -1;
  std::lock_guard hold(lock_);
  std::shared_ptr<Node> n = Object(dir, path, flags);
  if (!n) return -1;
  // Keeps the set-id and sticky bits too, unlike OpenAt and MkdirAt, which mask the mode with
  // 0777.
  n->mode = mode & 07777;
  return 0;
}

int MemoryBackend::UtimensAt(int dir, const char* path, const struct timespec times[2],
                             int flags) {
  if (!Enter()) return -1;
  std::lock_guard hold(lock_);
  std::shared_ptr<Node> n = Object(dir, path, flags);
  if (!n) return -1;
  struct timespec* fields[2] = {&n->atime, &n->mtime};
  for (int i = 0; i < 2; ++i) {
    // A null times sets both stamps to the present. Otherwise the nanoseconds field may carry
    // UTIME_OMIT, which leaves that stamp alone, or UTIME_NOW.
    struct timespec t = times ? times[i] : Now();
    if (t.tv_nsec == UTIME_OMIT) continue;
    *fields[i] = t.tv_nsec == UTIME_NOW ? Now() : t;
  }
  return 0;
}

ssize_t MemoryBackend::GetXattr(int dir, const char* path, const char* name, void* value,
                                size_t size, int flags) {
  if (!Enter()) return -1;
  std::lock_guard hold(lock_);
  std::shared_ptr<Node> n = Object(dir, path, flags);
  if (!n) return -1;
  auto it = n->xattrs.find(name);
  if (it == n->xattrs.end()) return Fail(ENODATA);
  // Size 0 asks for the length, so a caller can size its buffer first; value is not touched.
  if (size == 0) return ssize_t(it->second.size());
  // A buffer that is too small gets nothing at all, not a cut value.
  if (size < it->second.size()) return Fail(ERANGE);
  std::memcpy(value, it->second.data(), it->second.size());
  return ssize_t(it->second.size());
}

ssize_t MemoryBackend::ListXattr(int dir, const char* path, char* list, size_t size, int flags) {
  if (!Enter()) return -1;
  std::lock_guard hold(lock_);
  std::shared_ptr<Node> n = Object(dir, path, flags);
  if (!n) return -1;
  std::string names;
  // Names follow one another, each closed by a zero byte: "user.a" and "user.b" take 14 bytes.
  // Without attributes the result is 0.
  for (const auto& [name, value] : n->xattrs) names.append(name).push_back('\0');
  if (size == 0) return ssize_t(names.size());
  if (size < names.size()) return Fail(ERANGE);
  std::memcpy(list, names.data(), names.size());
  return ssize_t(names.size());
}

int MemoryBackend::SetXattr(int dir, const char* path, const char* name, const void* value,
                            size_t size, int xattrFlags, int flags) {
  if (!Enter()) return -1;
  std::lock_guard hold(lock_);
  std::shared_ptr<Node> n = Object(dir, path, flags);
  if (!n) return -1;
  const bool exists = n->xattrs.count(name) > 0;
  // With neither flag set the value is created or replaced, whichever applies.
  if ((xattrFlags & XATTR_CREATE) && exists) return Fail(EEXIST);
  if ((xattrFlags & XATTR_REPLACE) && !exists) return Fail(ENODATA);
  // Taken by its size, so a value may contain zero bytes.
  n->xattrs[name].assign(static_cast<const char*>(value), size);
  return 0;
}

int MemoryBackend::RemoveXattr(int dir, const char* path, const char* name, int flags) {
  if (!Enter()) return -1;
  std::lock_guard hold(lock_);
  std::shared_ptr<Node> n = Object(dir, path, flags);
  if (!n) return -1;
  return n->xattrs.erase(name) ? 0 : Fail(ENODATA);
}

int MemoryBackend::StatVfs(struct statvfs* out) {
  if (!Enter()) return -1;
  *out = {};
  out->f_bsize = out->f_frsize = 4096;
  // Fixed figures that don't follow the stored data: 2^20 blocks of 4096 bytes make 4 GiB, and
  // half of them, 2 GiB, are reported free.
  out->f_blocks = 1 << 20;
  out->f_bfree = out->f_bavail = 1 << 19;
  out->f_namemax = 255;
  return 0;
}
