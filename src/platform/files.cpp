// Directory searches, file handles and the path services: status, dates, attributes,
// delete, move, make and remove directory, symbolic links.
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
#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/testseam.h"
#include "platform/vfs.h"

using fsimpl::LastPart;
using fsimpl::ObjectStatus;
using fsimpl::Resolved;

// ---- Dates and times ---------------------------------------------------------------------

FDATE FDATE::Make(u16 year, u16 month, u16 day) {
  year = std::clamp<u16>(year, 1980, 2107);
  return FDATE{u16((year - 1980) << 9 | (month & 0x0F) << 5 | (day & 0x1F))};
}

FTIME FTIME::Make(u16 hours, u16 minutes, u16 seconds) {
  return FTIME{u16((hours & 0x1F) << 11 | (minutes & 0x3F) << 5 | ((seconds / 2) & 0x1F))};
}

namespace {

// Local time of a time stamp. Zones change their offset only at a quarter hour of
// local time and by whole quarter hours (since long before 1980), so within one
// quarter hour of time stamps the local time moves with them: a small memo of the
// quarter hours met last saves the zone look-up for the files of one directory,
// which mostly share a few of them.
bool LocalTime(i64 unixSeconds, std::tm& tm) {
  constexpr i64 Quarter = 900;
  struct Memo {
    i64 start = -1;
    const char* zone = nullptr;  // the zone it was made in (tzset may change it):
    const char* summer = nullptr;  // its names and its standard offset
    long standard = 0;
    std::tm tm{};
  };
  thread_local Memo memo[8];
  const i64 start = unixSeconds - ((unixSeconds % Quarter) + Quarter) % Quarter;
  Memo& m = memo[u64(start / Quarter) % 8];
  if (m.start != start || start < 0 || m.zone != tzname[0] || m.summer != tzname[1] ||
      m.standard != timezone) {
    m.zone = tzname[0], m.summer = tzname[1], m.standard = timezone;
    std::time_t t = std::time_t(start);
    if (!localtime_r(&t, &m.tm)) return false;
    // An offset that is no whole quarter hour: no memo.
    m.start = m.tm.tm_gmtoff % Quarter == 0 ? start : -1;
    if (m.start < 0) {
      std::time_t exact = std::time_t(unixSeconds);
      return localtime_r(&exact, &tm) != nullptr;
    }
  }
  tm = m.tm;
  const int offset = int(unixSeconds - start);
  tm.tm_min += offset / 60;
  tm.tm_sec += offset % 60;
  if (tm.tm_sec >= 60) tm.tm_sec -= 60, tm.tm_min += 1;
  return true;
}

}  // namespace

void PackFileTime(i64 unixSeconds, FDATE& date, FTIME& time) {
  std::tm tm{};
  if (!LocalTime(unixSeconds, tm)) tm.tm_year = unixSeconds < 0 ? 0 : 300;
  int year = tm.tm_year + 1900;
  if (year < 1980) {
    date = FDATE::Make(1980, 1, 1);
    time = FTIME::Make(0, 0, 0);
  } else if (year > 2107) {
    date = FDATE::Make(2107, 12, 31);
    time = FTIME::Make(23, 59, 58);
  } else {
    date = FDATE::Make(u16(year), u16(tm.tm_mon + 1), u16(tm.tm_mday));
    time = FTIME::Make(u16(tm.tm_hour), u16(tm.tm_min), u16(tm.tm_sec));
  }
}

i64 UnpackFileTime(FDATE date, FTIME time) {
  std::tm tm{};
  tm.tm_year = date.year() - 1900;
  tm.tm_mon = date.month() - 1;
  tm.tm_mday = date.day();
  tm.tm_hour = time.hours();
  tm.tm_min = time.minutes();
  tm.tm_sec = time.twoSeconds() * 2;
  tm.tm_isdst = -1;
  return i64(mktime(&tm));
}

// ---- Status of objects ---------------------------------------------------------------------

namespace {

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

}  // namespace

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

// ---- Directory search ----------------------------------------------------------------------

