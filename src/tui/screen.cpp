// Screen output primitives, the palette, the clock and the small text utilities.
// Everything is drawn through the Vio services in one current attribute that every
// drawing routine puts back when it is done.
#include "tui/screen.h"

#include <algorithm>

#include "core/input.h"
#include "platform/base/codepage.h"
#include "platform/base/dos.h"
#include "platform/terminal/console.h"
#include "platform/files/names.h"
#include "platform/terminal/mou.h"
#include "tui/window.h"

// Puts text and cells on the screen, changes or saves parts of it, and formats the strings shown
// there. InitColours fills the palette from which callers take attributes; the simple writers use
// the current attribute, while frames and rectangles take one as an argument. Double frames and
// shadows are worked into a copy of the whole screen, which is then written back. The save
// routines first take the painted pointer off, so that it does not end up in an image. The text
// utilities at the end work on strings alone, apart from TodayText, which reads the date.
Palette palette;
char tickChar = char(0xFB);

namespace {

// Drawn with by the main thread, and by the shutdown sequence when the keyboard thread
// runs it.
RelaxedAtomic<u8> currentAttr = 0x07;

constexpr u8 HLineChar = 0xC4;
constexpr u8 VLineChar = 0xB3;

// The hardware cursor goes to the cell after the last one written; a write runs on
// into the next row, and past the last cell of the screen the cursor wraps to (0, 0).
void CursorBehind(u16 row, u16 column, std::size_t length) {
  // Row 3, column 78 and length 4 give cell 322, which is row 4, column 2.
  std::size_t cell = std::size_t(row) * ScreenColumns + column + length;
  cell %= std::size_t(ScreenRows) * ScreenColumns;
  VioSetCurPos(u16(cell / ScreenColumns), u16(cell % ScreenColumns));
}

u16 Len16(std::string_view text) {
  // Capped, not just cast: a text of 65536 characters would otherwise get length 0.
  return u16(std::min<std::size_t>(text.size(), 0xFFFF));
}

// Black shows as dark grey on black, blue and light blue as blue on black, every
// other foreground keeps its colour on black.
u8 ShadowAttr(u8 attr) {
  // The mask also drops the background, so the shadow is always on black: 0x70 becomes 0x08, 0x19
  // becomes 0x01 and 0x1E becomes 0x0E.
  u8 a = attr & 0x0F;
  if ((a & 0x07) == 0)
    a |= 0x08;
  else if ((a & 0x07) == 0x01)
    a &= 0x07;
  return a;
}

std::size_t CellOffset(u16 row, u16 column) {
  // Offset of the character byte; the attribute follows at plus 1. Row 1, column 2 is byte 164.
  return (std::size_t(row) * ScreenColumns + column) * 2;
}

}  // namespace

// ---- Palette -------------------------------------------------------------------------

int IsColourMode() {
  VioModeInfo mode;
  mode.cb = 34;
  VioGetMode(mode);
  return mode.fbType != 0 ? 1 : 0;
}

void InitColours() {
  // In colour mode the defaults of Palette stay as they are. Otherwise they are replaced below,
  // and the finished set is copied to the global in one go.
  Palette p;  // the colour values
  p.bright = 0x08;
  p.reverse = 0x70;
  p.blink = 0x80;
  currentAttr = 0x07;
  if (IsColourMode()) {
    p.colourMode = true;
  } else {
    p.colourMode = false;
    p.fgBlack = 0x00;
    // Without colour every foreground but black is plain 0x07 and every background is reverse
    // 0x70, so different colours no longer tell things apart.
    p.fgBlue = p.fgGreen = p.fgCyan = p.fgRed = p.fgMagenta = p.fgBrown = p.fgWhite =
        p.fgDarkGrey = p.fgYellow = 0x07;
    p.bgBlue = p.bgGreen = p.bgCyan = p.bgRed = p.bgMagenta = p.bgBrown = p.bgWhite =
        p.bg8 = 0x70;
    p.ScreenAttr = 0x70;
    p.DialogAttr = 0x07;
    p.ErrorAttr = 0x70;
    p.HighlightAttr = 0x07;
    p.ValueAttr = 0x70;
    p.StateAttr = 0x70;
    p.TitleAttr = 0x07;
    p.OffAttr = 0x70;
    p.AccentAttr = 0x7F;
    p.FieldAttr = 0x70;
    p.FieldIdleAttr = 0x70;
    p.MenuBarAttr = 0x70;
    p.MenuBarHotAttr = 0x7F;
    p.MenuAttr = 0x70;
    p.MenuHotAttr = 0x7F;
    p.MenuSelectAttr = 0x07;
    p.MenuSelectHotAttr = 0x0F;
    p.ScrollThumbAttr = 0x0F;
    p.PickAttr = 0x70;
    p.PickBarAttr = 0x07;
    p.ButtonAttr = 0x70;
    p.ButtonHotAttr = 0x7F;
    p.PointerAttr = 0x0F;
  }
  palette = p;
  // The pointer takes its colour from mouseState, so this copy has to follow the palette.
  mouseState.pointerAttr = p.PointerAttr;
}

