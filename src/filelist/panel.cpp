// The file list panel: entry lines, pages, header, status area and the cursor.
#include "filelist/panel.h"
#include <algorithm>
#include "records/switches.h"
#include "system/system.h"
#include "records/drives.h"
#include "filelist/filescreen.h"
#include "tui/list.h"
#include "tui/screen.h"

namespace {

// Grouped digits of value without padding ("1,234").
std::string Grouped(u64 value) {
  std::string digits = std::to_string(value);
  std::string out;
  // Digits are collected from the right and reversed at the end. n counts those already copied, so
  // a comma goes in before the 4th, 7th and so on; testing n first keeps one from trailing the
  // number. 1234 builds "432,1", which turns into "1,234".
  int n = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (n && n % 3 == 0) out.push_back(',');
    out.push_back(*it);
    ++n;
  }
  return std::string(out.rbegin(), out.rend());
}

// Holds a screen attribute for one block: SetAttr hands back the attribute it replaces, and the
// destructor sets that again on every way out. Copying is barred because a second destructor would
// restore the old attribute too early.
class AttrScope {
 public:
  explicit AttrScope(u8 attr) : previous_(SetAttr(attr)) {}
  ~AttrScope() { SetAttr(previous_); }
  AttrScope(const AttrScope&) = delete;
  AttrScope& operator=(const AttrScope&) = delete;

 private:
  u8 previous_;
};

void PutAt(std::string_view text, u16 row, u16 column, u8 attr) {
  AttrScope scope(attr);
  PutTextStay(text, row, column);
}

}  // namespace

std::string SizeField(u64 value, u16 width) { return ScaledFigure(value, width, true); }

std::string DiskFigure(u64 kiloBytes) {
  static const char* const units[] = {"KB", "MB", "GB", "TB", "PB"};
  std::string text = Grouped(kiloBytes);
  int unit = 0;
  // Each round divides the original figure rather than the last rounded one, so rounding errors do
  // not add up. 12345678 gives "12,345,678", ten characters and too wide; divided by 1000 it
  // leaves 678, at least half, so it becomes "12,346" and unit moves to MB. Padding then makes it
  // nine columns before the unit.
  for (u64 divisor = 1; text.size() > 9 && unit < 4;) {
    ++unit;
    divisor *= 1000;
    text = Grouped(kiloBytes / divisor + (kiloBytes % divisor >= divisor / 2 ? 1 : 0));
  }
  if (text.size() < 9) text.insert(0, 9 - text.size(), ' ');
  return text + units[unit];
}

// Horizontal scrolling drops whole columns to make room for the name: time or EA size goes at
// hScroll 1, attributes at 2, the date at 3, the size at 4. From 5 on the name itself moves.
// DrawListHeader has a title layout for each of these steps, so both must change together.
std::string EntryLineText(const FileEntry& entry) {
  const FileScreen& fs = fileScreen;
  std::string line;
  line.reserve(80);
  line.push_back(entry.mark ? '\x10' : ' ');
  u16 date = entry.writeDate, time = entry.writeTime;
  if (fs.dateMode == DateMode::LastAccess) date = entry.accessDate, time = entry.accessTime;
  if (fs.dateMode == DateMode::Creation) date = entry.creationDate, time = entry.creationTime;
  if (fs.hScroll < 3) line += DateText(date, true);
  if (fs.hScroll < 1) {
    line.append(2, ' ');
    // An entry with date 0 gets eight blanks instead of a time, which keeps the columns after it
    // in place.
    line += date == 0 ? std::string(8, ' ') : TimeText(time);
  }
  if (fs.hScroll < 1 && fs.showEaColumn) {
    // The EA size takes the place of the time: the eight characters just added are removed again,
    // so this must follow the block above and relies on a time text of that width.
    line.resize(line.size() - 8);
    line += SizeField(entry.eaSize, 5);
    line.append(2, ' ');
  }
  if (fs.hScroll < 4) {
    line += ' ';
    line += SizeField(entry.size, 8);
  }
  if (fs.hScroll < 2) {
    line += ' ';
    // A link shows "l" where a directory shows "d" ("!" when its target is gone).
    line += entry.dangling ? '!' : entry.isLink ? 'l' : entry.attributes & AttrDirectory ? 'd' : '.';
    line += entry.attributes & AttrSystem ? 's' : '.';
    line += entry.attributes & AttrHidden ? 'h' : '.';
    line += entry.attributes & AttrReadOnly ? 'r' : '.';
    line += entry.attributes & AttrArchive ? 'a' : '.';
    line += entry.eaSize ? 'x' : '.';
  }
  // Both choices are two characters wide, so names of files and directories start in the same
  // column.
  line += entry.attributes & AttrDirectory ? " \\" : "  ";
  std::string_view name = fs.hidePath ? NameOnly(entry.name) : std::string_view(entry.name);
  // The name in its cells: scrolled by cells, cut with " ..." at columns 54-57.
  std::size_t start = fs.hScroll > 4 ? 51u * (fs.hScroll - 4u) : 0u;
  // At hScroll 5 the name starts at its cell 51, at 6 at cell 102.
  line += FromCell(name, start);
  line = CutText(line, 58);
  // Cutting and then padding gives exactly 58 cells, so a short line also wipes what a longer one
  // left on that row.
  return PadCells(line, 58);
}

