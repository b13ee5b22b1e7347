// What the file, drive, name and EA services share among themselves: path resolution,
// case folding, the per-object status and the xattr helpers. Not for the program.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>
#include "platform/files/eas.h"
#include "platform/files/files.h"
#include "platform/files/walk.h"

namespace fsimpl {

// ---- Names and case (names.cpp) ------------------------------------------------------
// The upper-case byte of a code-page byte in the session code page: a-z and the
// letters with accents whose both forms the code page has.
u8 FoldByte(u8 byte);
std::string FoldName(std::string_view codePageName);
bool EqualNoCase(std::string_view a, std::string_view b);
// Wildcard match of a code-page name against a mask, ignoring case: "*" any run, "?"
// one character (none at the end of a part), "*.*" and a trailing ".*" also match a
// name without a dot.
bool MaskMatches(std::string_view mask, std::string_view name);
bool HasWildcards(std::string_view text);
// NameToCodePage that leaves "*" and "?" as they are (masks on the command line).
std::string NameToCodePageKeepWildcards(std::string_view linuxName);

// ---- Paths (drives.cpp) ----------------------------------------------------------------
enum class LastPart {
  Lookup,     // exact, else the first case-insensitive match, else the converted name
  Exact,      // the converted name as given (create, replace, rename, delete)
  Directory,  // like Lookup, and it must be a directory (3 otherwise)
};
struct Resolved {
  u16 drive = 0;
  std::string root;                // Linux root of the drive ("/" or without a slash)
  std::vector<std::string> parts;  // Linux names below the root
  std::string linux;               // the joined Linux path
  // LastPart::Lookup of a name that exists exactly as given: the status of the object
  // itself (a link not followed), from the look-up, so that it is not asked again.
  bool lastKnown = false;
  struct stat lastStatus {};
  bool isRoot() const { return parts.empty(); }
};
// Resolves a program path. Directory components must exist as directories (3).
ApiRet Resolve(std::string_view path, LastPart last, Resolved& out);
// Splits a search pattern into its directory (resolved) and its last component.
ApiRet ResolvePattern(std::string_view pattern, Resolved& dir, std::string& mask);
std::string JoinLinux(const std::string& root, const std::vector<std::string>& parts);
// True when the Linux directory is the current directory of a drive, or above one.
bool HoldsCurrentDirectory(const std::string& linuxPath);
void EnsureDrives();
// Takes a drive's root away, also from the current drive (the current drive then
// becomes the first drive from C: on, else A: or B:): the end of an attachment
// whose drive must go whatever it is.
void DriveForget(u16 drive);
// The roots that D: onwards get from a mount table in the form of /proc/self/mounts.
std::vector<std::string> DriveRootsFromMountTable(const std::string& text);

// ---- Status of an object (files.cpp) ---------------------------------------------------
struct ObjectStatus {
  struct stat st {};
  i64 birthSeconds = 0;  // 0: not known
  bool isLink = false;
  bool dangling = false;
};
// lstat and, for a link, the target's status (a dangling link keeps the link's own).
ApiRet StatObject(const std::string& linuxPath, ObjectStatus& status);
// The attribute word of an object: name is its last Linux component (hidden for a
// dot name); isRoot for a drive root; fd >= 0 reads the program's bits from the open
// object instead of the path.
u16 AttributeWord(const std::string& linuxPath, const ObjectStatus& status,
                  std::string_view name, bool isRoot, int fd = -1);
void FillStatus(const ObjectStatus& status, u16 attributes, FILESTATUS& out);
// open() for a Linux path of any length: a path longer than the system takes in one
// call is opened directory by directory. -1 with errno on failure.
int OpenLong(const std::string& linuxPath, int flags);
// Runs call(dirfd, name) on the last component of a Linux path: AT_FDCWD and the whole
// path when it fits one call, else the open directory it lies in (by OpenLong) and
// its name. -1 with errno when that directory cannot be opened.
int AtLong(const std::string& linuxPath, const std::function<int(int, const char*)>& call);
// stat / lstat (follow false) of a Linux path of any length.
int StatLong(const std::string& linuxPath, struct stat& st, bool follow);

// ---- Walks (walk.cpp) -------------------------------------------------------------------
// Opens the directory of a resolved path for a walk.
ApiRet WalkOpenResolved(const Resolved& r, WalkDir& dir);
// Opens a Linux directory for reading its names (its Path() is empty).
ApiRet WalkOpenLinux(const std::string& linuxPath, WalkDir& dir);
// The next Linux name of the listing ("." and ".." left out), valid until the next
// call; 18 at the true end, any other code when the listing broke off.
ApiRet WalkReadName(WalkDir& dir, const char*& linuxName);
// The facts of an entry by its Linux name ("." and ".." name the directory and its
// parent); cpName, when given, is its code-page name already converted.
ApiRet WalkStatLinux(const WalkDir& dir, const std::string& linuxName, u16 facts,
                     WalkEntry& entry, const std::string* cpName = nullptr);
int WalkFd(const WalkDir& dir);
// The Linux path of an open directory.
const std::string& WalkLinuxPath(const WalkDir& dir);

// ---- Open files (files.cpp, pathinfo.cpp) ----------------------------------------------
// The Linux path a regular file was opened by (a printer's pipe has none: 87).
ApiRet RegularFilePath(HFILE file, std::string& linuxPath);

// The check before an attribute, time or EA change of a path: the error of its look-up
// (links not followed), ERROR_LINK_NOT_FOLLOWED for a symbolic link, else 0. st gets
// the object's status.
ApiRet NoLinkAt(const std::string& linuxPath, struct stat& st);
ApiRet NoLinkAt(const std::string& linuxPath);

// ---- The table of open files (files.cpp; LinuxNameOf copies.cpp) ----------------------
// The record of an open handle, in the table of every handle of the process. The
// openers, reads and writes (files.cpp), copies (copies.cpp), the files of one directory
// (dirfiles.cpp) and path information (pathinfo.cpp) share it.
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
// The table and its lock; the callers below hold the lock.
std::mutex& FileLock();
std::map<HFILE, OpenFile>& Files();
bool CanRead(u32 access);
bool CanWrite(u32 access);
// Whether a handle of this process has the same file open in a way that refuses f
// (with anyOpen, whether one has it open at all).
bool SharingRefuses(const OpenFile& f, bool anyOpen = false);
HFILE Register(OpenFile f);
// The printer devices of the original system: LPT1 to LPT9 and PRN, with or without
// a colon or a \DEV\ in front; and the spooler's pipe opened for one of them.
bool IsPrinterName(std::string_view name);
ApiRet OpenPrinter(HFILE& file, u16& action);
// The file descriptor of a handle that may be read; the record of one that may be
// written.
ApiRet ReadableFd(HFILE file, int& fd);
OpenFile* WritableFile(HFILE file, ApiRet& rc);
// Errors that mean the kernel does not copy between these two files at all.
bool NoKernelCopy(int err);
std::string BaseName(const std::string& path);
bool IsReadOnlyMode(mode_t mode);
// The Linux name of a code-page name for a call relative to a directory.
ApiRet LinuxNameOf(std::string_view name, std::string& linuxName);

// ---- Copies (copies.cpp) -----------------------------------------------------------------
// The copy primitives relative to an open directory, for the path calls (dirfd
// AT_FDCWD with a full Linux name) and the walks (a directory's descriptor and a name
// in it). The directory stays open until a target's handle is committed or closed.
// The one rule of what may be removed or replaced: a directory and a read-only file
// stay, whoever runs the program.
ApiRet ReplaceRule(const struct stat& st);
// What a copy (or a link a tree copy makes) may replace (see ReplaceRefusal): besides,
// only a regular file or a symbolic link. A FIFO, a device or a socket is the system's
// (with C: at "/", C:\DEV\NULL): a copy never puts a file in its place.
ApiRet ReplaceByCopyRule(const struct stat& st);
// DosOpenSource; follow false opens nothing but the regular file of that name (a
// symbolic link there fails with ERROR_OPEN_FAILED).
ApiRet OpenSourceAt(int dirfd, const std::string& name, bool follow, HFILE& file,
                    FILESTATUS& status);
// DosCreateCopy; dirPath is the Linux path of the directory (empty for a full name),
// for the mark of the unfinished file.
ApiRet CreateCopyAt(int dirfd, const std::string& dirPath, const std::string& name,
                    u16 permissions, HFILE& file, bool& replaces);
// openat of a new file (O_CREAT | O_EXCL) that is marked unfinished (DosMarkUnfinished)
// as it comes into being, linuxPath being its full Linux path: no signal can end the
// process between the two and leave it behind. A failed open leaves the mark as it was.
// (unfinished.cpp)
int OpenMarked(int dirfd, const std::string& name, int flags, mode_t mode,
               const std::string& linuxPath);
// Removes the unfinished file, if one is marked: through the call router when orderly
// (DosExit), with a plain unlink and async-signal-safe in a signal handler (orderly
// false). (unfinished.cpp)
void RemoveUnfinished(bool orderly);
// Makes name a symbolic link to destination (raw Linux bytes); with replace, an object
// of that name that ReplaceRule lets go is replaced in one step.
ApiRet CreateLinkAt(const std::string& destination, int dirfd, const std::string& name,
                    bool replace);

// ---- Extended attributes (xattr.cpp) ---------------------------------------------------
// The Linux attribute name of an EA name and back.
std::string XattrNameOf(std::string_view eaName);
// Empty when the xattr is one of the platform's own (hidden from lists).
std::string EaNameOf(std::string_view xattrName);
// The EA list of a Linux path (links followed); an empty list where the file system
// has none. fd >= 0 reads from the open file instead.
ApiRet ReadEas(const std::string& linuxPath, std::vector<EaItem>& items, int fd = -1);
// Size of the FEA list of a Linux path (4 for none).
u32 EaSizeOf(const std::string& linuxPath);
// The same for an open object.
u32 EaSizeOfOpen(int fd);
// Writes EAs to an open file (fd >= 0) or a path; an empty value removes the EA.
// (A path's own object: a link there is not followed.)
ApiRet WriteEas(const std::string& linuxPath, int fd, const std::vector<EaItem>& items);
// Removes every EA that the program can see (user namespace) from an open file.
ApiRet RemoveUserEas(int fd);
// DosCopyEas between two open descriptors (files or directories).
ApiRet CopyXattrs(int from, int to, std::vector<std::string>& notKept, bool& keepsNone);
// The hidden/system/archive bits kept in user.DOSATTRIB (0 when there is none).
u16 ReadDosAttrib(const std::string& linuxPath, int fd = -1);
ApiRet WriteDosAttrib(const std::string& linuxPath, int fd, u16 bits);  // links not followed
// The EA facts of the entry name of the open directory dirfd (follow: through a
// link): with wantSize the EA list size (4 for none), and the hidden, system and
// archive bits of user.DOSATTRIB. One list query plus one query per EA with wantSize,
// else one query; nothing is resolved by full path.
void EntryEaFacts(int dirfd, const std::string& name, bool follow, bool wantSize, u32& size,
                  u16& dosBits);
// WriteDosAttrib for the entry name of the open directory dirfd (a link is not
// followed).
ApiRet WriteDosAttribAt(int dirfd, const std::string& name, u16 bits);
// Raw single attribute access on a Linux path (labels of drive roots).
ApiRet GetXattr(const std::string& linuxPath, const char* name, std::string& value);
ApiRet SetXattr(const std::string& linuxPath, const char* name, std::string_view value);
ApiRet RemoveXattr(const std::string& linuxPath, const char* name);

// ---- Mounts (walk.cpp) ----------------------------------------------------------------
// The mount id of a statx record; false when the kernel gave none.
bool MountIdOf(const struct statx& x, u64& id);
// True when the mount table (the text of /proc/self/mountinfo) holds an automount point
// (autofs) that lies on the mount of the given id, or on any mount when the id is not
// known (haveMountId false). Opening such a directory mounts what it stands for before
// the kernel can refuse to cross into it; only a status asked without automount leaves
// it alone.
bool AutomountsOn(std::string_view mountTable, u64 mountId, bool haveMountId);
bool AutomountsOn(u64 mountId, bool haveMountId);

}  // namespace fsimpl