namespace {

struct SearchEntry {
  std::string key;  // the code-page name folded to upper case: the order of the search
  std::string linuxName;
  std::string cpName;
};

// The order of a search: by name ignoring case, names that differ only in case by
// their Linux bytes. The heap below keeps the smallest at its front.
bool Later(const SearchEntry& a, const SearchEntry& b) {
  return a.key != b.key ? a.key > b.key : a.linuxName > b.linuxName;
}

struct Search {
  WalkDir dir;                       // the directory searched, open for the whole search
  std::vector<SearchEntry> fixed;    // "." and ".." or the one name asked for, in order
  std::size_t nextFixed = 0;
  std::vector<SearchEntry> heap;     // the matching names: sorted from last to first when
                                     // few, else a heap taken one at a time, so that a
                                     // search read only in part sorts only that part
  bool sorted = false;
  u16 attribute = 0;
  u16 level = FIL_STANDARD;
};

std::mutex& SearchLock() {
  static std::mutex m;
  return m;
}

std::map<HDIR, Search>& Searches() {
  static std::map<HDIR, Search> s;
  return s;
}

void FillFindBuf(const WalkEntry& e, const std::string& cpName, FILEFINDBUF& buf) {
  FILESTATUS fs;
  WalkEntryStatus(e, fs);
  buf = FILEFINDBUF();
  buf.fdateCreation = fs.fdateCreation;
  buf.ftimeCreation = fs.ftimeCreation;
  buf.fdateLastAccess = fs.fdateLastAccess;
  buf.ftimeLastAccess = fs.ftimeLastAccess;
  buf.fdateLastWrite = fs.fdateLastWrite;
  buf.ftimeLastWrite = fs.ftimeLastWrite;
  buf.cbFile = fs.cbFile;
  buf.cbFileAlloc = fs.cbFileAlloc;
  buf.attrFile = e.attrFile;
  buf.cbList = e.cbList;
  buf.achName = cpName;
  buf.cchName = u8(std::min<std::size_t>(cpName.size(), 255));
  buf.device = e.device;
  buf.otherMount = e.otherMount;
  buf.isLink = e.isLink;
  buf.dangling = e.dangling;
}

// Fills buf from the next entry that the attribute mask lets through. Each entry's
// facts are asked once, relative to the open directory.
ApiRet NextMatch(Search& s, FILEFINDBUF& buf) {
  constexpr u16 Restricting = FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY;
  const u16 facts = WALK_LINK_TARGET | (s.level == FIL_QUERYEASIZE ? WALK_EA_SIZE : WALK_DOS_ATTRIB);
  for (;;) {
    SearchEntry e;
    if (s.nextFixed < s.fixed.size()) {
      e = std::move(s.fixed[s.nextFixed++]);
    } else if (!s.heap.empty()) {
      if (!s.sorted) std::pop_heap(s.heap.begin(), s.heap.end(), Later);
      e = std::move(s.heap.back());
      s.heap.pop_back();
    } else {
      return ERROR_NO_MORE_FILES;
    }
    const bool dot = e.linuxName == "." || e.linuxName == "..";
    WalkEntry w;
    if (fsimpl::WalkStatLinux(s.dir, e.linuxName, dot ? 0 : facts, w, &e.cpName) != NO_ERROR)
      continue;  // gone meanwhile
    if (dot) w.attrFile = FILE_DIRECTORY, w.cbList = 4;
    if (w.attrFile & ~s.attribute & Restricting) continue;
    FillFindBuf(w, e.cpName, buf);
    if (s.level != FIL_QUERYEASIZE) buf.cbList = 0;  // level 1 carries no list size
    return NO_ERROR;
  }
}

// A test may name Linux directories whose listing fails with ERROR_ACCESS_DENIED, as a
// directory without read permission does for anyone but root (tests run as root cannot
// make one otherwise).
bool UnreadableBySeam(int fd) {
  const TestSeam* seam = ActiveTestSeam();
  if (!seam || seam->unreadable.empty()) return false;
  struct stat listed;
  if (vfs::fstat(fd, &listed) != 0) return false;
  for (const std::string& path : seam->unreadable) {
    struct stat fault;
    if (vfs::stat(path.c_str(), &fault) == 0 && fault.st_dev == listed.st_dev &&
        fault.st_ino == listed.st_ino)
      return true;
  }
  return false;
}

// The code-page name of a Linux name; names of plain printable ASCII without the
// characters that have a meaning in the program's paths are the same in every code
// page, and most names are such names.
void ConvertName(const char* linuxName, std::string& cp) {
  const char* p = linuxName;
  for (; *p; ++p) {
    const u8 c = u8(*p);
    if (c < 0x20 || c >= 0x7F || c == '\\' || c == ':' || c == '*' || c == '?') {
      cp = NameToCodePage(linuxName);
      return;
    }
  }
  cp.assign(linuxName, std::size_t(p - linuxName));
}

ApiRet StartSearch(std::string_view pattern, u16 attribute, u16 level, Search& s) {
  std::string mask;
  Resolved dir;
  if (ApiRet rc = fsimpl::ResolvePattern(pattern, dir, mask)) return rc;
  if (mask.empty()) return ERROR_PATH_NOT_FOUND;
  s.attribute = attribute;
  s.level = level;
  const bool root = dir.isRoot();
  if (mask == "." || mask == "..") {
    if (root) return ERROR_NO_MORE_FILES;
    if (ApiRet rc = fsimpl::WalkOpenResolved(dir, s.dir)) return rc;
    s.fixed.push_back({mask, mask, mask});
    return NO_ERROR;
  }
  if (ApiRet rc = fsimpl::WalkOpenResolved(dir, s.dir)) return rc;
  if (!fsimpl::HasWildcards(mask)) {
    // One name: exact, else the first match ignoring case.
    std::string exact = NameFromCodePage(mask);
    WalkEntry probe;
    if (fsimpl::WalkStatLinux(s.dir, exact, 0, probe, &mask) != NO_ERROR) {
      Resolved one;
      if (fsimpl::Resolve(std::string(pattern), LastPart::Lookup, one) != NO_ERROR)
        return ERROR_NO_MORE_FILES;
      exact = one.parts.empty() ? exact : one.parts.back();
    }
    s.fixed.push_back({{}, exact, NameToCodePage(exact)});
    return NO_ERROR;
  }
  if (UnreadableBySeam(fsimpl::WalkFd(s.dir))) return ERROR_ACCESS_DENIED;
  const bool everything = mask == "*" || mask == "*.*";
  const char* name = nullptr;
  ApiRet rc;
  while ((rc = fsimpl::WalkReadName(s.dir, name)) == NO_ERROR) {
    SearchEntry e;
    ConvertName(name, e.cpName);
    if (!everything && !fsimpl::MaskMatches(mask, e.cpName)) continue;
    e.key = fsimpl::FoldName(e.cpName);
    e.linuxName = name;
    s.heap.push_back(std::move(e));
  }
  // A listing that broke off is a failure, not a shorter directory.
  if (rc != ERROR_NO_MORE_FILES) return rc;
  // A list holds at most a few thousand entries: a directory not much larger is sorted
  // at once, a larger one only as far as it is read.
  s.sorted = s.heap.size() <= 4096;
  if (s.sorted)
    std::sort(s.heap.begin(), s.heap.end(), [](const SearchEntry& a, const SearchEntry& b) {
      return Later(a, b);
    });
  else
    std::make_heap(s.heap.begin(), s.heap.end(), Later);
  if (!root)
    for (const char* dot : {".", ".."})
      if (fsimpl::MaskMatches(mask, dot)) s.fixed.push_back({dot, dot, dot});
  return NO_ERROR;
}

}  // namespace