// Entries are numbered from 1; an index outside 1..count draws nothing and leaves the row as it
// was.
void DrawEntryLine(const FileList& list, u16 index, u16 row, bool highlight) {
  if (!list.Exists() || index < 1 || index > list.count) return;
  const FileEntry& entry = list.entries[index];
  u8 attr = palette.ValueAttr;
  // The cursor bar wins over the mark colour; a marked entry under the bar is still known by the
  // sign in column 0.
  if (highlight)
    attr = IsColourMode() ? palette.HighlightAttr : palette.fgWhite;
  else if (entry.mark)
    attr = 0x7F;
  PutAt(EntryLineText(entry), row, 0, attr);
  if (!highlight) PaintAttr(row, 0, row, 0, palette.ScreenAttr);
}

// top is the number of entries above the page, so with top 20 the first line shows entry 21.
// Drawing stops at the first of three limits: rows lines, the last entry, or lastRow.
u16 DrawPage(const FileList& list, u16 top, u16 firstRow, u16 lastRow, u16 rows, u16 count) {
  u16 drawn = 0;
  while (drawn < rows && top + drawn + 1 <= count && firstRow + drawn <= lastRow) {
    DrawEntryLine(list, u16(top + drawn + 1), u16(firstRow + drawn), false);
    ++drawn;
  }
  if (firstRow + drawn <= lastRow)
    ClearRect(u16(firstRow + drawn), 0, lastRow, 57, palette.ScreenAttr);
  return drawn;
}

void DrawListHeader(u16 hScroll) {
  const FileScreen& fs = fileScreen;
  ClearRect(2, 0, 2, 57, palette.ScreenAttr);
  // Without the EA column the date title is set in over date and time together; with it the title
  // moves left to leave column 12 free for "EA-Size".
  u16 c = hScroll == 0 && !fs.showEaColumn ? 6 : 0;
  const char* dateTitle = fs.dateMode == DateMode::LastAccess ? "Last Access"
                          : fs.dateMode == DateMode::Creation ? " Creation"
                                                              : "Last Write";
  u8 attr = palette.ScreenAttr;
  switch (hScroll) {
    case 0:
      PutAt(dateTitle, 2, c, attr);
      if (fs.showEaColumn) PutAt("EA-Size", 2, 12, attr);
      PutAt("File-Size  Attr.  Filename", 2, 21, attr);
      break;
    case 1:
      PutAt(dateTitle, 2, c, attr);
      PutAt("File-Size  Attr.  Filename", 2, 11, attr);
      break;
    case 2:
      PutAt(dateTitle, 2, c, attr);
      PutAt("File-Size   Filename", 2, 11, attr);
      break;
    case 3:
      PutAt("File-Size    Filename", 2, 1, attr);
      break;
    case 4:
      PutAt("Filename", 2, 4, attr);
      break;
    default:
      PutAt("Filename (continued)", 2, 4, attr);
      break;
  }
  fileScreen.hThumbColumn = HPositionBar(BarFileList, 21, 0, 58, hScroll, 9);
}

void DrawSplitRule(bool split) {
  AttrScope scope(palette.ScreenAttr);
  if (split) {
    DrawHLine(12, 0, 58);
    PutChar('\xB4', 12, 59);
  } else {
    // Only the junction is turned back into plain frame line; the rest of row 12 is left for the
    // list to repaint.
    PutChar('\xB3', 12, 59);
  }
}

