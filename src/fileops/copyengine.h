// The copy engine: one file copied with its data, its whole EA list, its dates and
// times and its attribute word; the EA list of a directory copied onto another; the
// size of a path's EA list; and the cancel test of every long operation.
#pragma once
#include <string>
#include <string_view>
#include "core/errors.h"
#include "tui/screen.h"
#include "platform/types.h"

// Data moves in blocks of this size; progress and cancel are checked once per block.
constexpr u32 CopyBlockSize = 64000;
// Room for the EA list of one object in the FEA layout (grown when a list is longer).
constexpr u32 EaBufferSize = 65000;

// Copies source onto target (both complete paths). The target is created or replaced
// without a question. Results: 0 copied; a positive error code of the call that
// failed; 112 the target disk is full; CancelCode (-27) cancelled by the user. A copy
// that does not complete -- cancelled, disk full, a read or write error -- leaves no
// target behind. Writes its progress into the copy progress window, which the caller
// opens.
int CopyFile(std::string_view source, std::string_view target);
// Copies the EA list of the source directory onto the existing target directory;
// 0 when the source has none.
ApiRet CopyAllEas(std::string_view source, std::string_view target);
// The size of the path's EA list in the FEA layout; 0 for an empty list and when the
// path cannot be queried (the error code is returned then, without a message).
ApiRet QueryEaSize(std::string_view path, u32& size);
// True when an Esc is among the pending keys (the pending keys are dropped then) or a
// click hit the Cancel button of the progress window that is open.
bool CancelRequested();

// Set once the loss of EAs on a target file system that keeps none has been reported.
// A command clears it when it starts, so that it reports the loss once and not for
// every file.
extern bool lostEasReported;
