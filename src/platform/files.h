// File, directory, drive and file-system services, extended attributes and the
// conversion of names between Linux (UTF-8 bytes) and the session code page.
//
// Paths handed to these calls are code-page texts in the program's own form: "\" as
// separator, an optional drive "X:" in front, relative to the current directory of
// that drive otherwise. An exact name always wins; when a directory component (or the
// last component of something opened for reading or listed) is not found as given, a
// case-insensitive match is taken. Names that create, replace, rename or delete
// something are used exactly as given apart from their directory components.
//
// Every call returns one of the original platform's error codes (0 = success); no
// call throws.
#pragma once
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "platform/types.h"

// ---- Dates and times ---------------------------------------------------------------
// FDATE: day in bits 0-4, month in bits 5-8, year - 1980 in bits 9-15.
// FTIME: two-second units in bits 0-4, minutes in bits 5-10, hours in bits 11-15.
// Both are in local time; years outside 1980-2107 are clamped to that range.
struct FDATE {
  u16 value = 0;
  u16 day() const { return value & 0x1F; }
  u16 month() const { return (value >> 5) & 0x0F; }
  u16 year() const { return u16(1980 + (value >> 9)); }
  static FDATE Make(u16 year, u16 month, u16 day);
  friend bool operator==(FDATE, FDATE) = default;
};
struct FTIME {
  u16 value = 0;
  u16 twoSeconds() const { return value & 0x1F; }
  u16 minutes() const { return (value >> 5) & 0x3F; }
  u16 hours() const { return value >> 11; }
  static FTIME Make(u16 hours, u16 minutes, u16 seconds);
  friend bool operator==(FTIME, FTIME) = default;
};
// Local time of a Unix time stamp, packed and clamped to 1980-2107 (a time the file
// system does not know, such as a missing birth time, is given as 0/0 by the caller).
void PackFileTime(i64 unixSeconds, FDATE& date, FTIME& time);
// The Unix time stamp of a packed local date and time.
i64 UnpackFileTime(FDATE date, FTIME time);

// ---- Attributes -------------------------------------------------------------------
constexpr u16 FILE_NORMAL = 0x00;
constexpr u16 FILE_READONLY = 0x01;
constexpr u16 FILE_HIDDEN = 0x02;
constexpr u16 FILE_SYSTEM = 0x04;
constexpr u16 FILE_DIRECTORY = 0x10;
constexpr u16 FILE_ARCHIVED = 0x20;

// ---- Directory search -------------------------------------------------------------
// One entry of a directory search. Level 1 leaves cbList 0; level 2 fills it with the
// size of the entry's EA list (4 for an empty list).
struct FILEFINDBUF {
  FDATE fdateCreation;  // 0 where the file system keeps no birth time
  FTIME ftimeCreation;
  FDATE fdateLastAccess;
  FTIME ftimeLastAccess;
  FDATE fdateLastWrite;
  FTIME ftimeLastWrite;
  u64 cbFile = 0;       // end-of-file size (0 for directories)
  u64 cbFileAlloc = 0;  // allocated size
  u16 attrFile = 0;
  u32 cbList = 0;       // level 2: EA list size, 4 + per EA 5 + name + value
  u8 cchName = 0;       // length of achName, 255 when it is longer
  std::string achName;  // code-page name as converted from the Linux name
  // Beyond the original record: what a tree walk needs to stay on one file system
  // and to leave symbolic links alone.
  u64 device = 0;       // device of the object listed (the link's target for a link)
  bool otherMount = false;  // a directory on another mount than the directory searched:
                            // a mount point, bind mounts of the same device included
                            // (see platform/walk.h); never true for a link
  bool isLink = false;  // the entry is a symbolic link (listed like its target)
  bool dangling = false;  // a link whose target does not exist (listed as a file)
};

using HDIR = u16;
constexpr HDIR HDIR_SYSTEM = 1;
constexpr HDIR HDIR_CREATE = 0xFFFF;

constexpr u16 FIL_STANDARD = 1;
constexpr u16 FIL_QUERYEASIZE = 2;
constexpr u16 FIL_QUERYEASFROMLIST = 3;
constexpr u16 FIL_QUERYALLEAS = 4;