ApiRet DosFindFirst2(std::string_view pattern, HDIR& hdir, u16 attribute, FILEFINDBUF& buf,
                     u16 infoLevel) {
  buf = FILEFINDBUF();
  if (infoLevel != FIL_STANDARD && infoLevel != FIL_QUERYEASIZE) return ERROR_INVALID_PARAMETER;
  std::lock_guard lock(SearchLock());
  auto& table = Searches();
  if (hdir == HDIR_CREATE) {
    HDIR h = 2;
    while (table.count(h)) ++h;
    hdir = h;
  }
  table.erase(hdir);
  Search s;
  ApiRet rc = StartSearch(pattern, attribute, infoLevel, s);
  if (rc == NO_ERROR) rc = NextMatch(s, buf);
  if (rc != NO_ERROR) return rc;
  table[hdir] = std::move(s);
  return NO_ERROR;
}

ApiRet DosFindFirst(std::string_view pattern, HDIR& hdir, u16 attribute, FILEFINDBUF& buf) {
  return DosFindFirst2(pattern, hdir, attribute, buf, FIL_STANDARD);
}

ApiRet DosFindNext(HDIR hdir, FILEFINDBUF& buf) {
  std::lock_guard lock(SearchLock());
  auto it = Searches().find(hdir);
  if (it == Searches().end()) return ERROR_INVALID_HANDLE;
  return NextMatch(it->second, buf);
}

ApiRet DosFindClose(HDIR hdir) {
  std::lock_guard lock(SearchLock());
  return Searches().erase(hdir) ? NO_ERROR : ERROR_INVALID_HANDLE;
}

// ---- File handles ----------------------------------------------------------------------------

