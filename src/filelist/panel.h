// The file list panel: column header, entry lines, pages, the cursor bar, the status
// area at the right, the path line and the row map of the mouse handling.
#pragma once
#include <string>
#include "records/fileentry.h"
#include "platform/base/types.h"

// The figures of the status area (recomputed when the list changed).
struct StatusInfo {
  char driveLetter = 'C';
  std::string fileMask;
  u64 diskKB = 0, freeKB = 0;  // units of 1000 bytes; 0 when the query failed
  u64 listBytes = 0, markedBytes = 0, eaBytes = 0;
  u32 markedCount = 0, fileCount = 0;
};

// A number in the grouped form of exactly width columns; a figure that does not fit is
// shown scaled in units of 1000 with K, M, G or T, never cut.
std::string SizeField(u64 value, u16 width);
// A disk figure in kilobytes as the status area shows it: grouped in 9 columns and
// "KB"; a figure too large for them in MB, GB, TB or PB instead.
std::string DiskFigure(u64 kiloBytes);
// The 58-column text of one entry line under the current switches.
std::string EntryLineText(const FileEntry& entry);

void DrawEntryLine(const FileList& list, u16 index, u16 row, bool highlight);
// Draws entries top+1.. on firstRow..lastRow; clears the rest; the number of lines drawn.
u16 DrawPage(const FileList& list, u16 top, u16 firstRow, u16 lastRow, u16 rows, u16 count);
void DrawListHeader(u16 hScroll);
void DrawStatusArea(const StatusInfo& info);
// Moves the cursor one entry down; 1 when the page scrolled.
int AdvanceCursor(FileList& list, u16 index, u16 count, u16 rows, u16& cursorRow, u16& top);
// Sums of the status area from the current list and the disk figures of the drive.
void ComputeListSums(const FileList& list, StatusInfo& info);
void QueryDiskFigures(u16 drive, StatusInfo& info);
// Draws what the redraw flags of the file screen ask for.
void PaintFileScreen();
// Repaints the rows of a list that lost the focus of the split screen in 0x70.
void PaintInactiveList(u16 firstRow, u16 lastRow);
// Split-screen frame pieces: the rule on row 12 and the junction, or the plain line.
void DrawSplitRule(bool split);