// Starts a search for the entries matching the last component of pattern (with "*"
// and "?" as wildcards, case-insensitive; "*.*" also matches names without a dot).
// Normal and read-only entries always match; hidden (0x02), system (0x04) and
// directory (0x10) entries only when their bit is in attribute. Every directory but a
// drive root lists "." and ".." first (when directories are asked for). Entries come
// sorted by name, ignoring case. Returns one entry per call. hdir: HDIR_CREATE gets a
// new handle; any other value (HDIR_SYSTEM, a handle from an earlier call) is the
// handle to use, and a search still open on it starts again from the first entry.
// ERROR_NO_MORE_FILES (18) when nothing matches (the handle is then closed already),
// 3 when the directory does not exist. A name without wildcards finds that name
// (exact, else ignoring case) and nothing else.
// Fault injection for tests: with QOR_FAULT_UNREADABLE=<Linux directory> in the
// environment, a wildcard search in that directory fails with ERROR_ACCESS_DENIED (5).
ApiRet DosFindFirst(std::string_view pattern, HDIR& hdir, u16 attribute, FILEFINDBUF& buf);
// The same at an information level: FIL_STANDARD or FIL_QUERYEASIZE.
ApiRet DosFindFirst2(std::string_view pattern, HDIR& hdir, u16 attribute,
                     FILEFINDBUF& buf, u16 infoLevel);
// The next matching entry; 18 at the end.
ApiRet DosFindNext(HDIR hdir, FILEFINDBUF& buf);
ApiRet DosFindClose(HDIR hdir);

// ---- Drives and current directories ------------------------------------------------
// Drives are numbered 1 = A: ... 26 = Z:; 0 means the current drive where a call takes
// a drive number. The drive map (bit 0 = A:) has a bit for every drive with a root.
ApiRet DosQCurDisk(u16& drive, u32& driveMap);
ApiRet DosSelectDisk(u16 drive);
// Changes the current directory of the path's drive (the process's own working
// directory is never changed).
ApiRet DosChDir(std::string_view path);
// The current directory of the drive, without drive letter and leading backslash
// ("" at the root).
ApiRet DosQCurDir(u16 drive, std::string& directory);

// (Re)builds the drive map from QOR_DRIVES ("C=/,D=/srv/data") or, without it, from
// the mount table (C: is "/", D: onwards the other real file systems sorted by mount
// point; A: and B: stay free), and sets every drive's current directory to its root
// and the current drive and directory to the process's working directory on the drive
// whose root is its longest prefix, or to the first drive from C: on when it lies on
// none. An entry of QOR_DRIVES that cannot be used gives no drive (DriveMapProblems
// tells which and why). Runs by itself on the first call of any service here; tests
// call it again after changing QOR_DRIVES.
void DrivesInit();
// The Linux directory that is the root of a drive; empty when there is no such drive.
std::string DriveRoot(u16 drive);
// The drive form ("D:\LOGS\*.LOG") of a Linux path, absolute or relative to the
// process's working directory, for the command line. The last component need not
// exist (it may be a mask, whose wildcards are kept); an existing directory, and a
// path given with a closing "/", ends with a backslash, so that no part of it is taken
// for a mask. ERROR_PATH_NOT_FOUND when the path lies on no drive.
ApiRet DrivePathFromLinux(std::string_view linuxPath, std::string& drivePath);
// The program's own form of a path a user typed in a path field: "/" separates like
// "\", and a Linux absolute path (a leading "/" and no "\") becomes the drive form of
// DrivePathFromLinux ("/srv/data/new/" -> "D:\new\" with D: at /srv/data). Any other
// text is relative to the current directory or already has a drive or a leading "\"
// and keeps its meaning. ERROR_INVALID_DRIVE when a Linux absolute path lies on no
// drive.
ApiRet ProgramPathOf(std::string_view typed, std::string& path);
// The entries of QOR_DRIVES that could not be used, one text each ("QOR_DRIVES:
// D=/srv/nope: no such directory"), in the order they were given: an entry that is no
// LETTER=DIRECTORY, a directory that does not exist, a file, a relative path, a letter
// given a second time (the first one is kept). Such an entry gives no drive. Empty
// without QOR_DRIVES.
std::vector<std::string> DriveMapProblems();
// The Linux path of a program path. With forCreate the last component is taken
// exactly as given (converted); otherwise an exact or case-insensitive match of it is
// looked for, and the converted name is kept when there is none. Directory components
// must exist (3 otherwise); 15 for a drive that does not exist.
ApiRet LinuxPathOf(std::string_view path, std::string& linuxPath, bool forCreate = false);
// The Linux directory that is the current directory of the current drive (for child
// programs); while the current drive is an attached one, whose directories are no
// Linux directories, the user's home directory ($HOME, else "/").
std::string CurrentLinuxDirectory();
// The device of the object a path names (links followed); a tree walk compares it with
// FILEFINDBUF::device to stay on one file system.
ApiRet QueryDevice(std::string_view path, u64& device);
// For the network attach service: gives a free drive letter a root directory (15 for
// a number that is no letter, ERROR_ALREADY_ASSIGNED 85 when the drive exists, 3 when
// the root is no directory), and takes it away again (15 when the drive does not
// exist; the current drive cannot be detached, ERROR_CURRENT_DIRECTORY 16). The root
// of an attached drive is the remote root of its backend (DosFSAttach).
constexpr ApiRet ERROR_ALREADY_ASSIGNED = 85;
ApiRet DriveAttach(u16 drive, std::string_view linuxRoot);
ApiRet DriveDetach(u16 drive);
// The file system type of a drive's root as the mount table names it ("ext4", "nfs4",
// "tmpfs" ...); empty for an unknown drive.
std::string DriveFileSystemType(u16 drive);

