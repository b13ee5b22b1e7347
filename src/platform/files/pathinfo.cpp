// The information of a path: its status, dates and times and EAs, read and set, and
// its attributes.
#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>
#include "platform/files/dates.h"
#include "platform/files/eas.h"
#include "platform/files/files.h"
#include "platform/files/errors.h"
#include "platform/files/files_internal.h"
#include "platform/files/vfs.h"

using fsimpl::LastPart;
using fsimpl::ObjectStatus;
using fsimpl::Resolved;
using fsimpl::FileLock;
using fsimpl::Files;
using fsimpl::IsReadOnlyMode;

// ---- Path information --------------------------------------------------------------------------

namespace {

ApiRet PathStatus(std::string_view path, FILESTATUS& status, Resolved& r, ObjectStatus& st) {
  status = FILESTATUS();
  if (ApiRet rc = fsimpl::Resolve(path, LastPart::Lookup, r)) return rc;
  if (ApiRet rc = fsimpl::StatObject(r.linux, st)) return rc;
  std::string name = r.parts.empty() ? std::string() : r.parts.back();
  fsimpl::FillStatus(st, fsimpl::AttributeWord(r.linux, st, name, r.isRoot()), status);
  return NO_ERROR;
}

}  // namespace

ApiRet DosQPathInfo(std::string_view path, FILESTATUS& status) {
  Resolved r;
  ObjectStatus st;
  return PathStatus(path, status, r, st);
}

ApiRet DosQPathInfo(std::string_view path, FILESTATUS2& status) {
  Resolved r;
  ObjectStatus st;
  status.cbList = 4;
  if (ApiRet rc = PathStatus(path, status, r, st)) return rc;
  status.cbList = st.dangling ? 4 : fsimpl::EaSizeOf(r.linux);
  return NO_ERROR;
}

ApiRet DosQPathInfo(std::string_view path, EAOP& eaop) {
  eaop.oError = 0;
  if (!eaop.fpFEAList) return ERROR_INVALID_PARAMETER;
  u8* list = eaop.fpFEAList;
  u32 capacity = u32(list[0]) | u32(list[1]) << 8 | u32(list[2]) << 16 | u32(list[3]) << 24;
  Resolved r;
  if (ApiRet rc = fsimpl::Resolve(path, LastPart::Lookup, r)) return rc;
  std::vector<EaItem> items;
  if (ApiRet rc = fsimpl::ReadEas(r.linux, items)) return rc;
  for (const auto& item : items)
    if (item.name.size() > 255 || item.value.size() > 0xFFFF) return ERROR_EA_LIST_INCONSISTENT;
  std::vector<u8> fea = BuildFeaList(items);
  if (fea.size() > capacity) {
    u32 need = u32(fea.size());
    for (int i = 0; i < 4; ++i) list[i] = u8(need >> (8 * i));
    return ERROR_BUFFER_OVERFLOW;
  }
  std::memcpy(list, fea.data(), fea.size());
  return NO_ERROR;
}

namespace {

// The access and write times of a status record for utimensat; a date and time of
// 0/0 keeps the file's own. The exact time of a field is taken while the packed date
// and time still say the same (a record passed on unchanged, as a copy does); once a
// caller has put another date or time there, that is what it gets. An exact time of 0
// is 1970-01-01 and is kept as it is, although its packed form says 1980.
void StatusTimes(const FILESTATUS& status, struct timespec (&times)[2]) {
  auto set = [&status](FDATE d, FTIME t, i64 exactNs, struct timespec& ts) {
    if (d.value == 0 && t.value == 0) {
      ts.tv_sec = 0;
      ts.tv_nsec = UTIME_OMIT;
      return;
    }
    if (status.exactKnown) {
      // Seconds rounded down, so that a time before 1970 keeps a positive fraction.
      i64 seconds = exactNs / 1000000000;
      i64 nanos = exactNs % 1000000000;
      if (nanos < 0) seconds -= 1, nanos += 1000000000;
      FDATE packedDate;
      FTIME packedTime;
      PackFileTime(seconds, packedDate, packedTime);
      if (packedDate == d && packedTime == t) {
        ts.tv_sec = std::time_t(seconds);
        ts.tv_nsec = long(nanos);
        return;
      }
    }
    ts.tv_sec = std::time_t(UnpackFileTime(d, t));
    ts.tv_nsec = 0;
  };
  set(status.fdateLastAccess, status.ftimeLastAccess, status.exactAccessNs, times[0]);
  set(status.fdateLastWrite, status.ftimeLastWrite, status.exactWriteNs, times[1]);
}

}  // namespace

ApiRet fsimpl::NoLinkAt(const std::string& linuxPath, struct stat& st) {
  if (vfs::lstat(linuxPath.c_str(), &st) != 0) return ErrnoToApiRet(errno, errno == ENOTDIR);
  return S_ISLNK(st.st_mode) ? ERROR_LINK_NOT_FOLLOWED : NO_ERROR;
}

