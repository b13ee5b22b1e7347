// What the commands that put files somewhere else share: the memory of the last
// targets and of the recent valid paths, the path tests, the creation of directory
// paths, the overwrite question, the target of one source file, and the tree copy.
// The Copy, Move and Get commands themselves are declared in fileops/copy.h.
#pragma once
#include <array>
#include <string>
#include <string_view>
#include "platform/files/files.h"
#include "platform/base/types.h"

class WalkDir;
struct WalkEntry;

struct TransferMemory {
  std::string lastSourcePath;  // the last file handed to CopyFile by Copy, or Get's pattern
  std::string addSourceName;   // the entry under the cursor when the Copy dialog opened
  static constexpr u16 RecentSlots = 24;
  std::array<std::string, RecentSlots + 1> recentPaths;  // slots 1..24, most recent first
};
extern TransferMemory transferMemory;

// Answers of the overwrite question (0: the target does not exist).
constexpr u16 AnswerYes = 'Y';
constexpr u16 AnswerNo = 'N';
constexpr u16 AnswerRest = 'R';
constexpr u16 AnswerCancel = 0x1B;

// A name that carries its own directory: it starts with "\" or has a drive.
bool IsFullPath(std::string_view name);
// dir + "\" + name, without doubling a closing "\" or putting one after a drive "X:".
std::string JoinPath(std::string_view dir, std::string_view name);
// The directory part of a path up to and including its last "\" or ":".
std::string DirectoryPart(std::string_view path);
// The directory a path lies in, always shorter than the path: "X:\" and "\" for names
// at a root, "X:" for a name relative to a drive's current directory; empty for a
// root and for a bare name. Only the second character may be a drive's ":"; a ":"
// anywhere else is part of a name.
std::string ParentPath(std::string_view path);

bool IsDirectory(std::string_view path);
bool PathExists(std::string_view path);
// LPT1 to LPT9 and PRN, with or without a closing ":" or a "\DEV\" in front: the
// names the file services send to the print spooler.
bool IsPrinterDevice(std::string_view name);

// Creates every missing directory of path, each with the notice "Creating: ", and
// then copies the EAs of the directory base onto it (none for an empty base).
ApiRet CreatePath(std::string_view base, std::string_view path);
// The same; pause false leaves out the short wait that lets the user read each
// notice (the tree copy creates many directories).
ApiRet CreatePathShown(std::string_view base, std::string_view path, bool pause);

// 0 when the target does not exist; otherwise the answer to "Overwrite ?" with both
// sizes and dates: Y, N, R (Rest without confirm, offered in marked mode only), Esc.
u16 OverwritePrompt(std::string_view source, std::string_view target, bool marked);
// The question itself, with the sizes and last-write dates and times of both files.
u16 OverwriteQuestion(std::string_view source, std::string_view target, const FILESTATUS& from,
                      const FILESTATUS& to, bool marked);

// The question before a file is copied onto target, for Copy, Get and the tree copy.
// A target that is the source itself, by any name, is refused first, before any
// question: the error is shown and ERROR_SHARING_VIOLATION returned. Otherwise the
// overwrite question while questions are on (never for a printer): AnswerYes to copy
// (also when nothing was asked; Rest without confirm turns the questions off and
// copies), AnswerNo to skip the file, AnswerCancel to stop.
int AskBeforeCopy(std::string_view source, std::string_view target, bool marked);
// The same in the tree copy (marked mode) for a source entry and a name in an open
// target directory, by descriptor; fresh: the directory was made by this copy, so
// nothing in it is replaced and nothing is looked at.
int AskBeforeCopyAt(const WalkDir& sourceDir, const WalkEntry& source, const WalkDir& targetDir,
                    std::string_view name, bool fresh);

// Puts a valid directory (the path itself or its directory part) in front of the
// recent paths; true when it was there already (its place is kept then). An invalid
// path is not stored.
bool RememberValidPath(std::string_view path);
// The pick list of the recent paths; an empty text for Esc.
std::string PickRecentPath();

// The target path of one source file name for a resolved target text: a wild target
// edits the name into the target's directory part, a target that names a directory
// (closing "\" or ":") gets the name appended, any other target is the file itself.
ApiRet CopyTargetPath(std::string_view target, std::string_view fileName, std::string& path);

// Copies the directory name of the listed directory with all its files and
// subdirectories under the target text (relative to the listed directory unless it
// is a full path). Refuses a target inside the source. Symbolic links are made again
// as links, nothing on another file system is copied, and a target that lies inside
// the source tree is never walked into.
int TreeCopy(std::string_view listedDirectory, std::string_view directoryName,
             std::string_view target);