void DrawStatusArea(const StatusInfo& info) {
  FileScreen& fs = fileScreen;
  u8 screenAttr = palette.ScreenAttr;
  // Frame and labels are drawn once, the figures below on every call. Code that paints over this
  // area must clear statusFrameDrawn to get the frame back.
  if (!fs.statusFrameDrawn) {
    fs.statusFrameDrawn = true;
    AttrScope scope(screenAttr);
    DrawVLine(59, 1, 23);
    PutChar('\xC2', 1, 59);
    PutChar('\xC1', 23, 59);
    ClearRect(2, 60, 22, 79, screenAttr);
    for (u16 row : {4, 9, 13, 17}) {
      DrawHLine(row, 60, 79);
      PutChar('\xC3', row, 59);
    }
    PutTextStay("File:", 2, 60);
    PutTextStay("Disk:", 3, 60);
    PutTextStay("Bytes", 5, 60);
    PutTextStay("Match.:", 6, 62);
    PutTextStay("Marked:", 7, 62);
    PutTextStay("in EAs:", 8, 62);
    PutTextStay("Files", 10, 60);
    PutTextStay("Matching:", 11, 62);
    PutTextStay("Marked:", 12, 62);
    PutTextStay("Disk", 14, 60);
    PutTextStay("Size:", 15, 62);
    PutTextStay("Free:", 16, 62);
    PutTextStay("Confirm:", 18, 60);
    PutTextStay("List No:", 19, 60);
    PutAt(" QOR/2  ", 21, 60, palette.TitleAttr);
    // The vertical line drawn above has run over the junction on row 12, so the rule has to come
    // after it.
    if (fs.splitScreen) DrawSplitRule(true);
  }
  {
    AttrScope scope(palette.StateAttr);
    PutField(info.fileMask, 2, 66, 12);
    std::string drive{info.driveLetter, ':'};
    PutTextStay(drive, 3, 66);
    PutField(DriveRecord(u16(info.driveLetter - 0x40)).volumeLabel, 3, 69, 11);
  }
  PutAt(SizeField(info.listBytes, 9), 6, 69, palette.ValueAttr);
  PutAt(SizeField(info.markedBytes, 9), 7, 69, palette.ValueAttr);
  PutAt(SizeField(info.eaBytes, 9), 8, 69, palette.ValueAttr);
  PutAt(FormatNumber(info.fileCount, 4), 11, 72, palette.ValueAttr);
  PutAt(FormatNumber(info.markedCount, 4), 12, 72, palette.ValueAttr);
  PutAt(DiskFigure(info.diskKB), 15, 67, palette.ValueAttr);
  PutAt(DiskFigure(info.freeKB), 16, 67, palette.ValueAttr);
  // The blank in "ON " covers the last letter of an earlier "OFF".
  if (confirmSwitch)
    PutAt("ON ", 18, 69, palette.StateAttr);
  else
    PutAt("OFF", 18, 69, u8(palette.OffAttr | palette.bright));
  PutAt(std::to_string(fs.currentList), 19, 69, palette.StateAttr);
}

// index is the entry under the cursor; cursorRow counts from 1 within the page. The result is 0
// both for a move within the page and at the last entry, where nothing changes.
int AdvanceCursor(FileList& list, u16 index, u16 count, u16 rows, u16& cursorRow, u16& top) {
  if (index >= count) return 0;
  const ListGeometry& g = fileScreen.geometry;
  int scrolled = 0;
  if (cursorRow < rows) {
    DrawEntryLine(list, u16(top + cursorRow), u16(g.firstRow + cursorRow - 1), false);
    ++cursorRow;
  } else {
    {
      AttrScope scope(palette.ScreenAttr);
      // The scrolled region ends one row above lastRow, because the two bottom lines are drawn
      // afresh: the old cursor entry without its bar one row higher, then the new entry. With 10
      // rows, top 0 and cursorRow 10, entry 10 moves to the ninth line, top becomes 1 and entry 11
      // takes the tenth.
      ScrollRegion(g.firstRow, 0, g.lastRow - 1 < g.firstRow ? g.firstRow : u16(g.lastRow - 1), 57,
                   -1);
    }
    DrawEntryLine(list, u16(top + cursorRow), u16(g.firstRow + cursorRow - 2), false);
    ++top;
    scrolled = 1;
  }
  u16 row = u16(g.firstRow + cursorRow - 1);
  DrawEntryLine(list, u16(top + cursorRow), row, true);
  fileScreen.highlightedRow = row;
  return scrolled;
}

