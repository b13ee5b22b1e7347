// File entries and file lists: the records of one directory listing, the reading of a
// directory into a list, the re-read that keeps marks, and the small texts of dates,
// times and paths that every list shows.
#pragma once
#include <string>
#include <string_view>
#include <vector>
#include "platform/base/types.h"

// Attribute bits of an entry.
constexpr u16 AttrReadOnly = 0x01;
constexpr u16 AttrHidden = 0x02;
constexpr u16 AttrSystem = 0x04;
constexpr u16 AttrDirectory = 0x10;
constexpr u16 AttrArchive = 0x20;

// One directory entry. Dates and times are packed: a date holds the day in bits 0-4,
// the month in bits 5-8 and the year minus 1980 in bits 9-15; a time holds two-second
// units in bits 0-4, minutes in bits 5-10 and hours in bits 11-15.
struct FileEntry {
  u16 mark = 0;      // 1 marked, 0 not marked
  std::string name;  // as the file system gives it; a full path in result mode
  u16 creationDate = 0, creationTime = 0;
  u16 accessDate = 0, accessTime = 0;
  u16 writeDate = 0, writeTime = 0;
  u64 size = 0;          // bytes (0 for directories)
  u32 eaSize = 0;        // size of the extended-attribute list; 0 for an empty list
  u16 attributes = 0;    // Attr* bits
  u16 nameLength = 0;    // length of the name as read
  bool isLink = false;   // a symbolic link, listed with its target's size and attributes
  bool dangling = false; // a link whose target does not exist
};

// One read stores at most this many entries.
constexpr u16 FileListCapacity = 2180;
// Slots of an entry array: slot 0 is never a file, slots 1..2180 hold entries, one
// spare slot after them.
constexpr u16 FileListSlots = FileListCapacity + 2;

struct FileList {
  std::vector<FileEntry> entries;  // FileListSlots slots once the list was shown
  u16 count = 0;                   // entries 1..count
  u16 top = 0;                     // entries top+1 .. top+rows are on the page
  u16 cursorRow = 1;               // from 1; the current entry is top + cursorRow
  bool keepMarksOnRead = false;    // the next read keeps marks
  bool resultMode = false;         // the list holds file-find results
  bool pathSet = false;            // path was set since the last read or list switch
  std::string path;                // "C:\DIR\SUB"
  std::string displayPath;         // path, backslash and file mask (the path line)

  bool Exists() const { return !entries.empty(); }
  u16 Current() const { return u16(top + cursorRow); }
};

// Allocates the entry array of a list that has none yet (all slots empty).
void AllocateList(FileList& list);
bool IsDotEntry(std::string_view name);
// True when entry 1 of the list is "." or "..".
bool StartsWithDotEntry(const FileList& list);
// Stores a private copy of the name in slot index.
void SetEntryName(FileList& list, std::string_view name, u16 index);
// Removes entry index: the following entries move up one slot, count decreases.
void RemoveEntry(FileList& list, u16 index);
// The name behind the last backslash or colon (all of it when there is none).
std::string_view NameOnly(std::string_view name);

// Reads the current directory of the current drive into the list: files matching
// fileMask, directories matching dirMask, sorted by the program-wide sort order. Shows
// "Reading Data..." while it reads. Returns the number of entries, or the negative
// error code when the directory could not be read at all (shown in the error box).
int ReadDirectory(FileList& list, std::string_view fileMask, std::string_view dirMask);
// Reads into a new array and carries the marks of entries that are still there under
// the same name over from the old one.
int RereadKeepMarks(FileList& list, u16 oldCount, std::string_view fileMask,
                    std::string_view dirMask);
// Copies the last component of the current directory into returnName, then changes to
// the parent directory.
void GoToParent(std::string& returnName);

struct SplitPathResult {
  u16 drive = 0;          // letter - 0x40, 0 when the path names none
  std::string directory;  // with its trailing backslash ("\DIR\")
  std::string name;       // the part behind the last backslash or colon
};
SplitPathResult SplitPath(std::string_view path);

struct DateTime;
// Eight characters "dd.mm.yy" (day blank-padded), or " Today  " when allowToday is set
// and the date is today's.
std::string DateText(u16 date, bool allowToday);
std::string DateTextFor(u16 date, bool allowToday, const DateTime& today);
// Eight characters "hh.mm.ss" (hours blank-padded).
std::string TimeText(u16 time);

// Packing helpers.
constexpr u16 PackDate(u16 year, u16 month, u16 day) {
  return u16(((year - 1980) << 9) | (month << 5) | day);
}
constexpr u16 PackTime(u16 hours, u16 minutes, u16 seconds) {
  return u16((hours << 11) | (minutes << 5) | (seconds / 2));
}
