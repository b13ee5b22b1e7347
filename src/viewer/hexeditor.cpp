// The hex editor: changes the bytes of the viewer's hex page, as hex digits or as
// characters, and writes the page back into the file. The save checks first that the
// name still means the file the editor opened and that the page on disk is still what
// the viewer read, and a write that fails is undone (or the bytes that went in are
// named). An exit request with unsaved changes asks about them once.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>
#include "core/errors.h"
#include "core/hooks.h"
#include "core/input.h"
#include "core/keys.h"
#include "platform/files/handles.h"
#include "platform/terminal/vio.h"
#include "platform/files/paths.h"
#include "system/system.h"
#include "tui/buttons.h"
#include "tui/menu.h"
#include "tui/screen.h"
#include "tui/window.h"
#include "viewer/filesearch.h"
#include "viewer/viewer.h"
#include "viewer/viewer_internal.h"

namespace {

constexpr u16 EditorOpenMode = u16(OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYWRITE);

struct EditorState {
  ViewerState& v;
  std::vector<u8> original;  // the page as the viewer read it
  std::vector<u8> page;      // EditPage
  u16 cursorIndex = 1;
  bool hexSide = true;
  u16 nibble = 0;
  u16 changeCount = 0;
  HFILE file = 0;
  u16 labelColumn = 18;
  std::unique_ptr<FileHandle> handle;  // the editor's own open of the file
};

// What became of a save: written, not written (the user said no, or the file of the
// name could not be opened; the changes stay), or a write that failed (the editor ends).
enum class SaveResult { Saved, NotSaved, Failed };

// A question in the error colour with Yes, No and Cancel, No the default.
u16 AskInWarning(std::string_view text) {
  SavedScreen saved;
  Rect frame;
  MessageFrame(text, palette.ErrorAttr, 50, 10, frame);
  return AskYesNoCancel(u16(frame.bottom - 3), BtnNo, ButtonStyle::Standard);
}

// Index 17 gives (17 - 1) / 16 = 1, the second row, and column 0.
u16 RowOf(u16 index) { return u16(ViewFirstRow + (index - 1) / 16); }
u16 ColumnInRow(u16 index) { return u16((index - 1) % 16); }

// Counts the whole page afresh, so a byte typed back to its original value no longer counts as a
// change.
void CountChanges(EditorState& e) {
  e.changeCount = 0;
  for (std::size_t i = 0; i < e.page.size(); ++i)
    if (e.page[i] != e.original[i]) ++e.changeCount;
}

// The byte's hex digits and character in the colour that tells whether it changed.
void PaintByte(EditorState& e, u16 index) {
  const HexLayout& l = e.v.layout;
  u16 row = RowOf(index), k = ColumnInRow(index);
  u8 attr = e.page[index - 1] == e.original[index - 1] ? palette.ValueAttr : palette.OffAttr;
  PaintAttr(row, u16(l.hexColumn + 3 * k), row, u16(l.hexColumn + 3 * k + 1), attr);
  PaintAttr(row, u16(l.charColumn + k), row, u16(l.charColumn + k), attr);
}

// Reads the page's bytes as they are in the file now (through the editor's handle).
bool ReadPageOnDisk(EditorState& e, std::vector<u8>& bytes) {
  u64 position = 0;
  if (DosChgFilePtr(e.file, i64(e.v.topOffset), FILE_BEGIN, position) != NO_ERROR) return false;
  bytes.assign(e.page.size(), 0);
  u32 got = 0;
  if (DosRead(e.file, bytes.data(), u32(bytes.size()), got) != NO_ERROR) return false;
  // A file that has become shorter gives fewer bytes, which makes the comparison with original in
  // SavePage fail.
  bytes.resize(got);
  return true;
}

ApiRet WritePage(EditorState& e, const std::vector<u8>& bytes, u32& written) {
  written = 0;
  u64 position = 0;
  ApiRet rc = DosChgFilePtr(e.file, i64(e.v.topOffset), FILE_BEGIN, position);
  if (rc == NO_ERROR) rc = DosWrite(e.file, bytes.data(), u32(bytes.size()), written);
  // DosWrite can report success and still write only part of the data when the disk is full; that
  // counts as a failure here, and written tells how much went in.
  if (rc == NO_ERROR && written < bytes.size()) rc = ERROR_DISK_FULL;
  return rc;
}

// Writes the page into the file the name means now.
SaveResult SavePage(EditorState& e, std::string_view name) {
  std::vector<u8> onDisk;
  // The name must still mean the file the editor has open: a file renamed over it or a
  // name removed since would take the page into a file nobody reaches any more.
  if (!NameMeansOpenFile(name, e.file)) {
    if (AskInWarning("The file was replaced or removed since it was read.||"
                     "Write the page into the file of that name now ?") != 'Y')
      return SaveResult::NotSaved;
    auto fresh = std::make_unique<FileHandle>();
    if (!OpenExisting(name, *fresh, EditorOpenMode, true)) return SaveResult::NotSaved;
    e.handle = std::move(fresh);
    e.file = e.handle->get();
    if (!ReadPageOnDisk(e, onDisk) || onDisk.size() < e.page.size()) {
      NoticeBox(std::string(name) + "||The file of that name ends before this page.|"
                                    "Nothing was written.",
                palette.ErrorAttr);
      return SaveResult::NotSaved;
    }
  } else if (!ReadPageOnDisk(e, onDisk) || onDisk != e.original) {
    // The page on disk must still be what the viewer showed when the editor began.
    if (AskInWarning("The file was changed since it was read.||Overwrite the page anyway ?") !=
        'Y')
      return SaveResult::NotSaved;
  }
  u32 written = 0;
  ApiRet rc = WritePage(e, e.page, written);
  if (rc == NO_ERROR) {
    std::copy(e.page.begin(), e.page.end(),
              e.v.buffer.begin() + std::ptrdiff_t(e.v.topOffset - e.v.bufferStart));
    e.original = e.page;
    CountChanges(e);
    u64 position = 0;
    DosChgFilePtr(e.file, i64(e.v.topOffset), FILE_BEGIN, position);
    return SaveResult::Saved;
  }
  // Undo what went in; when that fails too, say which bytes the file now holds.
  std::string context(name);
  u32 restored = 0;
  if (written > 0 && WritePage(e, onDisk, restored) != NO_ERROR) {
    context += "|" + std::to_string(written) + " bytes of the page were written, from offset " +
               std::to_string(e.v.topOffset);
  } else {
    context += "|The file was left as it was.";
  }
  ErrorBox(rc, context);
  return SaveResult::Failed;
}

// The save question, in the dialog colour with Yes the default.
u16 AskSaveChanges() {
  SavedScreen saved;
  ClearHintLine();
  Rect frame;
  MessageFrame("Save Changes  ?", palette.DialogAttr, 40, 9, frame);
  return AskYesNoCancel(u16(frame.bottom - 3), BtnYes, ButtonStyle::Standard);
}

// The program is to end (Alt-X, Alt-F4) while the page has changes: the save question
// is asked once, with the exit request taken back meanwhile so that the question gets
// its answer. Yes saves, No does not; both end the editor and let the exit go on.
// Cancel withdraws the exit and keeps the editor (so does a save that did not happen).
// A second Alt-X or Alt-F4 during the question, or an input that has ended, ends the
// editor without saving. True when the editor is to end.
bool ExitWithChanges(EditorState& e, std::string_view name) {
  if (!WithdrawExitRequest()) return true;
  const u16 answer = AskSaveChanges();
  if (ExitRequested()) return true;
  if (answer == 'N') {
    RequestExit();
    return true;
  }
  if (answer != 'Y') return false;
  const SaveResult saved = SavePage(e, name);
  if (saved == SaveResult::NotSaved) return false;
  RequestExit();
  return true;
}

void PutChangesLine(EditorState& e) {
  u8 previous = SetAttr(palette.ValueAttr);
  std::string offset =
      FormatNumber(i64(e.v.topOffset + e.cursorIndex - 1), FigureDigits(e.v.fileSize),
                   NumberFormat::Grouped);
  PutText(offset, 22, 5);
  PutText(FormatNumber(e.changeCount, 3), 22, u16(e.labelColumn + 8));
  SetAttr(previous);
}

}  // namespace