// ---- File systems -------------------------------------------------------------------
// Level 1 of DosQFSInfo. The 32-bit unit counts are scaled (sectors per unit grows)
// so that they fit; use QueryDiskSpace for exact figures.
struct FSALLOCATE {
  u32 idFileSystem = 0;
  u32 cSectorUnit = 0;
  u32 cUnit = 0;
  u32 cUnitAvail = 0;
  u16 cbSector = 512;
};
// Level 2 of DosQFSInfo: the volume serial data and the label (at most 11 bytes).
struct FSINFO {
  FDATE fdateCreation;
  FTIME ftimeCreation;
  u8 cchLabel = 0;
  std::string szVolLabel;
};
constexpr u16 FSIL_ALLOC = 1;
constexpr u16 FSIL_VOLSER = 2;
ApiRet DosQFSInfo(u16 drive, FSALLOCATE& info);
// The label: user.VOLUME_LABEL of the drive's root, else the file system's own label
// from /dev/disk/by-label, else ERROR_NO_VOLUME_LABEL (125).
ApiRet DosQFSInfo(u16 drive, FSINFO& info);
// Sets the label (level 2): kept in user.VOLUME_LABEL of the drive's root; an empty
// label removes it. Labels longer than 11 bytes are cut.
ApiRet DosSetFSInfo(u16 drive, std::string_view label);
// Exact 64-bit disk figures in bytes for the status area and the tree screen.
struct DiskSpace {
  u64 totalBytes = 0;
  u64 freeBytes = 0;  // available to the user
};
ApiRet QueryDiskSpace(u16 drive, DiskSpace& space);

// ---- Extended attributes -----------------------------------------------------------
// An EA named N is the Linux attribute user.N; attributes of the other namespaces
// (security., system., trusted.) appear under their full names where they can be read.
// user.DOSATTRIB and user.VOLUME_LABEL are the platform's own and never appear.
struct EaItem {
  u8 flags = 0;        // FEA_NEEDEA (0x80): not kept on Linux, always 0 when read
  std::string name;    // code-page bytes
  std::string value;   // the value byte for byte (its first word is the EA type)
};
constexpr u8 FEA_NEEDEA = 0x80;
constexpr ApiRet ERROR_INVALID_EA_NAME = 254;
// An EA that the FEA layout cannot hold (a name over 255 bytes, a value over 65535).
constexpr ApiRet ERROR_EA_LIST_INCONSISTENT = 255;

// The full EA list of a path, in the order the file system gives it. A file system
// without extended attributes gives an empty list.
ApiRet EaList(std::string_view path, std::vector<EaItem>& items);
// Sets one EA (an empty value removes it). ERROR_EAS_NOT_SUPPORTED (282) on a file
// system without extended attributes.
ApiRet EaWrite(std::string_view path, std::string_view name, std::string_view value);
ApiRet EaRemove(std::string_view path, std::string_view name);
// Size of an EA list in the FEA layout: 4 + per EA 5 + name length + value length.
u32 EaListSize(const std::vector<EaItem>& items);
// The FEALIST layout: a 32-bit total length (this field included), then per EA a flag
// byte, a name-length byte, a 16-bit value length, the name with a NUL, the value.
// Items the layout cannot hold (see ERROR_EA_LIST_INCONSISTENT) are left out.
std::vector<u8> BuildFeaList(const std::vector<EaItem>& items);
// Reads an FEALIST; ERROR_INVALID_PARAMETER (87) when it is malformed (an entry that
// runs past the total length or the buffer).
ApiRet ParseFeaList(const u8* list, std::size_t bufferSize, std::vector<EaItem>& items);

// The EA operation block. fpGEAList is not used (all EAs are always wanted). For a
// query fpFEAList points to a buffer whose first 32-bit word holds the room for the
// list on entry (the buffer's size, or less) and the list's total length afterwards.
// A list handed in for writing must hold its true total length in that word.
struct EAOP {
  const u8* fpGEAList = nullptr;
  u8* fpFEAList = nullptr;
  u32 oError = 0;
};

