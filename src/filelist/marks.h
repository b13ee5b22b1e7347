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

// The date and time the list shows and sorts by.
enum class DateMode : u16 { LastWrite = 1, LastAccess = 2, Creation = 3 };

// Everything a comparison of two entries depends on.
struct SortOrder {
  i16 key = SortByName;
  i16 direction = -1;   // 1 ascending, -1 descending (size, date, attribute)
  DateMode dateMode = DateMode::LastWrite;
  bool hidePath = false;
};

// What SetMark does to an entry's mark.
enum class MarkMode : u8 { Unmark = 0, Mark = 1, Toggle = 2 };
// Unmarks, marks or toggles entry index; nothing for "." and "..". 1 when the list is
// empty, else 0.
int SetMark(FileList& list, u16 index, u16 count, MarkMode mode);
// True when an entry 1..count is marked; otherwise the notice "No Files Marked !".
bool AnyMarked(const FileList& list, u16 count);
bool HasMarks(const FileList& list, u16 count);
// Mark Files / Unmark Files (MarkMode::Mark or MarkMode::Unmark) by a mask typed into
// an input box.
void MarkByMask(FileList& list, u16 count, MarkMode mode);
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

// The sort dialog of the file list, or the allocation screen's.
enum class SortDialog : u16 { FileList = 1, Allocation = 2 };
// The order of the allocation screen's list: by a size of each directory, larger
// first, or by path.
enum class AllocSort : u16 { TreeBytes = 1, DirBytes = 2, EaBytes = 3, Path = 4 };
// Returns the key of the chosen item (upper case letter, '+' or '-'), 0 for Esc or a
// click outside. The file list's dialog ticks the program-wide sort key and direction,
// the allocation dialog the item of allocSort.
u16 SortModeDialog(SortDialog dialog, AllocSort allocSort = AllocSort::DirBytes);
// Applies the file list dialog's choice to sortKey and sortDirection; false for 0.
bool ApplySortChoice(u16 choice);
