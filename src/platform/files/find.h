// Directory searches: the entries of a directory that match a pattern, one by one.
// Paths as in platform/files/files.h.
#pragma once
#include <string>
#include <string_view>
#include "platform/base/types.h"
#include "platform/files/dates.h"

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
                            // (see platform/files/walk.h); never true for a link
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
// A wildcard search in a directory that a test seam names as unreadable
// (platform/base/testseam.h) fails with ERROR_ACCESS_DENIED (5).
ApiRet DosFindFirst(std::string_view pattern, HDIR& hdir, u16 attribute, FILEFINDBUF& buf);
// The same at an information level: FIL_STANDARD or FIL_QUERYEASIZE.
ApiRet DosFindFirst2(std::string_view pattern, HDIR& hdir, u16 attribute,
                     FILEFINDBUF& buf, u16 infoLevel);
// The next matching entry; 18 at the end.
ApiRet DosFindNext(HDIR hdir, FILEFINDBUF& buf);
ApiRet DosFindClose(HDIR hdir);
