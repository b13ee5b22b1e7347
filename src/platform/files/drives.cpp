// Drive letters, the current directory of every drive, the resolution of program paths
// into Linux paths, and the file-system queries (sizes and volume labels).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include "platform/files/dates.h"
#include "platform/files/drives.h"
#include "platform/files/names.h"
#include "platform/files/errors.h"
#include "platform/files/files_internal.h"
#include "platform/files/vfs.h"

namespace {

struct Drive {
  std::string root;              // Linux directory; empty: no such drive
  std::vector<std::string> cwd;  // Linux names below the root
  std::string fsType;
};

struct MountEntry {
  std::string device, mountPoint, type;
};

struct DriveState {
  std::array<Drive, 27> drives;  // 1 = A: ... 26 = Z:
  u16 current = 3;
  bool ready = false;
  std::vector<MountEntry> mounts;
  std::vector<std::string> mapProblems;  // the QOR_DRIVES entries left out, and why
};

std::recursive_mutex& Lock() {
  static std::recursive_mutex m;
  return m;
}

DriveState& State() {
  static DriveState s;
  return s;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "\040" and friends in /proc/self/mounts.
std::string UnescapeMountField(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7') {
      out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<MountEntry> ParseMounts(std::istream& in) {
  std::vector<MountEntry> mounts;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    MountEntry e;
    if (!(fields >> e.device >> e.mountPoint >> e.type)) continue;
    e.device = UnescapeMountField(e.device);
    e.mountPoint = UnescapeMountField(e.mountPoint);
    mounts.push_back(std::move(e));
  }
  return mounts;
}

std::vector<MountEntry> ReadMounts() {
  std::ifstream in("/proc/self/mounts");
  return ParseMounts(in);
}

bool IsNetworkType(const std::string& type) {
  static const char* const types[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "ceph",
                                      "glusterfs", "afs", "fuse.sshfs", "fuse.rclone",
                                      "davfs", "fuse.davfs2"};
  for (const char* t : types)
    if (type == t) return true;
  return false;
}

bool IsDirectoryPath(const std::string& path) {
  struct stat st;
  return fsimpl::StatLong(path, st, true) == 0 && S_ISDIR(st.st_mode);
}

// "/a/b/" -> "/a/b"; relative paths are taken from the process's working directory;
// "." and ".." are removed lexically.
std::string NormalizeLinux(std::string_view path) {
  std::string full;
  if (path.empty() || path[0] != '/') {
    char buf[4096];
    if (getcwd(buf, sizeof buf)) full = buf;
    full += '/';
  }
  full += path;
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < full.size()) {
    std::size_t j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    std::string part = full.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  return fsimpl::JoinLinux("/", parts);
}

// Components of a Linux path below a root, or false when it is not below it.
bool BelowRoot(const std::string& root, const std::string& path,
               std::vector<std::string>& parts) {
  parts.clear();
  std::string rest;
  if (root == "/") {
    rest = path;
  } else if (path == root) {
    return true;
  } else if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
             path[root.size()] == '/') {
    rest = path.substr(root.size());
  } else {
    return false;
  }
  std::size_t i = 0;
  while (i < rest.size()) {
    std::size_t j = rest.find('/', i);
    if (j == std::string::npos) j = rest.size();
    if (j > i) parts.push_back(rest.substr(i, j - i));
    i = j + 1;
  }
  return true;
}

std::string TypeOfRoot(const std::vector<MountEntry>& mounts, const std::string& root) {
  std::string best, type;
  std::vector<std::string> ignored;
  for (const auto& m : mounts) {
    if (BelowRoot(m.mountPoint, root, ignored) && m.mountPoint.size() >= best.size()) {
      best = m.mountPoint;
      type = m.type;
    }
  }
  return type;
}

// The drive whose root is the longest prefix of a normalized Linux path (0: none).
u16 DriveOfLinux(const DriveState& s, const std::string& path,
                 std::vector<std::string>& parts) {
  u16 best = 0;
  std::size_t bestLength = 0;
  std::vector<std::string> p;
  for (u16 d = 1; d <= 26; ++d) {
    const std::string& root = s.drives[d].root;
    if (root.empty() || !BelowRoot(root, path, p)) continue;
    std::size_t length = root == "/" ? 0 : root.size();
    if (best == 0 || length > bestLength) {
      best = d, bestLength = length, parts = p;
    }
  }
  return best;
}

// The mount points that get a drive letter after C: (which is "/"): block devices and
// network file systems, sorted by mount point; pseudo file systems, package images
// (squashfs on a loop device, as snaps are) and bind-mounted single files get none.
std::vector<std::string> RealRoots(const std::vector<MountEntry>& mounts) {
  std::vector<std::string> roots;
  for (const auto& m : mounts) {
    if (m.mountPoint == "/") continue;
    if (m.type == "squashfs" && m.device.rfind("/dev/loop", 0) == 0) continue;
    if (m.device.empty() || (m.device[0] != '/' && !IsNetworkType(m.type))) continue;
    if (!IsDirectoryPath(m.mountPoint)) continue;
    if (std::find(roots.begin(), roots.end(), m.mountPoint) == roots.end())
      roots.push_back(m.mountPoint);
  }
  std::sort(roots.begin(), roots.end());
  return roots;
}

// Why one entry of QOR_DRIVES ("D=/srv/data") cannot give its drive a root; empty
// when it can. A letter that already has a root keeps the first one.
std::string MapEntryProblem(const DriveState& s, const std::string& item, std::string& root) {
  if (item.size() < 3 || item[1] != '=' || !std::isalpha(u8(item[0])))
    return "not of the form LETTER=DIRECTORY";
  const u16 drive = u16(std::toupper(u8(item[0])) - 'A' + 1);
  if (!s.drives[drive].root.empty())
    return std::string("drive ") + char('A' + drive - 1) + ": is given twice; the first one is kept";
  const std::string path = item.substr(2);
  if (path[0] != '/') return "not an absolute directory";
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "no such directory";
  if (!S_ISDIR(st.st_mode)) return "not a directory";
  root = NormalizeLinux(path);
  return {};
}

void InitLocked() {
  DriveState& s = State();
  s = DriveState();
  s.ready = true;
  s.mounts = ReadMounts();
  const char* map = std::getenv("QOR_DRIVES");
  if (map && *map) {
    std::string text = map;
    std::size_t i = 0;
    while (i <= text.size()) {
      std::size_t j = text.find(',', i);
      if (j == std::string::npos) j = text.size();
      std::string item = text.substr(i, j - i);
      i = j + 1;
      if (item.empty()) continue;
      std::string root;
      std::string problem = MapEntryProblem(s, item, root);
      if (!problem.empty()) {
        s.mapProblems.push_back("QOR_DRIVES: " + item + ": " + problem);
        continue;
      }
      s.drives[std::toupper(u8(item[0])) - 'A' + 1].root = root;
    }
    if (std::all_of(s.drives.begin(), s.drives.end(), [](const Drive& d) { return d.root.empty(); }))
      s.mapProblems.push_back("QOR_DRIVES: no usable drive");
  } else {
    s.drives[3].root = "/";
    u16 next = 4;
    for (const auto& root : RealRoots(s.mounts)) {
      if (next > 26) break;
      s.drives[next++].root = root;
    }
  }
  for (u16 d = 1; d <= 26; ++d)
    if (!s.drives[d].root.empty()) s.drives[d].fsType = TypeOfRoot(s.mounts, s.drives[d].root);

  // The start: the process's working directory on the drive whose root is its longest
  // prefix; $PWD keeps the user's own view of it when it names the same directory.
  std::string cwd;
  char buf[4096];
  if (getcwd(buf, sizeof buf)) cwd = buf;
  if (const char* pwd = std::getenv("PWD"); pwd && pwd[0] == '/') {
    struct stat a, b;
    if (stat(pwd, &a) == 0 && stat(".", &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino)
      cwd = NormalizeLinux(pwd);
  }
  std::vector<std::string> parts;
  u16 drive = cwd.empty() ? 0 : DriveOfLinux(s, cwd, parts);
  if (drive) {
    s.current = drive;
    s.drives[drive].cwd = parts;
  } else {
    s.current = 0;
    for (u16 d = 3; d <= 26 && !s.current; ++d)
      if (!s.drives[d].root.empty()) s.current = d;
    for (u16 d = 1; d <= 2 && !s.current; ++d)
      if (!s.drives[d].root.empty()) s.current = d;
  }
}

// A Linux name in a directory for a code-page name: exact, else the first (in byte
// order) that matches ignoring case -- a directory when wantDirectory -- else the
// converted name as it is.
std::string LookupName(const std::string& dir, std::string_view cpName, bool wantDirectory) {
  std::string exact = NameFromCodePage(cpName);
  std::string path = dir == "/" ? "/" + exact : dir + "/" + exact;
  struct stat st;
  if (fsimpl::StatLong(path, st, false) == 0) return exact;
  if (errno != ENOENT) return exact;
  WalkDir d;
  if (fsimpl::WalkOpenLinux(dir, d) != NO_ERROR) return exact;
  std::string best;
  bool found = false;
  const char* linuxName = nullptr;
  // A listing that breaks off finds no other name: the name stays as given.
  while (fsimpl::WalkReadName(d, linuxName) == NO_ERROR) {
    std::string_view name = linuxName;
    if (!fsimpl::EqualNoCase(NameToCodePage(name), cpName)) continue;
    if (wantDirectory) {
      WalkEntry e;
      if (fsimpl::WalkStatLinux(d, linuxName, WALK_LINK_TARGET, e) != NO_ERROR ||
          !(e.attrFile & FILE_DIRECTORY))
        continue;
    }
    if (!found || name < best) best = name, found = true;
  }
  return found ? best : exact;
}

// The names exactly as given win wherever they exist, so a path that exists as it is
// written resolves to itself: one status call for the whole path instead of a look-up
// of every component. Sets out and returns true only when the look-up component by
// component would give the same names; false leaves that look-up to decide (a name in
// other letter case, a missing or too long name, "..", which must pass through real
// directories).
bool ExactPathHolds(fsimpl::Resolved& out, const std::vector<std::string_view>& comps,
                    fsimpl::LastPart last) {
  std::vector<std::string> parts = out.parts;
  const std::size_t known = parts.size();  // the drive's current directory, taken as it is
  for (std::string_view comp : comps) {
    if (comp == ".") continue;
    if (comp == "..") return false;
    parts.push_back(NameFromCodePage(comp));
    if (parts.back().size() > 255) return false;
  }
  if (parts.size() == known) return false;
  std::string full = fsimpl::JoinLinux(out.root, parts);
  struct stat st;
  switch (last) {
    case fsimpl::LastPart::Lookup:
      if (fsimpl::StatLong(full, st, false) != 0) return false;
      out.lastKnown = true;
      out.lastStatus = st;
      break;
    case fsimpl::LastPart::Directory:
      if (fsimpl::StatLong(full, st, true) != 0 || !S_ISDIR(st.st_mode)) return false;
      break;
    case fsimpl::LastPart::Exact:
      // Only the directories must exist; the last name is taken as it is.
      if (parts.size() - 1 > known) {
        const std::size_t slash = full.rfind('/');
        const std::string parent = full.substr(0, slash == 0 ? 1 : slash);
        if (fsimpl::StatLong(parent, st, true) != 0 || !S_ISDIR(st.st_mode)) return false;
      }
      break;
  }
  out.parts = std::move(parts);
  out.linux = std::move(full);
  return true;
}

}  // namespace

namespace fsimpl {

std::vector<std::string> DriveRootsFromMountTable(const std::string& text) {
  std::istringstream in(text);
  return RealRoots(ParseMounts(in));
}

std::string JoinLinux(const std::string& root, const std::vector<std::string>& parts) {
  std::string out = root;
  for (const auto& p : parts) {
    if (out.empty() || out.back() != '/') out += '/';
    out += p;
  }
  return out.empty() ? "/" : out;
}

void EnsureDrives() {
  std::lock_guard lock(Lock());
  if (!State().ready) InitLocked();
}

ApiRet Resolve(std::string_view path, LastPart last, Resolved& out) {
  EnsureDrives();
  std::lock_guard lock(Lock());
  DriveState& s = State();
  u16 drive = s.current;
  if (path.size() >= 2 && path[1] == ':') {
    char letter = char(std::toupper(u8(path[0])));
    if (letter < 'A' || letter > 'Z') return ERROR_INVALID_DRIVE;
    drive = u16(letter - 'A' + 1);
    path.remove_prefix(2);
  }
  if (drive < 1 || drive > 26 || s.drives[drive].root.empty()) return ERROR_INVALID_DRIVE;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]))
    return ERROR_BAD_NETPATH;  // UNC names are not reached through drives here
  out.drive = drive;
  out.root = s.drives[drive].root;
  out.parts.clear();
  out.lastKnown = false;
  if (path.empty() || !IsSeparator(path[0])) out.parts = s.drives[drive].cwd;

  std::vector<std::string_view> comps;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = i;
    while (j < path.size() && !IsSeparator(path[j])) ++j;
    if (j > i) comps.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  errno = 0;
  if (ExactPathHolds(out, comps, last)) return NO_ERROR;
  // A drive whose server does not answer is not ready, whatever its path: asked once
  // (each question waits for the server's time-out), never told as a missing path.
  if (errno == ENOTCONN) return ERROR_NOT_READY;
  for (std::size_t k = 0; k < comps.size(); ++k) {
    std::string_view comp = comps[k];
    if (comp == ".") continue;
    if (comp == "..") {
      if (!out.parts.empty()) out.parts.pop_back();
      continue;
    }
    bool isLast = k + 1 == comps.size();
    std::string dir = JoinLinux(out.root, out.parts);
    if (!isLast || last == LastPart::Directory) {
      std::string name = LookupName(dir, comp, true);
      std::string full = dir == "/" ? "/" + name : dir + "/" + name;
      if (name.size() > 255) return ERROR_FILENAME_EXCED_RANGE;
      errno = 0;
      if (!IsDirectoryPath(full)) return errno == ENOTCONN ? ERROR_NOT_READY : ERROR_PATH_NOT_FOUND;
      out.parts.push_back(name);
    } else if (last == LastPart::Lookup) {
      out.parts.push_back(LookupName(dir, comp, false));
    } else {
      out.parts.push_back(NameFromCodePage(comp));
    }
  }
  errno = 0;
  if (last == LastPart::Directory && out.parts.empty() && !IsDirectoryPath(out.root))
    return errno == ENOTCONN ? ERROR_NOT_READY : ERROR_PATH_NOT_FOUND;
  out.linux = JoinLinux(out.root, out.parts);
  return NO_ERROR;
}

