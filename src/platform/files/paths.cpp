// The path services: directories beneath a drive's root; delete, move, make and
// remove directory; symbolic links.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "platform/files/names.h"
#include "platform/files/errors.h"
#include "platform/files/files_internal.h"
#include "platform/files/vfs.h"

using fsimpl::LastPart;
using fsimpl::Resolved;
using fsimpl::FileLock;
using fsimpl::Files;

// ---- Where a path lies, what it names -------------------------------------------------------

namespace {

// The object a remove or a replace of path meets (its last component exactly, a link
// not followed), and whether the one rule lets it go.
ApiRet ReplaceableObject(std::string_view path, Resolved& r) {
  if (ApiRet rc = fsimpl::Resolve(path, LastPart::Exact, r)) return rc;
  if (r.isRoot()) return ERROR_ACCESS_DENIED;
  struct stat st;
  if (vfs::lstat(r.linux.c_str(), &st) != 0) return ErrnoToApiRet(errno, errno == ENOTDIR);
  return fsimpl::ReplaceRule(st);
}

}  // namespace

bool LiesWithin(std::string_view path, std::string_view directory) {
  Resolved outer, inner;
  if (fsimpl::Resolve(directory, LastPart::Lookup, outer) != NO_ERROR) return false;
  if (fsimpl::Resolve(path, LastPart::Directory, inner) != NO_ERROR) return false;
  struct stat d;
  if (fsimpl::StatLong(outer.linux, d, true) != 0 || !S_ISDIR(d.st_mode)) return false;
  int fd = fsimpl::OpenLong(inner.linux, O_PATH | O_DIRECTORY | O_CLOEXEC);
  bool within = false;
  // Up through "..", as the kernel sees the tree, until the root (its own parent).
  for (struct stat here, up; fd >= 0 && vfs::fstat(fd, &here) == 0;) {
    if (here.st_dev == d.st_dev && here.st_ino == d.st_ino) {
      within = true;
      break;
    }
    int parent = vfs::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    vfs::close(fd);
    fd = parent;
    if (fd < 0 || vfs::fstat(fd, &up) != 0 || (up.st_dev == here.st_dev && up.st_ino == here.st_ino))
      break;
  }
  if (fd >= 0) vfs::close(fd);
  return within;
}

