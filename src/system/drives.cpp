// Drives and volume labels: the drive picker with a one-line description of every
// drive, the selection of the current drive, and the volume label editor. Attaching
// and detaching network drives are not built yet and say so.
#include <string>

#include "core/errors.h"
#include "core/input.h"
#include "core/keys.h"
#include "platform/files.h"
#include "records/drives.h"
#include "system/system.h"
#include "tui/buttons.h"
#include "tui/field.h"
#include "tui/menu.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

constexpr u16 OneColumnMax = 13;  // drives in one column; more take a second one
constexpr u16 SecondColumnOffset = 32;
constexpr u16 LineWidth = 31;     // a click within this many columns picks the line

u32 DriveMap() {
  u16 current = 0;
  u32 map = 0;
  DosQCurDisk(current, map);
  return map;
}

bool DriveExists(u32 map, char letter) { return letter >= 'A' && letter <= 'Z' && (map >> (letter - 'A') & 1); }

}  // namespace

ApiRet QueryVolumeLabel(u16 drive, std::string& label) {
  FSINFO info;
  ApiRet rc = DosQFSInfo(drive, info);
  label = rc == NO_ERROR ? info.szVolLabel.substr(0, 11) : std::string();
  return rc;
}

std::string ExistingDriveLetters() {
  const u32 map = DriveMap();
  std::string letters;
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    if (DriveExists(map, letter)) letters += letter;
  return letters;
}

std::string DriveDescription(char letter) {
  const u16 drive = u16(letter - 'A' + 1);
  FSALLOCATE allocation;
  if (ApiRet rc = DosQFSInfo(drive, allocation); rc != NO_ERROR) {
    DriveRecord(drive).driveError = rc;
    return "Not Ready ?";
  }
  std::string text = "(" + DriveFileSystemType(drive).substr(0, 4) + ") ";
  text.resize(std::max<std::size_t>(text.size(), 7), ' ');
  std::string label;
  QueryVolumeLabel(drive, label);
  return text + label;
}

u16 PickDrive(u16 mode, std::string_view title) {
  SavedScreen saved;
  const u8 previousAttr = GetAttr();
  ClearHintLine();
  const u32 map = DriveMap();
  std::string offered;
  for (char letter = mode == 2 ? 'C' : 'A'; letter <= 'Z'; ++letter)
    if (DriveExists(map, letter)) offered += letter;
  const u16 count = u16(offered.size());
  const u16 columns = count <= OneColumnMax ? 1 : 2;

  Rect frame;
  MessageFrame("", palette.DialogAttr, u16(columns * 30 + 10), columns == 1 ? u16(count + 7) : 20, frame);
  SetAttr(palette.DialogAttr);
  const u16 width = u16(frame.right - frame.left + 1);
  PutText(title, frame.top, u16(frame.left + (width > title.size() ? (width - title.size()) / 2 : 0)));
  for (u16 i = 0; i < count; ++i) {
    const char letter = offered[i];
    std::string line{letter, ':', ' '};
    if (letter > 'B') {
      const DriveState& state = DriveRecord(u16(letter - 'A' + 1));
      line += state.driveError != 0 ? std::string("???") : DriveDescription(letter);
    }
    const u16 row = u16(frame.top + 2 + i % OneColumnMax);
    const u16 column = u16(frame.left + 5 + (i / OneColumnMax) * SecondColumnOffset);
    PutText(line.substr(0, LineWidth), row, column);
  }
  const std::string prompt = "Press a letter for selecting a drive";
  PutText(prompt, u16(frame.bottom - 4), u16(frame.left + (width - prompt.size()) / 2));
  ButtonList cancel(StandardButtons(BtnCancel, 0, 1, u16(frame.bottom - 2), 0));

  const std::string keyTemplate = "@!$\x1B" + offered;
  u16 key = 0;
  while (key == 0) {
    InputEvent event{};
    key = GetEvent(keyTemplate, event);
    if (key != 0) break;
    if (!(event.fs & (MouButton1 | MouButton2))) continue;
    ButtonClick(cancel.get(), key, event);
    if (key != 0) break;
    for (u16 i = 0; i < count; ++i) {
      const u16 row = u16(frame.top + 2 + i % OneColumnMax);
      const u16 column = u16(frame.left + 5 + (i / OneColumnMax) * SecondColumnOffset);
      if (event.row == row && event.col >= column && event.col < column + LineWidth) key = u8(offered[i]);
    }
  }
  SetAttr(previousAttr);
  return key;
}

int SelectDrive(u16& drive, u16 mode) {
  SavedScreen saved;
  for (;;) {
    const u16 key = PickDrive(mode, " Set Current Drive ");
    if (key == KeyEsc) return CancelCode;
    u16 previous = 0;
    u32 map = 0;
    DosQCurDisk(previous, map);
    const char letter = char(key);
    if (!DriveExists(map, letter)) continue;
    const u16 chosen = u16(letter - 'A' + 1);
    ApiRet rc = DosSelectDisk(chosen);
    if (rc == NO_ERROR) {
      if (chosen <= 2) TextBox("Reading Data...", palette.DialogAttr, 0, 0);
      std::string label;
      rc = QueryVolumeLabel(0, label);
      if (rc == ERROR_NO_VOLUME_LABEL) rc = NO_ERROR;
    }
    DriveRecord(chosen).driveError = rc;
    if (rc == NO_ERROR) {
      drive = chosen;
      return 0;
    }
    std::string context = "  Drive ";
    context.back() = letter;
    context += ":  ";
    ErrorBox(rc, context);
    DosSelectDisk(previous);
  }
}

int EditVolumeLabel(u16 drive) {
  DriveState& state = DriveRecord(drive);
  std::string text = state.volumeLabel;
  text.resize(11, ' ');
  const int r = InputBox(text, 11, "@!", "New Label:", "Rename Volume Label");
  if (r != 0 && r != -1) return KeyEsc;
  TrimRight(text);
  if (ApiRet rc = DosSetFSInfo(drive, text); rc != NO_ERROR) {
    ErrorBox(rc, text);
    return rc;
  }
  state.volumeLabel = text;
  return 0;
}

int AttachDrive(u16&) { return NotAvailableYet(1); }
int DetachDrive(u16&) { return NotAvailableYet(1); }