u8 SetAttr(u8 attr) {
  // The old value is returned so that a routine can put it back when it has drawn, as DrawFrame
  // and DrawClock do.
  u8 previous = currentAttr;
  currentAttr = attr;
  return previous;
}

u8 GetAttr() { return currentAttr; }

// ---- Writing -------------------------------------------------------------------------

namespace {

// True when the text may hold an escape that is drawn as its character.
bool MayHoldGlyphs(std::string_view text, bool unicode) {
  return unicode && text.find('\xFE') != std::string_view::npos;
}

TextGlyph GlyphOf(std::string_view text, std::size_t at, bool unicode) {
  TextGlyph g;
  char32_t ch = 0;
  if (!unicode || u8(text[at]) != 0xFE) return g;
  std::size_t n = CharEscapeAt(text, at, ch);
  if (n == 0 || ch < 0x80) return g;
  int cells = CharCells(ch);
  if (cells == 0) return g;
  g.bytes = n;
  g.cells = u16(cells);
  g.ch = ch;
  return g;
}

// Writes the text's glyphs from (row, column) in CurrentAttr, at most maxCells cells;
// returns the cells written.
std::size_t WriteText(std::string_view text, u16 row, u16 column, std::size_t maxCells) {
  const bool unicode = VioShowsUnicode();
  if (!MayHoldGlyphs(text, unicode)) {
    std::string_view shown = text.substr(0, std::min(text.size(), maxCells));
    if (!shown.empty()) VioWrtCharStrAtt(shown.data(), Len16(shown), row, column, currentAttr);
    return shown.size();
  }
  std::string bytes;
  std::u32string uni;
  for (std::size_t at = 0; at < text.size();) {
    const TextGlyph g = GlyphOf(text, at, true);
    if (bytes.size() + g.cells > maxCells) break;
    if (g.ch) {
      // The byte beside the character is a blank, which is what shows of a wide
      // character's half when the other half is overwritten.
      bytes += ' ';
      uni += g.ch;
      if (g.cells == 2) {
        bytes += ' ';
        uni += WideTail;
      }
    } else {
      bytes += text[at];
      uni += char32_t(0);
    }
    at += g.bytes;
  }
  if (!bytes.empty())
    VioWrtCharStrAttUni(bytes.data(), uni.data(), Len16(bytes), row, column, currentAttr);
  return bytes.size();
}

}  // namespace

TextGlyph GlyphAt(std::string_view text, std::size_t at) {
  return GlyphOf(text, at, VioShowsUnicode());
}

std::size_t TextCells(std::string_view text) {
  const bool unicode = VioShowsUnicode();
  if (!MayHoldGlyphs(text, unicode)) return text.size();
  std::size_t cells = 0;
  for (std::size_t at = 0; at < text.size();) {
    const TextGlyph g = GlyphOf(text, at, true);
    cells += g.cells;
    at += g.bytes;
  }
  return cells;
}

std::size_t FitCells(std::string_view text, std::size_t cells, std::size_t* used) {
  const bool unicode = VioShowsUnicode();
  std::size_t at = 0, taken = 0;
  if (!MayHoldGlyphs(text, unicode)) {
    at = taken = std::min(text.size(), cells);
  } else {
    while (at < text.size()) {
      const TextGlyph g = GlyphOf(text, at, true);
      if (taken + g.cells > cells) break;
      taken += g.cells;
      at += g.bytes;
    }
  }
  if (used) *used = taken;
  return at;
}

std::string FromCell(std::string_view text, std::size_t at) {
  std::size_t skipped = 0;
  text.remove_prefix(FitCells(text, at, &skipped));
  if (skipped == at || text.empty()) return std::string(text);
  std::string out(" ");
  out += text.substr(GlyphAt(text, 0).bytes);
  return out;
}

