// The Copy, Get and Move commands. (Everything they build on is in transfer.cpp,
// treecopy.cpp and copyengine.cpp.)
#include "fileops/copy.h"

#include <string>

#include "core/errors.h"
#include "core/input.h"
#include "core/keys.h"
#include "fileops/copyengine.h"
#include "fileops/dialogs.h"
#include "fileops/transfer.h"
#include "platform/files/find.h"
#include "platform/files/drives.h"
#include "platform/files/paths.h"
#include "tui/buttons.h"
#include "tui/field.h"
#include "tui/menu.h"
#include "tui/progress.h"
#include "tui/screen.h"

bool operationConfirm = true;
bool (*pickFromTreeScreen)(u16 drive) = nullptr;
std::string lastCopyTarget(260, ' ');
std::string lastMoveTarget(260, ' ');

namespace {

constexpr u16 TargetCapacity = 260;
constexpr const char* TargetChars = "@9@X$ (){}-_!@$&'#%~.:\\";

// The Copy dialog's key hook offers Ctrl-Ins in current-entry mode only.
bool addSourceOffered = false;

void PutFieldText(std::string& text, std::string value) {
  std::size_t capacity = text.size();
  FitField(value, capacity);
  text = std::move(value);
}

std::string Trimmed(std::string text) {
  TrimRight(text);
  TrimLeft(text);
  return text;
}

// Alt-T / Tab: the target picked on the tree screen of the field's drive (or the
// current drive); the drives' current directories are put back afterwards.
void PickFromTree(std::string& text) {
  u16 startDrive = 0;
  u32 map = 0;
  DosQCurDisk(startDrive, map);
  std::string typed = Trimmed(text);
  // A Linux path typed in the field names the drive it lies on.
  if (std::string drivePath; !typed.empty() && typed[0] == '/' &&
                             DrivePathFromLinux(typed, drivePath) == NO_ERROR)
    typed = drivePath;
  u16 drive = startDrive;
  if (typed.size() > 1 && typed[1] == ':') {
    drive = u16(UpperChar(typed[0]) - 'A' + 1);
    if (DosSelectDisk(drive) != NO_ERROR) drive = startDrive;
  }
  std::string remembered;
  DosQCurDir(drive, remembered);
  if (pickFromTreeScreen) pickFromTreeScreen(drive);
  std::string browsed;
  DosQCurDir(drive, browsed);
  const std::string root = std::string(1, char('A' + drive - 1)) + ":\\";
  PutFieldText(text, root + browsed);
  DosSelectDisk(startDrive);
  DosChDir(root);
  DosChDir(root + remembered);
}

int CopyKeyHook(u16 key, std::string& text, u16 /*index*/) {
  if (key == KeyF(4)) {
    std::string picked = PickRecentPath();
    if (picked.empty()) return 0;
    PutFieldText(text, picked);
    return -int(KeyEnd);
  }
  if (key == KeyAlt('T') || key == KeyTab) {
    PickFromTree(text);
    return -int(KeyEnd);
  }
  if (key == KeyCtrlIns && addSourceOffered) {
    std::string joined = Trimmed(text);
    if (joined.size() + transferMemory.addSourceName.size() < TargetCapacity)
      PutFieldText(text, joined + transferMemory.addSourceName);
    return -int(KeyEnd);
  }
  return key;
}

int MoveKeyHook(u16 key, std::string& text, u16 /*index*/) {
  if (key == KeyF(4)) {
    std::string picked = PickRecentPath();
    if (picked.empty()) return 0;
    PutFieldText(text, picked);
    return -int(KeyEnd);
  }
  return key;
}

struct DialogButton {
  const char* text;
  u16 key;
};

// The target dialog of Copy and Move: the title, "To:" and the field on row 4, the
// buttons three rows above the bottom edge. Returns Enter or Esc.
u16 TargetDialog(std::string_view title, std::string& field, std::string_view pictureTemplate,
                 const DialogButton* buttons, std::size_t count, FieldKeyHook hook) {
  Rect frame;
  MessageFrame(title, palette.DialogAttr, 70, 11, frame);
  Button* first = nullptr;
  Button* last = nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    last = AddButton(last, buttons[i].text, buttons[i].key, u16(frame.bottom - 3), 0,
                     i == 0 ? ButtonDefault : 0);
    if (!first) first = last;
  }
  SetButtonColours(ButtonStyle::Standard);
  LayoutButtons(first, frame.left, 0, 0, LayoutFramed | LayoutSpread);
  u8 previous = SetAttr(palette.DialogAttr);
  PutText("To:", u16(frame.top + 4), u16(frame.left + 3));
  SetAttr(previous);
  FormBegin(palette.FieldIdleAttr, palette.FieldAttr, first, hook);
  FormAddField(field, u16(frame.top + 4), u16(frame.left + 7), pictureTemplate);
  FlushKeys();
  u16 key = FormRun(1);
  FreeButtons(first);
  return key;
}

