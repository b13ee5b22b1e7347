// Drives and volume labels: the drive picker with a one-line description of every
// drive, the selection of the current drive, the volume label editor, and the
// attaching and detaching of network drives.
#include <array>
#include <span>
#include <string>

#include "core/errors.h"
#include "core/input.h"
#include "core/keys.h"
#include "platform/files/drives.h"
#include "platform/files/names.h"
#include "platform/net/fsattach.h"
#include "platform/base/secret.h"
#include "records/dirnode.h"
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

u16 DriveNumber(char letter) { return u16(letter - 'A' + 1); }
std::string DeviceName(char letter) { return {letter, ':'}; }

// What DosQFSAttach tells of a drive: its file-system driver and the attach data (the
// remote name of a network drive, empty for a local one).
struct AttachInfo {
  u16 itemType = 0;  // FSAT_LOCALDRV or FSAT_REMOTEDRV
  std::string fsdName;
  std::string data;
};

// The 16-bit length at offset at and the text behind it (without its NUL); false when
// the record ends before.
bool ReadCounted(std::span<const u8> record, std::size_t& at, std::string& text,
                 bool terminated) {
  if (at + 2 > record.size()) return false;
  const std::size_t length = record[at] | std::size_t(record[at + 1]) << 8;
  at += 2;
  if (at + length > record.size()) return false;
  text.assign(reinterpret_cast<const char*>(record.data() + at), length);
  at += length + (terminated ? 1 : 0);
  return true;
}

// The record of DosQFSAttach level 1: item type, the device name, the driver name and
// the attach data, each name with a 16-bit length in front and a NUL behind.
bool ParseAttachRecord(std::span<const u8> record, AttachInfo& info) {
  if (record.size() < 2) return false;
  info.itemType = u16(record[0] | record[1] << 8);
  std::size_t at = 2;
  std::string device;
  if (!ReadCounted(record, at, device, true) || !ReadCounted(record, at, info.fsdName, true))
    return false;
  if (at >= record.size()) return true;  // no attach data at all
  if (!ReadCounted(record, at, info.data, false)) return false;
  // The remote name ends at its NUL, where the driver gives one.
  if (std::size_t end = info.data.find('\0'); end != std::string::npos) info.data.resize(end);
  return true;
}

constexpr std::size_t RemoteNameShown = 21;  // longer remote names are cut
constexpr std::size_t RemoteNameKept = 17;   // ... to this many characters and " ..."
constexpr std::size_t ShareNameLength = 60;
constexpr std::size_t FsdNameLength = 40;
constexpr std::size_t PasswordLength = 128;

// The attach form's memory, kept for the whole run.
std::string lastShareName;
std::string lastFsdName;

// Attaches the drive with a password the user types in a hidden field; CancelCode when
// the user cancels. Neither the field's text nor the password outlives the call.
int AttachWithPassword(std::string_view device, std::string_view data) {
  std::string text;
  text.reserve(PasswordLength + 1);  // edited in place, never moved to another buffer
  text.assign(PasswordLength, ' ');
  const std::string message = "Password For " + lastShareName;
  const int r = InputBox(text, 30, "@H@S30", "Password:", message);
  if (r != InputEntered && r != InputBlank) {
    WipeText(text);
    return CancelCode;
  }
  const Secret password(text);
  WipeText(text);
  return DosFSAttach(device, lastFsdName, data.data(), u16(data.size()), FS_ATTACH, &password);
}

bool IsSftp(std::string fsdName) {
  ToUpperText(fsdName);
  return fsdName == "SFTP";
}

// A server whose host key the user's known hosts lack: its fingerprint is shown and the
// key added only when the user says yes. NO_ERROR when it was added (the attach is
// made again), CancelCode for a no, or the error.
int TrustHostKey(std::string_view data) {
  std::string fingerprint;
  ApiRet rc = DosFSHostKey(lastFsdName, data.data(), u16(data.size()), false, fingerprint);
  if (rc != ERROR_HOST_KEY_UNKNOWN) return rc;
  const std::string question = "The Host Key Of This Server Is Unknown:|" + fingerprint +
                               "||Add It To The Known Hosts And Connect ?";
  u16 answer = 0;
  {
    SavedScreen saved;
    Rect frame;
    MessageFrame(question, palette.DialogAttr, 60, 11, frame);
    answer = AskYesNoCancel(u16(frame.bottom - 3), BtnNo, ButtonStyle::Standard);
  }
  if (answer != 'Y') return CancelCode;
  return DosFSHostKey(lastFsdName, data.data(), u16(data.size()), true, fingerprint);
}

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

