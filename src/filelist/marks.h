// Marks, name masks and the sort order of the file lists.
#pragma once
#include <span>
#include <string_view>
#include "records/fileentry.h"
#include "platform/base/types.h"

// Sort keys.
constexpr i16 SortNone = 0;
constexpr i16 SortByName = 1;
constexpr i16 SortBySize = 2;
constexpr i16 SortByDate = 3;
constexpr i16 SortByExtension = 4;
constexpr i16 SortByAttribute = 5;

// Everything a comparison of two entries depends on.
struct SortOrder {
  i16 key = SortByName;
  i16 direction = -1;   // 1 ascending, -1 descending (size, date, attribute)
  u16 dateMode = 1;     // 1 last write, 2 last access, 3 creation
  bool hidePath = false;
};

// mode 0 unmark, 1 mark, 2 toggle; nothing for "." and "..". 1 when the list is empty.
int SetMark(FileList& list, u16 index, u16 count, u16 mode);
// True when an entry 1..count is marked; otherwise the notice "No Files Marked !".
bool AnyMarked(const FileList& list, u16 count);
bool HasMarks(const FileList& list, u16 count);
// Mark Files / Unmark Files by a mask typed into an input box.
void MarkByMask(FileList& list, u16 count, u16 mark);
// The Specifications form (file and directory masks); a change sets rereadList.
void SpecificationsDialog();

// Case-insensitive wildcard match: "*" any run (also empty), "?" one character.
bool WildMatch(std::string_view name, std::string_view mask);

// Negative when a comes before b.
int CompareEntriesBy(const FileEntry& a, const FileEntry& b, const SortOrder& order);
// Under the program-wide sort key, direction, date mode and path switch.
int CompareEntries(const FileEntry& a, const FileEntry& b);
void SortEntries(std::span<FileEntry> entries, const SortOrder& order);
// Sorts entries 1..count, or 2..count when entry 1 is "." or "..".
void SortList(FileList& list, u16 count);
void SortListBy(FileList& list, u16 count, const SortOrder& order);
// The program-wide order.
SortOrder CurrentSortOrder();

// variant 1: the file list's sort dialog; 2: the allocation screen's. Returns the key of
// the chosen item (upper case letter, '+' or '-'), 0 for Esc or a click outside.
// allocationMode ticks variant 2's item (1 name, 2 size, 3 tree size, 4 EAs).
u16 SortModeDialog(u16 variant, u16 allocationMode = 0);
// Applies the file list dialog's choice to sortKey and sortDirection; false for 0.
bool ApplySortChoice(u16 choice);