bool Selected(const FileList& list, u16 index, u16 current, bool marked) {
  const FileEntry& e = list.entries[index];
  if (IsDotEntry(e.name)) return false;  // "." and ".." are never copied or moved
  return marked ? e.mark != 0 : index == current;
}

// The path the tree copy of directory name will first create, for the warning.
std::string FirstTreeTarget(std::string_view path, const std::string& target,
                            std::string_view name) {
  std::string text;
  if (!IsFullPath(target)) text = JoinPath(path, "");
  text += target;
  if (text.empty() || text.back() != '\\') text += '\\';
  text += NameOnly(name);
  text += "\\...";
  return text;
}

}  // namespace

int CopyCommand(FileList& list, u16 current, u16 count, std::string& defaultTarget,
                std::string_view path, u16 key) {
  operationConfirm = true;
  ForgetEaLosses();
  const bool marked = key == KeyCtrl('C');
  if (count > list.count) count = list.count;
  if (count == 0 || (!marked && (current < 1 || current > count))) return CancelCode;
  // "." and ".." stand for this directory and its parent: never copied.
  if (!marked && IsDotEntry(list.entries[current].name)) return CancelCode;
  const FileEntry* entry = marked ? nullptr : &list.entries[current];
  transferMemory.addSourceName = list.entries[current >= 1 && current <= count ? current : 1].name;

  std::string title;
  if (marked) {
    title = "Copy Tagged Files/Directories";
  } else {
    title = "Copy: ";
    if (entry->attributes & AttrDirectory) title += '\\';
    title += entry->name;
  }
  if (TextCells(title) > 50) title = title.substr(0, FitCells(title, 50)) + " ...";

  SavedScreen saved;
  std::string field = Trimmed(defaultTarget);
  FitField(field, TargetCapacity);
  static const DialogButton copyButtons[] = {
      {"~Execute~", KeyEnter}, {"~Tree", KeyAlt('T')}, {"~F4~ Path List", KeyF(4)},
      {"~Ctrl-Ins~ Add Source", KeyCtrlIns}, {"~Cancel~", KeyEsc}};
  static const DialogButton markedButtons[] = {
      {"~Execute~", KeyEnter}, {"~Tree", KeyAlt('T')}, {"~F4~ Path List", KeyF(4)},
      {"~Cancel~", KeyEsc}};
  addSourceOffered = !marked;
  const std::string pictureTemplate = std::string("@P@C@S60") + TargetChars + "?*";
  u16 answer = marked ? TargetDialog(title, field, pictureTemplate, markedButtons, 4, CopyKeyHook)
                      : TargetDialog(title, field, pictureTemplate, copyButtons, 5, CopyKeyHook);
  addSourceOffered = false;
  if (answer == KeyEsc) return CancelCode;
  std::string target = Trimmed(field);
  if (target.empty()) return 0;
  const bool wild = target.find_first_of("*?") != std::string::npos;

  u16 markedCount = 0;
  for (u16 i = 1; i <= count; ++i)
    if (Selected(list, i, current, true)) ++markedCount;

  int result = 0;
  // A printer receives every file as it is: it is neither a new file name nor a
  // directory to be made.
  const bool printer = IsPrinterDevice(target);
  if (!wild && !printer && !IsDirectory(target) && target.back() != ':') {
    std::string text = "Target: " + ShortenText(target, 56) + "||";
    if (target.back() == '\\') {
      text += "Path Does Not Exist|| Create ?";
      if (AskQuestion(text, palette.DialogAttr, 68, 9, BtnYes | BtnNo | BtnCancel, BtnYes) != 'Y')
        return -1;
      result = CreatePath("", target);
    } else if (marked && markedCount >= 2) {
      text += "Multiple Files Selected And Target Is No Directory||Create ?";
      if (AskQuestion(text, palette.DialogAttr, 68, 9, BtnYes | BtnNo | BtnCancel, BtnYes) != 'Y')
        return -1;
      result = CreatePath("", target);
    }
  }

  RememberValidPath(target);
  if (IsDirectory(target) && target.back() != '\\' && target.back() != ':') target += '\\';
  lastCopyTarget = target;
  // A directory keeps its name: a wild target sends it to the pattern's directory.
  const std::string treeTarget = wild ? DirectoryPart(target) : target;

  for (u16 i = 1; i <= count && result == 0; ++i) {
    if (!Selected(list, i, current, marked) || !(list.entries[i].attributes & AttrDirectory))
      continue;
    std::string text = "At Least One Directory For Copy Selected !||First Target Path Will Be:||";
    text += FirstTreeTarget(path, treeTarget, list.entries[i].name);
    text += "||";
    if (AskQuestion(text, palette.DialogAttr, 44, 14, BtnYes | BtnNo | BtnCancel, BtnYes) != 'Y')
      return CancelCode;
    break;
  }

  CopyProgress(ProgressOpen);
  for (u16 i = 1; i <= count && result == 0; ++i) {
    if (!Selected(list, i, current, marked)) continue;
    const FileEntry& e = list.entries[i];
    if (e.attributes & AttrDirectory) {
      result = TreeCopy(path, e.name, treeTarget);
      if (result == CancelCode) break;
    } else {
      std::string source = IsFullPath(e.name) ? e.name : JoinPath(path, e.name);
      transferMemory.lastSourcePath = source;
      std::string targetPath;
      ApiRet rc = CopyTargetPath(target, NameOnly(e.name), targetPath);
      if (rc != NO_ERROR) {
        ErrorBox(rc, target);
        result = rc;
      } else {
        int asked = AskBeforeCopy(source, targetPath, marked);
        if (asked == AnswerCancel) {
          result = 0;
          break;
        }
        if (asked == AnswerYes)
          result = CopyFile(source, targetPath);
        else if (asked != AnswerNo)
          result = asked;
      }
    }
    if (marked && result != 0 && AskContinue()) result = 0;
    if (EscPending()) {
      result = 1;
      break;
    }
  }
  CopyProgress(ProgressClose);
  ReportEaLosses();
  // Once copying has begun, a cancel still leaves the files copied before it: the
  // lists must be read again.
  return result == CancelCode ? 1 : result;
}

