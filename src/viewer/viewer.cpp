// The file viewer: formatted text, unformatted text and hex over a 32000-byte window
// of the file, with scrolling, find and next, markers, go to offset and the switch to
// the hex editor. Line starts are found by bounded scans of the window, so no line
// index is built however large the file is.
#include "viewer/viewer.h"

#include <algorithm>
#include <cstdlib>
#include "core/errors.h"
#include "core/hooks.h"
#include "core/input.h"
#include "core/keys.h"
#include "ea/ea.h"
#include "platform/base/dos.h"
#include "platform/files/drives.h"
#include "system/system.h"
#include "tui/buttons.h"
#include "tui/field.h"
#include "tui/list.h"
#include "tui/menu.h"
#include "tui/screen.h"
#include "tui/window.h"
#include "viewer/filesearch.h"
#include "viewer/viewer_internal.h"

// Kept outside ViewerState, so the choice outlasts one viewing. LineAt, PreviousLineStart and
// RenderLineText all branch on it, so a change needs a redraw before rowStart and nextOffset fit
// the page again.
bool viewHexMode = false;

// Opens a file that exists and never creates one. The handle goes into the slot of file and is
// adopted only after DosOpen succeeded; on failure the error box appears only if report is set.
bool OpenExisting(std::string_view name, FileHandle& file, u16 openMode, bool report) {
  u16 action = 0;
  ApiRet rc = DosOpen(name, file.Slot(), action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS, openMode);
  if (rc != NO_ERROR) {
    if (report) ErrorBox(rc, name);
    return false;
  }
  file.Adopt();
  return true;
}

namespace {

constexpr u8 CR = 0x0D, LF = 0x0A;
constexpr u32 NoteShowMs = 300;
constexpr u32 NoteQuietMs = 200;

u8 FrameAttr() { return palette.ScreenAttr; }
u8 TextAttr() { return palette.ValueAttr; }
u8 NameAttr() { return palette.AccentAttr; }

// Counts decimal digits by dividing by ten; 0 counts as one digit and 32000 as five.
u16 Digits(u64 value) {
  u16 n = 1;
  while (value >= 10) {
    value /= 10;
    ++n;
  }
  return n;
}


// A zero byte shows as a blank in either mode, a tab only when tabAsBlank is set, which the
// formatted text mode does.
char Shown(u8 byte, bool tabAsBlank) {
  if (byte == 0 || (tabAsBlank && byte == 0x09)) return ' ';
  return char(byte);
}

}  // namespace

u16 FigureDigits(u64 fileSize) { return std::max<u16>(8, Digits(fileSize)); }

// The field stands behind the 5 columns of "Size:", the figure and one blank, but not left of
// column 18: a figure of 14 characters gives 5 + 14 + 1 = 20. The hex editor places "Changes:"
// with the same function, so both stay aligned.
u16 StatusFieldColumn(u64 fileSize) {
  std::size_t figure =
      FormatNumber(i64(fileSize), FigureDigits(fileSize), NumberFormat::Grouped).size();
  return u16(std::max<std::size_t>(18, 5 + figure + 1));
}

// Fits offset, 16 hex pairs and 16 characters into columns 0 to 78. Up to 10 offset digits leave
// room for blanks around the separators: 10 digits put hex at 13 and characters at 63 to 78. With
// 11 digits that spacing would end at 79, so the blanks go: hex at 12, characters at 61 to 76.
HexLayout HexLayoutFor(u64 fileSize) {
  HexLayout layout;
  layout.offsetWidth = std::min<u16>(13, std::max<u16>(8, Digits(fileSize)));
  bool blanks = layout.offsetWidth <= 10;
  layout.hexColumn = u16(layout.offsetWidth + (blanks ? 3 : 1));
  layout.charColumn = u16(layout.hexColumn + (blanks ? 50 : 49));
  return layout;
}

// ---- The window ----------------------------------------------------------------------

void EnsureBuffered(ViewerState& v, u64 offset, u64 length) {
  // Going backwards, the wanted offset is moved a further lineLimit down, so that the next steps
  // back find their bytes already in the window.
  if (offset < v.bufferStart) offset = offset > v.lineLimit ? offset - v.lineLimit : 0;
  // Bytes missing behind the window count only while the file goes on there; otherwise each row at
  // the end of the file would read the window again. An empty window is always read.
  bool reload = offset < v.bufferStart ||
                (offset + length > v.bufferEnd && v.fileSize > v.bufferEnd) ||
                v.bufferEnd == v.bufferStart;
  if (!reload) return;
  // The window is laid around the offset, half before and half behind, so scrolling either way
  // stays inside it for a while: offset 50000 loads 34000 up to 66000.
  u64 start = offset > ViewBufferSize / 2 ? offset - ViewBufferSize / 2 : 0;
  u64 position = 0;
  // The window is marked empty before the seek and the read, so a failure of either leaves no old
  // bytes under new offsets; ViewByte then gives -1.
  v.bufferStart = start;
  v.bufferEnd = start;
  if (DosChgFilePtr(v.file, i64(start), FILE_BEGIN, position) != NO_ERROR) return;
  u32 got = 0;
  if (DosRead(v.file, v.buffer.data(), ViewBufferSize, got) != NO_ERROR) got = 0;
  v.bufferEnd = start + got;
}

