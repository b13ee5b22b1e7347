// The copy engine: one file copied with its data, its whole EA list, its dates and
// times and its attribute word; the EA list of a directory copied onto another; the
// size of a path's EA list; and the cancel test of every long operation.
#pragma once
#include <string>
#include <string_view>
#include <vector>
#include "core/errors.h"
#include "tui/screen.h"
#include "platform/base/types.h"

class WalkDir;
struct WalkEntry;

// The unit of a copy the user sees: the transfer buffer, and the progress figure and
// the cancel test come at least once per block of this size or once every few
// milliseconds (the kernel's copies under a block are larger where they are quick).
constexpr u32 CopyBlockSize = 64000;
// Room for the EA list of one object in the FEA layout (grown when a list is longer).
constexpr u32 EaBufferSize = 65000;

// Copies source onto target (both complete paths). The target is created or replaced
// without a question; a file that is replaced keeps what it holds until the copy is
// complete -- data, EAs, dates and attributes -- and only then gives way to it, so
// that a copy that does not complete (cancelled, disk full, a read or write error)
// leaves the target as it was, or no target where there was none. An EA that the
// target's file system does not keep does not stop a new copy, which is made without
// it; a file that the copy would replace stays as it is then (see ReportEaLosses).
// Results: 0 copied (or left as it was for want of its EAs); a positive error code of
// the call that failed; 112 the target disk is full; CancelCode (-27) cancelled by the
// user. Writes its progress into the copy progress window, which the caller opens.
int CopyFile(std::string_view source, std::string_view target);
// The same for the tree copy: the entry of an open source directory onto a name in an
// open target directory, both by descriptor, so at any depth. A link is no file to
// copy (ERROR_OPEN_FAILED).
int CopyFileAt(const WalkDir& sourceDir, const WalkEntry& source, const WalkDir& targetDir,
               std::string_view targetName);
// Copies the EA list of the source directory onto the existing target directory;
// 0 when the source has none.
ApiRet CopyAllEas(std::string_view source, std::string_view target);
// The size of the path's EA list in the FEA layout; 0 for an empty list and when the
// path cannot be queried (the error code is returned then, without a message).
ApiRet QueryEaSize(std::string_view path, u32& size);

// The EAs that the copies of one command could not give their targets: a command
// forgets them when it starts and reports them once, naming them, when it ends.
struct EaLosses {
  std::vector<std::string> names;  // each EA name once, in the order met
  u32 copied = 0;                  // copies made without them
  u32 notReplaced = 0;             // files left as they were, not replaced by such a copy
  std::string first;               // the first target concerned
  bool keepsNone = false;          // a target file system keeps no EAs at all
};
extern EaLosses eaLosses;
// Notes the EAs one target did not keep; replaced false: the target was left as it
// was instead.
void NoteEaLosses(std::string_view target, const std::vector<std::string>& names,
                  bool keepsNone, bool replaced = true);
void ForgetEaLosses();
// One notice naming the EAs not kept, when there are any; then forgets them.
void ReportEaLosses();
