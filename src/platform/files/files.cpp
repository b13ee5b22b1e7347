// File handles and what goes through them: the status of objects, opens, reads and
// writes, copies, the files of one directory, path information and attributes.
#include <fcntl.h>
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <climits>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>
#include "platform/files/dates.h"
#include "platform/files/find.h"
#include "platform/files/eas.h"
#include "platform/files/files.h"
#include "platform/files/copies.h"
#include "platform/files/dirfiles.h"
#include "platform/files/paths.h"
#include "platform/files/names.h"
#include "platform/files/errors.h"
#include "platform/files/files_internal.h"
#include "platform/files/vfs.h"
#include "platform/base/testseam.h"

using fsimpl::LastPart;
using fsimpl::ObjectStatus;
using fsimpl::Resolved;
using fsimpl::BaseName;
using fsimpl::FileLock;
using fsimpl::Files;
using fsimpl::NoKernelCopy;
using fsimpl::OpenFile;
using fsimpl::ReadableFd;
using fsimpl::WritableFile;

// ---- Status of objects ---------------------------------------------------------------------

namespace fsimpl {

bool StatxPath(const std::string& path, bool follow, struct stat& st, i64& birth) {
  struct statx x;
  int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
  if (fsimpl::AtLong(path, [&](int dir, const char* name) {
        return vfs::statx(dir, name, flags, STATX_BASIC_STATS | STATX_BTIME, &x);
      }) != 0)
    return false;
  vfs::StatFromStatx(x, st);
  birth = (x.stx_mask & STATX_BTIME) ? i64(x.stx_btime.tv_sec) : 0;
  return true;
}

std::string BaseName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsReadOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }

}  // namespace fsimpl