std::string& PadCells(std::string& text, std::size_t width) {
  std::size_t cells = TextCells(text);
  if (cells < width) text.append(width - cells, ' ');
  return text;
}

std::string& FitField(std::string& text, std::size_t width) {
  text.resize(FitCells(text, width));
  return PadRight(text, width);
}

std::string CutText(std::string_view text, u16 width) {
  if (TextCells(text) <= width) return std::string(text);
  const std::size_t room = width >= 4 ? width - 4u : 0u;
  std::string out(text.substr(0, FitCells(text, room)));
  PadCells(out, room);
  out += std::string_view(" ...").substr(0, std::min<std::size_t>(4, width));
  return out;
}

void PutRawText(std::string_view text, u16 row, u16 column) {
  if (!text.empty()) VioWrtCharStrAtt(text.data(), Len16(text), row, column, currentAttr);
}

void PutTextStay(std::string_view text, u16 row, u16 column) {
  WriteText(text, row, column, text.size());
}

void PutText(std::string_view text, u16 row, u16 column) {
  CursorBehind(row, column, WriteText(text, row, column, text.size()));
}

void PutField(std::string_view text, u16 row, u16 column, u16 width) {
  const std::size_t written = WriteText(text, row, column, width);
  if (written < width) {
    const u8 blank[2] = {' ', currentAttr};
    std::size_t at = std::size_t(row) * ScreenColumns + column + written;
    if (at < std::size_t(ScreenRows) * ScreenColumns)
      VioWrtNCell(blank, u16(width - written), u16(at / ScreenColumns), u16(at % ScreenColumns));
  }
  CursorBehind(row, column, width);
}

u16 PutCentred(std::string_view text, u16 row) {
  int column = 40 - int(TextCells(text) / 2);
  if (column < 0) column = 0;  // a text wider than the screen starts at the left edge
  PutText(text, row, u16(column));
  return u16(column);
}

void PutChar(char ch, u16 row, u16 column) {
  const u8 cell[2] = {u8(ch), currentAttr};
  VioWrtNCell(cell, 1, row, column);
  CursorBehind(row, column, 1);
}

void PutNumber(i64 value, u16 row, u16 column, u16 width) {
  PutText(FormatNumber(value, width), row, column);
}

void PutNumberLeft(i64 value, u16 row, u16 column, u16 width) {
  std::string text = FormatNumber(value, width);
  TrimLeft(text);
  PutText(PadRight(text, width), row, column);
}

void PutNumberGrouped(i64 value, u16 row, u16 column, u16 width) {
  PutText(FormatNumber(value, width, NumberFormat::Grouped), row, column);
}

void PutNumberGroupedLeft(i64 value, u16 row, u16 column, u16 width) {
  std::string text = FormatNumber(value, width, NumberFormat::Grouped);
  TrimLeft(text);
  std::size_t full = width == 0 ? 0 : width + (width - 1) / 3;
  PutText(PadRight(text, full), row, column);
}

// ---- Lines and frames ----------------------------------------------------------------

void DrawRule(u16 row) {
  const u8 cell[2] = {HLineChar, currentAttr};
  VioWrtNCell(cell, ScreenColumns, row, 0);
  CursorBehind(row, 0, ScreenColumns);
}

void DrawHLine(u16 row, u16 firstColumn, u16 lastColumn) {
  if (lastColumn >= firstColumn) {
    const u8 cell[2] = {HLineChar, currentAttr};
    VioWrtNCell(cell, u16(lastColumn - firstColumn + 1), row, firstColumn);
  }
  // The cursor moves even when no line was drawn, and stays in the last column instead of wrapping
  // to the next row.
  VioSetCurPos(row, lastColumn >= ScreenColumns - 1 ? lastColumn : u16(lastColumn + 1));
}

void DrawVLine(u16 column, u16 firstRow, u16 lastRow) {
  const u8 cell[2] = {VLineChar, currentAttr};
  // The counter is wider than the rows, because a u16 could never pass a lastRow of 0xFFFF.
  for (u32 r = firstRow; r <= lastRow; ++r) VioWrtNCell(cell, 1, u16(r), column);
  VioSetCurPos(lastRow, column >= ScreenColumns - 1 ? column : u16(column + 1));
}