namespace {

struct OpenFile {
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  u32 access = 0;  // 0 read, 1 write, 2 read/write
  u32 deny = 4;    // 1 read and write, 2 write, 3 read, 4 none
  std::string path;
  pid_t printer = 0;  // the spooler fed through fd
  bool plainCopy = false;  // DosCopyBlock goes through the buffer for this target
  u64 reserved = 0;        // bytes reserved by DosReserveSpace
  // A copy's source (DosOpenSource): its size when it was opened, whether it has holes,
  // and the file pointer while only DosCopyBlock has moved it.
  u64 size = 0;
  // size is the size the file had when it was opened for reading (DosOpen,
  // DirectoryFiles): a positional read that stops short exactly there has met the end.
  bool sizeKnown = false;
  bool sparse = false;
  bool positionKnown = false;
  u64 position = 0;
  u64 dataEnd = 0;  // a sparse source: where the run of data at position ends
  // A copy's target (DosCreateCopy) until it is committed: the directory it lies in
  // (AT_FDCWD for a full Linux name), its name there and, for a copy written beside
  // what the name holds, the name it is written under. A file opened by its name in a
  // directory (DirectoryFiles) keeps that name here, for DosQFileInfo.
  bool copyTarget = false;
  int dirfd = AT_FDCWD;
  std::string name;
  std::string tempName;
  std::string madePath;  // the full Linux path of what it made (empty where unknown)
  mode_t madeMode = 0;   // the permission bits it was made with
};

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
bool SharingRefuses(const OpenFile& f, bool anyOpen = false) {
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

}  // namespace

ApiRet DosOpen(std::string_view name, HFILE& file, u16& action, u32 size, u16 attribute,
               u16 openFlags, u16 openMode) {
  return OpenFileImpl(name, file, action, size, attribute, openFlags, openMode, nullptr);
}

ApiRet DosOpen2(std::string_view name, HFILE& file, u16& action, u32 size, u16 attribute,
                u16 openFlags, u32 openMode, const EAOP* eaop) {
  return OpenFileImpl(name, file, action, size, attribute, openFlags, openMode, eaop);
}


namespace {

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

}  // namespace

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

namespace {

// The Linux name of a code-page name for a call relative to a directory.
ApiRet LinuxNameOf(std::string_view name, std::string& linuxName) {
  linuxName = NameFromCodePage(name);
  return IsSingleLinuxName(linuxName) ? NO_ERROR : ERROR_INVALID_NAME;
}

}  // namespace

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

ApiRet ReplaceRefusal(std::string_view path) {
  Resolved r;
  if (ApiRet rc = fsimpl::Resolve(path, LastPart::Exact, r)) return rc;
  if (r.isRoot()) return ERROR_ACCESS_DENIED;
  struct stat st;
  if (vfs::lstat(r.linux.c_str(), &st) != 0) return ErrnoToApiRet(errno, errno == ENOTDIR);
  return fsimpl::ReplaceByCopyRule(st);
}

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

// ---- Files of one directory -----------------------------------------------------------------

namespace {

// Bytes of directory size per file to be opened from which one listing of the
// directory costs less than a status query of each name: listing costs about a sixth of
// a query per entry, and a directory takes some 20 to 32 bytes per entry.
constexpr u64 ListingBytesPerFile = 160;
constexpr std::size_t DirListingBytes = 64 * 1024;

}  // namespace

// The kinds of a directory's entries by Linux name, as one listing of it gave them, in
// one table open-addressed by the names' hashes (no allocation per name).
struct DirectoryFiles::Listing {
  struct Slot {
    u32 hash = 0;
    u32 at = 0;  // 1 + the place of the entry in names; 0: a free slot
  };
  bool done = false;
  bool rewind = false;     // listed before: the next listing starts from the top again
  std::vector<char> names;  // per entry: its kind byte, its name, a NUL
  std::vector<Slot> slots;  // a power of two, at most half of them used
  std::unique_ptr<char[]> batch;

  static u32 Hash(std::string_view name) { return u32(std::hash<std::string_view>{}(name)); }

  void Read(int fd) {
    done = true;
    names.clear();
    slots.clear();
    if (rewind && vfs::lseek(fd, 0, SEEK_SET) < 0) return;
    rewind = true;
    if (!batch) batch = std::make_unique<char[]>(DirListingBytes);
    std::size_t count = 0;
    for (;;) {
      ssize_t n;
      do {
        n = vfs::getdents64(fd, batch.get(), DirListingBytes);
      } while (n < 0 && errno == EINTR);
      // A listing that breaks off still tells the kinds of the names it gave; the
      // others are asked one by one.
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const struct dirent64*>(batch.get() + at);
        at += e->d_reclen;
        names.push_back(char(e->d_type));
        names.insert(names.end(), e->d_name, e->d_name + std::strlen(e->d_name) + 1);
        ++count;
      }
    }
    if (names.size() >= 0xFFFFFFFFu) {
      names.clear();
      return;
    }
    std::size_t size = 16;
    while (size < 2 * count) size <<= 1;
    slots.assign(size, Slot());
    for (std::size_t at = 0; at < names.size();) {
      const std::string_view name(&names[at + 1]);
      const u32 hash = Hash(name);
      std::size_t i = hash & (size - 1);
      while (slots[i].at) i = (i + 1) & (size - 1);
      slots[i] = Slot{hash, u32(at + 1)};
      at += name.size() + 2;
    }
  }

