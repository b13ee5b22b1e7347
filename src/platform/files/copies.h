// What a copy reads and writes through: its source, its target, the EAs, and the rule
// of what it may replace. Paths as in platform/files/files.h.
#pragma once
#include <string>
#include <string_view>
#include <vector>
#include "platform/base/types.h"
#include "platform/files/files.h"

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

// The same for a walk (see platform/files/walk.h), relative to its open directories, never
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
