// Searching: file find over one or several drives, and the search for a text in the
// marked files of a list.
#pragma once
#include "platform/base/types.h"
#include "records/fileentry.h"

// File find: fills the list with the files found (result mode). The list's new count,
// 0 when nothing was found, negative when nothing was done.
int FileFindCommand(FileList& list);
// Searches the first count entries' marked files for a text and views each file that
// holds it. CancelCode when nothing was done.
int TextSearchCommand(FileList& list, u16 count);