namespace {

// The description of DriveDescription; linuxRoot gets the Linux directory of a local
// drive's root (empty for an attached drive and one that is not ready).
std::string DescribeDrive(char letter, std::string& linuxRoot) {
  linuxRoot.clear();
  const u16 drive = DriveNumber(letter);
  std::array<u8, 1024> buffer{};
  u16 length = u16(buffer.size());
  ApiRet rc = DosQFSAttach(DeviceName(letter), 0, FSAIL_QUERYNAME, buffer.data(), length);
  AttachInfo info;
  if (rc == NO_ERROR && !ParseAttachRecord(std::span(buffer.data(), length), info))
    rc = ERROR_GEN_FAILURE;
  if (rc != NO_ERROR) {
    DriveRecord(drive).driveError = rc;
    return "Not Ready ?";
  }
  // A local drive is named by its file system's type as the system lists it (ext4,
  // xfs), an attached one by its driver (LAN).
  if (info.itemType == FSAT_LOCALDRV) {
    info.fsdName = DriveFileSystemType(drive);
    linuxRoot = NameToCodePage(DriveRoot(drive));
  }
  std::string text = "(" + info.fsdName.substr(0, 4) + ") ";
  text.resize(std::max<std::size_t>(text.size(), 7), ' ');
  if (!info.data.empty()) {
    if (TextCells(info.data) > RemoteNameShown)
      info.data = info.data.substr(0, FitCells(info.data, RemoteNameKept)) + " ...";
    return text + info.data;
  }
  std::string label;
  QueryVolumeLabel(drive, label);
  return text + label;
}

// The shortest room worth a shortened directory in a picker line.
constexpr std::size_t RootRoomMin = 8;

// One line of the drive picker: the letter and the description, then, where the line
// leaves room, the Linux directory of a local drive's root, so that the user sees which
// directory each letter is (shortened in its middle when it is long).
std::string PickerLine(char letter) {
  std::string line{letter, ':', ' '};
  if (letter <= 'B') return line;  // floppy letters are never touched
  if (DriveRecord(DriveNumber(letter)).driveError != 0) return line + "???";
  std::string root;
  line += DescribeDrive(letter, root);
  TrimRight(line);
  if (!root.empty() && line.size() + 1 + RootRoomMin <= LineWidth)
    line += " " + ShortenText(root, u16(LineWidth - line.size() - 1));
  return line.substr(0, LineWidth);
}

}  // namespace

std::string DriveDescription(char letter) {
  std::string root;
  return DescribeDrive(letter, root);
}

