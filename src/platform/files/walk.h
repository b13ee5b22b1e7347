// Directory walks by descriptor: for every recursive walk of the program (tree delete,
// tree copy, tree scan, file find) and for reading one directory.
//
// A walk opens each directory once and does everything inside it relative to that
// open directory: the facts of its entries are asked once per entry, without
// following a symbolic link, and files are removed, directories opened, made and
// removed by their names in it. No path is resolved per entry, so a walk costs the
// same at any depth and works below any depth, also where the full path of an entry
// is longer than the system takes in one path.
//
// Names here are the program's code-page names; the platform converts them to and
// from the Linux names (see NameToCodePage). Messages name an entry by its drive-form
// path: the directory's Path() and the entry's name, joined with "\" (WalkEntryPath).
//
// A directory that lies on another mount than the directory it is listed in -- the
// root of another file system, or a bind mount of a directory of the same file system
// -- is told by the mount id the kernel reports (where the kernel does not report
// one, by the mount table), never by the device number alone: a bind mount has the
// device of its parent, and a walk that entered it would work on files outside the
// tree.
//
// Every call returns one of the platform's error codes (0 = success); none throws.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include "platform/files/files.h"
#include "platform/base/types.h"

// What a read asks about each entry beyond the facts every entry carries (kind, size,
// dates, permissions, read-only, hidden for a dot name, mount). Each costs calls per
// entry, so a walk asks only for what it uses.
constexpr u16 WALK_DOS_ATTRIB = 0x01;   // the hidden, system and archive bits the program
                                        // keeps (one attribute query per entry)
constexpr u16 WALK_EA_SIZE = 0x02;      // cbList: the size of the EA list (a list query,
                                        // and one query per EA); includes WALK_DOS_ATTRIB
                                        // at no further cost
constexpr u16 WALK_LINK_TARGET = 0x04;  // a link is described by what it points to, as
                                        // the file list shows it (one more status query
                                        // per link); isLink still tells it is one

// One entry of a directory as a walk reads it. The facts are those of the entry
// itself; with WALK_LINK_TARGET those of a link's target (a dangling link then looks
// like an empty file with the link's own dates).
struct WalkEntry {
  std::string name;        // code-page name
  u16 attrFile = 0;        // attribute word: FILE_DIRECTORY, FILE_READONLY, FILE_HIDDEN
                           // for dot names; hidden, system, archive with WALK_DOS_ATTRIB
  u64 cbFile = 0;          // size in bytes (0 for directories)
  u64 cbFileAlloc = 0;     // allocated size
  u32 cbList = 4;          // WALK_EA_SIZE: EA list size, 4 + per EA 5 + name + value
  i64 writeNs = 0;         // last write, nanoseconds since 1970
  i64 accessNs = 0;        // last access
  i64 birthSeconds = 0;    // creation, 0 where the file system keeps none
  u16 permissions = 0;     // read, write and execute bits of owner, group and others
  u64 device = 0;
  u64 inode = 0;
  bool isLink = false;     // a symbolic link (never entered, never followed by a walk)
  bool dangling = false;   // WALK_LINK_TARGET: a link whose target does not exist
  bool isDirectory = false;  // a directory itself, not a link to one: what a walk enters
  bool otherMount = false;   // a directory on another mount than the one listed in (a
                             // mount point, bind mounts included): a walk keeps out
  bool regular = false;      // a regular file (the only kind opened for its data)
  // The platform's own: the entry's Linux name, for the calls relative to its
  // directory below.
  std::string linuxName;
};

struct WalkMounts;  // the mount table, for kernels that report no mount ids

