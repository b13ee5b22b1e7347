// Screen output primitives: writing texts, characters, numbers and lines in the
// current attribute; clearing, scrolling and recolouring rectangles; frames and
// shadows; whole-screen and rectangle save and restore; the cursor; the palette; the
// clock; and the small text utilities the screens build their lines with.
// Rows 0..24, columns 0..79; rectangles are top, left, bottom, right, inclusive.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include "platform/base/types.h"
#include "platform/terminal/vio.h"

// All 2000 cells, row by row, character byte then attribute byte; beside them the
// Unicode character of each cell (0 none, WideTail), saved and restored with them.
struct ScreenImage : std::array<u8, ScreenBytes> {
  std::array<char32_t, ScreenCells> uni{};
};
using ScreenImagePtr = std::unique_ptr<ScreenImage>;

struct Palette {
  bool colourMode = true;
  // fixed bits
  u8 bright = 0x08, reverse = 0x70, blink = 0x80;
  // base colours
  u8 fgBlack = 0x00, fgBlue = 0x01, fgGreen = 0x02, fgCyan = 0x03, fgRed = 0x04,
     fgMagenta = 0x05, fgBrown = 0x06, fgWhite = 0x07, fgDarkGrey = 0x08, fgYellow = 0x0E;
  u8 bgBlue = 0x10, bgGreen = 0x20, bgCyan = 0x30, bgRed = 0x40, bgMagenta = 0x50,
     bgBrown = 0x60, bgWhite = 0x70, bg8 = 0x80;
  // roles
  u8 ScreenAttr = 0x71, DialogAttr = 0x1E, ErrorAttr = 0x4F, HighlightAttr = 0x4E,
     ValueAttr = 0x70, StateAttr = 0x70, TitleAttr = 0x17, OffAttr = 0x74,
     AccentAttr = 0x7E, FieldAttr = 0x30, FieldIdleAttr = 0x70, MenuBarAttr = 0x30,
     MenuBarHotAttr = 0x3F, MenuAttr = 0x20, MenuHotAttr = 0x2F, MenuSelectAttr = 0x1F,
     MenuSelectHotAttr = 0x1B, ScrollThumbAttr = 0x0A, PickAttr = 0x17, PickBarAttr = 0x30,
     ButtonAttr = 0x30, ButtonHotAttr = 0x3F, PointerAttr = 0x0E;
};
extern Palette palette;  // set once by InitColours

// Check-mark character: 0xFB in code page 437, "*" otherwise (set at start-up).
extern char tickChar;

void InitColours();
int IsColourMode();
u8 SetAttr(u8 attr);  // returns the previous CurrentAttr
u8 GetAttr();

void PutText(std::string_view text, u16 row, u16 column);
void PutTextStay(std::string_view text, u16 row, u16 column);
void PutField(std::string_view text, u16 row, u16 column, u16 width);
u16 PutCentred(std::string_view text, u16 row);
void PutChar(char ch, u16 row, u16 column);
void PutNumber(i64 value, u16 row, u16 column, u16 width);
void PutNumberLeft(i64 value, u16 row, u16 column, u16 width);
void PutNumberGrouped(i64 value, u16 row, u16 column, u16 width);
void PutNumberGroupedLeft(i64 value, u16 row, u16 column, u16 width);
void DrawRule(u16 row);
void DrawHLine(u16 row, u16 firstColumn, u16 lastColumn);
void DrawVLine(u16 column, u16 firstRow, u16 lastRow);
void DrawFrame(u16 top, u16 left, u16 bottom, u16 right, u8 attr);
void DrawDoubleFrame(u16 top, u16 left, u16 bottom, u16 right, u8 attr);
void DrawShadow(u16 top, u16 left, u16 bottom, u16 right);
void ScrollRegion(u16 top, u16 left, u16 bottom, u16 right, int lines);
void ClearScreen(u8 attr);
void ClearRect(u16 top, u16 left, u16 bottom, u16 right, u8 attr);
void PaintAttr(u16 top, u16 left, u16 bottom, u16 right, u8 attr);
u8 ReadAttr(u16 row, u16 column);
u8 ReadChar(u16 row, u16 column);
void SaveScreen(ScreenImage& image);
void RestoreScreen(const ScreenImage& image);
void RestoreScreenNoClock(const ScreenImage& image);
// Row r of the rectangle is kept at byte offset (right - left + 1) * 2 * r.
void SaveRect(ScreenImage& buffer, u16 top, u16 left, u16 bottom, u16 right);
void RestoreRect(const ScreenImage& buffer, u16 top, u16 left, u16 bottom, u16 right);
void DrawClock();
// True when the program paints its own pointer cell: a mouse is present and the
// session is a full-screen one. Only then does a screen cell hold the pointer.
bool PaintsOwnPointer();
void HidePointerCell();
u16 GetCursorRow();
u16 GetCursorCol();
void SetCursor(u16 row, u16 column);
int ShowCursor(int show);
int ToggleCursorShape(int insertState);