ApiRet ResolvePattern(std::string_view pattern, Resolved& dir, std::string& mask) {
  std::size_t cut = pattern.find_last_of("\\/");
  std::string dirText;
  if (cut != std::string_view::npos) {
    dirText = std::string(pattern.substr(0, cut + 1));
    mask = std::string(pattern.substr(cut + 1));
  } else if (pattern.size() >= 2 && pattern[1] == ':') {
    dirText = std::string(pattern.substr(0, 2));
    mask = std::string(pattern.substr(2));
  } else {
    mask = std::string(pattern);
  }
  return Resolve(dirText, LastPart::Directory, dir);
}

bool HoldsCurrentDirectory(const std::string& linuxPath) {
  EnsureDrives();
  std::lock_guard lock(Lock());
  const DriveState& s = State();
  for (u16 d = 1; d <= 26; ++d) {
    if (s.drives[d].root.empty()) continue;
    std::string cwd = JoinLinux(s.drives[d].root, s.drives[d].cwd);
    if (cwd == linuxPath) return true;
    std::string prefix = linuxPath == "/" ? "/" : linuxPath + "/";
    if (cwd.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

}  // namespace fsimpl

using fsimpl::LastPart;
using fsimpl::Resolved;

void DrivesInit() {
  std::lock_guard lock(Lock());
  InitLocked();
}

ApiRet DosQCurDisk(u16& drive, u32& driveMap) {
  fsimpl::EnsureDrives();
  std::lock_guard lock(Lock());
  const DriveState& s = State();
  drive = s.current;
  driveMap = 0;
  for (u16 d = 1; d <= 26; ++d)
    if (!s.drives[d].root.empty()) driveMap |= u32(1) << (d - 1);
  return NO_ERROR;
}

ApiRet DosSelectDisk(u16 drive) {
  fsimpl::EnsureDrives();
  std::lock_guard lock(Lock());
  DriveState& s = State();
  if (drive < 1 || drive > 26 || s.drives[drive].root.empty()) return ERROR_INVALID_DRIVE;
  s.current = drive;
  return NO_ERROR;
}

ApiRet DosChDir(std::string_view path) {
  Resolved r;
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  if (ApiRet rc = fsimpl::Resolve(path, LastPart::Directory, r)) return rc;
  if (fsimpl::AtLong(r.linux, [](int dir, const char* name) {
        return vfs::faccessat(dir, name, X_OK, 0);
      }) != 0)
    return ErrnoToApiRet(errno, true);
  std::lock_guard lock(Lock());
  State().drives[r.drive].cwd = r.parts;
  return NO_ERROR;
}

ApiRet DosQCurDir(u16 drive, std::string& directory) {
  fsimpl::EnsureDrives();
  std::lock_guard lock(Lock());
  const DriveState& s = State();
  if (drive == 0) drive = s.current;
  directory.clear();
  if (drive < 1 || drive > 26 || s.drives[drive].root.empty()) return ERROR_INVALID_DRIVE;
  for (const auto& part : s.drives[drive].cwd) {
    if (!directory.empty()) directory += '\\';
    directory += NameToCodePage(part);
  }
  return NO_ERROR;
}

std::string DriveRoot(u16 drive) {
  fsimpl::EnsureDrives();
  std::lock_guard lock(Lock());
  if (drive < 1 || drive > 26) return {};
  return State().drives[drive].root;
}

ApiRet DrivePathFromLinux(std::string_view linuxPath, std::string& drivePath) {
  fsimpl::EnsureDrives();
  drivePath.clear();
  std::string path = NormalizeLinux(linuxPath);
  std::vector<std::string> parts;
  u16 drive;
  {
    std::lock_guard lock(Lock());
    drive = DriveOfLinux(State(), path, parts);
  }
  if (!drive) return ERROR_PATH_NOT_FOUND;
  struct stat st;
  bool exists = vfs::lstat(path.c_str(), &st) == 0;
  drivePath = std::string(1, char('A' + drive - 1)) + ":\\";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) drivePath += '\\';
    bool mask = i + 1 == parts.size() && !exists;
    drivePath += mask ? fsimpl::NameToCodePageKeepWildcards(parts[i]) : NameToCodePage(parts[i]);
  }
  // A directory is named with a closing backslash, so that no part of it is taken as a
  // file mask; so is a path typed with a closing "/", which names a directory too.
  const bool closing = linuxPath.ends_with('/');
  if (!parts.empty() && ((exists && IsDirectoryPath(path)) || closing)) drivePath += '\\';
  return NO_ERROR;
}