ApiRet fsimpl::NoLinkAt(const std::string& linuxPath) {
  struct stat st;
  return NoLinkAt(linuxPath, st);
}

// The setters below change the object a path names itself: a link there is refused
// before anything is done, and every call is the form that does not follow a link,
// so a link put in its place meanwhile is refused by the kernel as well.
ApiRet DosSetPathInfo(std::string_view path, const FILESTATUS& status, u16 /*flags*/) {
  Resolved r;
  if (ApiRet rc = fsimpl::Resolve(path, LastPart::Lookup, r)) return rc;
  if (ApiRet rc = fsimpl::NoLinkAt(r.linux)) return rc;
  struct timespec times[2];
  StatusTimes(status, times);
  if (vfs::utimensat(AT_FDCWD, r.linux.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    return ErrnoToApiRet(errno);
  return NO_ERROR;
}

ApiRet DosSetFileInfo(HFILE file, const FILESTATUS& status) {
  int fd;
  mode_t made;
  {
    std::lock_guard lock(FileLock());
    auto it = Files().find(file);
    if (it == Files().end()) return ERROR_INVALID_HANDLE;
    if (it->second.printer) return ERROR_INVALID_PARAMETER;
    fd = it->second.fd;
    // A copy made with the bits it is to have needs no second call; for any other
    // handle the bits are not known, and set.
    made = it->second.copyTarget ? it->second.madeMode : mode_t(~0u);
  }
  struct timespec times[2];
  StatusTimes(status, times);
  if (vfs::futimens(fd, times) != 0) return ErrnoToApiRet(errno);
  if (status.exactKnown && mode_t(status.permissions & 0777) != made &&
      vfs::fchmod(fd, mode_t(status.permissions & 0777)) != 0 &&
      errno != EPERM && errno != ENOTSUP)
    return ErrnoToApiRet(errno);
  return NO_ERROR;
}

ApiRet DosSetPathInfo(std::string_view path, const EAOP& eaop, u16 /*flags*/) {
  if (!eaop.fpFEAList) return ERROR_INVALID_PARAMETER;
  const u8* list = eaop.fpFEAList;
  u32 total = u32(list[0]) | u32(list[1]) << 8 | u32(list[2]) << 16 | u32(list[3]) << 24;
  std::vector<EaItem> items;
  if (ApiRet rc = ParseFeaList(list, total, items)) return rc;
  Resolved r;
  if (ApiRet rc = fsimpl::Resolve(path, LastPart::Lookup, r)) return rc;
  if (ApiRet rc = fsimpl::NoLinkAt(r.linux)) return rc;
  return fsimpl::WriteEas(r.linux, -1, items);
}

// ---- Attributes --------------------------------------------------------------------------------

ApiRet DosQFileMode(std::string_view path, u16& attribute) {
  FILESTATUS status;
  attribute = 0;
  if (ApiRet rc = DosQPathInfo(path, status)) return rc;
  attribute = status.attrFile;
  return NO_ERROR;
}

ApiRet DosSetFileMode(std::string_view path, u16 attribute) {
  Resolved r;
  if (ApiRet rc = fsimpl::Resolve(path, LastPart::Lookup, r)) return rc;
  struct stat st;
  if (ApiRet rc = fsimpl::NoLinkAt(r.linux, st)) return rc;
  std::string name = r.parts.empty() ? std::string() : r.parts.back();
  const bool dotName = !name.empty() && name[0] == '.';
  auto setMode = [&](mode_t m) {
    return vfs::fchmodat(AT_FDCWD, r.linux.c_str(), m, AT_SYMLINK_NOFOLLOW) == 0;
  };

  u16 wanted = attribute & (FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED);
  if (dotName) wanted &= ~FILE_HIDDEN;  // a dot name is hidden by its name alone
  u16 kept = fsimpl::ReadDosAttrib(r.linux);
  if (dotName) kept &= ~FILE_HIDDEN;

  mode_t mode = st.st_mode & 07777;
  mode_t target = (attribute & FILE_READONLY) ? (mode & ~mode_t(0222))
                : IsReadOnlyMode(mode)         ? (mode | S_IWUSR)
                                               : mode;
  if (wanted != kept) {
    // The bits are kept in an extended attribute, which needs a writable file.
    if (IsReadOnlyMode(mode) && setMode(mode | S_IWUSR)) mode |= S_IWUSR;
    ApiRet rc = fsimpl::WriteDosAttrib(r.linux, -1, wanted);
    if (rc != NO_ERROR) {
      if (mode != (st.st_mode & 07777)) setMode(st.st_mode & 07777);
      return rc;
    }
  }
  if (target != mode && !setMode(target)) return ErrnoToApiRet(errno);
  return NO_ERROR;
}