// ---- Files ----------------------------------------------------------------------------
using HFILE = u16;

// Open flags: what to do when the file exists (low nibble) and when it does not.
constexpr u16 OPEN_ACTION_FAIL_IF_EXISTS = 0x0000;
constexpr u16 OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
constexpr u16 OPEN_ACTION_REPLACE_IF_EXISTS = 0x0002;
constexpr u16 OPEN_ACTION_FAIL_IF_NEW = 0x0000;
constexpr u16 OPEN_ACTION_CREATE_IF_NEW = 0x0010;
// Open mode: access (bits 0-2), sharing (bits 4-6) and flags.
constexpr u32 OPEN_ACCESS_READONLY = 0x0000;
constexpr u32 OPEN_ACCESS_WRITEONLY = 0x0001;
constexpr u32 OPEN_ACCESS_READWRITE = 0x0002;
constexpr u32 OPEN_SHARE_DENYREADWRITE = 0x0010;
constexpr u32 OPEN_SHARE_DENYWRITE = 0x0020;
constexpr u32 OPEN_SHARE_DENYREAD = 0x0030;
constexpr u32 OPEN_SHARE_DENYNONE = 0x0040;
constexpr u32 OPEN_FLAGS_NOINHERIT = 0x0080;
constexpr u32 OPEN_FLAGS_FAIL_ON_ERROR = 0x2000;
constexpr u32 OPEN_FLAGS_WRITE_THROUGH = 0x4000;
// Action reported by DosOpen.
constexpr u16 FILE_EXISTED = 1;
constexpr u16 FILE_CREATED = 2;
constexpr u16 FILE_TRUNCATED = 3;

// Opens a regular file for its data. A FIFO, socket or device fails with
// ERROR_OPEN_FAILED (110), a directory with ERROR_ACCESS_DENIED (5). The sharing
// modes hold between the handles of this process, whatever name (path, letter case,
// drive, hard link) they were opened by: an open that denies an access another handle
// of the same file has, or asks for an access another handle denies, fails with
// ERROR_SHARING_VIOLATION (32) before the file is touched -- so a copy can never
// replace the file it reads. The open flags: existing file fail 110 / open / replace;
// missing file fail (2, or 3 for a missing directory) / create. size is the initial
// size of a created or replaced file, attribute its attribute word. Replacing a file
// drops its EAs (DosOpen2 then writes the new ones).
// Printer devices (LPT1..LPT9, PRN) open a pipe to the print spooler for writing.
ApiRet DosOpen(std::string_view name, HFILE& file, u16& action, u32 size, u16 attribute,
               u16 openFlags, u16 openMode);
// The same; eaop (may be null) carries an FEA list that is written as the EAs of the
// file it creates or replaces.
ApiRet DosOpen2(std::string_view name, HFILE& file, u16& action, u32 size, u16 attribute,
                u16 openFlags, u32 openMode, const EAOP* eaop);
ApiRet DosRead(HFILE file, void* buffer, u32 length, u32& bytesRead);
// Reads as DosRead does (until length bytes are in or the end of the file is reached),
// from offset instead of the file pointer, which stays where it is: a search that must
// leave the pointer as it found it needs no seeks to note, move and restore it.
// ERROR_NEGATIVE_SEEK (131) for an offset the file cannot have.
ApiRet DosReadAt(HFILE file, u64 offset, void* buffer, u32 length, u32& bytesRead);
// Fault injection for tests: with QOR_FAULT_ENOSPC_AFTER=N in the environment, a write
// that would take this process's total of written bytes past N writes only up to N and
// fails with ERROR_DISK_FULL (112); a real full disk gives the same (bytesWritten then
// tells how much was written).
ApiRet DosWrite(HFILE file, const void* buffer, u32 length, u32& bytesWritten);
// Starts the count of written bytes for QOR_FAULT_ENOSPC_AFTER again (tests).
void ResetWriteFaultCount();
// What one DosCopyBlock moved: the bytes taken from the source and put into the
// target, and whether a failure happened on the target's side (false: the source's).
struct CopiedBlock {
  u32 bytesRead = 0;
  u32 bytesWritten = 0;
  bool writeFailed = false;
};
// Moves up to length bytes from the file pointer of from to that of to: the same as
// DosRead of length bytes followed, when it read any, by DosWrite of what it read --
// the same results, the same short count at the end of the source, the same
// ERROR_DISK_FULL (112) with the bytes that went in, the same QOR_FAULT_ENOSPC_AFTER
// count -- but the kernel copies the data between the files where it can, without
// bringing them into the program. buffer is the way where it cannot (another file
// system, a printer, an injected full disk), in pieces of its size. A source opened
// with DosOpenSource that has holes keeps them: a hole counts as moved, and the target
// gets a hole there instead of written zeros. A handle that is not open, or not open
// for that access, fails before anything moves.
ApiRet DosCopyBlock(HFILE from, HFILE to, std::span<u8> buffer, u32 length, CopiedBlock& block);
// Reserves room on the disk for the first size bytes of a file open for writing,
// without changing its size, so that a copy of known size is laid out in one piece.
// Room that the file does not come to fill is given back when it is closed. Fails
// where the file system cannot reserve (50) or has no room (112); the file can still be
// written then, as far as the disk allows.
ApiRet DosReserveSpace(HFILE file, u64 size);
constexpr u16 FILE_BEGIN = 0;
constexpr u16 FILE_CURRENT = 1;
constexpr u16 FILE_END = 2;
constexpr ApiRet ERROR_NEGATIVE_SEEK = 131;
// Moves the file pointer; a position before the start fails with 131.
ApiRet DosChgFilePtr(HFILE file, i64 distance, u16 method, u64& newPosition);
ApiRet DosClose(HFILE file);