// Looks into the window without loading it, so callers run EnsureBuffered first. The int result
// keeps -1 (not in the window) apart from the byte 0xFF.
int ViewByte(ViewerState& v, u64 offset) {
  if (offset < v.bufferStart || offset >= v.bufferEnd) return -1;
  return v.buffer[offset - v.bufferStart];
}

// ---- Lines ------------------------------------------------------------------------------
// A line ends with LF, alone or after a CR (which then is not shown); a lone CR is an
// ordinary byte.

LineInfo LineAt(ViewerState& v, u64 offset) {
  // Measures the row that starts at offset. length is what can be shown, next is where the
  // following row starts, and ended tells a whole line from a piece cut out of a longer one;
  // RenderLineText and PlaceMatch treat the two differently.
  LineInfo line;
  if (viewHexMode) {
    line.length = offset < v.fileSize ? std::min<u64>(16, v.fileSize - offset) : 0;
    // next may lie past the end of the file on a short last row; RenderLineText moves on by length
    // instead, so nextOffset stops at the file size.
    line.next = offset + 16;
    line.ended = true;
    return line;
  }
  // The 3 extra bytes cover a CR LF behind the longest line and the look behind a piece of 79.
  EnsureBuffered(v, offset, u64(std::max<u16>(v.lineLimit, ViewTextColumns)) + 3);
  const u64 limit = v.lineLimit;
  // The scan goes one byte past the limit because a line of exactly limit bytes may end with CR
  // LF. With limit 78 the CR stands at 78 and the LF at 79; a lone LF at 79 means 79 bytes, which
  // is too long.
  for (u64 d = 0; d <= limit + 1 && offset + d < v.fileSize; ++d) {
    int byte = ViewByte(v, offset + d);
    if (byte < 0) break;
    if (byte != LF) continue;
    if (d > 0 && ViewByte(v, offset + d - 1) == CR) {
      line.length = d - 1;
      line.terminator = 2;
    } else if (d <= limit) {
      line.length = d;
      line.terminator = 1;
    } else {
      break;
    }
    line.next = offset + d + 1;
    line.ended = true;
    return line;
  }
  // The end of the file ends a line only when the rest fits one row; a longer rest
  // without a line end goes on in pieces of 79 like the data before it.
  const u64 rest = v.fileSize - std::min(offset, v.fileSize);
  // An offset at or past the end gives a rest of 0 and so an empty, ended row whose next is the
  // file size.
  if (rest <= std::min<u64>(limit, ViewTextColumns)) {
    line.length = rest;
    line.next = v.fileSize;
    line.ended = true;
    return line;
  }
  // A piece of 79 bytes; a line end that stands exactly behind it belongs to it.
  line.length = ViewTextColumns;
  // After a piece, the remainder is measured afresh. With limit 256 a line of 300 bytes gives a
  // piece of 79 and then one ended row of 221, since its LF is now within reach.
  line.next = offset + ViewTextColumns;
  // This matters at limit 78: a line of 79 bytes is too long for the scan above, and without this
  // step its line end would show as an extra empty row.
  if (ViewByte(v, line.next) == LF)
    line.next += 1;
  else if (ViewByte(v, line.next) == CR && ViewByte(v, line.next + 1) == LF)
    line.next += 2;
  return line;
}

u64 NextLineStart(ViewerState& v, u64 offset) { return LineAt(v, offset).next; }

// terminator is set only where LineAt found an LF, so a last line that simply runs to the end of
// the file has no length here.
i64 LineLength(ViewerState& v, u64 offset) {
  LineInfo line = LineAt(v, offset);
  return line.terminator ? i64(line.length) : -1;
}

// Steps over the line end just before offset, then looks backwards for the LF before that. For
// "ab", CR, LF, "cd" and offset 4 it passes bytes 3 and 2 and arrives at 0. An offset inside a
// line gives the start of that same line.
u64 PreviousLineStart(ViewerState& v, u64 offset) {
  if (viewHexMode) return offset >= 16 ? offset - 16 : 0;
  if (offset == 0) return 0;
  const u64 reach = 2 * u64(v.lineLimit);
  // The 3 bytes beyond reach are those the steps below can use up: the byte before offset, a CR
  // and one more.
  u64 from = offset > reach + 3 ? offset - reach - 3 : 0;
  EnsureBuffered(v, from, offset - from + 1);
  u64 pos = offset - 1;
  if (ViewByte(v, pos) == LF) {
    if (pos == 0) return 0;
    --pos;
    if (ViewByte(v, pos) == CR) {
      if (pos == 0) return 0;
      --pos;
    }
  }
  u64 lowest = pos > reach ? pos - reach : 0;
  // Runs from pos down to lowest inclusive; testing before the decrement keeps the unsigned q from
  // wrapping at 0. An LF at pos itself means an empty line, which starts at pos + 1.
  for (u64 q = pos + 1; q-- > lowest;)
    if (ViewByte(v, q) == LF) return q + 1;
  if (lowest == 0) return 0;
  // No line end within reach: the row is taken as a piece of 79 bytes ending at pos, so pos 1000
  // gives 922.
  return pos >= 78 ? pos - 78 : 0;
}