int GetCommand(std::string_view path) {
  operationConfirm = true;
  ForgetEaLosses();
  SavedScreen saved;
  std::string text = transferMemory.lastSourcePath;
  FitField(text, TargetCapacity);
  const std::string pictureTemplate = std::string("@P@S54") + TargetChars + "*?";
  if (InputBox(text, 54, pictureTemplate, "Filename:", "Get File(s)") != InputEntered)
    return CancelCode;
  std::string pattern = Trimmed(text);
  transferMemory.lastSourcePath = pattern;

  FILEFINDBUF found;
  HDIR hdir = HDIR_CREATE;
  ApiRet rc = DosFindFirst(pattern, hdir, 0x0007, found);
  if (rc != NO_ERROR) {
    ErrorBox(rc, pattern);
    return rc;
  }
  // A pattern without a directory part is looked up in the current directory, and
  // its files are taken from there.
  const std::string sourceDir = DirectoryPart(pattern);
  int result = 0;
  CopyProgress(ProgressOpen);
  while (rc == NO_ERROR) {
    std::string source = sourceDir + found.achName;
    std::string target = JoinPath(path, found.achName);
    int asked = AskBeforeCopy(source, target, true);
    if (asked == AnswerCancel) break;
    if (asked != AnswerNo) {
      result = asked == AnswerYes ? CopyFile(source, target) : asked;
      if (result != 0) {
        if (!AskContinue()) break;
        result = 0;
      }
    }
    rc = DosFindNext(hdir, found);
    if (EscPending()) break;
  }
  DosFindClose(hdir);
  CopyProgress(ProgressClose);
  ReportEaLosses();
  // The files fetched before a cancel are in the listed directory: it is read again.
  return result == CancelCode ? 1 : result;
}

