// What a copy reads and writes through: its source with its status, its target
// written beside the name it replaces, the EAs, the same for walks, and the rule of
// what a copy may replace.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>
#include "platform/files/dates.h"
#include "platform/files/files.h"
#include "platform/files/copies.h"
#include "platform/files/names.h"
#include "platform/files/errors.h"
#include "platform/files/files_internal.h"
#include "platform/files/vfs.h"

using fsimpl::LastPart;
using fsimpl::ObjectStatus;
using fsimpl::Resolved;
using fsimpl::FileLock;
using fsimpl::Files;
using fsimpl::IsPrinterName;
using fsimpl::LinuxNameOf;
using fsimpl::OpenFile;
using fsimpl::OpenPrinter;
using fsimpl::ReadableFd;
using fsimpl::Register;
using fsimpl::WritableFile;

// ---- Copies ------------------------------------------------------------------------------

namespace {

// True when a handle of this process has the file open (the file lock is held).
bool OpenHere(dev_t dev, ino_t ino) {
  for (const auto& [handle, f] : Files())
    if (!f.printer && f.dev == dev && f.ino == ino) return true;
  return false;
}

// The process's file-creation mask, asked once (the only threads besides the main one
// read input and make no files, so the moment the mask is 0 harms nothing).
mode_t CreationMask() {
  static const mode_t mask = [] {
    mode_t m = umask(0);
    umask(m);
    return m;
  }();
  return mask;
}

// A hidden name of the program's own in the directory of name, for what is made
// beside name and renamed over it.
std::string BesideName(const std::string& name) {
  static std::atomic<u32> counter{0};
  char leaf[48];
  std::snprintf(leaf, sizeof leaf, ".qor-copy-%ld-%u", long(getpid()), unsigned(counter++));
  std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string(leaf) : name.substr(0, slash + 1) + leaf;
}

std::string LeafOf(const std::string& name) {
  std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

namespace fsimpl {

ApiRet ReplaceRule(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  if (S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode)) return ERROR_ACCESS_DENIED;
  return NO_ERROR;
}

ApiRet ReplaceByCopyRule(const struct stat& st) {
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return ERROR_ACCESS_DENIED;
  return ReplaceRule(st);
}

ApiRet OpenSourceAt(int dirfd, const std::string& name, bool follow, HFILE& file,
                    FILESTATUS& status) {
  file = 0;
  status = FILESTATUS();
  // Not blocking: a FIFO put there meanwhile must not hang the open.
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW);
  int fd = vfs::openat(dirfd, name.c_str(), flags);
  if (fd < 0) {
    if (errno == ELOOP && !follow) return ERROR_OPEN_FAILED;  // a link: no file of data
    return ErrnoToApiRet(errno, errno == ENOTDIR);
  }
  struct stat st;
  if (vfs::fstat(fd, &st) != 0) {
    int err = errno;
    vfs::close(fd);
    return ErrnoToApiRet(err);
  }
  if (!S_ISREG(st.st_mode)) {
    vfs::close(fd);
    return S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED : ERROR_OPEN_FAILED;
  }
  // O_NONBLOCK means nothing for a regular file's data: it can stay.
  OpenFile f;
  f.fd = fd;
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  f.access = 0;
  f.deny = 4;
  if (dirfd == AT_FDCWD) f.path = name;
  f.size = u64(st.st_size);
  f.sparse = u64(st.st_blocks) * 512 < u64(st.st_size);
  f.positionKnown = true;
  {
    std::lock_guard lock(FileLock());
    if (SharingRefuses(f)) {
      vfs::close(fd);
      return ERROR_SHARING_VIOLATION;
    }
    file = Register(std::move(f));
  }
  ObjectStatus object;
  object.st = st;
  const std::string leaf = LeafOf(name);
  u16 attributes = IsReadOnlyMode(st.st_mode) ? FILE_READONLY : 0;
  if (!leaf.empty() && leaf[0] == '.') attributes |= FILE_HIDDEN;
  FillStatus(object, attributes, status);
  return NO_ERROR;
}

ApiRet CreateCopyAt(int dirfd, const std::string& dirPath, const std::string& name,
                    u16 permissions, HFILE& file, bool& replaces) {
  file = 0;
  replaces = false;
  // The owner may read and write it until it is complete (an EA needs that of anyone
  // but root); DosSetFileInfo gives the final bits.
  const mode_t mode = mode_t(permissions & 0777) | S_IRUSR | S_IWUSR;
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY;
  OpenFile f;
  f.access = 1;
  f.deny = 1;
  f.copyTarget = true;
  f.dirfd = dirfd;
  f.name = name;
  f.madeMode = mode & ~CreationMask();
  if (dirfd == AT_FDCWD) f.path = name;
  // Most copies make a new name: tried first, it costs no look at what is there. On
  // a backend's drive the copy is always written beside the name and takes it at the
  // commit, so that a connection that breaks off leaves no part of a file under the
  // name (what is left beside it, the backend removes once the server answers again).
  const bool alwaysBeside = vfs::IsRemote(dirfd, name.c_str());
  // Each new file is marked unfinished as it is made.
  auto fullPath = [&](const std::string& leaf) {
    return dirPath.empty() ? leaf : dirPath + (dirPath == "/" ? "" : "/") + leaf;
  };
  struct stat st;
  bool exists;
  if (alwaysBeside) {
    exists = vfs::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return ErrnoToApiRet(errno, errno == ENOTDIR);
  } else {
    f.fd = OpenMarked(dirfd, name, flags, mode, fullPath(name));
    if (f.fd < 0 && errno != EEXIST) return ErrnoToApiRet(errno, errno == ENOENT);
    exists = f.fd < 0;
    if (exists && vfs::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return ErrnoToApiRet(errno, errno == ENOTDIR);
  }
  replaces = exists;
  if (exists) {
    if (ApiRet rc = ReplaceByCopyRule(st)) return rc;
    // The file the copy reads, reached by any name or through a link, is never the
    // one it replaces.
    struct stat lead = st;
    const bool leads = !S_ISLNK(st.st_mode) || vfs::fstatat(dirfd, name.c_str(), &lead, 0) == 0;
    {
      std::lock_guard lock(FileLock());
      if (leads && OpenHere(lead.st_dev, lead.st_ino)) return ERROR_SHARING_VIOLATION;
    }
  }
  for (int attempt = 0; f.fd < 0 && attempt < 100; ++attempt) {
    f.tempName = BesideName(name);
    f.fd = OpenMarked(dirfd, f.tempName, flags, mode, fullPath(f.tempName));
    if (f.fd < 0 && errno != EEXIST) return ErrnoToApiRet(errno, errno == ENOENT);
  }
  if (f.fd < 0) return ERROR_CANNOT_MAKE;
  // A file written over in place keeps its owner: so does the one that replaces it,
  // where this process may give it (root may; elsewhere the copy belongs to whoever
  // made it, as a new file does).
  if (exists && S_ISREG(st.st_mode) && (st.st_uid != geteuid() || st.st_gid != getegid())) {
    int given = vfs::fchown(f.fd, st.st_uid, st.st_gid);
    (void)given;
  }
  f.madePath = fullPath(f.tempName.empty() ? f.name : f.tempName);
  std::lock_guard lock(FileLock());
  file = Register(std::move(f));
  return NO_ERROR;
}

ApiRet CreateLinkAt(const std::string& destination, int dirfd, const std::string& name,
                    bool replace) {
  if (vfs::symlinkat(destination.c_str(), dirfd, name.c_str()) == 0) return NO_ERROR;
  if (errno != EEXIST || !replace) return ErrnoToApiRet(errno, errno == ENOENT);
  struct stat st;
  if (vfs::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return ErrnoToApiRet(errno);
  if (ApiRet rc = ReplaceByCopyRule(st)) return rc;
  // The new link is made beside the object and takes its name in one step: nothing of
  // the old object, or of what it points to, is touched before.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string beside = BesideName(name);
    if (vfs::symlinkat(destination.c_str(), dirfd, beside.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return ErrnoToApiRet(errno);
    }
    if (vfs::renameat(dirfd, beside.c_str(), dirfd, name.c_str()) == 0) return NO_ERROR;
    int err = errno;
    vfs::unlinkat(dirfd, beside.c_str(), 0);
    return ErrnoToApiRet(err);
  }
  return ERROR_CANNOT_MAKE;
}

}  // namespace fsimpl

ApiRet DosOpenSource(std::string_view path, HFILE& file, FILESTATUS& status) {
  file = 0;
  status = FILESTATUS();
  Resolved r;
  if (ApiRet rc = fsimpl::Resolve(path, LastPart::Lookup, r)) return rc;
  if (r.isRoot()) return ERROR_ACCESS_DENIED;
  return fsimpl::OpenSourceAt(AT_FDCWD, r.linux, true, file, status);
}

ApiRet DosCreateCopy(std::string_view path, u16 permissions, HFILE& file, bool& replaces) {
  file = 0;
  replaces = false;
  if (IsPrinterName(path)) {
    u16 action = 0;
    return OpenPrinter(file, action);
  }
  Resolved r;
  if (ApiRet rc = fsimpl::Resolve(path, LastPart::Exact, r)) return rc;
  if (r.isRoot()) return ERROR_ACCESS_DENIED;
  return fsimpl::CreateCopyAt(AT_FDCWD, {}, r.linux, permissions, file, replaces);
}

namespace {

// A character device or a FIFO that an output is written into as it stands, opened
// without waiting: a FIFO that no program reads fails at once (ENXIO, Not Ready) instead
// of hanging until a reader comes. The name is opened again and checked after the open,
// so an object swapped in meanwhile is never written into in place.
ApiRet OpenDeviceOutput(const std::string& linuxPath, HFILE& file) {
  int fd = vfs::open(linuxPath.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return ErrnoToApiRet(errno);
  struct stat st;
  if (vfs::fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
    vfs::close(fd);
    return ERROR_OPEN_FAILED;
  }
  // Once open, writes wait for the reader or the device as any program's writes do.
  vfs::fcntl(fd, F_SETFL, 0);
  OpenFile f;
  f.fd = fd;
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  f.access = 1;
  f.deny = 4;
  f.path = linuxPath;
  std::lock_guard lock(FileLock());
  file = Register(std::move(f));
  return NO_ERROR;
}

}  // namespace

ApiRet DosCreateOutput(std::string_view path, u16 permissions, HFILE& file, bool& direct) {
  file = 0;
  direct = false;
  if (IsPrinterName(path)) {
    direct = true;
    u16 action = 0;
    return OpenPrinter(file, action);
  }
  Resolved r;
  if (ApiRet rc = fsimpl::Resolve(path, LastPart::Exact, r)) return rc;
  if (r.isRoot()) return ERROR_ACCESS_DENIED;
  // What the name holds, through a link: a device or a FIFO is written into, never
  // replaced; a block device, a socket or a directory takes no output.
  struct stat st;
  if (vfs::stat(r.linux.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
    if (S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode)) return ERROR_OPEN_FAILED;
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
      direct = true;
      return OpenDeviceOutput(r.linux, file);
    }
  }
  bool replaces = false;
  return fsimpl::CreateCopyAt(AT_FDCWD, {}, r.linux, permissions, file, replaces);
}

ApiRet DosCopyEas(HFILE from, HFILE to, std::vector<std::string>& notKept, bool& keepsNone) {
  keepsNone = false;
  int in, out;
  {
    std::lock_guard lock(FileLock());
    if (ApiRet rc = ReadableFd(from, in)) return rc;
    ApiRet rc;
    OpenFile* f = WritableFile(to, rc);
    if (!f) return rc;
    if (f->printer) return ERROR_INVALID_PARAMETER;
    out = f->fd;
  }
  return fsimpl::CopyXattrs(in, out, notKept, keepsNone);
}

ApiRet fsimpl::LinuxNameOf(std::string_view name, std::string& linuxName) {
  linuxName = NameFromCodePage(name);
  return IsSingleLinuxName(linuxName) ? NO_ERROR : ERROR_INVALID_NAME;
}

ApiRet WalkOpenSource(const WalkDir& dir, const WalkEntry& entry, HFILE& file,
                      FILESTATUS& status) {
  file = 0;
  if (!dir.IsOpen()) return ERROR_INVALID_HANDLE;
  if (entry.isLink) return ERROR_OPEN_FAILED;
  return fsimpl::OpenSourceAt(fsimpl::WalkFd(dir), entry.linuxName, false, file, status);
}

ApiRet WalkCreateCopy(const WalkDir& dir, std::string_view name, u16 permissions, HFILE& file,
                      bool& replaces) {
  file = 0;
  replaces = false;
  if (!dir.IsOpen()) return ERROR_INVALID_HANDLE;
  std::string linuxName;
  if (ApiRet rc = LinuxNameOf(name, linuxName)) return rc;
  return fsimpl::CreateCopyAt(fsimpl::WalkFd(dir), fsimpl::WalkLinuxPath(dir), linuxName,
                              permissions, file, replaces);
}

ApiRet WalkCopyEas(const WalkDir& from, const WalkDir& to, std::vector<std::string>& notKept,
                   bool& keepsNone) {
  keepsNone = false;
  if (!from.IsOpen() || !to.IsOpen()) return ERROR_INVALID_HANDLE;
  return fsimpl::CopyXattrs(fsimpl::WalkFd(from), fsimpl::WalkFd(to), notKept, keepsNone);
}

ApiRet WalkReadLink(const WalkDir& dir, const WalkEntry& entry, std::string& destination) {
  destination.clear();
  if (!dir.IsOpen()) return ERROR_INVALID_HANDLE;
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = vfs::readlinkat(fsimpl::WalkFd(dir), entry.linuxName.c_str(), buf.data(), buf.size());
    if (n < 0) return errno == EINVAL ? ERROR_INVALID_PARAMETER : ErrnoToApiRet(errno);
    if (std::size_t(n) < buf.size()) {
      destination.assign(buf.data(), std::size_t(n));
      return NO_ERROR;
    }
    buf.resize(buf.size() * 4);
  }
}

ApiRet WalkCreateLink(const WalkDir& dir, std::string_view name, std::string_view destination) {
  if (!dir.IsOpen()) return ERROR_INVALID_HANDLE;
  std::string linuxName;
  if (ApiRet rc = LinuxNameOf(name, linuxName)) return rc;
  return fsimpl::CreateLinkAt(std::string(destination), fsimpl::WalkFd(dir), linuxName, true);
}

ApiRet ReplaceRefusal(std::string_view path) {
  Resolved r;
  if (ApiRet rc = fsimpl::Resolve(path, LastPart::Exact, r)) return rc;
  if (r.isRoot()) return ERROR_ACCESS_DENIED;
  struct stat st;
  if (vfs::lstat(r.linux.c_str(), &st) != 0) return ErrnoToApiRet(errno, errno == ENOTDIR);
  return fsimpl::ReplaceByCopyRule(st);
}