// PreviousLineStart finds the line, this finds the row. With limit 256, a 300-byte line at 0 and
// top at 301 it starts from 0, steps to the piece at 79, sees that the next row is top and returns
// 79.
u64 PreviousRowStart(ViewerState& v, u64 top) {
  u64 p = PreviousLineStart(v, top);
  // Lines longer than the reach are shown in pieces: walk forward to the piece that
  // stands just before top.
  for (int i = 0; i < 64; ++i) {
    u64 next = NextLineStart(v, p);
    // Stops also when a step makes no headway.
    if (next >= top || next <= p) break;
    p = next;
  }
  return p;
}

// Builds the 79 cells of one row and moves offset on to the next, so drawing a page is calling
// this repeatedly with the same variable.
std::string RenderLineText(ViewerState& v, u64& offset) {
  std::string cells(ViewTextColumns, ' ');
  LineInfo line = LineAt(v, offset);
  if (viewHexMode) {
    const HexLayout& l = v.layout;
    std::string number = FormatNumber(i64(offset), l.offsetWidth);
    cells.replace(0, number.size(), number);
    // A hex column 3 behind the offset width marks the layout with blanks; its separators stand
    // one column away from their neighbours, in the tight layout they touch them.
    if (l.hexColumn == l.offsetWidth + 3) {
      cells[l.offsetWidth + 1] = char(0xBA);
    } else {
      cells[l.offsetWidth] = char(0xBA);
    }
    cells[l.charColumn - (l.hexColumn == l.offsetWidth + 3 ? 2 : 1)] = char(0xBA);
    EnsureBuffered(v, offset, 16);
    for (u64 k = 0; k < line.length; ++k) {
      int byte = ViewByte(v, offset + k);
      if (byte < 0) continue;  // past the end of a file that shrank
      std::string hex = HexByte(u8(byte));
      cells[l.hexColumn + 3 * k] = hex[0];
      cells[l.hexColumn + 3 * k + 1] = hex[1];
      if (l.charColumn + k < ViewTextColumns) cells[l.charColumn + k] = Shown(u8(byte), false);
    }
    offset += line.length;
    return cells;
  }
  bool formatted = v.textMode == ViewTextMode::Formatted;
  u64 from = offset, count = 0;
  if (line.ended) {
    // leftColumn applies to ended lines only; a piece is always shown from its first byte. With
    // leftColumn 100 a line of 120 bytes shows its last 20, and one of 100 or fewer leaves the row
    // blank.
    if (v.leftColumn < line.length) {
      from = offset + v.leftColumn;
      count = std::min<u64>(ViewTextColumns, line.length - v.leftColumn);
    }
  } else {
    count = std::min<u64>(ViewTextColumns, v.fileSize - offset);
  }
  EnsureBuffered(v, from, count);
  for (u64 k = 0; k < count; ++k) {
    int byte = ViewByte(v, from + k);
    if (byte >= 0) cells[k] = Shown(u8(byte), formatted);
  }
  offset = line.next;
  return cells;
}

