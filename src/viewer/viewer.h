// The file viewer (formatted, unformatted and hex) with its hex editor.
#pragma once
#include <string_view>
#include "platform/files/files.h"
#include "platform/files/handles.h"
#include "platform/base/types.h"

// Search flags of a viewing (0: a plain viewing): the found text at offset is shown
// highlighted, and the viewing is part of a text search over files.
constexpr u16 ViewSearchActive = 0x01;
constexpr u16 ViewFromTextSearch = 0x02;

// Shows the open file, named name, from offset; returns the key that ended the viewer
// (Esc, or Tab for the next file of a round over marked files).
u16 ViewFile(HFILE file, std::string_view name, u64 offset, u16 flags);

// The open mode of a file opened for viewing or searching: read-only, sharing with
// everyone.
constexpr u16 OpenForReading = u16(OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE);
// Opens an existing file with the open mode; a failure goes to the error box with the
// name when report is set. True when the file is open.
bool OpenExisting(std::string_view name, FileHandle& file, u16 openMode, bool report);