bool IsSameFile(std::string_view source, std::string_view target) {
  Resolved from, to;
  if (fsimpl::Resolve(source, LastPart::Lookup, from) != NO_ERROR) return false;
  if (fsimpl::Resolve(target, LastPart::Exact, to) != NO_ERROR) return false;
  struct stat a, b;
  if (vfs::stat(from.linux.c_str(), &a) != 0 || vfs::stat(to.linux.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool NameMeansOpenFile(std::string_view path, HFILE file) {
  dev_t dev;
  ino_t ino;
  {
    std::lock_guard lock(FileLock());
    auto it = Files().find(file);
    if (it == Files().end() || it->second.printer || it->second.fd < 0) return false;
    dev = it->second.dev;
    ino = it->second.ino;
  }
  Resolved r;
  if (fsimpl::Resolve(path, LastPart::Lookup, r) != NO_ERROR) return false;
  struct stat st;
  return vfs::stat(r.linux.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

// ---- Directories beneath a drive's root --------------------------------------------------------

namespace {

std::atomic<bool> noOpenat2Beneath{false};

// Opens the directory of one plain name in the open directory dir for walking on,
// never through a symbolic link and never out of dir. Kernels without openat2 get
// O_NOFOLLOW, which is the same for a single name.
int OpenDirectoryBeneath(int dir, const std::string& name) {
  const int flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  if (!noOpenat2Beneath.load(std::memory_order_relaxed)) {
    struct open_how how {};
    how.flags = flags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd = vfs::openat2(dir, name.c_str(), &how, sizeof how);
    if (fd >= 0 || errno != ENOSYS) return int(fd);
    noOpenat2Beneath = true;
  }
  return vfs::openat(dir, name.c_str(), flags);
}

}  // namespace

ApiRet ResolveBeneathRoot(std::string_view path) {
  Resolved r;
  if (ApiRet rc = fsimpl::Resolve(path, LastPart::Directory, r)) return rc;
  for (const std::string& part : r.parts)
    if (!IsSingleLinuxName(part)) return ERROR_PATH_NOT_FOUND;
  int fd = vfs::open(r.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ErrnoToApiRet(errno, true);
  for (const std::string& part : r.parts) {
    const int next = OpenDirectoryBeneath(fd, part);
    const int err = errno;
    vfs::close(fd);
    // A link (ELOOP, ENOTDIR for O_NOFOLLOW) or a way out (EXDEV): no directory there.
    if (next < 0) return ErrnoToApiRet(err == EXDEV ? ELOOP : err, true);
    fd = next;
  }
  vfs::close(fd);
  return NO_ERROR;
}

// ---- Delete, move, directories ------------------------------------------------------------------

bool ExactPathExists(std::string_view path) {
  Resolved r;
  if (fsimpl::Resolve(path, LastPart::Exact, r) != NO_ERROR) return false;
  struct stat st;
  return r.isRoot() || vfs::lstat(r.linux.c_str(), &st) == 0;
}

ApiRet DosDelete(std::string_view path) {
  Resolved r;
  if (ApiRet rc = ReplaceableObject(path, r)) return rc;
  if (vfs::unlink(r.linux.c_str()) != 0) return ErrnoToApiRet(errno);
  return NO_ERROR;
}

ApiRet DosMove(std::string_view oldPath, std::string_view newPath) {
  Resolved from, to;
  if (ApiRet rc = fsimpl::Resolve(oldPath, LastPart::Exact, from)) return rc;
  if (ApiRet rc = fsimpl::Resolve(newPath, LastPart::Exact, to)) return rc;
  if (from.drive != to.drive) return ERROR_NOT_SAME_DEVICE;
  if (from.isRoot() || to.isRoot()) return ERROR_ACCESS_DENIED;
  struct stat a, b;
  if (vfs::lstat(from.linux.c_str(), &a) != 0) return ErrnoToApiRet(errno, errno == ENOTDIR);
  if (S_ISDIR(a.st_mode) && fsimpl::HoldsCurrentDirectory(from.linux))
    return ERROR_CURRENT_DIRECTORY;
  if (from.linux == to.linux) return NO_ERROR;
  std::string prefix = from.linux + "/";
  if (to.linux.compare(0, prefix.size(), prefix) == 0) return ERROR_ACCESS_DENIED;
  if (vfs::lstat(to.linux.c_str(), &b) == 0) {
    // Only the same object under a name in other letter case (a file system that
    // ignores case) may be "replaced": that is a rename of the case.
    bool sameObject = a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    std::vector<std::string> fromDir = from.parts, toDir = to.parts;
    fromDir.pop_back(), toDir.pop_back();
    bool caseOnly = fromDir == toDir &&
                    fsimpl::EqualNoCase(NameToCodePage(from.parts.back()),
                                        NameToCodePage(to.parts.back()));
    if (!(sameObject && caseOnly)) return ERROR_ACCESS_DENIED;
    if (vfs::rename(from.linux.c_str(), to.linux.c_str()) != 0) return ErrnoToApiRet(errno);
    return NO_ERROR;
  }
  if (vfs::renameat2(AT_FDCWD, from.linux.c_str(), AT_FDCWD, to.linux.c_str(), RENAME_NOREPLACE) == 0)
    return NO_ERROR;
  if (errno == EEXIST) return ERROR_ACCESS_DENIED;
  if (errno != EINVAL && errno != ENOSYS) return ErrnoToApiRet(errno, errno == ENOENT);
  // A file system without the no-replace rename: the check above must do.
  if (vfs::lstat(to.linux.c_str(), &b) == 0) return ERROR_ACCESS_DENIED;
  if (vfs::rename(from.linux.c_str(), to.linux.c_str()) != 0)
    return errno == EINVAL ? ERROR_ACCESS_DENIED : ErrnoToApiRet(errno, errno == ENOENT);
  return NO_ERROR;
}

ApiRet DosMkDir(std::string_view path) {
  Resolved r;
  if (ApiRet rc = fsimpl::Resolve(path, LastPart::Exact, r)) return rc;
  if (r.isRoot()) return ERROR_ACCESS_DENIED;
  if (vfs::mkdir(r.linux.c_str(), 0777) != 0) return ErrnoToApiRet(errno, errno == ENOENT);
  return NO_ERROR;
}

ApiRet DosRmDir(std::string_view path) {
  Resolved r;
  if (ApiRet rc = fsimpl::Resolve(path, LastPart::Exact, r)) return rc;
  if (r.isRoot()) return ERROR_ACCESS_DENIED;
  struct stat st;
  if (vfs::lstat(r.linux.c_str(), &st) != 0) return ErrnoToApiRet(errno, true);
  if (!S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  if (fsimpl::HoldsCurrentDirectory(r.linux)) return ERROR_CURRENT_DIRECTORY;
  if (vfs::rmdir(r.linux.c_str()) != 0)
    return errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrnoToApiRet(errno, true);
  return NO_ERROR;
}

// ---- Symbolic links --------------------------------------------------------------------------------

ApiRet QueryLinkTarget(std::string_view path, std::string& target) {
  target.clear();
  Resolved r;
  if (ApiRet rc = fsimpl::Resolve(path, LastPart::Exact, r)) return rc;
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = vfs::readlink(r.linux.c_str(), buf.data(), buf.size());
    if (n < 0) return errno == EINVAL ? ERROR_INVALID_PARAMETER : ErrnoToApiRet(errno);
    if (std::size_t(n) < buf.size()) {
      target.assign(buf.data(), std::size_t(n));
      return NO_ERROR;
    }
    buf.resize(buf.size() * 4);
  }
}

ApiRet CreateLink(std::string_view target, std::string_view path, bool replace) {
  Resolved r;
  if (ApiRet rc = fsimpl::Resolve(path, LastPart::Exact, r)) return rc;
  if (r.isRoot()) return ERROR_ACCESS_DENIED;
  return fsimpl::CreateLinkAt(std::string(target), AT_FDCWD, r.linux, replace);
}