namespace fsimpl {

ApiRet StatObject(const std::string& linuxPath, ObjectStatus& status) {
  status = ObjectStatus();
  if (!StatxPath(linuxPath, false, status.st, status.birthSeconds))
    return ErrnoToApiRet(errno, errno == ENOTDIR);
  if (S_ISLNK(status.st.st_mode)) {
    status.isLink = true;
    struct stat target;
    i64 birth;
    if (StatxPath(linuxPath, true, target, birth)) {
      status.st = target;
      status.birthSeconds = birth;
    } else {
      // A dangling link is listed as an empty file with the link's own dates.
      status.dangling = true;
      status.st.st_mode = S_IFREG | 0666;
      status.st.st_size = 0;
      status.st.st_blocks = 0;
    }
  }
  return NO_ERROR;
}

u16 AttributeWord(const std::string& linuxPath, const ObjectStatus& status,
                  std::string_view name, bool isRoot, int fd) {
  if (isRoot) return FILE_DIRECTORY;
  u16 a = 0;
  if (S_ISDIR(status.st.st_mode)) a |= FILE_DIRECTORY;
  if (IsReadOnlyMode(status.st.st_mode)) a |= FILE_READONLY;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= FILE_HIDDEN;
  if (!status.dangling) a |= ReadDosAttrib(linuxPath, fd);
  return a;
}

int OpenLong(const std::string& linuxPath, int flags) {
  // A backend takes a path of any length.
  if (linuxPath.size() < PATH_MAX || vfs::IsRemotePath(linuxPath))
    return vfs::open(linuxPath.c_str(), flags);
  // Directory by directory, each step a run of components shorter than one path.
  int dir = vfs::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::size_t at = 1;
  while (dir >= 0) {
    const std::size_t size = linuxPath.size();
    std::size_t end = std::min(linuxPath.find('/', at), size);
    if (end - at >= PATH_MAX) {
      vfs::close(dir);
      errno = ENAMETOOLONG;  // one component longer than a whole path
      return -1;
    }
    while (end < size) {
      std::size_t further = std::min(linuxPath.find('/', end + 1), size);
      if (further - at >= PATH_MAX) break;
      end = further;
    }
    const bool last = end >= size;
    std::string step = linuxPath.substr(at, end - at);
    int next = vfs::openat(dir, step.c_str(), last ? flags : O_PATH | O_DIRECTORY | O_CLOEXEC);
    int err = errno;
    vfs::close(dir);
    errno = err;
    if (last || next < 0) return next;
    dir = next;
    at = end + 1;
  }
  return -1;
}

int AtLong(const std::string& linuxPath, const std::function<int(int, const char*)>& call) {
  if (linuxPath.size() < PATH_MAX || vfs::IsRemotePath(linuxPath))
    return call(AT_FDCWD, linuxPath.c_str());
  std::size_t slash = linuxPath.rfind('/');
  int dir = OpenLong(linuxPath.substr(0, slash), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  int rc = call(dir, linuxPath.c_str() + slash + 1);
  int err = errno;
  vfs::close(dir);
  errno = err;
  return rc;
}

int StatLong(const std::string& linuxPath, struct stat& st, bool follow) {
  return AtLong(linuxPath, [&](int dir, const char* name) {
    return vfs::fstatat(dir, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW);
  });
}

void FillStatus(const ObjectStatus& status, u16 attributes, FILESTATUS& out) {
  out = FILESTATUS();
  PackFileTime(status.st.st_mtim.tv_sec, out.fdateLastWrite, out.ftimeLastWrite);
  PackFileTime(status.st.st_atim.tv_sec, out.fdateLastAccess, out.ftimeLastAccess);
  if (status.birthSeconds) PackFileTime(status.birthSeconds, out.fdateCreation, out.ftimeCreation);
  out.exactWriteNs = i64(status.st.st_mtim.tv_sec) * 1000000000 + status.st.st_mtim.tv_nsec;
  out.exactAccessNs = i64(status.st.st_atim.tv_sec) * 1000000000 + status.st.st_atim.tv_nsec;
  out.permissions = u16(status.st.st_mode & 0777);
  out.exactKnown = true;
  bool dir = S_ISDIR(status.st.st_mode);
  out.cbFile = dir ? 0 : u64(status.st.st_size);
  out.cbFileAlloc = dir ? 0 : u64(status.st.st_blocks) * 512;
  out.attrFile = attributes;
}

}  // namespace fsimpl

// ---- File handles ----------------------------------------------------------------------------

namespace fsimpl {

std::mutex& FileLock() {
  static std::mutex m;
  return m;
}

std::map<HFILE, OpenFile>& Files() {
  static std::map<HFILE, OpenFile> f;
  return f;
}

bool CanRead(u32 access) { return access == 0 || access == 2; }
bool CanWrite(u32 access) { return access == 1 || access == 2; }
bool DeniesRead(u32 deny) { return deny == 1 || deny == 3; }
bool DeniesWrite(u32 deny) { return deny == 1 || deny == 2; }

bool Conflicts(const OpenFile& a, const OpenFile& b) {
  return (DeniesRead(b.deny) && CanRead(a.access)) || (DeniesWrite(b.deny) && CanWrite(a.access)) ||
         (DeniesRead(a.deny) && CanRead(b.access)) || (DeniesWrite(a.deny) && CanWrite(b.access));
}

// Whether a handle of this process has the same file open in a way that refuses f
// (with anyOpen, whether one has it open at all). The caller holds FileLock.
bool SharingRefuses(const OpenFile& f, bool anyOpen) {
  for (const auto& [handle, other] : Files()) {
    if (other.printer || other.dev != f.dev || other.ino != f.ino) continue;
    if (anyOpen || Conflicts(other, f)) return true;
  }
  return false;
}

HFILE Register(OpenFile f) {
  auto& table = Files();
  HFILE h = 16;
  while (table.count(h)) ++h;
  table[h] = std::move(f);
  return h;
}

// The printer devices of the original system: LPT1 to LPT9 and PRN, with or without
// a colon or a \DEV\ in front.
bool IsPrinterName(std::string_view name) {
  if (name.size() >= 5 && fsimpl::EqualNoCase(name.substr(0, 5), "\\DEV\\")) name.remove_prefix(5);
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  if (fsimpl::EqualNoCase(name, "PRN")) return true;
  return name.size() == 4 && fsimpl::EqualNoCase(name.substr(0, 3), "LPT") && name[3] >= '1' &&
         name[3] <= '9';
}

std::string FindSpooler() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t i = 0;
  while (i <= dirs.size()) {
    std::size_t j = dirs.find(':', i);
    if (j == std::string::npos) j = dirs.size();
    std::string candidate = (j > i ? dirs.substr(i, j - i) : ".") + "/lp";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    i = j + 1;
  }
  return {};
}

// A socket to the print spooler's standard input (a socket, so that a spooler that
// ends early gives a write error instead of SIGPIPE).
ApiRet OpenPrinter(HFILE& file, u16& action) {
  std::string lp = FindSpooler();
  if (lp.empty()) return ERROR_OPEN_FAILED;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return ErrnoToApiRet(errno);
  const char* argv[] = {lp.c_str(), "-s", nullptr};
  pid_t pid = fork();
  if (pid < 0) {
    int err = errno;
    close(sv[0]);
    close(sv[1]);
    return ErrnoToApiRet(err);
  }
  if (pid == 0) {
    dup2(sv[1], 0);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execv(argv[0], const_cast<char* const*>(argv));
    _exit(127);
  }
  close(sv[1]);
  shutdown(sv[0], SHUT_RD);
  OpenFile f;
  f.fd = sv[0];
  f.access = 1;
  f.printer = pid;
  f.path = "PRN";
  std::lock_guard lock(FileLock());
  file = Register(std::move(f));
  action = FILE_EXISTED;
  return NO_ERROR;
}

ApiRet OpenFileImpl(std::string_view name, HFILE& file, u16& action, u32 size, u16 attribute,
                    u16 openFlags, u32 openMode, const EAOP* eaop) {
  file = 0;
  action = 0;
  if (IsPrinterName(name)) return OpenPrinter(file, action);
  const u32 access = openMode & 7;
  const u32 deny = (openMode >> 4) & 7;
  if (access > 2 || deny > 4) return ERROR_INVALID_PARAMETER;
  const u16 ifExists = openFlags & 0x0F;
  const u16 ifNew = openFlags & 0xF0;
  if (ifExists > 2 || (ifNew != 0 && ifNew != 0x10)) return ERROR_INVALID_PARAMETER;

  std::vector<EaItem> eas;
  if (eaop && eaop->fpFEAList) {
    const u8* list = eaop->fpFEAList;
    u32 total = u32(list[0]) | u32(list[1]) << 8 | u32(list[2]) << 16 | u32(list[3]) << 24;
    if (ApiRet rc = ParseFeaList(list, total, eas)) return rc;
  }

  // Only a plain read finds its name ignoring case; whatever writes uses it as given.
  bool reading = access == 0 && ifExists == 1;
  Resolved r;
  if (ApiRet rc = fsimpl::Resolve(name, reading ? LastPart::Lookup : LastPart::Exact, r))
    return rc;
  if (r.isRoot()) return ERROR_ACCESS_DENIED;

  // What the look-up found is not asked again, unless it is a link to follow.
  struct stat st;
  bool exists = r.lastKnown && !S_ISLNK(r.lastStatus.st_mode);
  if (exists) st = r.lastStatus;
  else exists = vfs::stat(r.linux.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return ErrnoToApiRet(errno, errno == ENOTDIR);
  if (exists) {
    if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
    if (!S_ISREG(st.st_mode)) return ERROR_OPEN_FAILED;  // FIFO, socket or device
    if (ifExists == 0) return ERROR_OPEN_FAILED;
    // A read-only file is not written, whoever runs the program.
    if ((CanWrite(access) || ifExists == 2) && IsReadOnlyMode(st.st_mode))
      return ERROR_ACCESS_DENIED;
  } else if (ifNew == 0) {
    return ERROR_FILE_NOT_FOUND;
  }

  const bool replace = exists && ifExists == 2;
  const bool create = !exists;
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  flags |= (replace || create) ? (access == 1 ? O_WRONLY : O_RDWR)
                               : (access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR);
  if (create) flags |= O_CREAT | O_EXCL;
  int fd = vfs::open(r.linux.c_str(), flags, 0666);
  if (fd < 0) return ErrnoToApiRet(errno, errno == ENOENT && create);
  auto fail = [&](ApiRet rc) {
    vfs::close(fd);
    if (create) vfs::unlink(r.linux.c_str());
    return rc;
  };
  struct stat fst;
  if (vfs::fstat(fd, &fst) != 0) return fail(ErrnoToApiRet(errno));
  if (!S_ISREG(fst.st_mode)) return fail(ERROR_OPEN_FAILED);
  // Of the flags the file was opened with, only O_NONBLOCK is one that F_SETFL changes.
  vfs::fcntl(fd, F_SETFL, 0);

  OpenFile f;
  f.fd = fd;
  f.dev = fst.st_dev;
  f.ino = fst.st_ino;
  f.access = access;
  f.deny = deny == 0 ? 4 : deny;
  f.path = r.linux;
  if (access == 0 && !replace && !create) {
    f.size = u64(fst.st_size);
    f.sizeKnown = true;
  }
  {
    std::lock_guard lock(FileLock());
    // Replacing a file that is open here would destroy what the other handle reads.
    if (SharingRefuses(f, replace)) return fail(ERROR_SHARING_VIOLATION);
  }

  if (replace || create) {
    if (replace)
      if (ApiRet rc = fsimpl::RemoveUserEas(fd)) return fail(rc);
    if (ApiRet rc = fsimpl::WriteEas(r.linux, fd, eas)) return fail(rc);
    if (replace || size > 0)
      if (vfs::ftruncate(fd, off_t(size)) != 0) return fail(ErrnoToApiRet(errno));
    if (attribute & (FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED))
      if (ApiRet rc = fsimpl::WriteDosAttrib(r.linux, fd, attribute)) return fail(rc);
    // Read-only takes effect for later opens; this handle keeps its access.
    if (attribute & FILE_READONLY) vfs::fchmod(fd, fst.st_mode & 07555);
  }
  action = create ? FILE_CREATED : replace ? FILE_TRUNCATED : FILE_EXISTED;
  std::lock_guard lock(FileLock());
  file = Register(std::move(f));
  return NO_ERROR;
}

}  // namespace fsimpl

using fsimpl::OpenFileImpl;

ApiRet DosOpen(std::string_view name, HFILE& file, u16& action, u32 size, u16 attribute,
               u16 openFlags, u16 openMode) {
  return OpenFileImpl(name, file, action, size, attribute, openFlags, openMode, nullptr);
}

ApiRet DosOpen2(std::string_view name, HFILE& file, u16& action, u32 size, u16 attribute,
                u16 openFlags, u32 openMode, const EAOP* eaop) {
  return OpenFileImpl(name, file, action, size, attribute, openFlags, openMode, eaop);
}

namespace fsimpl {

constexpr u64 NoKnownEnd = ~u64(0);

// Reads until length bytes are in or the end of the file is reached: from the file
// pointer, or from the offset at (>= 0) without moving the pointer. knownEnd: the size
// the local file had when it was opened; a read that stops short exactly there has met
// the end (a local file's read stops short only at its end, and one that grew since
// gives more), so no further read is made only to be told so.
ApiRet ReadFd(int fd, char* p, u32 length, u32& bytesRead, off_t at = -1,
              u64 knownEnd = NoKnownEnd) {
  bytesRead = 0;
  while (bytesRead < length) {
    const u32 want = length - bytesRead;
    ssize_t n = at < 0 ? vfs::read(fd, p + bytesRead, want)
                       : vfs::pread(fd, p + bytesRead, want, at + off_t(bytesRead));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EIO ? ERROR_READ_FAULT : ErrnoToApiRet(errno);
    }
    if (n == 0) break;
    bytesRead += u32(n);
    if (u32(n) < want && at >= 0 && u64(at) + bytesRead == knownEnd) break;
  }
  return NO_ERROR;
}

// True when a test seam plays a disk that fills up.
bool DiskFullBySeam() {
  const TestSeam* seam = ActiveTestSeam();
  return seam && seam->diskFullAfter;
}

// Writes all length bytes; a disk that fills up gives ERROR_DISK_FULL with the bytes
// that went in. A test seam's full disk lets in only the bytes left below its limit.
ApiRet WriteFd(int fd, bool socket, const char* p, u32 length, u32& bytesWritten) {
  bytesWritten = 0;
  u32 allowed = length;
  bool fault = false;
  TestSeam* seam = ActiveTestSeam();
  if (seam && seam->diskFullAfter) {
    const u64 limit = *seam->diskFullAfter;
    const u64 done = seam->written.load();
    const u64 left = limit > done ? limit - done : 0;
    if (left < length) allowed = u32(left), fault = true;
  }
  ApiRet rc = NO_ERROR;
  while (bytesWritten < allowed) {
    ssize_t n = socket ? send(fd, p + bytesWritten, allowed - bytesWritten, MSG_NOSIGNAL)
                       : vfs::write(fd, p + bytesWritten, allowed - bytesWritten);
    if (n < 0) {
      if (errno == EINTR) continue;
      rc = errno == EPIPE ? ERROR_GEN_FAILURE : ErrnoToApiRet(errno);
      break;
    }
    if (n == 0) {
      rc = ERROR_DISK_FULL;
      break;
    }
    bytesWritten += u32(n);
  }
  if (seam && seam->diskFullAfter) seam->written += bytesWritten;
  if (rc == NO_ERROR && fault) rc = ERROR_DISK_FULL;
  return rc;
}

// The file descriptor of a handle that may be read.
ApiRet ReadableFd(HFILE file, int& fd) {
  auto it = Files().find(file);
  if (it == Files().end()) return ERROR_INVALID_HANDLE;
  if (!CanRead(it->second.access)) return ERROR_ACCESS_DENIED;
  fd = it->second.fd;
  return NO_ERROR;
}

OpenFile* WritableFile(HFILE file, ApiRet& rc) {
  auto it = Files().find(file);
  rc = it == Files().end()             ? ERROR_INVALID_HANDLE
     : !CanWrite(it->second.access)    ? ERROR_ACCESS_DENIED
                                       : NO_ERROR;
  return rc == NO_ERROR ? &it->second : nullptr;
}

// Errors that mean the kernel does not copy between these two files at all (another
// file system, a file system or file kind without the in-kernel copy).
bool NoKernelCopy(int err) {
  return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP ||
         err == ENOTSUP || err == EBADF;
}

}  // namespace fsimpl

