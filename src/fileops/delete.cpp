// Deleting files and directory subtrees.
#include <string>

#include "core/errors.h"
#include "fileops/copy.h"
#include "fileops/copyengine.h"
#include "fileops/dialogs.h"
#include "fileops/entryops.h"
#include "fileops/transfer.h"
#include "platform/files.h"
#include "tui/buttons.h"
#include "tui/progress.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

// The directory the delete progress window shows (kept for the whole run, so that it
// is written again only when it changes).
std::string lastDirectoryShown;
bool directoryShown = false;

void ShowProgress(std::string_view name) {
  Window* window = DeleteProgress(ProgressOpen);
  const u16 width = u16(window->width - 2);
  std::string dir;
  DosQCurDir(0, dir);
  if (!directoryShown || dir != lastDirectoryShown) {
    WinClearRect(window, 2, 1, 2, width, window->attr);
    WinTextCentred(window, ShortenText(dir, width), 2, window->attr);
    lastDirectoryShown = dir;
    directoryShown = true;
  }
  WinClearRect(window, 4, 1, 4, width, window->attr);
  WinTextCentred(window, ShortenText(name, width), 4, window->attr);
}

std::string WithoutTrailingBlanks(std::string_view text) {
  std::string t(text);
  return TrimRight(t);
}

// The drive a name is on (0: the current drive).
u16 DriveOf(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':') return u16(UpperChar(name[0]) - 'A' + 1);
  return 0;
}

// The directory a name lies in: its own directory part, or the current directory
// (currentDir, with its drive) for a name without one.
std::string ParentOf(std::string_view name, const std::string& currentDir) {
  std::string dir = DirectoryPart(name);
  if (dir.empty() || dir.back() == ':') return currentDir;
  if (dir.size() > 1 && dir.back() == '\\' && dir[dir.size() - 2] != ':') dir.pop_back();
  return dir;
}

}  // namespace

bool FindEntry(std::string_view name, FILEFINDBUF& buf) {
  HDIR hdir = HDIR_CREATE;
  if (DosFindFirst(name, hdir, 0x17, buf) != NO_ERROR) return false;
  DosFindClose(hdir);
  return true;
}

int DeleteFile(std::string_view name) {
  ShowProgress(name);
  if (CancelRequested()) return CancelCode;
  ApiRet rc = DosDelete(name);
  if (rc == NO_ERROR) return 0;
  u16 attributes = 0;
  DosQFileMode(name, attributes);
  if (!(attributes & FILE_READONLY)) {
    ErrorBox(rc, name);
    return rc;
  }
  u16 answer = 'Y';
  if (ConfirmationsOn()) {
    answer = AskQuestion(WithoutTrailingBlanks(name) + "||Attribute is READ ONLY ||DELETE ?",
                         palette.ErrorAttr, 70, 12, BtnYes | BtnRest | BtnNo | BtnCancel, BtnNo);
    if (answer == 'R') {
      operationConfirm = false;
      answer = 'Y';
    }
  }
  if (answer != 'Y') return -int(answer);
  rc = DosSetFileMode(name, 0);
  if (rc != NO_ERROR) {
    ErrorBox(rc, "CHANGE ATTRIBUTES");
    return rc;
  }
  rc = DosDelete(name);
  if (rc != NO_ERROR) ErrorBox(rc, name);
  return rc;
}

int DeleteTree(std::string_view name) {
  // A linked directory: the link goes, what it points to stays.
  FILEFINDBUF self;
  if (FindEntry(name, self) && self.isLink) return DeleteFile(name);

  // The walk goes through the current directory of the directory's own drive, which
  // is the current drive while it runs.
  const u16 drive = DriveOf(name);
  u16 startDrive = 0;
  u32 driveMap = 0;
  DosQCurDisk(startDrive, driveMap);
  const bool otherDrive = drive != 0 && drive != startDrive;
  if (otherDrive && DosSelectDisk(drive) != NO_ERROR) {
    ErrorBox(ERROR_INVALID_DRIVE, name);
    return ERROR_INVALID_DRIVE;
  }
  std::string remembered;
  if (ApiRet rc = DosQCurDir(drive, remembered)) ErrorBox(rc, "");
  std::string driveRoot = "\\";
  if (drive != 0) driveRoot = std::string(1, char('A' + drive - 1)) + ":\\";

  // A directory on another file system than the one it lies in (a mount point) is
  // kept with everything in it: the delete stays on one file system, at the top of
  // the walk as below it.
  u64 device = 0, parentDevice = 0;
  if (QueryDevice(name, device) == NO_ERROR &&
      QueryDevice(ParentOf(name, driveRoot + remembered), parentDevice) == NO_ERROR &&
      device != parentDevice) {
    ErrorBox(ERROR_NOT_SAME_DEVICE, std::string(name) + "||is on another file system and is kept");
    if (otherDrive) DosSelectDisk(startDrive);
    return ERROR_NOT_SAME_DEVICE;
  }

  if (ApiRet rc = DosChDir(name)) {
    ErrorBox(rc, name);
    if (otherDrive) DosSelectDisk(startDrive);
    return rc;
  }
  int result = 0;
  FILEFINDBUF buf;
  HDIR hdir = HDIR_CREATE;
  ApiRet rc = DosFindFirst("*.*", hdir, 0x17, buf);
  bool open = rc == NO_ERROR;
  while (rc == NO_ERROR && result == 0) {
    const bool directory = (buf.attrFile & FILE_DIRECTORY) && !buf.isLink;
    if (directory && (buf.achName == "." || buf.achName == "..")) {
      // passed over
    } else if (directory) {
      result = DeleteTree(buf.achName);
      if (result != 0) break;
      // The directory has changed: start the search again from its first entry.
      rc = DosFindFirst("*.*", hdir, 0x17, buf);
      open = rc == NO_ERROR;
      continue;
    } else {
      result = DeleteFile(buf.achName);
      if (result != 0) break;
    }
    rc = DosFindNext(hdir, buf);
  }
  if (open) DosFindClose(hdir);
  DosChDir(driveRoot);
  DosChDir(driveRoot + remembered);
  if (otherDrive) DosSelectDisk(startDrive);
  if (result == 0) {
    result = DosRmDir(name);
    if (result != 0) ErrorBox(result, name);
  }
  return result;
}