// The file that an operation is creating and has not finished (a copy's target), open
// as file: until DosClearUnfinished, a signal or any other end of the process removes
// it, because a file that bears the name of a copy but holds only part of it would
// pass for a good one. One file at a time (marking replaces the file marked before), in
// a record reserved in advance that a signal handler reads. A printer's pipe is no file
// and is not marked (87); a Linux path that does not fit the record gives
// ERROR_FILENAME_EXCED_RANGE (206) and nothing is marked. (Implemented with the end of
// the process, exit.cpp.)
ApiRet DosMarkUnfinished(HFILE file);
// The operation is done with the marked file (it kept it or removed it itself).
void DosClearUnfinished();

// Level 1 file status (also the record that DosSetPathInfo level 1 takes); level 2
// adds the EA list size.
struct FILESTATUS {
  FDATE fdateCreation;
  FTIME ftimeCreation;
  FDATE fdateLastAccess;
  FTIME ftimeLastAccess;
  FDATE fdateLastWrite;
  FTIME ftimeLastWrite;
  u64 cbFile = 0;
  u64 cbFileAlloc = 0;
  u16 attrFile = 0;
  // Beyond the original record: the exact last-write and last-access times in
  // nanoseconds since 1970. The packed fields above hold them only to two seconds and
  // from 1980 on; a copy that got those would look older than its source to every tool
  // that compares times (make, rsync), and a time of 0 would become 1980.
  i64 exactWriteNs = 0;
  i64 exactAccessNs = 0;
  // The read, write and execute bits of owner, group and others: DosSetFileInfo gives
  // them to the file, so a copied program stays executable.
  u16 permissions = 0;
  // The exact times and the permission bits are those of a file (each 0 then means
  // 0); false in a record filled by hand, whose packed fields alone count.
  bool exactKnown = false;
};
struct FILESTATUS2 : FILESTATUS {
  u32 cbList = 4;
};
ApiRet DosQFileInfo(HFILE file, FILESTATUS& status);
// The size of the file of an open handle now (what a seek to its end would give),
// without moving the file pointer.
ApiRet DosQFileSize(HFILE file, u64& size);
// Level 1 / level 2 of a path.
ApiRet DosQPathInfo(std::string_view path, FILESTATUS& status);
ApiRet DosQPathInfo(std::string_view path, FILESTATUS2& status);
// Level 4: all EAs of the path into the FEA list buffer of eaop (111 when it does not
// fit, the first word then holding the size needed; 255 for an EA the layout cannot
// hold).
ApiRet DosQPathInfo(std::string_view path, EAOP& eaop);
constexpr u16 DSPI_WRTTHRU = 0x0010;
// Level 1: the last-write and last-access dates and times (a field of 0/0 keeps the
// file's own); the creation time cannot be set on Linux and is kept. A field whose
// exact time is known and still packs to the field's date and time is set to that
// exact time; a field whose packed date or time was changed gets the packed value.
ApiRet DosSetPathInfo(std::string_view path, const FILESTATUS& status, u16 flags);
// The same dates and times for the file of an open handle, and the permission bits of
// a record whose exact fields are known (exactKnown) where the file system keeps
// permissions at all (one that keeps none, such as FAT, is no failure).
ApiRet DosSetFileInfo(HFILE file, const FILESTATUS& status);
// Level 2: the EAs of the FEA list (a value of length 0 removes that EA).
ApiRet DosSetPathInfo(std::string_view path, const EAOP& eaop, u16 flags);