using fsimpl::DiskFullBySeam;
using fsimpl::NoKnownEnd;
using fsimpl::ReadFd;
using fsimpl::WriteFd;

ApiRet DosRead(HFILE file, void* buffer, u32 length, u32& bytesRead) {
  bytesRead = 0;
  int fd;
  {
    std::lock_guard lock(FileLock());
    if (ApiRet rc = ReadableFd(file, fd)) return rc;
    Files()[file].positionKnown = false;  // only DosCopyBlock keeps count
  }
  return ReadFd(fd, static_cast<char*>(buffer), length, bytesRead);
}

ApiRet DosReadAt(HFILE file, u64 offset, void* buffer, u32 length, u32& bytesRead) {
  bytesRead = 0;
  int fd;
  u64 knownEnd = NoKnownEnd;
  {
    std::lock_guard lock(FileLock());
    if (ApiRet rc = ReadableFd(file, fd)) return rc;
    const OpenFile& f = Files()[file];
    // A backend may give short reads before the end.
    if (f.sizeKnown && !vfs::IsRemoteFd(fd)) knownEnd = f.size;
  }
  // The last byte read must lie at an offset the file can have, too.
  if (offset > u64(std::numeric_limits<off_t>::max()) - length) return ERROR_NEGATIVE_SEEK;
  return ReadFd(fd, static_cast<char*>(buffer), length, bytesRead, off_t(offset), knownEnd);
}

