// The extended-attribute viewer of a file or directory.
#pragma once
#include <string>
#include <string_view>
#include <vector>
#include "platform/base/types.h"

// Shows the EA list of the file or directory named by path (absolute, with drive);
// CancelCode when the list could not be read.
int EaViewer(std::string_view path);

// The viewer's lines for an EA list in the FEALIST layout: five per attribute (name,
// size, type, data as characters or as hex bytes, a blank line) from entry 1; entry 0
// is unused. An entry that runs past the list's length ends the walk.
std::vector<std::string> EaDisplayLines(const std::vector<u8>& feaList, bool hex);
