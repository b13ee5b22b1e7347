// Drives, their roots and current directories, and their file systems: sizes,
// free space, labels. Paths as in platform/files/files.h.
#pragma once
#include <string>
#include <string_view>
#include <vector>
#include "platform/base/types.h"
#include "platform/files/dates.h"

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