ApiRet DosWrite(HFILE file, const void* buffer, u32 length, u32& bytesWritten) {
  bytesWritten = 0;
  int fd;
  bool socket;
  {
    std::lock_guard lock(FileLock());
    ApiRet rc;
    OpenFile* f = WritableFile(file, rc);
    if (!f) return rc;
    fd = f->fd;
    socket = f->printer != 0;
  }
  return WriteFd(fd, socket, static_cast<const char*>(buffer), length, bytesWritten);
}

namespace {

// Where DosCopyBlock stands in its source: the fields of the source's record it keeps
// up to date.
struct SourcePlace {
  u64 size = 0;
  bool sparse = false;
  bool positionKnown = false;
  u64 position = 0;
  u64 dataEnd = 0;
};

// In a source with holes: passes a hole at the place by moving both file pointers
// (the target keeps a hole there) and says how far the data at the place go, so that
// no more than that is copied in one go. skipped: the bytes of hole passed (at most
// want); end: there are no data from the place on and the place is at the end.
ApiRet PassHole(int in, int out, SourcePlace& at, u32 want, u32& skipped, bool& end) {
  skipped = 0;
  end = false;
  if (at.position < at.dataEnd) return NO_ERROR;
  off_t data = vfs::lseek(in, off_t(at.position), SEEK_DATA);
  if (data < 0 && errno != ENXIO) {
    // No hole search here: the data are copied as they come.
    at.sparse = false;
    return vfs::lseek(in, off_t(at.position), SEEK_SET) < 0 ? ErrnoToApiRet(errno) : NO_ERROR;
  }
  if (data < 0 && at.position >= at.size) {
    end = true;
    return NO_ERROR;
  }
  const u64 dataAt = data < 0 ? at.size : u64(data);
  if (dataAt > at.position) {
    skipped = u32(std::min<u64>(want, dataAt - at.position));
    const u64 to = at.position + skipped;
    // SEEK_DATA left the source's pointer at the data (or where it was at the end).
    if ((data < 0 || u64(data) != to) && vfs::lseek(in, off_t(to), SEEK_SET) < 0)
      return ErrnoToApiRet(errno);
    off_t outAt = vfs::lseek(out, off_t(skipped), SEEK_CUR);
    if (outAt < 0) return ErrnoToApiRet(errno);
    // A hole at the end of the file is made by the target's size.
    if (data < 0 && to >= at.size && vfs::ftruncate(out, outAt) != 0) return ErrnoToApiRet(errno);
    at.position = to;
    return NO_ERROR;
  }
  off_t hole = vfs::lseek(in, data, SEEK_HOLE);
  at.dataEnd = hole < 0 ? ~u64(0) : u64(hole);
  if (vfs::lseek(in, off_t(at.position), SEEK_SET) < 0) return ErrnoToApiRet(errno);
  return NO_ERROR;
}

}  // namespace

