// Notices and progress windows of the long operations: "Please Wait..." and
// "Sorting Data...", the delete, copy, file find and text search windows with their
// shared Cancel button, and the "Last Match" log window.
#pragma once
#include <string_view>
#include "platform/base/types.h"
#include "tui/list.h"

struct Button;
struct Window;

// The Cancel button of the progress window that is open; null while none is open.
// CancelRequested treats a click on it as a cancel.
extern Button* ProgressButtons;
// True when an Esc is among the pending keys (the pending keys are dropped then), a
// click hit the Cancel button of the progress window that is open, or the program is
// asked to end: every long operation stops at its next unit of work.
bool CancelRequested();

// Mode for the progress window operations: ProgressOpen opens the window and draws it;
// any other value closes it (its cells stay on the screen until the caller redraws).
constexpr int ProgressOpen = 1;
constexpr int ProgressClose = 0;

// Each returns the open window, or null after closing (the record is freed then).
// Opening a window that is already open returns it as it is.
Window* DeleteProgress(int mode);  // "Deleting File(s)"
Window* CopyProgress(int mode);    // "Copying File(s)"
Window* MatchLog(int mode);        // "Last Match" log, scrolls up before each write
Window* FindProgress(int mode);    // "File Find"
Window* SearchProgress(int mode);  // "Text Search"
Window* ScanProgress(int mode);    // "Scan Tree", 40 by 8: the tree scan and refresh

// A text box with the text, an empty line and "Please Wait..." ("Please Wait..."
// alone for an empty text); the screen is not saved.
void PleaseWait(std::string_view text, u8 attr);
// The text box "Sorting Data..."; the screen is not saved.
void SortingNotice();