// Attribute word: read-only from the owner's write bit, hidden for dot names, hidden,
// system and archive as set by the program (kept in user.DOSATTRIB), directory.
ApiRet DosQFileMode(std::string_view path, u16& attribute);
// Sets read-only (clears all write bits; clearing it gives the owner write access
// back), hidden, system and archive; the directory bit is ignored. Like every
// attribute, time and EA change of a path (DosSetPathInfo, EaWrite, EaRemove), it never
// follows a symbolic link: a link fails with ERROR_LINK_NOT_FOLLOWED and nothing of it
// or of what it points to changes.
ApiRet DosSetFileMode(std::string_view path, u16 attribute);

// ---- Copies ---------------------------------------------------------------------------
// What the copy engine reads and writes through: a source opened with its status in
// one go, a target that replaces what its name holds only once it is complete, the EAs
// of one open file copied onto another, and the rule of what a copy may replace.

// Opens a regular file for reading as a copy's source (read access, deny-none
// sharing, as DosOpen opens an existing file) and gives the status of the file that
// was opened, from the same open: sizes, packed and exact dates and times, permission
// bits, and the attribute word with its read-only and directory bits only -- the
// hidden, system and archive bits travel with the file's EAs (DosCopyEas). A FIFO,
// socket or device fails with ERROR_OPEN_FAILED (110), a directory with 5.
ApiRet DosOpenSource(std::string_view path, HFILE& file, FILESTATUS& status);

// Creates the file a copy writes, for path (exactly as given, printers as DosOpen
// opens them), with the permission bits it will have (the owner may read and write it
// until it is complete). What the name holds stays as it is until DosCommitCopy:
//   - nothing: the file is made under the name itself;
//   - anything else that ReplaceRefusal lets go (a file, a symbolic link):
//     the copy is written under a new name beside it and takes the name's place in
//     DosCommitCopy, in one step, so that at every moment the name holds either the
//     old object, untouched, or the complete copy. A symbolic link is replaced itself,
//     never what it points to; a file replaced keeps its owner where this process may
//     give it;
//   - a read-only file, a directory, a FIFO, a device, a socket: ERROR_ACCESS_DENIED (5);
//   - the very file a handle of this process has open, by any name or through a link:
//     ERROR_SHARING_VIOLATION (32), so a copy never replaces the file it reads.
// replaces tells which of the first two it is. The handle is for writing only.
// DosClose of a handle that was not committed removes the new file again (its result
// tells whether that worked) and leaves the name as it was. The new file is marked
// unfinished (DosMarkUnfinished) from the moment it exists, so that no signal finds it
// unmarked; the caller clears the mark once it is done with the file.
ApiRet DosCreateCopy(std::string_view path, u16 permissions, HFILE& file, bool& replaces);
// Completes a copy: closes the handle (a failed close is the failure of the last
// writes) and, for a copy written beside its name, puts it in the name's place. The
// handle is closed afterwards whatever the result; after a failure the new file is
// removed and the name holds what it held before. A handle not made by DosCreateCopy
// is just closed.
ApiRet DosCommitCopy(HFILE file);
// Opens what a whole output (a print file, a saved tree) is written to, for path
// (exactly as given):
//   - a printer name: the spooler's pipe, as DosOpen opens it;
//   - a character device or a FIFO, also through a symbolic link: opened for writing
//     and written directly, never replaced; a FIFO that no program reads fails at once
//     with ERROR_NOT_READY (21) instead of waiting for a reader;
//   - a directory: ERROR_ACCESS_DENIED (5); a block device or a socket:
//     ERROR_OPEN_FAILED (110); nothing of them is touched;
//   - anything else as DosCreateCopy makes it: written beside what the name holds and
//     put in its place by DosCommitCopy, marked unfinished until then.
// direct tells that the handle writes into the object itself (a device, a FIFO, the
// spooler): DosCommitCopy just closes it, and nothing is marked unfinished.
ApiRet DosCreateOutput(std::string_view path, u16 permissions, HFILE& file, bool& direct);
// Copies the EAs of the file open as from onto the file open for writing as to: every
// extended attribute the process may read, under its own name and byte for byte, the
// platform's hidden, system and archive bits with them (a volume label is not
// copied). An EA the target refuses -- on a file system that keeps no extended
// attributes, or with a value larger than the file system keeps -- does not stop the
// others; its name (code page) is added to notKept, and keepsNone is set when the
// target keeps no extended attributes at all. An attribute outside the user namespace
// that this process may not set (a security label) is passed over. Any other failure
// ends the copy of the EAs with its code.
ApiRet DosCopyEas(HFILE from, HFILE to, std::vector<std::string>& notKept, bool& keepsNone);
// The rule of what a copy, a link made by a tree copy or a delete may remove or
// replace, for the object path names (the name itself, a link not followed): 0 when
// it may; ERROR_ACCESS_DENIED (5) for a directory and for a read-only file (no write
// permission for its owner), whoever runs the program; 2 when there is nothing.
ApiRet ReplaceRefusal(std::string_view path);