ApiRet DosCopyBlock(HFILE from, HFILE to, std::span<u8> buffer, u32 length, CopiedBlock& block) {
  block = CopiedBlock();
  int in, out;
  bool socket, kernel;
  SourcePlace at;
  {
    std::lock_guard lock(FileLock());
    if (ApiRet rc = ReadableFd(from, in)) return rc;
    const OpenFile& source = Files()[from];
    at = SourcePlace{source.size, source.sparse, source.positionKnown, source.position,
                     source.dataEnd};
    ApiRet rc;
    OpenFile* f = WritableFile(to, rc);
    if (!f) {
      block.writeFailed = true;
      return rc;
    }
    out = f->fd;
    socket = f->printer != 0;
    // A test seam's full disk counts what goes through the buffer.
    kernel = !socket && !f->plainCopy && !DiskFullBySeam();
  }
  // A printer takes every byte, holes as zeros.
  const bool holes = at.sparse && at.positionKnown && !socket;
  at.sparse = holes;
  bool refused = false;  // the kernel does not copy into this target
  bool kernelEmpty = false;  // the kernel found nothing where a read finds data
  ApiRet rc = NO_ERROR;
  while (block.bytesRead < length && rc == NO_ERROR) {
    u32 want = length - block.bytesRead;
    if (at.sparse) {
      u32 skipped = 0;
      bool end = false;
      rc = PassHole(in, out, at, want, skipped, end);
      block.bytesRead += skipped;
      block.bytesWritten += skipped;
      if (rc != NO_ERROR) {
        block.writeFailed = true;
        break;
      }
      if (end) break;
      if (skipped > 0) continue;
      if (at.sparse) want = u32(std::min<u64>(want, at.dataEnd - at.position));
    }
    if (kernel) {
      ssize_t n = vfs::copy_file_range(in, nullptr, out, nullptr, want, 0);
      if (n > 0) {
        block.bytesRead += u32(n);
        block.bytesWritten += u32(n);
        at.position += u64(n);
        // At the size the source had when it was opened: the rest of the block would
        // be one more call that finds nothing; the next block tells whether it grew.
        if (at.positionKnown && at.position >= at.size) break;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // Nothing copied is the end of the source where its size says where that is.
      // Where it does not (an empty size, such as the files of /proc have), the plain
      // read below tells; it also gives any error again, saying on which side it was.
      if (n == 0 && (block.bytesRead > 0 || (at.positionKnown && at.size > 0 &&
                                             at.position >= at.size)))
        break;
      refused = n < 0 && NoKernelCopy(errno);
      kernelEmpty = n == 0;
      kernel = false;
    }
    // Through the buffer, exactly as DosRead and DosWrite do it.
    u32 piece = std::min<u32>(want, u32(buffer.size()));
    char* p = reinterpret_cast<char*>(buffer.data());
    u32 got = 0;
    rc = ReadFd(in, p, piece, got);
    block.bytesRead += got;
    at.position += got;
    refused = refused || (kernelEmpty && got > 0);
    if (rc != NO_ERROR || got == 0) break;
    u32 put = 0;
    rc = WriteFd(out, socket, p, got, put);
    block.bytesWritten += put;
    block.writeFailed = rc != NO_ERROR;
    if (got < piece) break;
  }
  std::lock_guard lock(FileLock());
  if (auto it = Files().find(from); it != Files().end()) {
    if (holes) it->second.sparse = at.sparse;  // false where holes cannot be found
    it->second.position = at.position;
    it->second.dataEnd = at.dataEnd;
  }
  if (refused)
    if (auto it = Files().find(to); it != Files().end()) it->second.plainCopy = true;
  return rc;
}

ApiRet DosReserveSpace(HFILE file, u64 size) {
  std::lock_guard lock(FileLock());
  ApiRet rc;
  OpenFile* f = WritableFile(file, rc);
  if (!f) return rc;
  if (f->printer) return ERROR_INVALID_PARAMETER;
  if (size == 0) return NO_ERROR;
  if (vfs::fallocate(f->fd, FALLOC_FL_KEEP_SIZE, 0, off_t(size)) != 0) {
    // A full disk may have kept part of the room; it is given back on close as well.
    if (errno == ENOSPC) f->reserved = std::max(f->reserved, size);
    return errno == EOPNOTSUPP || errno == ENOSYS ? ERROR_NOT_SUPPORTED : ErrnoToApiRet(errno);
  }
  f->reserved = std::max(f->reserved, size);
  return NO_ERROR;
}

ApiRet DosChgFilePtr(HFILE file, i64 distance, u16 method, u64& newPosition) {
  newPosition = 0;
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR
             : method == FILE_END   ? SEEK_END : -1;
  if (whence < 0) return ERROR_INVALID_PARAMETER;
  std::lock_guard lock(FileLock());
  auto it = Files().find(file);
  if (it == Files().end()) return ERROR_INVALID_HANDLE;
  if (it->second.printer) return ERROR_INVALID_PARAMETER;
  it->second.positionKnown = false;  // only DosCopyBlock keeps count
  off_t pos = vfs::lseek(it->second.fd, off_t(distance), whence);
  if (pos < 0) return errno == EINVAL ? ERROR_NEGATIVE_SEEK : ErrnoToApiRet(errno);
  newPosition = u64(pos);
  return NO_ERROR;
}

namespace {

// Takes a handle's record out of the table (false: no such handle).
bool TakeRecord(HFILE file, OpenFile& f) {
  std::lock_guard lock(FileLock());
  auto it = Files().find(file);
  if (it == Files().end()) return false;
  f = std::move(it->second);
  Files().erase(it);
  return true;
}

// Closes the descriptor of a record taken out of the table; the result of the close
// (and of the spooler, for a printer) is the result of the writes that went before.
ApiRet CloseRecord(OpenFile& f) {
  if (f.reserved) {
    // Room reserved beyond what the file came to hold is given back by cutting the
    // file at its own size, which keeps its dates as they are.
    struct stat st;
    if (vfs::fstat(f.fd, &st) == 0 && u64(st.st_size) < f.reserved &&
        vfs::ftruncate(f.fd, st.st_size) == 0) {
      const struct timespec times[2] = {st.st_atim, st.st_mtim};
      vfs::futimens(f.fd, times);
    }
  }
  ApiRet rc = vfs::close(f.fd) == 0 ? NO_ERROR : ErrnoToApiRet(errno);
  if (f.printer) {
    int status = 0;
    while (waitpid(f.printer, &status, 0) < 0 && errno == EINTR) {
    }
    // The spooler refused the job: the print did not happen.
    if (rc == NO_ERROR && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) rc = ERROR_GEN_FAILURE;
  }
  return rc;
}

// Removes the file a copy target's handle made (under the name, or beside it).
ApiRet RemoveMade(const OpenFile& f) {
  const std::string& made = f.tempName.empty() ? f.name : f.tempName;
  return vfs::unlinkat(f.dirfd, made.c_str(), 0) == 0 ? NO_ERROR : ErrnoToApiRet(errno);
}

}  // namespace

ApiRet DosClose(HFILE file) {
  OpenFile f;
  if (!TakeRecord(file, f)) return ERROR_INVALID_HANDLE;
  ApiRet rc = CloseRecord(f);
  // A copy that was not completed: what it made goes, the name keeps what it held.
  if (f.copyTarget) rc = RemoveMade(f);
  return rc;
}

ApiRet fsimpl::RegularFilePath(HFILE file, std::string& linuxPath) {
  std::lock_guard lock(FileLock());
  auto it = Files().find(file);
  if (it == Files().end()) return ERROR_INVALID_HANDLE;
  if (it->second.printer) return ERROR_INVALID_PARAMETER;
  // For a copy's target, the file it made: beside the name while it replaces one,
  // whose own file must outlast any end of the process.
  linuxPath = it->second.copyTarget ? it->second.madePath : it->second.path;
  return NO_ERROR;
}

ApiRet DosCommitCopy(HFILE file) {
  OpenFile f;
  if (!TakeRecord(file, f)) return ERROR_INVALID_HANDLE;
  ApiRet rc = CloseRecord(f);
  if (!f.copyTarget) return rc;
  if (rc == NO_ERROR && !f.tempName.empty() &&
      vfs::renameat(f.dirfd, f.tempName.c_str(), f.dirfd, f.name.c_str()) != 0)
    rc = ErrnoToApiRet(errno);
  if (rc != NO_ERROR) RemoveMade(f);
  return rc;
}

ApiRet DosQFileInfo(HFILE file, FILESTATUS& status) {
  status = FILESTATUS();
  std::string path;
  ObjectStatus st;
  int fd;
  {
    std::lock_guard lock(FileLock());
    auto it = Files().find(file);
    if (it == Files().end()) return ERROR_INVALID_HANDLE;
    if (it->second.printer) return ERROR_INVALID_PARAMETER;
    fd = it->second.fd;
    path = it->second.path.empty() ? it->second.name : it->second.path;
  }
  struct statx x;
  if (vfs::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &x) != 0)
    return ErrnoToApiRet(errno);
  vfs::StatFromStatx(x, st.st);
  st.birthSeconds = (x.stx_mask & STATX_BTIME) ? i64(x.stx_btime.tv_sec) : 0;
  // The hidden, system and archive bits of the file that is open, not of a name.
  fsimpl::FillStatus(st, fsimpl::AttributeWord(path, st, BaseName(path), false, fd), status);
  return NO_ERROR;
}

ApiRet DosQFileSize(HFILE file, u64& size) {
  size = 0;
  int fd;
  {
    std::lock_guard lock(FileLock());
    auto it = Files().find(file);
    if (it == Files().end()) return ERROR_INVALID_HANDLE;
    if (it->second.printer) return ERROR_INVALID_PARAMETER;
    fd = it->second.fd;
  }
  struct stat st;
  if (vfs::fstat(fd, &st) != 0) return ErrnoToApiRet(errno);
  size = u64(st.st_size);
  return NO_ERROR;
}

