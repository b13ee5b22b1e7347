// File entries, list slots and the texts of dates, times and paths.
#include "records/fileentry.h"
#include <cstdio>
#include "platform/base/dos.h"

void AllocateList(FileList& list) {
  if (list.Exists()) return;
  list.entries.assign(FileListSlots, FileEntry{});
  list.count = 0;
  list.top = 0;
  list.cursorRow = 1;
}

bool IsDotEntry(std::string_view name) { return name == "." || name == ".."; }

bool StartsWithDotEntry(const FileList& list) {
  return list.count > 0 && list.entries.size() > 1 && IsDotEntry(list.entries[1].name);
}

// An index outside the array is ignored. The stored length is cut to 16 bits, while the name
// itself is kept whole.
void SetEntryName(FileList& list, std::string_view name, u16 index) {
  if (index >= list.entries.size()) return;
  FileEntry& entry = list.entries[index];
  entry.name.assign(name);
  entry.nameLength = u16(entry.name.size());
}

// Slot 0 and slots past count are left alone. top and cursorRow are not adjusted here, so after
// removing the last entry Current() can point past count.
void RemoveEntry(FileList& list, u16 index) {
  if (index < 1 || index > list.count) return;
  for (u16 i = index; i < list.count; ++i) list.entries[i] = std::move(list.entries[i + 1]);
  // The last slot was moved from or is the removed entry itself; resetting it leaves no old mark
  // or size behind count.
  list.entries[list.count] = FileEntry{};
  --list.count;
}

// The result points into the caller's text and must not outlive it. A path ending in a backslash
// gives an empty name.
std::string_view NameOnly(std::string_view name) {
  auto pos = name.find_last_of("\\:");
  return pos == std::string_view::npos ? name : name.substr(pos + 1);
}

// "C:\DIR\A.TXT" has its last separator at 6, so the name starts at 7; the drive is 3 and the
// directory "\DIR\".
SplitPathResult SplitPath(std::string_view path) {
  SplitPathResult result;
  if (path.empty()) return result;
  auto cut = path.find_last_of("\\:");
  std::size_t nameStart = cut == std::string_view::npos ? 0 : cut + 1;
  result.name.assign(path.substr(nameStart));
  std::size_t dirStart = 0;
  if (path.size() >= 2 && path[1] == ':') {
    result.drive = u16(u8(path[0]) >= 0x40 ? u8(path[0]) - 0x40 : 0);
    dirStart = 2;
  }
  // The directory part starts at the first backslash after the drive.
  auto slash = path.find('\\', dirStart);
  // "C:A.TXT" has no backslash, so its directory stays empty.
  if (slash != std::string_view::npos && slash < nameStart)
    result.directory.assign(path.substr(slash, nameStart - slash));
  return result;
}

namespace {
u16 DateDay(u16 date) { return date & 0x1F; }
u16 DateMonth(u16 date) { return (date >> 5) & 0x0F; }
u16 DateYear(u16 date) { return u16(1980 + (date >> 9)); }
}  // namespace

std::string DateTextFor(u16 date, bool allowToday, const DateTime& today) {
  // A date of 0 is no date at all (a file system that keeps no creation time).
  if (date == 0) return std::string(8, ' ');
  if (allowToday && DateDay(date) == today.day && DateMonth(date) == today.month &&
      DateYear(date) == today.year)
    return " Today  ";
  char text[16];
  std::snprintf(text, sizeof text, "%2u.%02u.%02u", unsigned(DateDay(date)),
                unsigned(DateMonth(date)), unsigned(DateYear(date) % 100));
  return text;
}

std::string DateText(u16 date, bool allowToday) {
  DateTime today;
  // Without allowToday the clock is not asked, as DateTextFor then never looks at today.
  if (allowToday) DosGetDateTime(today);
  return DateTextFor(date, allowToday, today);
}

// Seconds are stored halved, so an odd one is lost: 9:05:31 packs 15 and shows as " 9.05.30".
std::string TimeText(u16 time) {
  char text[16];
  std::snprintf(text, sizeof text, "%2u.%02u.%02u", unsigned(time >> 11),
                unsigned((time >> 5) & 0x3F), unsigned((time & 0x1F) * 2));
  return text;
}