  // The kind the listing gave a name; DT_UNKNOWN for a name it did not give.
  u8 KindOf(std::string_view name) const {
    if (slots.empty()) return DT_UNKNOWN;
    const std::size_t mask = slots.size() - 1;
    const u32 hash = Hash(name);
    for (std::size_t i = hash & mask; slots[i].at; i = (i + 1) & mask) {
      const char* entry = &names[slots[i].at - 1];
      if (slots[i].hash == hash && std::string_view(entry + 1) == name) return u8(entry[0]);
    }
    return DT_UNKNOWN;
  }
};

DirectoryFiles::DirectoryFiles() = default;

DirectoryFiles::~DirectoryFiles() { Close(); }

void DirectoryFiles::Close() {
  if (fd_ >= 0) vfs::close(fd_);
  fd_ = -1;
  useListing_ = false;
  listing_.reset();
}

ApiRet DirectoryFiles::Open(std::string_view path, u32 expected) {
  Close();
  Resolved r;
  if (ApiRet rc = fsimpl::Resolve(path, LastPart::Directory, r)) return rc;
  int fd = fsimpl::OpenLong(r.linux, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ErrnoToApiRet(errno, true);
  fd_ = fd;
  struct stat st;
  if (expected > 1 && vfs::fstat(fd, &st) == 0 &&
      u64(expected) * ListingBytesPerFile >= u64(st.st_size)) {
    useListing_ = true;
    listing_ = std::make_unique<Listing>();
  }
  return NO_ERROR;
}

void DirectoryFiles::Forget() {
  if (listing_) listing_->done = false;
}

ApiRet DirectoryFiles::OpenRead(std::string_view name, HFILE& file, u64& size) {
  file = 0;
  size = 0;
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  std::string linuxName;
  if (ApiRet rc = LinuxNameOf(name, linuxName)) return rc;
  u8 kind = DT_UNKNOWN;
  if (useListing_) {
    if (!listing_->done) listing_->Read(fd_);
    kind = listing_->KindOf(linuxName);
  }
  struct stat st;
  if (kind == DT_DIR) return ERROR_ACCESS_DENIED;
  if (kind == DT_FIFO || kind == DT_CHR || kind == DT_BLK || kind == DT_SOCK) return ERROR_OPEN_FAILED;
  if (kind != DT_REG) {
    // Not listed as a file (a link, a name made since, a listing without kinds): the
    // name is asked, a link for what it leads to.
    if (vfs::fstatat(fd_, linuxName.c_str(), &st, 0) != 0)
      return ErrnoToApiRet(errno, errno == ENOTDIR);
    if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
    if (!S_ISREG(st.st_mode)) return ERROR_OPEN_FAILED;
  }
  // Not blocking, so that a FIFO put in the name's place since does not hang the open;
  // the descriptor tells what was opened. O_NONBLOCK means nothing for a regular
  // file's data, so it stays.
  int fd = vfs::openat(fd_, linuxName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return ErrnoToApiRet(errno, errno == ENOTDIR);
  const ApiRet rc = vfs::fstat(fd, &st) != 0 ? ErrnoToApiRet(errno)
                  : S_ISDIR(st.st_mode)       ? ERROR_ACCESS_DENIED
                  : !S_ISREG(st.st_mode)      ? ERROR_OPEN_FAILED
                                              : NO_ERROR;
  if (rc != NO_ERROR) {
    vfs::close(fd);
    return rc;
  }
  OpenFile f;
  f.fd = fd;
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  f.access = 0;
  f.deny = 4;
  // Its name in the directory serves DosQFileInfo (a dot name is hidden).
  f.name = std::move(linuxName);
  f.size = u64(st.st_size);
  f.sizeKnown = true;
  std::lock_guard lock(FileLock());
  if (SharingRefuses(f)) {
    vfs::close(fd);
    return ERROR_SHARING_VIOLATION;
  }
  size = f.size;
  file = Register(std::move(f));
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