u16 PickDrive(DriveRange range, std::string_view title) {
  SavedScreen saved;
  const u8 previousAttr = GetAttr();
  ClearHintLine();
  const u32 map = DriveMap();
  std::string offered;
  for (char letter = range == DriveRange::FromC ? 'C' : 'A'; letter <= 'Z'; ++letter)
    if (DriveExists(map, letter)) offered += letter;
  const u16 count = u16(offered.size());
  const u16 columns = count <= OneColumnMax ? 1 : 2;

  Rect frame;
  MessageFrame("", palette.DialogAttr, u16(columns * 30 + 10), columns == 1 ? u16(count + 7) : 20, frame);
  SetAttr(palette.DialogAttr);
  const u16 width = u16(frame.right - frame.left + 1);
  PutText(title, frame.top, u16(frame.left + (width > title.size() ? (width - title.size()) / 2 : 0)));
  for (u16 i = 0; i < count; ++i) {
    const u16 row = u16(frame.top + 2 + i % OneColumnMax);
    const u16 column = u16(frame.left + 5 + (i / OneColumnMax) * SecondColumnOffset);
    PutText(PickerLine(offered[i]), row, column);
  }
  const std::string prompt = "Press a letter for selecting a drive";
  PutText(prompt, u16(frame.bottom - 4), u16(frame.left + (width - prompt.size()) / 2));
  ButtonList cancel(StandardButtons(BtnCancel, 0, ButtonStyle::Dialog, u16(frame.bottom - 2), 0));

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

int SelectDrive(u16& drive, DriveRange range) {
  SavedScreen saved;
  for (;;) {
    const u16 key = PickDrive(range, " Set Current Drive ");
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
    // "  Drive  " with its last blank made the letter: "  Drive F:  ".
    std::string context = "  Drive  ";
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
  if (r != InputEntered && r != InputBlank) return KeyEsc;
  TrimRight(text);
  if (ApiRet rc = DosSetFSInfo(drive, text); rc != NO_ERROR) {
    ErrorBox(rc, text);
    return rc;
  }
  state.volumeLabel = text;
  return 0;
}

int AttachDrive(u16& drive) {
  if (lastShareName.empty()) lastShareName.assign(ShareNameLength, ' ');
  if (lastFsdName.empty()) lastFsdName = "LAN";
  SavedScreen saved;
  PadRight(lastShareName, ShareNameLength);
  PadRight(lastFsdName, FsdNameLength);

  // From C on: the detach picker offers no others, and A and B are the floppy drives'
  // letters, which the picker never describes.
  const u32 map = DriveMap();
  std::string unassigned;
  for (char letter = 'C'; letter <= 'Z'; ++letter)
    if (!DriveExists(map, letter)) unassigned += letter;
  if (unassigned.empty()) {
    NoticeBox("No Unassigned Drive Available", palette.DialogAttr);
    return 1;
  }
  std::string letterText(1, unassigned[0]);

  Rect frame;
  MessageFrame("Assign Drive To Remote File System", palette.DialogAttr, 70, 16, frame);
  ButtonList buttons(ExecCancelButtons(u16(frame.bottom - 2), frame.left));
  const u8 previousAttr = SetAttr(palette.DialogAttr);
  PutText("FSD Name:", u16(frame.top + 4), u16(frame.left + 25));
  PutText("Drive:", u16(frame.top + 7), u16(frame.left + 5));
  PutText("Shared Name:", u16(frame.top + 7), u16(frame.left + 16));
  std::string freeText = "Unassigned: ";
  for (char letter : unassigned) freeText += {' ', letter};
  const u16 width = u16(frame.right - frame.left + 1);
  PutText(freeText, u16(frame.top + 10),
          u16(frame.left + (width > freeText.size() ? (width - freeText.size()) / 2 : 0)));
  SetAttr(previousAttr);
  FormBegin(palette.FieldIdleAttr, palette.FieldAttr, buttons.get(), nullptr);
  FormAddField(lastFsdName, u16(frame.top + 4), u16(frame.left + 35), "@C@!@S8");
  FormAddField(letterText, u16(frame.top + 7), u16(frame.left + 12), "@!$" + unassigned);
  // Kept as typed: an SFTP server's paths and user names have their case; the other
  // drivers get the name in capitals.
  FormAddField(lastShareName, u16(frame.top + 7), u16(frame.left + 29), "@S35");
  if (FormRun(3) == KeyEsc) return 1;
  TrimRight(lastShareName);
  TrimRight(lastFsdName);
  if (!IsSftp(lastFsdName)) ToUpperText(lastShareName);

  // The attach data: a count of one name, low byte first, and the name with its NUL.
  std::string data{'\x01', '\0'};
  data += lastShareName;
  data += '\0';
  const std::string device = DeviceName(letterText[0]);
  int rc = DosFSAttach(device, lastFsdName, data.data(), u16(data.size()), FS_ATTACH);
  if (rc == ERROR_HOST_KEY_UNKNOWN) {
    rc = TrustHostKey(data);
    if (rc == NO_ERROR) rc = DosFSAttach(device, lastFsdName, data.data(), u16(data.size()), FS_ATTACH);
  }
  if (rc == ERROR_NETWORK_ACCESS_DENIED) rc = AttachWithPassword(device, data);
  if (rc == CancelCode) return 1;
  if (rc != NO_ERROR) {
    ErrorBox(rc, "");
    return rc;
  }
  const u16 attached = DriveNumber(letterText[0]);
  DriveRecord(attached).driveError = 0;
  if (const std::string notice = DriveAttachNotice(attached); !notice.empty())
    NoticeBox(notice, palette.DialogAttr);
  if (ApiRet selected = DosSelectDisk(attached); selected != NO_ERROR) {
    ErrorBox(selected, device);
    return selected;
  }
  drive = attached;
  return 0;
}

int DetachDrive(u16& drive) {
  int result = 1;
  for (;;) {
    const u16 key = PickDrive(DriveRange::FromC, " Detach Drive ");
    if (key == KeyEsc) break;
    const char letter = char(key);
    if (DriveNumber(letter) == drive) {
      NoticeBox("Can't detach current drive", palette.DialogAttr);
      continue;
    }
    result = DosFSAttach(DeviceName(letter), "LAN", nullptr, 0, FS_DETACH);
    if (result == NO_ERROR) {
      // The letter is free now: nothing of the drive that had it stays, its scanned
      // tree least of all.
      DriveState& state = DriveRecord(DriveNumber(letter));
      if (state.root) FreeSubtree(state.root, true);
      state = DriveState{};
      break;
    }
    ErrorBox(result, "");
  }
  return result;
}