// The same for a walk (see platform/walk.h), relative to its open directories, never
// resolving a path, so at any depth: a source entry (never followed when it is a link:
// ERROR_OPEN_FAILED), a target by its code-page name in an open directory (which stays
// open until the handle is committed or closed), the EAs of one open directory onto
// another, and a link read and made by name.
class WalkDir;
struct WalkEntry;
ApiRet WalkOpenSource(const WalkDir& dir, const WalkEntry& entry, HFILE& file,
                      FILESTATUS& status);
ApiRet WalkCreateCopy(const WalkDir& dir, std::string_view name, u16 permissions, HFILE& file,
                      bool& replaces);
ApiRet WalkCopyEas(const WalkDir& from, const WalkDir& to, std::vector<std::string>& notKept,
                   bool& keepsNone);
ApiRet WalkReadLink(const WalkDir& dir, const WalkEntry& entry, std::string& destination);
// CreateLink with replace, for a name in the open directory.
ApiRet WalkCreateLink(const WalkDir& dir, std::string_view name, std::string_view destination);

// ---- Files of one directory, read one after another ---------------------------------
// A directory whose files are opened by name, one after another, to be read (the text
// search over the marked files of a list): the directory is resolved and opened once,
// and each file is opened by its name in it, with no path resolved per file.
//
// Only regular files are opened at all: the kind of a name is known before its open,
// from one listing of the whole directory where many of its files are to be opened (the
// listing names each entry's kind, at no call per entry), else from a status query of
// the name. What the open gave is checked again on its descriptor, so a name replaced
// in between is never read unless it is a regular file.
class DirectoryFiles {
 public:
  DirectoryFiles();
  ~DirectoryFiles();
  DirectoryFiles(const DirectoryFiles&) = delete;
  DirectoryFiles& operator=(const DirectoryFiles&) = delete;

  // Opens the directory of a program path ("" the current directory, "C:" that of a
  // drive; links followed, components found ignoring case as a look-up finds them); 3
  // when it is no directory. expected: how many of its files are about to be opened;
  // where that is many against the size of the directory, the first open lists it.
  ApiRet Open(std::string_view path, u32 expected);
  bool IsOpen() const { return fd_ >= 0; }
  void Close();
  // Opens the file of a code-page name in the directory for reading, as DosOpen opens
  // an existing file for reading (read access, deny-none sharing, a link followed). A
  // FIFO, socket or device fails with ERROR_OPEN_FAILED (110) and a directory with 5,
  // neither opened; a name not there exactly gives 2 (no other letter case is looked
  // for). size is the file's size from the status of the descriptor opened.
  ApiRet OpenRead(std::string_view name, HFILE& file, u64& size);
  // Drops the kinds listed, so that the next open lists the directory anew: after a
  // pause (such as a viewing) in which names may have been replaced.
  void Forget();

 private:
  struct Listing;
  int fd_ = -1;
  bool useListing_ = false;  // many files are to be opened: list the directory
  std::unique_ptr<Listing> listing_;
};

// True when the existing directory path is directory itself or lies anywhere below it
// -- by name, through a link, another drive letter or a bind mount: the directories
// are compared by identity, from path up to the root.
bool LiesWithin(std::string_view path, std::string_view directory);

// Checks that a directory path ("C:\A\B", or a path of the current drive) names a
// directory beneath its drive's root by the names it is made of, as a command must before
// it acts on a directory it did not just list: each component resolves (ignoring case
// as a look-up does) to one name of its directory -- none is "." or ".." -- and the
// directories are opened one by one from the root's descriptor with openat2
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, so no symbolic link on the way, or in the
// last place, is followed. NO_ERROR for such a directory (the root itself included);
// ERROR_PATH_NOT_FOUND (3) when a component is missing, no directory, a link or a way
// out of the drive; another code of the look-up (15 for a drive that does not exist).
ApiRet ResolveBeneathRoot(std::string_view path);

// True when both paths name one existing file -- by the same name, a name in other
// letter case or on another drive letter, a hard link or a symbolic link. target is
// taken as a copy would create it (its last component exactly as given).
bool IsSameFile(std::string_view source, std::string_view target);

// True when path, found as a file to read is found (links followed), is the very file
// open as file: the same device and inode. False when the name is gone or now names
// another file -- one that another program renamed over it, say -- and for a handle
// that is not open on a file.
bool NameMeansOpenFile(std::string_view path, HFILE file);