ApiRet ProgramPathOf(std::string_view typed, std::string& path) {
  if (!typed.empty() && typed[0] == '/' && typed.find('\\') == std::string_view::npos) {
    if (DrivePathFromLinux(typed, path) != NO_ERROR) return ERROR_INVALID_DRIVE;
    return NO_ERROR;
  }
  path.assign(typed);
  std::replace(path.begin(), path.end(), '/', '\\');
  return NO_ERROR;
}

std::vector<std::string> DriveMapProblems() {
  fsimpl::EnsureDrives();
  std::lock_guard lock(Lock());
  return State().mapProblems;
}

ApiRet LinuxPathOf(std::string_view path, std::string& linuxPath, bool forCreate) {
  Resolved r;
  linuxPath.clear();
  if (ApiRet rc = fsimpl::Resolve(path, forCreate ? LastPart::Exact : LastPart::Lookup, r))
    return rc;
  linuxPath = r.linux;
  return NO_ERROR;
}

std::string CurrentLinuxDirectory() {
  fsimpl::EnsureDrives();
  std::lock_guard lock(Lock());
  const DriveState& s = State();
  if (s.current < 1 || s.current > 26 || s.drives[s.current].root.empty()) return "/";
  // An attached drive has no directory a child program could start in.
  if (vfs::IsRemotePath(s.drives[s.current].root)) {
    const char* home = std::getenv("HOME");
    return home && home[0] == '/' ? std::string(home) : std::string("/");
  }
  return fsimpl::JoinLinux(s.drives[s.current].root, s.drives[s.current].cwd);
}

