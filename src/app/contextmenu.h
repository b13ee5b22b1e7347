// The file screen's context menu on the right mouse button.
#pragma once
#include <span>
#include "platform/base/types.h"
#include "records/fileentry.h"

// The right-button action menu of the file screen, opened at the mouse pointer: the
// commands on the current entry, and those on the marked entries when entries 1..count
// hold a mark. Returns the chosen key, or 0 when it was left (a key press or a click
// outside it).
u16 ContextMenu(std::span<const FileEntry> entries, u16 current, u16 count);