namespace {

// ---- Drawing --------------------------------------------------------------------------

void RenderRow(ViewerState& v, u64& offset, u16 row) {
  std::string cells = RenderLineText(v, offset);
  u8 previous = SetAttr(TextAttr());
  PutRawText(cells, row, 0);
  if (viewHexMode) PaintAttr(row, 0, row, u16(v.layout.offsetWidth - 1), FrameAttr());
  SetAttr(previous);
}

void DrawFrameLines() {
  ClearRect(1, 0, 23, 79, FrameAttr());
  u8 previous = SetAttr(FrameAttr());
  DrawRule(1);
  DrawRule(23);
  SetAttr(previous);
}

void DrawStatus(ViewerState& v) {
  u8 previous = SetAttr(FrameAttr());
  ClearRect(21, 0, 22, 79, FrameAttr());
  const u16 digits = FigureDigits(v.fileSize);
  const u16 fieldColumn = StatusFieldColumn(v.fileSize);
  PutText("Size:", 21, 0);
  u16 fileColumn = fieldColumn;
  PutText("File:", 21, fileColumn);
  PutText("Pos :", 22, 0);
  u16 colColumn = fieldColumn;
  PutText("Col:", 22, colColumn);
  PutText("Mode:", 22, u16(colColumn + 13));
  SetAttr(TextAttr());
  PutText(FormatNumber(i64(v.fileSize), digits, NumberFormat::Grouped), 21, 5);
  // "Pos" is the offset just behind the page, not that of its first row.
  PutText(FormatNumber(i64(v.nextOffset), std::max(digits, Digits(v.nextOffset)),
                       NumberFormat::Grouped),
          22, 5);
  PutText(FormatNumber(v.leftColumn, 3), 22, u16(colColumn + 4));
  const bool unformatted = v.textMode == ViewTextMode::Unformatted;
  PutText(viewHexMode ? "Hex        " : unformatted ? "Unformatted" : "Formatted  ", 22,
          u16(colColumn + 19));
  SetAttr(NameAttr());
  u16 nameColumn = u16(fileColumn + 6);
  if (nameColumn < 80) PutField(v.displayName, 21, nameColumn, u16(80 - nameColumn));
  if ((v.searchMode & ViewSearchActive) && v.foundOffset >= 0) {
    std::string found = "Found at:" + FormatNumber(v.foundOffset, std::max<u16>(8, Digits(u64(v.foundOffset))));
    // Starts at column 60 unless the figure needs more room: 9 characters of label and 12 digits
    // start at 59, to end at column 79.
    u16 column = u16(std::min<std::size_t>(60, 80 - std::min<std::size_t>(found.size(), 80)));
    SetAttr(FrameAttr());
    PutText(found.substr(0, 9), 22, column);
    SetAttr(TextAttr());
    PutText(found.substr(9), 22, u16(column + 9));
  }
  SetAttr(previous);
}

void DrawBars(ViewerState& v) {
  HPositionBar(BarViewer, 20, 0, 79, v.leftColumn, i64(v.lineLimit) + 1);
  // The thumb follows the end of the page, so it reaches the bottom with the last row of the file;
  // at the top it is forced to 0, as the end of the first page would already push it down.
  VPositionBar(BarViewer, 79, ViewFirstRow, ViewLastRow, v.topOffset <= 1 ? 0 : i64(v.nextOffset),
               0, i64(v.fileSize));
}

// Paints every occurrence of the search text on the text rows in the highlight colour.
// The rows show the file's bytes: a text with escaped letters is found there as the
// search finds it, in UTF-8.
void HighlightMatches(ViewerState& v) {
  // Works on the characters read back from the screen, row by row, so it has to run after the rows
  // are drawn.
  if (!(v.searchMode & ViewSearchActive)) return;
  std::string text = searchState.searchText;
  TrimRight(text);
  if (text.empty()) return;
  // In hex mode the search of a row starts next to the character column, so offsets and hex digits
  // are not taken for matches.
  u16 first = viewHexMode ? u16(v.layout.charColumn - 1) : 0;
  auto paint = [&](u16 row, std::size_t at, std::size_t length) {
    // A highlight is cut at column 78: a match at 75 of length 10 colours 75 to 78.
    PaintAttr(row, u16(at), row, u16(std::min<std::size_t>(at + length, ViewTextColumns) - 1),
              palette.HighlightAttr);
  };
  const TextPattern pattern = MakeTextPattern(text, searchState.ignoreCase);
  if (!pattern.chars.empty()) {
    for (u16 i = 0; i < v.rowsUsed; ++i) {
      u16 row = u16(ViewFirstRow + i);
      std::string cells(ViewTextColumns, ' ');
      for (u16 c = 0; c < ViewTextColumns; ++c) cells[c] = char(ReadChar(row, c));
      std::size_t length = 0;
      for (std::size_t at = FindText(pattern, cells, first, length); at != std::string::npos;
           at = FindText(pattern, cells, at + 1, length))
        paint(row, at, length);
    }
    return;
  }
  ToUpperText(text);
  // Trimming may have shortened the text; searchLength still counts the whole pattern, so 3
  // characters left of a 5-byte pattern colour 5 cells.
  u16 length = std::max<u16>(searchState.searchLength, u16(text.size()));
  for (u16 i = 0; i < v.rowsUsed; ++i) {
    u16 row = u16(ViewFirstRow + i);
    std::string cells(ViewTextColumns, ' ');
    for (u16 c = 0; c < ViewTextColumns; ++c) cells[c] = UpperChar(char(ReadChar(row, c)));
    for (std::size_t at = cells.find(text, first); at != std::string::npos;
         at = cells.find(text, at + 1))
      paint(row, at, length);
  }
}

// Draws the page that starts at nextOffset.
void Redraw(ViewerState& v) {
  // The limit follows the text mode here, before the first LineAt of the page; a change of
  // textMode takes effect through this line.
  v.lineLimit = v.textMode == ViewTextMode::Unformatted ? 78 : 256;
  ClearRect(ViewFirstRow, 0, ViewLastRow, 78, TextAttr());
  v.topOffset = v.nextOffset;
  v.rowsUsed = 0;
  // Fills rowStart until the page is full or the file ends, and leaves nextOffset at the start of
  // the following page. A page with fewer rows than ViewRows therefore has nextOffset at the file
  // size.
  for (u16 row = ViewFirstRow; row <= ViewLastRow && v.nextOffset < v.fileSize; ++row) {
    v.rowStart[v.rowsUsed++] = v.nextOffset;
    RenderRow(v, v.nextOffset, row);
  }
  DrawStatus(v);
  DrawBars(v);
  HighlightMatches(v);
}

void RedrawFrom(ViewerState& v, u64 offset) {
  v.nextOffset = offset;
  Redraw(v);
}

// "End of file reached" / "Top of file reached" for a moment; keys typed meanwhile are
// dropped.
void EdgeNote(bool end) {
  SavedScreen saved;
  TextBox(end ? "End of file reached" : "Top of file reached", palette.DialogAttr, 0, 0);
  DosSleep(NoteShowMs);
  // A held key keeps sending, so the queue is emptied until 200 ms pass without a key; otherwise
  // the note would come up again for each repeat.
  while (KeyPending()) {
    FlushKeys();
    DosSleep(NoteQuietMs);
  }
}

void ReadFileSize(ViewerState& v) {
  u64 end = 0;
  // When the seek fails the old size stays. The file position is not kept, which does no harm
  // because EnsureBuffered seeks before it reads.
  if (DosChgFilePtr(v.file, 0, FILE_END, end) == NO_ERROR) v.fileSize = end;
  u64 position = 0;
  DosChgFilePtr(v.file, 0, FILE_BEGIN, position);
  // A file that changed size: the window is read again.
  if (v.bufferEnd > v.fileSize || v.bufferEnd - v.bufferStart < ViewBufferSize)
    v.bufferStart = v.bufferEnd = 0;
  // The offset width depends on the digits of the size, so the columns are worked out again with
  // it.
  v.layout = HexLayoutFor(v.fileSize);
}

std::string DisplayName(std::string_view name) {
  // A name with a drive, or with a backslash as second character, is taken as complete. Others get
  // the current drive, and its directory too unless they begin with a backslash: with drive 3,
  // "\a\b" becomes "C:\a\b".
  if (name.size() >= 2 && (name[1] == ':' || name[1] == '\\')) return std::string(name);
  u16 drive = 0;
  u32 map = 0;
  DosQCurDisk(drive, map);
  std::string full(1, char('@' + drive));
  full += ':';
  if (name.empty() || name[0] != '\\') {
    std::string dir;
    DosQCurDir(drive, dir);
    full += "\\" + dir;
    AddBackslash(full);
  }
  full += name;
  return full;
}

void ScrollDown(ViewerState& v) {
  if (v.nextOffset >= v.fileSize) {
    EdgeNote(true);
    return;
  }
  u8 previous = SetAttr(TextAttr());
  ScrollRegion(ViewFirstRow, 0, ViewLastRow, 78, -1);
  SetAttr(previous);
  // Data behind the page means that all rows are in use, so the whole of rowStart can move up and
  // the new bottom row starts at nextOffset.
  std::copy(v.rowStart.begin() + 1, v.rowStart.end(), v.rowStart.begin());
  v.rowStart[ViewRows - 1] = v.nextOffset;
  v.topOffset = v.rowStart[0];
  RenderRow(v, v.nextOffset, ViewLastRow);
  DrawStatus(v);
  DrawBars(v);
  HighlightMatches(v);
}

void ScrollUp(ViewerState& v) {
  if (v.topOffset == 0) {
    EdgeNote(false);
    return;
  }
  // Fewer than 16 bytes stand above the page, as after a go to offset 5; a full row from 0 would
  // repeat bytes of the next one, so the page is drawn anew from 0.
  if (viewHexMode && v.topOffset < 16) {
    RedrawFrom(v, 0);
    return;
  }
  u64 p = PreviousRowStart(v, v.topOffset);
  u8 previous = SetAttr(TextAttr());
  ScrollRegion(ViewFirstRow, 0, ViewLastRow, 78, 1);
  SetAttr(previous);
  // On a full page the bottom row drops out and its start becomes nextOffset, which must be read
  // before the copy below overwrites it. A short page gains a row and keeps its end.
  if (v.rowsUsed == ViewRows) {
    v.nextOffset = v.rowStart[ViewRows - 1];
  } else {
    ++v.rowsUsed;
  }
  std::copy_backward(v.rowStart.begin(), v.rowStart.end() - 1, v.rowStart.end());
  v.rowStart[0] = p;
  v.topOffset = p;
  // RenderRow advances the offset it is given; the copy keeps topOffset at the new row.
  u64 offset = p;
  RenderRow(v, offset, ViewFirstRow);
  DrawStatus(v);
  DrawBars(v);
  HighlightMatches(v);
}

u64 StepBack(ViewerState& v, u64 from, int rows) {
  for (int i = 0; i < rows && from > 0; ++i) from = PreviousRowStart(v, from);
  return from;
}

// Sets the page start (nextOffset) and the left column so that the match at offset is
// on the page, whole: a match in a line that ends within reach shows with its line from
// the line's start (scrolled left when it lies far into it); in data without line ends,
// whose rows are pieces of 79, the match starts its row, so no row's end cuts it. Next
// (next set) starts from the left edge and, in unformatted mode, puts the match on top.
void PlaceMatch(ViewerState& v, u64 match, bool next) {
  if (viewHexMode) {
    v.nextOffset = match;
    return;
  }
  if (next) v.leftColumn = 0;
  if (next && v.textMode == ViewTextMode::Unformatted) {
    v.nextOffset = match;
    return;
  }
  // With match + 1 the backward scan begins at the match byte itself; passing match would give the
  // line before when the match starts a line.
  u64 start = PreviousLineStart(v, match + 1);
  // The line start of the match: forward to the row holding it.
  for (int i = 0; i < 64; ++i) {
    u64 n = NextLineStart(v, start);
    if (n > match || n <= start) break;
    start = n;
  }
  if (!LineAt(v, start).ended) {
    v.nextOffset = match;
    return;
  }
  const u64 distance = match - start;
  const u64 back = next ? 40 : 39;
  // Puts a far match near the middle: distance 100 and length 5 exceed 78, so the left column
  // becomes 61 and the match shows at column 39, or at 40 after Next.
  if (v.textMode == ViewTextMode::Formatted && distance + searchState.searchLength > 78)
    v.leftColumn = u16(std::min<u64>(v.lineLimit, distance > back ? distance - back : 0));
  v.nextOffset = start;
}

void ShowMatch(ViewerState& v, u64 match, bool next) {
  PlaceMatch(v, match, next);
  Redraw(v);
}

i64 RunSearch(ViewerState& v, u64 from, u16 mode) {
  SavedScreen page;
  // FileSearch moves this copy behind the match; it is dropped, since NextCommand takes its start
  // from the page.
  u64 offset = from;
  i64 r = FileSearch(v.file, v.displayName, offset, mode);
  page.Restore();
  return r;
}

bool HexTextGiven() { return !IsBlank(searchState.hexSearchText); }

void FindCommand(ViewerState& v) {
  SearchState& s = searchState;
  s.ignoreCase = true;
  FitField(s.searchText, 40);
  PadRight(s.hexSearchText, 80);
  s.hexSearchText.resize(80);
  u16 key;
  {
    SavedScreen saved;
    ClearHintLine();
    Rect frame;
    MessageFrame("", palette.DialogAttr, 60, 11, frame);
    u8 previous = SetAttr(palette.DialogAttr);
    PutText(" Find ", frame.top, u16(frame.left + (frame.right - frame.left + 1) / 2 - 3));
    PutText("Ascii:", u16(frame.top + 2), u16(frame.left + 5));
    PutText("Hex  :", u16(frame.top + 4), u16(frame.left + 5));
    SetAttr(previous);
    ButtonList buttons(ExecCancelButtons(u16(frame.bottom - 3), frame.left));
    FormBegin(palette.FieldIdleAttr, palette.FieldAttr, buttons.get(), nullptr);
    FormAddField(s.searchText, u16(frame.top + 2), u16(frame.left + 12), "@C@S40");
    FormAddField(s.hexSearchText, u16(frame.top + 4), u16(frame.left + 12),
                 "@!@S40$ 0123456789ABCDEF");
    FlushKeys();
    key = FormRun(1);
  }
  TrimRight(s.searchText);
  TrimRight(s.hexSearchText);
  // Hex digits win when both fields are filled.
  bool bytes = HexTextGiven();
  if (key == KeyEsc || (!bytes && s.searchText.empty())) return;
  // From here on N works and matches are highlighted; leaving the form with Esc or with both
  // fields empty does not get this far.
  v.searchMode |= ViewSearchActive;
  i64 r = RunSearch(v, 0, bytes ? u16(SearchNew | SearchBytes) : SearchNew);
  // A cancelled search matches neither branch: the page stays and no message appears.
  if (r >= 0) {
    v.foundOffset = r;
    ShowMatch(v, u64(r), false);
  } else if (r == -1) {
    NoticeBox("String not found", palette.DialogAttr);
  }
}

// N: the next occurrence; true when the viewing should end (text search's next file).
bool NextCommand(ViewerState& v, bool moved) {
  if (!(v.searchMode & ViewSearchActive)) return false;
  // After a move the visible page is searched too; otherwise the search goes on behind it, as its
  // matches are already highlighted.
  u64 from = moved ? v.topOffset : v.nextOffset;
  i64 r = RunSearch(v, from, HexTextGiven() ? SearchBytes : 0);
  if (r >= 0) {
    v.foundOffset = r;
    ShowMatch(v, u64(r), true);
    return false;
  }
  if (r == -1) {
    NoticeBox("String not found", palette.DialogAttr);
    // True only for a viewing started by the text search; ViewFile then returns KeyTab.
    return (v.searchMode & ViewFromTextSearch) != 0;
  }
  return false;
}

bool AskNumber(std::string& text, u16 width, std::string_view prompt, u64& value) {
  int r = InputBox(text, width, "@N", prompt, "");
  if (r != InputEntered) return false;
  char* end = nullptr;
  std::string digits = text;
  TrimLeft(digits);
  value = std::strtoull(digits.c_str(), &end, 10);
  // At least one digit must have been read. A number beyond 64 bits comes back as the largest
  // value, which the range checks of the callers turn down.
  return end != digits.c_str();
}

void GoToOffset(ViewerState& v) {
  u16 width = std::max<u16>(8, Digits(v.fileSize));
  std::string text(width, ' ');
  text.back() = '0';
  u64 offset = 0;
  // The offset is used as typed, so the first row may begin inside a line; the file size itself is
  // accepted and gives an empty page.
  if (AskNumber(text, width, "Offset:", offset) && offset <= v.fileSize) RedrawFrom(v, offset);
}

void SetMarker(ViewerState& v) {
  std::string text = "0";
  u64 digit = 0;
  if (AskNumber(text, 1, "Set Marker [0-9] :", digit) && digit <= 9)
    v.markers[digit] = i64(v.topOffset);
}

void GoToMarker(ViewerState& v) {
  std::string text = "0";
  u64 digit = 0;
  if (!AskNumber(text, 1, "Goto Marker [0-9] :", digit) || digit > 9) return;
  if (v.markers[digit] < 0) {
    NoticeBox("Marker not set", palette.DialogAttr);
    return;
  }
  RedrawFrom(v, u64(v.markers[digit]));
}

// A click in the text area or on a position bar as a key.
u16 MouseKey(ViewerState& v, InputEvent& event) {
  if (!(event.fs & MouButton1)) return 0;
  u16 key = 0;
  if (event.col == 79 && event.row >= ViewFirstRow && event.row <= ViewLastRow) {
    // A negative vThumb is replaced by the first row before the conversion to u16.
    VBarClick(key, ViewFirstRow, ViewLastRow, 79, positionBars.vThumb < 0 ? ViewFirstRow : u16(positionBars.vThumb), event);
    return key;
  }
  if (event.row == 20) {
    HBarClick(key, 0, 79, 20, u16(1 + std::max(positionBars.hOffset, 0)), event);
    return key;
  }
  if (event.row < ViewFirstRow || event.row > ViewLastRow) return 0;
  // The left ten columns scroll left only when there is something to the left; otherwise the click
  // falls through to the up and down zones.
  if (event.col <= 9 && v.leftColumn > 0) return event.col == 0 ? KeyCtrlLeft : KeyLeft;
  if (event.col >= 70) return event.col >= 78 ? KeyCtrlRight : KeyRight;
  if (event.row <= 10) return event.row == ViewFirstRow ? KeyPgUp : KeyUp;
  return event.row == ViewLastRow ? KeyPgDn : KeyDown;
}

bool IsScrollKey(u16 key) {
  switch (key) {
    case KeyUp: case KeyDown: case KeyPgUp: case KeyPgDn: case KeyLeft: case KeyRight:
    case KeyCtrlLeft: case KeyCtrlRight: return true;
    default: return false;
  }
}

}  // namespace