ApiRet QueryDevice(std::string_view path, u64& device) {
  Resolved r;
  device = 0;
  if (ApiRet rc = fsimpl::Resolve(path, LastPart::Lookup, r)) return rc;
  struct stat st;
  if (vfs::stat(r.linux.c_str(), &st) != 0) return ErrnoToApiRet(errno);
  device = u64(st.st_dev);
  return NO_ERROR;
}

ApiRet DriveAttach(u16 drive, std::string_view linuxRoot) {
  fsimpl::EnsureDrives();
  if (drive < 1 || drive > 26) return ERROR_INVALID_DRIVE;
  std::string root = NormalizeLinux(linuxRoot);
  if (!IsDirectoryPath(root)) return ERROR_PATH_NOT_FOUND;
  std::lock_guard lock(Lock());
  DriveState& s = State();
  if (!s.drives[drive].root.empty()) return ERROR_ALREADY_ASSIGNED;
  // The root of an attached drive is its backend's: no mount table knows it.
  if (vfs::IsRemotePath(root)) {
    s.drives[drive] = Drive{root, {}, {}};
    return NO_ERROR;
  }
  s.mounts = ReadMounts();
  s.drives[drive] = Drive{root, {}, TypeOfRoot(s.mounts, root)};
  return NO_ERROR;
}

