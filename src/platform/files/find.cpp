// Directory searches: DosFindFirst, DosFindNext and DosFindClose.
#include <sys/stat.h>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>
#include "platform/files/dates.h"
#include "platform/files/find.h"
#include "platform/files/files.h"
#include "platform/files/names.h"
#include "platform/files/files_internal.h"
#include "platform/files/vfs.h"
#include "platform/base/testseam.h"

using fsimpl::LastPart;
using fsimpl::ObjectStatus;
using fsimpl::Resolved;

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