void PaintInactiveList(u16 firstRow, u16 lastRow) {
  PaintAttr(firstRow, 0, lastRow, 57, 0x70);
}

// Works from state that PrepareList has brought up to date, including fs.status. The page is drawn
// first, since it sets pageCount, which limits the cursor and the row map; the bar is laid over it
// afterwards.
void PaintFileScreen() {
  FileScreen& fs = fileScreen;
  FileList& list = CurrentList();
  const ListGeometry& g = fs.geometry;
  if (fs.redrawList) {
    // Only a changed hScroll redraws the titles here. A switch of date mode or EA column must also
    // make headerScroll differ to be seen in the header.
    if (fs.headerScroll != fs.hScroll) {
      DrawListHeader(fs.hScroll);
      fs.headerScroll = fs.hScroll;
    }
    {
      u8 previous = SetAttr(palette.ScreenAttr);
      if (list.resultMode)
        PutField("Mode: File Find        Press CTRL-F2 To Hide/Show Path", 22, 0, 59);
      else
        PutField(ShortenText(list.displayPath, 59), 22, 0, 59);
      SetAttr(previous);
    }
    fs.pageCount = DrawPage(list, list.top, g.firstRow, g.lastRow, g.rowsPerPage, list.count);
    // The fresh page has no cursor bar, so -1 makes the code below draw it; -1 in barEntry
    // likewise forces the position bar.
    fs.highlightedRow = -1;
    fs.barEntry = -1;
  }
  if (fs.redrawOtherList && fs.splitScreen) {
    // The other half, without focus: its page in 0x70, no cursor bar.
    const FileList& other = OtherList();
    const ListGeometry& half = fs.currentList == 1 ? LowerGeometry : UpperGeometry;
    DrawPage(other, other.top, half.firstRow, half.lastRow, half.rowsPerPage, other.count);
    PaintInactiveList(half.firstRow, half.lastRow);
  }
  fs.redrawOtherList = false;
  // A shorter page pulls the cursor up: row 15 on a page of 12 lines becomes 12. An empty page
  // gives row 1.
  if (list.cursorRow > fs.pageCount) list.cursorRow = fs.pageCount ? fs.pageCount : 1;
  if (list.cursorRow < 1) list.cursorRow = 1;
  if (list.count > 0) {
    int row = g.firstRow + list.cursorRow - 1;
    if (row != fs.highlightedRow || fs.redrawCursorLine) {
      if (fs.highlightedRow >= g.firstRow && fs.highlightedRow != row) {
        // Turns the screen row of the old bar back into its entry number. This holds only while
        // top is what the page was drawn with, so a change of top needs redrawList.
        u16 old = u16(list.top + fs.highlightedRow - g.firstRow + 1);
        if (old <= list.count && fs.highlightedRow <= g.lastRow)
          DrawEntryLine(list, old, u16(fs.highlightedRow), false);
      }
      DrawEntryLine(list, list.Current(), u16(row), true);
      fs.highlightedRow = row;
    }
  } else {
    fs.highlightedRow = -1;
  }
  DrawStatusArea(fs.status);
  int current = list.count ? list.Current() : 0;
  if (current != fs.barEntry) {
    fs.vThumbRow = VPositionBar(BarFileList, 58, g.firstRow, g.lastRow, current, 1, list.count);
    fs.barEntry = current;
  }
  {
    u8 previous = SetAttr(palette.ScreenAttr);
    std::string number =
        FormatNumber(current, 4) + "/" + FormatNumber(list.count, 4, NumberFormat::LeftJustified);
    PutField(number, 2, 50, 9);
    SetAttr(previous);
  }
  // Rows without an entry stay -1, so old numbers from a longer page cannot remain.
  fs.rowMap.fill(-1);
  for (u16 i = 0; i < fs.pageCount && g.firstRow + i < 25; ++i)
    fs.rowMap[g.firstRow + i] = list.top + i + 1;
  // Requests are dropped only after everything is painted. PrepareList tests recountDisk, so
  // clearing it here spares a disk query on the next pass.
  fs.redrawList = fs.redrawCursorLine = fs.recountMarks = fs.recountDisk = false;
}