ApiRet DriveDetach(u16 drive) {
  fsimpl::EnsureDrives();
  std::lock_guard lock(Lock());
  DriveState& s = State();
  if (drive < 1 || drive > 26 || s.drives[drive].root.empty()) return ERROR_INVALID_DRIVE;
  if (drive == s.current) return ERROR_CURRENT_DIRECTORY;
  s.drives[drive] = Drive();
  return NO_ERROR;
}

void fsimpl::DriveForget(u16 drive) {
  fsimpl::EnsureDrives();
  std::lock_guard lock(Lock());
  DriveState& s = State();
  if (drive < 1 || drive > 26) return;
  s.drives[drive] = Drive();
  if (drive != s.current) return;
  s.current = 0;
  for (u16 d = 3; d <= 26 && !s.current; ++d)
    if (!s.drives[d].root.empty()) s.current = d;
  for (u16 d = 1; d <= 2 && !s.current; ++d)
    if (!s.drives[d].root.empty()) s.current = d;
}

std::string DriveFileSystemType(u16 drive) {
  fsimpl::EnsureDrives();
  std::lock_guard lock(Lock());
  if (drive < 1 || drive > 26) return {};
  return State().drives[drive].fsType;
}

// ---- File-system queries ---------------------------------------------------------------

namespace {

// The root of a drive for a query, with the code of a drive that is not there.
ApiRet QueryRoot(u16 drive, std::string& root) {
  fsimpl::EnsureDrives();
  std::lock_guard lock(Lock());
  const DriveState& s = State();
  if (drive == 0) drive = s.current;
  if (drive < 1 || drive > 26 || s.drives[drive].root.empty()) return ERROR_INVALID_DRIVE;
  root = s.drives[drive].root;
  return NO_ERROR;
}

ApiRet StatFs(u16 drive, std::string& root, struct statvfs& fs) {
  if (ApiRet rc = QueryRoot(drive, root)) return rc;
  if (vfs::statvfs(root.c_str(), &fs) != 0)
    return errno == ENOENT || errno == ENOTDIR ? ERROR_NOT_READY : ErrnoToApiRet(errno);
  return NO_ERROR;
}

// Labels under /dev/disk/by-label are written with \xHH for unsafe characters.
std::string UnescapeUdev(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
      out += char(std::strtol(std::string(s.substr(i + 2, 2)).c_str(), nullptr, 16));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool SystemLabel(const std::string& root, std::string& label) {
  if (vfs::IsRemotePath(root)) return false;  // no local disk holds an attached drive
  struct stat rootStat;
  if (stat(root.c_str(), &rootStat) != 0) return false;
  DIR* d = opendir("/dev/disk/by-label");
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat dev;
    std::string path = "/dev/disk/by-label/" + name;
    if (stat(path.c_str(), &dev) == 0 && S_ISBLK(dev.st_mode) &&
        dev.st_rdev == rootStat.st_dev) {
      label = UnescapeUdev(name);
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

constexpr const char* LabelAttribute = "user.VOLUME_LABEL";
constexpr std::size_t LabelLength = 11;

}  // namespace

ApiRet DosQFSInfo(u16 drive, FSALLOCATE& info) {
  info = FSALLOCATE();
  std::string root;
  struct statvfs fs;
  if (ApiRet rc = StatFs(drive, root, fs)) return rc;
  u64 unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
  u64 blocks = fs.f_blocks, avail = fs.f_bavail;
  u64 sector = 512, perUnit = unit / 512;
  if (unit < 512 || unit % 512) sector = unit, perUnit = 1;
  // Scale the units up until their count fits 32 bits.
  while (blocks > 0xFFFFFFFFull) {
    blocks /= 2, avail /= 2, perUnit *= 2;
  }
  info.idFileSystem = u32(fs.f_fsid);
  info.cbSector = u16(sector);
  info.cSectorUnit = u32(perUnit);
  info.cUnit = u32(blocks);
  info.cUnitAvail = u32(avail);
  return NO_ERROR;
}

ApiRet QueryDiskSpace(u16 drive, DiskSpace& space) {
  space = DiskSpace();
  std::string root;
  struct statvfs fs;
  if (ApiRet rc = StatFs(drive, root, fs)) return rc;
  u64 unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
  space.totalBytes = u64(fs.f_blocks) * unit;
  space.freeBytes = u64(fs.f_bavail) * unit;
  return NO_ERROR;
}

ApiRet DosQFSInfo(u16 drive, FSINFO& info) {
  info = FSINFO();
  std::string root;
  struct statvfs fs;
  if (ApiRet rc = StatFs(drive, root, fs)) return rc;
  u32 serial = u32(fs.f_fsid);
  info.fdateCreation.value = u16(serial & 0xFFFF);
  info.ftimeCreation.value = u16(serial >> 16);
  std::string label;
  if (fsimpl::GetXattr(root, LabelAttribute, label) != NO_ERROR &&
      !SystemLabel(root, label))
    return ERROR_NO_VOLUME_LABEL;
  if (label.empty()) return ERROR_NO_VOLUME_LABEL;
  std::string text = NameToCodePage(label);
  if (text.size() > LabelLength) text.resize(LabelLength);
  info.szVolLabel = text;
  info.cchLabel = u8(text.size());
  return NO_ERROR;
}

ApiRet DosSetFSInfo(u16 drive, std::string_view label) {
  std::string root;
  struct statvfs fs;
  if (ApiRet rc = StatFs(drive, root, fs)) return rc;
  std::string text(label.substr(0, std::min(label.size(), LabelLength)));
  if (text.empty()) {
    return fsimpl::RemoveXattr(root, LabelAttribute);
  }
  return fsimpl::SetXattr(root, LabelAttribute, NameFromCodePage(text));
}