void DrawFrame(u16 top, u16 left, u16 bottom, u16 right, u8 attr) {
  u8 previous = SetAttr(attr);
  // Only the cells between the corners are drawn here. The test also keeps right - 1 from wrapping
  // to 65535 when right is 0.
  if (right > left + 1) {
    DrawHLine(top, left + 1, right - 1);
    DrawHLine(bottom, left + 1, right - 1);
  }
  if (bottom > top + 1) {
    DrawVLine(left, top + 1, bottom - 1);
    DrawVLine(right, top + 1, bottom - 1);
  }
  PutChar(char(0xDA), top, left);
  PutChar(char(0xBF), top, right);
  PutChar(char(0xC0), bottom, left);
  PutChar(char(0xD9), bottom, right);
  SetAttr(previous);
}

void DrawDoubleFrame(u16 top, u16 left, u16 bottom, u16 right, u8 attr) {
  if (bottom >= ScreenRows || right >= ScreenColumns || top > bottom || left > right) return;
  ScreenImagePtr image = GetScrMem();
  ScreenImage& cells = *image;
  SaveScreen(cells);
  auto set = [&](u16 r, u16 c, u8 ch, bool withAttr) {
    std::size_t at = CellOffset(r, c);
    cells[at] = ch;
    cells.uni[at / 2] = 0;  // the frame replaces a character of a name there
    if (withAttr) cells[at + 1] = attr;
  };
  for (u16 r = top; r <= bottom; ++r) {
    set(r, left, 0xBA, true);
    set(r, right, 0xBA, true);
  }
  for (u16 c = left; c <= right; ++c) {
    set(top, c, 0xCD, true);
    set(bottom, c, 0xCD, true);
  }
  set(top, left, 0xC9, false);
  set(top, right, 0xBB, false);
  set(bottom, left, 0xC8, false);
  set(bottom, right, 0xBC, false);
  RestoreScreen(cells);
}

void DrawShadow(u16 top, u16 left, u16 bottom, u16 right) {
  // A shadow needs a free row below and a free column to the right.
  if (bottom >= ScreenRows - 1 || right >= ScreenColumns - 1) return;
  ScreenImagePtr image = GetScrMem();
  ScreenImage& cells = *image;
  SaveScreen(cells);
  // The shadow lies one cell down and to the right: a box of rows 8 to 16 and columns 9 to 68
  // darkens row 17, columns 10 to 69, then column 69, rows 9 to 16.
  for (u16 c = left + 1; c <= right + 1; ++c) {
    // The extra 1 picks the attribute byte, so the characters under the shadow stay readable.
    std::size_t at = CellOffset(bottom + 1, c) + 1;
    cells[at] = ShadowAttr(cells[at]);
  }
  for (u16 r = top + 1; r <= bottom; ++r) {
    std::size_t at = CellOffset(r, right + 1) + 1;
    cells[at] = ShadowAttr(cells[at]);
  }
  // A shadow starts below the top row of its box and so never touches row 0, where the clock is.
  RestoreScreenNoClock(cells);
}

// ---- Rectangles ----------------------------------------------------------------------

void ScrollRegion(u16 top, u16 left, u16 bottom, u16 right, int lines) {
  // Negative counts move the text up and positive ones down: -1 frees the bottom row, which is
  // filled with blanks in the current attribute.
  if (lines == 0) return;
  if (PaintsOwnPointer()) {
    u16 row = 0, column = 0;
    MouGetPtrPos(row, column, mouseState.handle);
    // A pointer cell inside the region would be moved along with the text and leave a stray copy,
    // so it is taken off first.
    if (row >= top && row <= bottom && column >= left && column <= right) HidePointerCell();
  }
  const u8 blank[2] = {' ', currentAttr};
  if (lines < 0)
    VioScrollUp(top, left, bottom, right, u16(std::min(-lines, 0xFFFF)), blank);
  else
    VioScrollDn(top, left, bottom, right, u16(std::min(lines, 0xFFFF)), blank);
}

void ClearScreen(u8 attr) {
  const u8 blank[2] = {' ', attr};
  // A scroll count of 0xFFFF makes Vio blank the whole rectangle.
  VioScrollUp(0, 0, ScreenRows - 1, ScreenColumns - 1, 0xFFFF, blank);
}