// Runs one viewing until a key ends it: KeyTab or KeyEsc is returned, or the notice's answer for
// an empty file. The handle stays the caller's and is not closed here.
u16 ViewFile(HFILE file, std::string_view name, u64 offset, u16 flags) {
  ViewerState v;
  v.file = file;
  v.displayName = DisplayName(name);
  v.buffer.assign(ViewBufferSize, 0);
  v.markers.fill(-1);
  v.searchMode = flags;
  // Needed before the first Redraw, because EnsureBuffered and PreviousLineStart below already use
  // the limit.
  v.lineLimit = 256;
  DrawFrameLines();
  ReadFileSize(v);
  if (v.fileSize == 0) {
    DrawStatus(v);
    return NoticeBox("Zero Lenght File", palette.DialogAttr);
  }
  if (offset > v.fileSize) offset = v.fileSize;
  v.textMode = ViewTextMode::Formatted;
  EnsureBuffered(v, offset, v.lineLimit);
  v.nextOffset = PreviousLineStart(v, offset);
  bool control = false;
  // One byte below 9 in the window around the start offset is enough to open the file unformatted;
  // tab, LF and CR do not count.
  for (u64 i = 0; i < v.bufferEnd - v.bufferStart && !control; ++i) control = v.buffer[i] < 9;
  if (control) {
    v.textMode = ViewTextMode::Unformatted;
    v.lineLimit = 78;
    // Worked out again because the shorter limit also shortens the reach of the backward scan.
    v.nextOffset = PreviousLineStart(v, offset);
  }
  const u16 found = searchState.searchLength;
  if ((flags & ViewSearchActive) && found > 0 && offset >= found) {
    // Opened on a match (offset is just behind it): the page shows it as Find does.
    PlaceMatch(v, offset - found, false);
  } else if (!control && !viewHexMode) {
    // The row that holds the start offset, and the start near the middle of the screen
    // when it lies far into its line.
    u64 start = v.nextOffset;
    for (int i = 0; i < 64; ++i) {
      u64 n = NextLineStart(v, start);
      if (n > offset || n <= start) break;
      start = n;
    }
    v.nextOffset = start;
    // A start 150 bytes into its line gives left column 111, which puts it at column 39.
    if (offset - start > 78) v.leftColumn = u16(std::min<u64>(v.lineLimit, offset - start - 39));
  }
  Redraw(v);

  // Tells N where to begin: scrolling, Home, End and the go-to commands set it, page turns and
  // searches clear it.
  bool moved = false;
  u16 lastKey = 0;
  bool repeating = false;
  for (;;) {
    InputEvent event;
    u16 key = 0;
    if (lastKey && mouseState.button1Held) {
      // A held button repeats its scroll key: after 200 ms, then every 50 ms.
      DosSleep(repeating ? 50 : 200);
      repeating = true;
      // The button may have been released during the sleep; key then stays 0 and the normal wait
      // for input follows.
      if (mouseState.button1Held) key = lastKey;
    }
    if (!key) {
      repeating = false;
      lastKey = 0;
      key = MenuGetEvent(MenuScreenViewer, "@!", event);
      if (key == KeyMouse) {
        key = MouseKey(v, event);
        if (IsScrollKey(key)) lastKey = key;
        // A click at the left edge acts once: the release is waited for and the repeat is switched
        // off.
        if (key == KeyCtrlLeft && event.col == 0) {
          while (mouseState.button1Held) DosSleep(100);
          lastKey = 0;
        }
      }
    }
    if (key >= 'a' && key <= 'z') key = u16(key - 32);
    switch (key) {
      case KeyDown: ScrollDown(v); moved = true; break;
      case KeyUp: ScrollUp(v); moved = true; break;
      case KeyPgDn:
        if (v.nextOffset >= v.fileSize) {
          EdgeNote(true);
        } else {
          // nextOffset is already the start of the following page, so a plain Redraw turns it.
          Redraw(v);
        }
        moved = false;
        break;
      case KeyPgUp:
        if (v.topOffset == 0) {
          EdgeNote(false);
        } else {
          RedrawFrom(v, StepBack(v, v.topOffset, ViewRows));
        }
        moved = false;
        break;
      case KeyHome:
        v.leftColumn = 0;
        RedrawFrom(v, 0);
        moved = true;
        break;
      case KeyEnd:
        // The size is read first so that data appended meanwhile is reached.
        ReadFileSize(v);
        if (v.nextOffset >= v.fileSize) {
          EdgeNote(true);
        } else {
          // Two rows fewer than a page, so that the end of the file shows with free rows below it.
          RedrawFrom(v, StepBack(v, v.fileSize, ViewRows - 2));
        }
        moved = true;
        break;
      case KeyLeft:
      case KeyCtrlLeft:
        if (v.leftColumn > 0) {
          // Computed as int, since a u16 would wrap below 0 when 10 is taken from a smaller
          // column.
          v.leftColumn = u16(std::max(0, int(v.leftColumn) - (key == KeyLeft ? 1 : 10)));
          RedrawFrom(v, v.topOffset);
        }
        break;
      case KeyRight:
      case KeyCtrlRight:
        if (!viewHexMode && v.textMode == ViewTextMode::Formatted &&
            v.leftColumn < v.lineLimit) {
          v.leftColumn = u16(std::min<int>(v.lineLimit, v.leftColumn + (key == KeyRight ? 1 : 10)));
          RedrawFrom(v, v.topOffset);
        }
        break;
      case KeyCtrlHome:
        if (v.leftColumn > 0) {
          v.leftColumn = 0;
          RedrawFrom(v, v.topOffset);
        }
        break;
      case KeyF(2):
        viewHexMode = !viewHexMode;
        v.leftColumn = 0;
        // Hex rows count from the current top, not from a multiple of 16, so the page keeps its
        // first byte.
        RedrawFrom(v, v.topOffset);
        break;
      case KeyCtrlF(2):
        v.textMode = v.textMode == ViewTextMode::Formatted ? ViewTextMode::Unformatted
                                                           : ViewTextMode::Formatted;
        v.leftColumn = 0;
        RedrawFrom(v, v.topOffset);
        break;
      case KeyF(5):
        v.leftColumn = 0;
        ReadFileSize(v);
        RedrawFrom(v, v.topOffset);
        break;
      case 'E':
        if (viewHexMode) {
          {
            SavedScreen saved;
            HexEditor(v, v.displayName);
          }
          v.leftColumn = 0;
          RedrawFrom(v, v.topOffset);
        } else {
          viewHexMode = true;
          // The editor needs a drawn hex page, as it takes its bytes from topOffset up to
          // nextOffset. The view is switched first and the pushed key opens the editor on the next
          // pass.
          PushKey('E', LetterScanCode('E'));
          RedrawFrom(v, v.topOffset);
        }
        break;
      case 'F': FindCommand(v); moved = false; break;
      case 'N':
        if (NextCommand(v, moved)) return KeyTab;
        moved = false;
        break;
      case 'O': GoToOffset(v); moved = true; break;
      case 'S': SetMarker(v); break;
      case 'G': GoToMarker(v); moved = true; break;
      case KeyTab: return KeyTab;
      case KeyEsc:
      case KeyF(3): return KeyEsc;
      case KeyF(1): ShowHelp(HelpContext::Viewer); break;
      case KeyAlt('A'): ShowAsciiTable(); break;
      case KeyAlt('N'):
      case CmdAbout: ShowAbout(); break;
      case KeyAltX: ProgramKeys(key); break;
      default: break;
    }
  }
}