int MoveCommand(FileList& list, u16 current, u16 count, std::string& moveTarget, u16 key) {
  const bool marked = key == KeyCtrlM;
  if (count > list.count) count = list.count;
  if (count == 0 || (!marked && (current < 1 || current > count))) return CancelCode;
  if (!marked && IsDotEntry(list.entries[current].name)) return CancelCode;
  std::string title = marked ? std::string("Move Tagged Files/Directories")
                             : "Move : " + list.entries[current].name;
  title = ShortenText(title, 50);

  SavedScreen saved;
  std::string field = Trimmed(moveTarget);
  FitField(field, TargetCapacity);
  static const DialogButton moveButtons[] = {
      {" ~Execute~ ", KeyEnter}, {" ~F4~ Path List ", KeyF(4)}, {" ~Cancel~ ", KeyEsc}};
  const std::string pictureTemplate = std::string("@P@C@S54") + TargetChars;
  if (TargetDialog(title, field, pictureTemplate, moveButtons, 3, MoveKeyHook) == KeyEsc)
    return CancelCode;
  std::string target = Trimmed(field);
  if (target.empty()) return CancelCode;
  moveTarget = target;
  lastMoveTarget = target;

  const bool drive = target.size() == 2 && target[1] == ':';
  if (!drive && !IsDirectory(target)) {
    TellUser("Target is no directory !", palette.ErrorAttr);
    return 1;
  }
  RememberValidPath(target);

  auto moveOne = [&](FileEntry& e) -> ApiRet {
    std::string newPath = drive ? target + std::string(NameOnly(e.name))
                                : JoinPath(target, NameOnly(e.name));
    // Refused before anything moves, each with its reason: a directory into itself or
    // one of its own subdirectories, and onto a name that exists -- the entry itself
    // too, when the target is the directory it lies in.
    if ((e.attributes & AttrDirectory) && LiesWithin(target, e.name)) {
      TellUser("Cannot Move " + ShortenText(e.name, 50) +
                   " !||Target Directory Belonging To The Source Directory",
               palette.ErrorAttr);
      return ERROR_ACCESS_DENIED;
    }
    if (IsSameFile(e.name, newPath)) {
      ErrorBox(ERROR_FILE_EXISTS, newPath);
      return ERROR_FILE_EXISTS;
    }
    ApiRet rc = DosMove(e.name, newPath);
    if (rc == NO_ERROR)
      e.name.clear();
    else if (rc == ERROR_ACCESS_DENIED && ExactPathExists(newPath))
      ErrorBox(ERROR_FILE_EXISTS, newPath);  // a move never replaces what is there
    else
      ErrorBox(rc, target);
    return rc;
  };
  if (!marked) return moveOne(list.entries[current]);
  PleaseWait("Moving", palette.DialogAttr);
  int result = 0;
  for (u16 i = 1; i <= count && result == 0; ++i)
    if (Selected(list, i, current, true)) result = moveOne(list.entries[i]);
  return result;
}
