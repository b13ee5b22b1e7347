// The viewer's own state and line functions, shared by the viewer, the hex editor and
// their tests.
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>
#include "platform/files/files.h"
#include "platform/base/types.h"
#include "viewer/viewer.h"

constexpr u32 ViewBufferSize = 32000;
constexpr u16 ViewFirstRow = 2;
constexpr u16 ViewLastRow = 19;
constexpr u16 ViewRows = ViewLastRow - ViewFirstRow + 1;
constexpr u16 ViewTextColumns = 79;  // columns 0..78; 79 holds the position bar

// Where the parts of a hex row stand. Offsets take as many columns as the file's size
// needs (8 at least); the hex and character parts move right to make room.
struct HexLayout {
  u16 offsetWidth = 8;
  u16 hexColumn = 11;   // first digit of byte k at hexColumn + 3k
  u16 charColumn = 61;  // character of byte k at charColumn + k
};
HexLayout HexLayoutFor(u64 fileSize);
// Digits of the status figures of a file: 8, or as many as its size needs.
u16 FigureDigits(u64 fileSize);
// The column of the second field of a status line ("File:", "Col:", "Changes:"): 18,
// or further right when the figures of the file need the room.
u16 StatusFieldColumn(u64 fileSize);


// How the viewer lays out text: formatted (tabs expanded, lines up to 256 bytes) or
// unformatted (every byte a cell, lines cut at 78).
enum class ViewTextMode : u8 { Formatted = 1, Unformatted = 2 };

struct ViewerState {
  HFILE file = 0;
  std::string displayName;
  std::vector<u8> buffer;  // ViewBufferSize bytes
  u64 bufferStart = 0, bufferEnd = 0;
  u64 topOffset = 0, nextOffset = 0, fileSize = 0;
  u16 leftColumn = 0;
  ViewTextMode textMode = ViewTextMode::Formatted;
  u16 lineLimit = 256;
  std::array<i64, 10> markers{};
  u16 searchMode = 0;
  i64 foundOffset = -1;
  // The start of each row on the screen (rows used from the top); rowStart[i] is row
  // ViewFirstRow + i.
  std::array<u64, ViewRows> rowStart{};
  u16 rowsUsed = 0;
  HexLayout layout;
};

// The viewer's presentation switch: kept from one viewing to the next.
extern bool viewHexMode;

// Makes the bytes offset .. offset + length available in the buffer when the file has
// them (reloading the window around offset when it lies outside).
void EnsureBuffered(ViewerState& v, u64 offset, u64 length);
// The byte at a file offset, or -1 when the window does not hold it.
int ViewByte(ViewerState& v, u64 offset);

// One line (text modes) or row (hex) from offset: where the next starts, how many
// bytes it shows, and whether it ended within reach (a line end or the end of the
// file) -- otherwise it is a piece of 79 bytes.
struct LineInfo {
  u64 next = 0;
  u64 length = 0;
  bool ended = false;
  u8 terminator = 0;  // bytes of the line end: 2 for CR LF, 1 for LF, 0 for none
};
LineInfo LineAt(ViewerState& v, u64 offset);
u64 NextLineStart(ViewerState& v, u64 offset);
// A line start before offset found by a bounded backward scan.
u64 PreviousLineStart(ViewerState& v, u64 offset);
// The start of the row that the forward layout puts just before top.
u64 PreviousRowStart(ViewerState& v, u64 top);
// Length of the line at offset up to its line end, -1 when none is within reach.
i64 LineLength(ViewerState& v, u64 offset);
// The 79 text cells (hex mode: the whole row) of the line at offset; offset advances.
std::string RenderLineText(ViewerState& v, u64& offset);

// The hex editor on the page topOffset .. nextOffset of the viewer's window.
void HexEditor(ViewerState& v, std::string_view name);
// Writes the cells of one hex row from the bytes given (count of them) at row.
void PutHexByte(const HexLayout& layout, u16 row, u16 index, u8 byte);
