// The Copy, Get and Move commands of the file screen.
#pragma once
#include <string>
#include <string_view>
#include "records/fileentry.h"
#include "records/switches.h"
#include "platform/base/types.h"

// The program-wide switches and texts of the copy and move commands.
extern bool operationConfirm;       // ask again in this operation (cleared by "Rest")
extern std::string lastCopyTarget;  // 260 blanks at start
extern std::string lastMoveTarget;  // 260 blanks at start
// The tree screen of a drive, on which the copy dialog's Alt-T and Tab let the user
// browse to a target; the top layer sets it at start-up (the tree lies above the file
// operations). Null: the keys do nothing.
extern bool (*pickFromTreeScreen)(u16 drive);

// Copies the entry under the cursor (key C) or the marked entries (Ctrl-C, code 3) of
// the list, files with CopyFile and directories as whole trees, to a target the user
// edits starting from defaultTarget; path is the listed directory. Below 0: nothing
// was changed.
int CopyCommand(FileList& list, u16 current, u16 count, std::string& defaultTarget,
                std::string_view path, u16 key);
// Copies the files matching a pattern the user types into the listed directory path.
// CancelCode when the user cancelled.
int GetCommand(std::string_view path);
// Moves the entry under the cursor (key M) or the marked entries (Ctrl-M, code 0x1FF)
// into a directory of the same drive; a moved entry gets an empty name. moveTarget is
// the text the dialog starts with and receives the target typed.
int MoveCommand(FileList& list, u16 current, u16 count, std::string& moveTarget, u16 key);