// True when the object exists that a create, replace or delete of path would meet:
// directory components may match ignoring case, the last component only exactly (a
// symbolic link counts itself, dangling or not). A drive root exists.
bool ExactPathExists(std::string_view path);

// Removes a file or a symbolic link (never what a link points to); a directory gives
// ERROR_ACCESS_DENIED (5).
ApiRet DosDelete(std::string_view path);
// Renames a file or directory within one file system. Never replaces an existing
// target (5); a case-only rename of the same object works; another file system 17.
ApiRet DosMove(std::string_view oldPath, std::string_view newPath);
ApiRet DosMkDir(std::string_view path);
// Removes an empty directory (145 when it is not empty, 16 for a current directory).
ApiRet DosRmDir(std::string_view path);

// Level 1 wildcard editing: "?" in edit takes the source's character at the same
// position of the same dot-separated part, "*" the rest of the source's part; other
// characters are copied. For example A.TXT with "*.BAK" gives A.BAK.
ApiRet DosEditName(u16 level, std::string_view source, std::string_view edit,
                   std::string& result);

// ---- Symbolic links (for tree copies that recreate a link as a link) ----------------
ApiRet QueryLinkTarget(std::string_view path, std::string& target);  // raw Linux bytes
// Makes path a symbolic link to target (raw Linux bytes). Without replace an object of
// that name fails it (80); with replace one that ReplaceRefusal lets go is replaced in
// one step -- the link is made beside it and takes its name -- and nothing of the old
// object, or of what it points to, is changed before.
ApiRet CreateLink(std::string_view target, std::string_view path, bool replace = false);

// ---- Names --------------------------------------------------------------------------
// Linux name (UTF-8 bytes) <-> code-page name. Characters the session code page has
// become its bytes. Everything else becomes an escape introduced by the byte 0xFE
// (a small square in code pages 437 and 850):
//   0xFE "[" hex "]"  a character the code page lacks (its Unicode value), and the
//                     characters \ : * ? that have a meaning in the program's paths
//   0xFE hex hex      a byte that is not part of valid UTF-8, or a control character
// A real square (U+25A0) is itself written as an escape, so no escape can stand for a
// name that converted directly: each Linux name comes back exactly. Hex digits are
// read in either case. An escape that would give "/" or NUL stays literal, and so do
// the escapes of a name they would make "." or ".." (only "." and ".." as written are
// the directory itself and its parent).
std::string NameToCodePage(std::string_view linuxName);
std::string NameFromCodePage(std::string_view codePageName);
// The character that a well-formed character escape (0xFE "[" hex "]", a Unicode
// scalar value other than NUL and "/") at text[at] stands for, and the escape's length
// in bytes; 0 when none starts there.
std::size_t CharEscapeAt(std::string_view text, std::size_t at, char32_t& ch);
// A character as a code-page name holds it: its byte where the session code page has
// one (and it is no square), otherwise its escape 0xFE "[" hex "]".
std::string CharToCodePage(char32_t ch);
// The character of the well-formed, shortest-form UTF-8 sequence at text[at] (at below
// the text's size) and its length in bytes; 0 when the bytes there are not one.
std::size_t Utf8CharAt(std::string_view text, std::size_t at, char32_t& ch);
// The simple upper case of a Unicode letter (Latin with its extensions, Greek,
// Cyrillic, Armenian, fullwidth Latin); every other character is its own.
char32_t UpperChar32(char32_t ch);
// Every character whose simple upper case is that of ch (ch itself among them), its
// upper case first: the forms in which a text that ignores case finds ch (Σ, σ, ς).
std::u32string CaseForms(char32_t ch);
// One character of a code-page text as names compare ignoring case: a byte as
// foldByte gives it, and a character escape of a non-ASCII character as its upper case
// (as the code page's byte when it has one, folded too), so that 0xFE[43E] and
// 0xFE[41E] are one letter. bytes is the character's length in the text.
struct FoldedChar {
  char32_t value = 0;
  std::size_t bytes = 1;
};
FoldedChar FoldedCharAt(std::string_view text, std::size_t at, u8 (*foldByte)(u8));
// True when a Linux name is one entry of a directory: not empty, not "." or "..", no
// "/" and no NUL.
bool IsSingleLinuxName(std::string_view linuxName);

// ---- Errors -------------------------------------------------------------------------
// The one table from errno to the platform's codes. pathNotFound: ENOENT means a
// missing directory on the way (3) rather than a missing file (2).
ApiRet ErrnoToApiRet(int err, bool pathNotFound = false);