// index is the byte's column in its row, 0 to 15, unlike the editor's page index, which starts at
// 1.
void PutHexByte(const HexLayout& layout, u16 row, u16 index, u8 byte) {
  std::string hex = HexByte(byte) + " ";
  PutText(hex, row, u16(layout.hexColumn + 3 * index));
}

void HexEditor(ViewerState& v, std::string_view name) {
  const u64 pageLength = std::min<u64>(v.nextOffset - v.topOffset, 16u * ViewRows);
  if (pageLength == 0) return;
  EnsureBuffered(v, v.topOffset, pageLength);
  if (v.topOffset < v.bufferStart || v.topOffset + pageLength > v.bufferEnd) return;
  EditorState e{v, {}, {}, 1, true, 0, 0, 0, 18, {}};
  auto first = v.buffer.begin() + std::ptrdiff_t(v.topOffset - v.bufferStart);
  e.original.assign(first, first + std::ptrdiff_t(pageLength));
  e.page = e.original;

  PaintAttr(ViewFirstRow, 79, ViewLastRow, 79, palette.ScreenAttr);
  PaintAttr(20, 0, 20, 79, palette.ScreenAttr);
  e.labelColumn = StatusFieldColumn(v.fileSize);
  // "Changes:" takes the place of the "Col:" field only; "Pos :" (the cursor's offset
  // from now on) and "Mode: Hex" stay.
  ClearRect(22, e.labelColumn, 22, u16(e.labelColumn + 12), palette.ScreenAttr);
  u8 previousAttr = SetAttr(palette.ScreenAttr);
  PutText("Changes:", 22, e.labelColumn);
  SetAttr(palette.ValueAttr);

  e.handle = std::make_unique<FileHandle>();
  if (!OpenExisting(name, *e.handle, EditorOpenMode, true)) {
    SetAttr(previousAttr);
    return;
  }
  e.file = e.handle->get();
  const u16 length = u16(pageLength);
  const HexLayout& l = v.layout;

  bool running = true;
  while (running) {
    u16 row = RowOf(e.cursorIndex), k = ColumnInRow(e.cursorIndex);
    if (!e.hexSide) e.nibble = 0;
    u16 column = e.hexSide ? u16(l.hexColumn + 3 * k + e.nibble) : u16(l.charColumn + k);
    PutChangesLine(e);
    SetCursor(row, column);
    PaintAttr(row, column, row, column, palette.DialogAttr);
    ShowCursor(1);

    InputEvent event;
    u16 key = MenuGetEvent(MenuScreenHexEditor, e.hexSide ? "@!" : "", event);
    if (ExitRequested()) {
      // The Esc of an exit request: the page's changes are asked about once.
      ShowCursor(0);
      PaintByte(e, e.cursorIndex);
      if (e.changeCount == 0 || ExitWithChanges(e, name)) break;
      continue;
    }
    const u16 before = e.cursorIndex;
    if (key == KeyMouse && (event.fs & MouButton1) && event.row >= ViewFirstRow &&
        event.row <= ViewLastRow) {
      u16 r = u16(event.row - ViewFirstRow);
      if (event.col >= l.hexColumn && event.col <= l.hexColumn + 46) {
        e.cursorIndex = u16((event.col - l.hexColumn) / 3 + r * 16 + 1);
        if (!e.hexSide) key = KeyTab;
      } else if (event.col >= l.charColumn && event.col <= l.charColumn + 15) {
        e.cursorIndex = u16(r * 16 + (event.col - l.charColumn) + 1);
        if (e.hexSide) key = KeyTab;
      }
    }
    ShowCursor(0);
    if (key == KeyTab) key = KeyF(2);
    else if (key == KeyBackspace) key = KeyLeft;
    else if (key == KeyF(3)) key = KeyEsc;

    bool save = false;
    switch (key) {
      case KeyLeft:
        if (e.hexSide && e.nibble == 1) {
          e.nibble = 0;
        } else if (e.cursorIndex > 1) {
          --e.cursorIndex;
          e.nibble = 0;
        }
        break;
      case KeyRight:
        if (e.hexSide && e.nibble == 0) {
          e.nibble = 1;
        } else if (e.cursorIndex < length) {
          ++e.cursorIndex;
          e.nibble = 0;
        }
        break;
      case KeyUp:
        if (e.cursorIndex > 16) e.cursorIndex = u16(e.cursorIndex - 16);
        break;
      case KeyDown:
        if (e.cursorIndex + 16 <= length) e.cursorIndex = u16(e.cursorIndex + 16);
        break;
      case KeyHome:
        e.cursorIndex = u16(e.cursorIndex - ColumnInRow(e.cursorIndex));
        e.nibble = 0;
        break;
      case KeyEnd:
        e.cursorIndex = u16(e.cursorIndex - ColumnInRow(e.cursorIndex) + 15);
        e.nibble = 0;
        break;
      case KeyCtrlHome:
        e.cursorIndex = 1;
        e.nibble = 0;
        break;
      case KeyCtrlEnd:
        e.cursorIndex = length;
        e.nibble = 0;
        break;
      case KeyF(2): e.hexSide = !e.hexSide; break;
      case KeyF(4):
      case KeyEsc: save = true; break;
      case KeyF(1): ShowHelp(HelpContext::Viewer); break;
      case KeyAlt('A'): ShowAsciiTable(); break;
      case KeyAlt('N'):
      case CmdAbout: ShowAbout(); break;
      case KeyAltX: ProgramKeys(key); break;
      default: {
        const u16 index = e.cursorIndex;
        const u16 r = RowOf(index), c = ColumnInRow(index);
        if (e.hexSide && ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'F'))) {
          PutChar(char(key), r, u16(l.hexColumn + 3 * c + e.nibble));
          char cells[3] = {};
          u16 got = 3;
          VioReadCharStr(cells, got, r, u16(l.hexColumn + 3 * c));
          std::string pair = ParseHexText(std::string_view(cells, 2));
          u8 byte = pair.empty() ? 0 : u8(pair[0]);
          e.page[index - 1] = byte;
          PutChar(byte == 0 ? ' ' : char(byte), r, u16(l.charColumn + c));
          if (e.nibble == 0) {
            e.nibble = 1;
          } else if (e.cursorIndex < length) {
            ++e.cursorIndex;
            e.nibble = 0;
          }
          CountChanges(e);
        } else if (!e.hexSide && key != KeyMouse && key < KeyExtendedBase && key != KeyEsc) {
          e.page[index - 1] = u8(key);
          PutChar(char(key), r, u16(l.charColumn + c));
          PutHexByte(l, r, c, u8(key));
          if (e.cursorIndex < length) ++e.cursorIndex;
          CountChanges(e);
        }
        break;
      }
    }
    PaintByte(e, before);
    if (e.cursorIndex > length) e.cursorIndex = length;
    if (!save) continue;

    if (e.changeCount == 0) {
      if (key == KeyEsc) running = false;
      continue;
    }
    const u16 answer = AskSaveChanges();
    // An exit request that came during the question is taken up by the next pass.
    if (ExitRequested()) continue;
    if (answer == 'Y') {
      const SaveResult saved = SavePage(e, name);
      if (saved == SaveResult::Failed) break;
      if (saved == SaveResult::NotSaved) continue;  // the changes stay in the editor
    }
    if (key == KeyEsc && (answer == 'Y' || answer == 'N')) running = false;
  }
  SetAttr(previousAttr);
}