void ClearRect(u16 top, u16 left, u16 bottom, u16 right, u8 attr) {
  if (bottom < top) return;
  const u8 blank[2] = {' ', attr};
  // Scrolling by the full height leaves only blanks: rows 3 to 7 scroll by 5.
  VioScrollUp(top, left, bottom, right, u16(bottom - top + 1), blank);
}

void PaintAttr(u16 top, u16 left, u16 bottom, u16 right, u8 attr) {
  // Must come first: HidePointerCell knows the pointer by character and attribute, and would no
  // longer find it once the cell is recoloured.
  HidePointerCell();
  if (right < left) return;
  for (u32 r = top; r <= bottom; ++r) VioWrtNAttr(attr, u16(right - left + 1), u16(r), left);
}

u8 ReadAttr(u16 row, u16 column) {
  // Preset so that a read that delivers nothing returns 0.
  u8 cell[2] = {0, 0};
  u16 length = 2;
  VioReadCellStr(cell, length, row, column);
  return cell[1];
}

u8 ReadChar(u16 row, u16 column) {
  char ch = 0;
  u16 length = 1;
  VioReadCharStr(&ch, length, row, column);
  return u8(ch);
}

void SaveScreen(ScreenImage& image) {
  HidePointerCell();
  u16 length = ScreenBytes;
  VioReadCellStr(image.data(), length, 0, 0, image.uni.data());
}

void RestoreScreenNoClock(const ScreenImage& image) {
  VioWrtCellStr(image.data(), ScreenBytes, 0, 0, image.uni.data());
}

void RestoreScreen(const ScreenImage& image) {
  RestoreScreenNoClock(image);
  // The image holds the time at which it was saved, so the clock is drawn anew.
  DrawClock();
}

void SaveRect(ScreenImage& buffer, u16 top, u16 left, u16 bottom, u16 right) {
  HidePointerCell();
  if (right < left || bottom >= ScreenRows || right >= ScreenColumns) return;
  std::size_t rowBytes = std::size_t(right - left + 1) * 2;
  for (u16 r = top; r <= bottom; ++r) {
    u16 length = u16(rowBytes);
    VioReadCellStr(buffer.data() + rowBytes * r, length, r, left,
                   buffer.uni.data() + rowBytes / 2 * r);
  }
}

void RestoreRect(const ScreenImage& buffer, u16 top, u16 left, u16 bottom, u16 right) {
  if (right < left || bottom >= ScreenRows || right >= ScreenColumns) return;
  std::size_t rowBytes = std::size_t(right - left + 1) * 2;
  for (u16 r = top; r <= bottom; ++r)
    VioWrtCellStr(buffer.data() + rowBytes * r, u16(rowBytes), r, left,
                  buffer.uni.data() + rowBytes / 2 * r);
  if (top == 0) DrawClock();
}

// ---- Clock ---------------------------------------------------------------------------

void DrawClock() {
  std::string text = ClockText();
  // The clock takes the colour already at its first cell, so it fits whatever bar is drawn there.
  // PutTextStay keeps a redraw from moving the cursor away from an input field.
  u8 previous = SetAttr(ReadAttr(0, 63));
  PutTextStay(text, 0, 63);
  SetAttr(previous);
}

// ---- Pointer and cursor --------------------------------------------------------------

bool PaintsOwnPointer() {
  if (!mouseState.mousePresent) return false;
  LocalInfoSeg local;
  DosGetInfoSeg(local);
  return local.typeProcess == 0;
}

void HidePointerCell() {
  if (!PaintsOwnPointer()) return;
  u16 row = mouseState.paintedRow, column = mouseState.paintedColumn;
  if (row >= ScreenRows || column >= ScreenColumns) return;
  u8 cell[2] = {0, 0};
  u16 length = 2;
  VioReadCellStr(cell, length, row, column);
  if (cell[0] == mouseState.pointerCell[0] && cell[1] == mouseState.pointerCell[1]) {
    const u8 saved[2] = {mouseState.savedCell[0], mouseState.savedCell[1]};
    const char32_t ch = mouseState.savedChar;
    VioWrtCellStr(saved, 2, row, column, &ch);
  }
}

u16 GetCursorRow() {
  u16 row = 0, column = 0;
  VioGetCurPos(row, column);
  return row;
}

u16 GetCursorCol() {
  u16 row = 0, column = 0;
  VioGetCurPos(row, column);
  return column;
}

void SetCursor(u16 row, u16 column) { VioSetCurPos(row, column); }