// ---- Texts in cells --------------------------------------------------------------------
// Every text is drawn in cells: a byte is one cell with its glyph, except that a
// well-formed character escape of a name (0xFE "[" hex "]", docs/names.md) is drawn
// as that character, in one cell or two (East Asian wide), where the screen shows
// Unicode and the character can stand in a cell of its own. An escape of an ASCII
// character, and every escape on a screen that shows only bytes, stays as written.
// The writing primitives above draw texts so; TextCells counts the cells, FitCells
// and the cuts below never split a character.
struct TextGlyph {
  std::size_t bytes = 1;  // of the text
  u16 cells = 1;
  char32_t ch = 0;        // the character drawn, 0 for the byte's own glyph
};
// The glyph that starts at text[at] (at below the text's size).
TextGlyph GlyphAt(std::string_view text, std::size_t at);
// The cells the text takes.
std::size_t TextCells(std::string_view text);
// The length in bytes of the longest start of the text that fits in cells cells;
// used, when given, receives the cells it takes (less than cells where the next
// character is a wide one that does not fit, or the text is shorter).
std::size_t FitCells(std::string_view text, std::size_t cells, std::size_t* used = nullptr);
// The text from its cell at on (a text scrolled sideways); a wide character cut there
// leaves a blank for its half still in view. Empty when the text is not that long.
std::string FromCell(std::string_view text, std::size_t at);
// The text padded with blanks to width cells (unchanged when it takes more).
std::string& PadCells(std::string& text, std::size_t width);
// A text made ready for a field of width cells (FormAddField, InputBox): cut to width
// cells, never inside an escape, and padded with blanks to width bytes.
std::string& FitField(std::string& text, std::size_t width);
// The text cut to width cells with " ..." in the last four (unchanged when it fits),
// padded with a blank where a wide character did not fit before the " ...".
std::string CutText(std::string_view text, u16 width);
// Writes the text as PutTextStay does without the pass over escapes: every byte its
// own glyph (file contents in the viewer and the hex editor).
void PutRawText(std::string_view text, u16 row, u16 column);

// ---- Text utilities ------------------------------------------------------------------
// How FormatNumber lays out its field; the flags combine with |.
enum class NumberFormat : u16 {
  Plain = 0,
  Grouped = 1,        // thousands separators
  ZeroPadded = 2,     // padded with zeros instead of blanks
  DotSeparator = 4,   // "." instead of "," between the groups
  LeftJustified = 8,  // the leading blanks removed
};
constexpr NumberFormat operator|(NumberFormat a, NumberFormat b) {
  return NumberFormat(u16(a) | u16(b));
}
constexpr bool HasFlag(NumberFormat format, NumberFormat flag) {
  return (u16(format) & u16(flag)) != 0;
}
// The value right-aligned in width characters, cut to the rightmost width characters
// when it takes more.
std::string FormatNumber(i64 value, u16 width, NumberFormat format = NumberFormat::Plain);
// A figure in exactly width digit columns (grouped: with its "," separators, width +
// (width - 1) / 3 characters), right-aligned; one that does not fit is shown rounded in
// units of 1000 with K, M, G, T or P, never cut to its last digits.
std::string ScaledFigure(u64 value, u16 width, bool grouped);
// The text shortened to width cells: its first width/2 cells and its last ones around
// " ... " (unchanged when it fits); a wide character that does not fit leaves a blank.
std::string ShortenText(std::string_view text, u16 width);
std::string& PadRight(std::string& text, std::size_t width);
std::string IndentPad(std::string_view text, std::size_t indent, std::size_t width);
bool IsBlank(std::string_view text);
std::string& TrimRight(std::string& text);
std::string& TrimLeft(std::string& text);
std::string FillChars(char ch, std::size_t count);
std::string TodayText();  // DD/MM/YY
std::size_t CountChar(std::string_view text, char ch);
std::string HexByte(u8 byte);
char UpperChar(char ch);  // a..z and the three umlauts of code pages 437/850
char LowerChar(char ch);
std::string& ToUpperText(std::string& text);
std::string& ToLowerText(std::string& text);
char LastChar(std::string_view text);
std::string NamePart(std::string_view path);
std::string DirPart(std::string_view path);
std::string& OverlayText(std::string& text, std::string_view piece, std::size_t position);
std::string& AddBackslash(std::string& path);

// Tilde texts: "~" marks the hotkey run.
std::string TildeDisplay(std::string_view text);  // the text without tildes
// First and one-past-last displayed position of the hotkey run (both 0 when none).
struct TildeRun {
  std::size_t begin = 0, end = 0;
};
TildeRun TildeHotRun(std::string_view text);
