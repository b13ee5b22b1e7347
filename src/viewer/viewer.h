// The file viewer (formatted, unformatted and hex) with its hex editor.
#pragma once
#include <string_view>
#include "platform/files.h"
#include "platform/types.h"

// Shows the open file, named name, from offset; returns the key that ended the viewer
// (Esc, or Tab for the next file of a round over marked files).
u16 ViewFile(HFILE file, std::string_view name, u64 offset, u16 flags);