int ShowCursor(int show) {
  VioCursorInfo info;
  VioGetCurType(info);
  int wasVisible = info.attr != 0xFFFF ? 1 : 0;
  // Only the visibility changes; the shape read above is written back. The result can be passed to
  // a later call to restore the earlier state.
  info.attr = show ? 0 : 0xFFFF;
  VioSetCurType(info);
  return wasVisible;
}

int ToggleCursorShape(int insertState) {
  VioCursorInfo info;
  VioGetCurType(info);
  // State 0 gives the tall cursor and returns 1, any other state the flat one and 0, so the result
  // is the state for the next call.
  if (insertState == 0) {
    info.yStart = 7;
    info.cEnd = 14;
  } else {
    info.yStart = 13;
    info.cEnd = 14;
  }
  VioSetCurType(info);
  return insertState == 0 ? 1 : 0;
}

// ---- Text utilities ------------------------------------------------------------------

std::string FormatNumber(i64 value, u16 width, NumberFormat format) {
  const char pad = HasFlag(format, NumberFormat::ZeroPadded) ? '0' : ' ';
  const char separator = HasFlag(format, NumberFormat::DotSeparator) ? '.' : ',';
  bool negative = value < 0;
  // Digits of the magnitude; the unsigned negation also holds the smallest value.
  u64 magnitude = negative ? u64(0) - u64(value) : u64(value);
  std::string digits;
  do {
    digits.insert(digits.begin(), char('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);

  std::string field;
  if (negative && pad == '0') {
    // Zero padding goes between the sign and the digits: -42 in width 6 is -00042.
    if (digits.size() + 1 < width) digits.insert(0, width - 1 - digits.size(), '0');
    field = "-" + digits;
  } else {
    field = negative ? "-" + digits : digits;
  }
  if (field.size() >= width)
    field.erase(0, field.size() - width);  // keep the rightmost width characters
  else
    field.insert(0, width - field.size(), pad);

  if (HasFlag(format, NumberFormat::Grouped) && width > 0) {
    // Build from the right; after every three characters a separator, or a blank in
    // front of padding blanks. A sign just left of a group boundary takes the place
    // next to its digits and the separator's cell becomes a blank to its left.
    std::string grouped;
    std::size_t taken = 0;
    for (std::size_t i = field.size(); i-- > 0;) {
      char ch = field[i];
      if (taken > 0 && taken % 3 == 0) {
        if (ch == ' ') {
          grouped += ' ';
        } else if (ch == '-') {
          grouped += '-';
          ++taken;
          grouped += ' ';
          continue;
        } else {
          grouped += separator;
        }
      }
      grouped += ch;
      ++taken;
    }
    field.assign(grouped.rbegin(), grouped.rend());
  }
  if (HasFlag(format, NumberFormat::LeftJustified)) TrimLeft(field);
  return field;
}

std::string& PadRight(std::string& text, std::size_t width) {
  // Changes the caller's string itself; a text longer than width is kept whole.
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string IndentPad(std::string_view text, std::size_t indent, std::size_t width) {
  std::string result(indent, ' ');
  result += text;
  // The width includes the indent: "ab" with indent 2 and width 6 has two blanks on either side.
  return PadRight(result, width);
}

std::string ScaledFigure(u64 value, u16 width, bool grouped) {
  const std::size_t length = grouped && width > 0 ? width + (width - 1u) / 3 : width;
  auto digits = [grouped](u64 v) {
    std::string text = std::to_string(v);
    if (grouped)
      for (std::size_t at = text.size(); at > 3; at -= 3) text.insert(at - 3, 1, ',');
    return text;
  };
  std::string text = digits(value);
  static const char units[] = "KMGTP";
  u64 divisor = 1;
  for (int unit = 0; text.size() > length && unit < 5; ++unit) {
    divisor *= 1000;
    text = digits(value / divisor + (value % divisor >= divisor / 2 ? 1 : 0)) + units[unit];
  }
  if (text.size() < length) text.insert(0, length - text.size(), ' ');
  return text;
}

std::string ShortenText(std::string_view text, u16 width) {
  if (TextCells(text) <= width) return std::string(text);
  const std::size_t half = width / 2;
  // The cells kept before and after the " ... " in the middle.
  const bool dots = width >= 5;
  const std::size_t head = dots ? half - 2 : half, tail = dots ? width - half - 3 : width - half;
  std::string out(text.substr(0, FitCells(text, head)));
  PadCells(out, head);
  if (dots) out += " ... ";
  // The longest end of the text that fits in tail cells, found from the start so that
  // no escape is entered in its middle.
  std::size_t from = 0, cells = TextCells(text);
  while (from < text.size() && cells > tail) {
    const TextGlyph g = GlyphAt(text, from);
    cells -= g.cells;
    from += g.bytes;
  }
  out.append(tail - cells, ' ');
  out += text.substr(from);
  return out;
}

bool IsBlank(std::string_view text) {
  // An empty text counts as blank too.
  return text.find_first_not_of(' ') == std::string_view::npos;
}

std::string& TrimRight(std::string& text) {
  std::size_t end = text.find_last_not_of(' ');
  // With no other character than blanks the search finds nothing, and the whole text is erased.
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

std::string& TrimLeft(std::string& text) {
  // For an all-blank text the search gives npos; the minimum turns that into the full length.
  text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
  return text;
}

std::string FillChars(char ch, std::size_t count) { return std::string(count, ch); }

std::string TodayText() {
  DateTime now;
  DosGetDateTime(now);
  constexpr NumberFormat TwoDigits = NumberFormat::ZeroPadded;
  return FormatNumber(now.day, 2, TwoDigits) + "/" + FormatNumber(now.month, 2, TwoDigits) + "/" +
         FormatNumber(now.year % 100, 2, TwoDigits);
}

std::size_t CountChar(std::string_view text, char ch) {
  return std::size_t(std::count(text.begin(), text.end(), ch));
}

std::string HexByte(u8 byte) {
  static constexpr char digits[] = "0123456789ABCDEF";
  return std::string{digits[byte >> 4], digits[byte & 0x0F]};
}

char UpperChar(char ch) { return char(UpperKeyChar(u8(ch))); }

char LowerChar(char ch) {
  u8 c = u8(ch);
  // Letters are mapped by code, without the locale; apart from A to Z only the three codes below
  // change.
  if (c >= 'A' && c <= 'Z') return char(c - 'A' + 'a');
  switch (c) {
    case 0x8E: return char(0x84);
    case 0x99: return char(0x94);
    case 0x9A: return char(0x81);
    default: return ch;
  }
}

std::string& ToUpperText(std::string& text) {
  for (char& ch : text) ch = UpperChar(ch);
  return text;
}

std::string& ToLowerText(std::string& text) {
  for (char& ch : text) ch = LowerChar(ch);
  return text;
}

char LastChar(std::string_view text) { return text.empty() ? '\0' : text.back(); }

std::string NamePart(std::string_view path) {
  std::size_t at = path.find_last_of("\\:");
  // Splits after the last backslash or colon: A:X gives X, and a path with neither is returned
  // whole.
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

std::string DirPart(std::string_view path) {
  std::size_t at = path.find_last_of("\\:");
  // The separator stays with the directory, so DirPart followed by NamePart gives the path again.
  return at == std::string_view::npos ? std::string() : std::string(path.substr(0, at + 1));
}

std::string& OverlayText(std::string& text, std::string_view piece, std::size_t position) {
  // The text never grows: what would reach past its end is dropped.
  for (std::size_t i = 0; i < piece.size() && position + i < text.size(); ++i)
    text[position + i] = piece[i];
  return text;
}

std::string& AddBackslash(std::string& path) {
  // LastChar returns a null character for an empty path, so that becomes a single backslash.
  if (LastChar(path) != '\\') path += '\\';
  return path;
}

std::string TildeDisplay(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (char ch : text)
    if (ch != '~') shown += ch;
  return shown;
}

TildeRun TildeHotRun(std::string_view text) {
  std::size_t first = text.find('~');
  if (first == std::string_view::npos) return {};
  std::size_t second = text.find('~', first + 1);
  std::size_t begin = first;  // displayed position: no tilde stands before the first
  // A second tilde ends the run, less 1 because the first tilde is not displayed: "E~xi~t" gives 1
  // to 3, the "xi" of "Exit". A lone tilde marks just the next character.
  std::size_t end = second == std::string_view::npos ? begin + 1 : second - 1;
  std::size_t shown = text.size() - CountChar(text, '~');
  // A lone tilde at the end has no character to mark: for "Exit~" the end is cut from 5 to 4,
  // equal to begin, and the result is the empty run.
  end = std::min(end, shown);
  if (end <= begin) return {};
  return {begin, end};
}
