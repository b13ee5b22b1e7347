// What a path names: where it lies, whether it is a file already open or exists at
// all; delete, move, make and remove directory, wildcard names, symbolic links.
// Paths as in platform/files/files.h.
#pragma once
#include <string>
#include <string_view>
#include "platform/base/types.h"
#include "platform/files/files.h"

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