// An open directory (RAII: closed when the handle goes). Move only. A handle that is
// not open fails every call with ERROR_INVALID_HANDLE.
class WalkDir {
 public:
  WalkDir() = default;
  ~WalkDir();
  WalkDir(WalkDir&& other) noexcept;
  WalkDir& operator=(WalkDir&& other) noexcept;
  WalkDir(const WalkDir&) = delete;
  WalkDir& operator=(const WalkDir&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // The drive-form path of the directory ("C:\DATA\LOGS"), for messages.
  const std::string& Path() const { return path_; }
  // The directory's device and inode, to tell that it is the one a listing showed.
  u64 Device() const { return device_; }
  u64 Inode() const { return inode_; }
  void Close();

 private:
  friend struct WalkAccess;
  int fd_ = -1;
  std::unique_ptr<char[]> listing_;  // entries read ahead from the directory
  u32 listed_ = 0;                   // bytes of them in listing_
  u32 taken_ = 0;                    // bytes of them given out
  u64 mountId_ = 0;
  u64 device_ = 0;
  u64 inode_ = 0;
  bool haveMountId_ = false;
  std::string path_;
  std::string linuxPath_;  // for the mount table and the error texts of a fallback
  std::shared_ptr<const WalkMounts> mounts_;
};

// Opens a directory named by a program path (links on the way and at the end are
// followed, as DosChDir follows them). 3 when it is no directory.
ApiRet WalkOpen(std::string_view path, WalkDir& dir);
// Opens the directory that a path's last component lies in and reads that entry
// (not following it when it is a link), so that a walk can start at it: its
// otherMount tells whether it lies on another mount than its directory. 2 when it
// does not exist, ERROR_ACCESS_DENIED (5) for a drive root, which lies in no directory.
ApiRet WalkOpenEntry(std::string_view path, WalkDir& parent, WalkEntry& entry,
                     u16 facts = 0);
// Opens a subdirectory by its entry. Never follows a link (3 for one) and fails with
// ERROR_NOT_SAME_DEVICE (17) when the directory opened lies on another mount or is no
// longer the object the entry was read from (replaced meanwhile): a walk never leaves
// its file system, also not through a directory swapped under it.
ApiRet WalkOpenDir(const WalkDir& parent, const WalkEntry& entry, WalkDir& child);

// The next entry of the directory, in the order the file system gives ("." and ".."
// are left out; an entry that vanished meanwhile is passed over). ERROR_NO_MORE_FILES
// (18) at the true end; any other code means the listing broke off and is
// incomplete -- never take it for the end of the directory.
ApiRet WalkRead(WalkDir& dir, WalkEntry& entry, u16 facts = 0);
// Starts the listing again from the first entry.
ApiRet WalkRewind(WalkDir& dir);
// The facts of one entry of the directory by its code-page name (not following a
// link); 2 when there is none.
ApiRet WalkStat(const WalkDir& dir, std::string_view name, WalkEntry& entry,
                u16 facts = 0);

// The drive-form path of an entry (the directory's path, "\", the name), for messages.
std::string WalkEntryPath(const WalkDir& dir, const WalkEntry& entry);
// The packed dates and times, sizes, attribute word and exact times of an entry, in
// the record DosQPathInfo fills.
void WalkEntryStatus(const WalkEntry& entry, FILESTATUS& status);

// Removes a file or a link (never what it points to). The platform's rule for
// read-only files holds: a regular file without write permission is not removed
// (ERROR_ACCESS_DENIED); clear its read-only bit first (WalkSetMode). A directory
// gives ERROR_ACCESS_DENIED.
ApiRet WalkDelete(const WalkDir& dir, const WalkEntry& entry);
// Removes an empty subdirectory (145 while anything is in it, 16 when it is or holds
// the current directory of a drive).
ApiRet WalkRemoveDir(const WalkDir& dir, const WalkEntry& entry);
// Makes a subdirectory by its code-page name.
ApiRet WalkMakeDir(const WalkDir& dir, std::string_view name);
// Sets the attribute word of an entry as DosSetFileMode does (read-only, hidden,
// system, archive), on the entry itself: a link is left as it is (ERROR_ACCESS_DENIED)
// and what it points to is never changed. The entry's attrFile follows.
ApiRet WalkSetMode(const WalkDir& dir, WalkEntry& entry, u16 attribute);
