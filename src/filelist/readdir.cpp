// Reading a directory into a file list, the re-read that keeps marks, and the first
// step of every pass of the file screen: read when asked, put the cursor back on a
// remembered name, count and sum.
#include <unordered_set>
#include "core/errors.h"
#include "records/switches.h"
#include "system/system.h"
#include "records/drives.h"
#include "filelist/filescreen.h"
#include "filelist/marks.h"
#include "platform/files/find.h"
#include "platform/files/drives.h"
#include "tui/buttons.h"
#include "tui/menu.h"
#include "tui/screen.h"
#include "tui/window.h"

FileScreen fileScreen;
FileList& CurrentList() { return fileScreen.lists[fileScreen.currentList == 2 ? 1 : 0]; }
FileList& OtherList() { return fileScreen.lists[fileScreen.currentList == 2 ? 0 : 1]; }

u16 FileCount(const FileList& list) {
  if (!list.Exists()) return 0;
  return StartsWithDotEntry(list) ? u16(list.count - 1) : list.count;
}

bool ListHoldsFiles(const FileList& list) { return FileCount(list) > 0; }

void QueryCurrentDirectory() {
  u32 map = 0;
  u16 drive = fileScreen.currentDrive;
  if (DosQCurDisk(drive, map) == NO_ERROR) fileScreen.currentDrive = drive;
  std::string dir;
  if (DosQCurDir(fileScreen.currentDrive, dir) == NO_ERROR) fileScreen.currentDirectory = dir;
}

ApiRet ChangeToPath(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') {
    u16 drive = u16(UpperChar(path[0]) - 0x40);
    if (ApiRet rc = DosSelectDisk(drive)) return rc;
  }
  ApiRet rc = DosChDir(path);
  QueryCurrentDirectory();
  return rc;
}

void InitFileScreen(std::string_view fileMask) {
  fileScreen.fileMask = fileMask.empty() ? "*" : std::string(fileMask);
  fileScreen.dirMask.assign(1, '*');
  fileScreen.geometry = SingleGeometry;
  fileScreen.rowMap.fill(-1);
  QueryCurrentDirectory();
  // The check marks of the Switches menu show the switches as they are.
  MirrorMenuCheck(MenuScreenFiles, KeyCtrl('X'), [] { return fileScreen.showEaColumn; });
  MirrorMenuCheck(MenuScreenFiles, KeyAlt('C'), [] { return confirmSwitch; });
  MirrorMenuCheck(MenuScreenFiles, KeyCtrlEnter, [] { return fileScreen.splitScreen; });
}

namespace {

void FillEntry(FileEntry& entry, const FILEFINDBUF& buf) {
  entry.mark = 0;
  entry.creationDate = buf.fdateCreation.value;
  entry.creationTime = buf.ftimeCreation.value;
  entry.accessDate = buf.fdateLastAccess.value;
  entry.accessTime = buf.ftimeLastAccess.value;
  entry.writeDate = buf.fdateLastWrite.value;
  entry.writeTime = buf.ftimeLastWrite.value;
  entry.size = buf.cbFile;
  entry.attributes = buf.attrFile;
  entry.isLink = buf.isLink;
  entry.dangling = buf.dangling;
  entry.eaSize = buf.cbList == 4 ? 0 : buf.cbList;
}

std::string CurrentPathText() {
  std::string dir;
  DosQCurDir(fileScreen.currentDrive, dir);
  std::string path{char(0x40 + fileScreen.currentDrive), ':', '\\'};
  return path + dir;
}

}  // namespace

int ReadDirectory(FileList& list, std::string_view fileMask, std::string_view dirMask) {
  AllocateList(list);
  ScreenImagePtr saved = GetScrMem();
  SaveScreen(*saved);
  TextBox("Reading Data...", palette.DialogAttr, 0, 0);
  for (FileEntry& entry : list.entries) entry = FileEntry{};
  list.count = 0;

  FILEFINDBUF buf;
  HDIR hdir = HDIR_CREATE;
  ApiRet rc = DosFindFirst2("*", hdir, AttrReadOnly | AttrHidden | AttrSystem | AttrDirectory,
                            buf, FIL_QUERYEASIZE);
  if (rc != NO_ERROR) {
    RestoreScreen(*saved);
    // An empty directory (a drive root without entries) is no failure.
    if (rc == ERROR_NO_MORE_FILES) return 0;
    ErrorBox(rc, CurrentPathText());
    return -int(rc);
  }
  std::string currentDir;
  DosQCurDir(0, currentDir);
  bool atRoot = currentDir.empty();
  bool more = true;
  if (buf.achName == ".") more = DosFindNext(hdir, buf) == NO_ERROR;
  if (more && buf.achName == ".." && atRoot) more = DosFindNext(hdir, buf) == NO_ERROR;
  while (more && list.count < FileListCapacity) {
    bool isDir = buf.attrFile & AttrDirectory;
    if (buf.achName != "." && WildMatch(buf.achName, isDir ? dirMask : fileMask)) {
      u16 index = u16(list.count + 1);
      FillEntry(list.entries[index], buf);
      SetEntryName(list, buf.achName, index);
      list.count = index;
    }
    if (list.count >= FileListCapacity) break;
    more = DosFindNext(hdir, buf) == NO_ERROR;
  }
  DosFindClose(hdir);
  if (list.count >= FileListCapacity) NoticeBox("Array for filedata exhausted", palette.DialogAttr);
  if (list.count > 0) {
    if (fileScreen.sortKey == SortNone) fileScreen.sortKey = SortByName;
    SortList(list, list.count);
  }
  RestoreScreen(*saved);
  return list.count;
}

int RereadKeepMarks(FileList& list, u16 oldCount, std::string_view fileMask,
                    std::string_view dirMask) {
  std::unordered_set<std::string> marked;
  for (u16 i = 1; i <= oldCount && i < list.entries.size(); ++i)
    if (list.entries[i].mark) marked.insert(list.entries[i].name);
  std::vector<FileEntry> fresh(FileListSlots);
  list.entries.swap(fresh);
  int count = ReadDirectory(list, fileMask, dirMask);
  for (int i = 1; i <= count; ++i)
    if (marked.count(list.entries[i].name)) list.entries[i].mark = 1;
  return count;
}

void GoToParent(std::string& returnName) {
  const std::string& dir = fileScreen.currentDirectory;
  auto pos = dir.rfind('\\');
  returnName = pos == std::string::npos ? dir : dir.substr(pos + 1);
  DosChDir("..");
  QueryCurrentDirectory();
}

namespace {

// The directory could not be read. The drive selection is offered; when it is not
// taken, the list goes back to the directory it showed last, and from there upwards
// to the first directory that still exists.
void RecoverFromReadFailure(FileList& list) {
  FileScreen& fs = fileScreen;
  int r = SelectDrive(fs.currentDrive, DriveRange::FromA);
  if (r != CancelCode) {
    QueryCurrentDirectory();
    fs.rereadList = true;
    return;
  }
  std::string& good = fs.lastGoodPath[fs.currentList == 2 ? 1 : 0];
  std::string here = CurrentPathText();
  std::string target = good;
  if (target.empty() || target == here) {
    // Already there: go one level up (a directory that vanished under the list).
    auto pos = here.rfind('\\');
    target = pos == std::string::npos || pos <= 2 ? here.substr(0, 3) : here.substr(0, pos);
    if (target == here) {
      // The root itself cannot be read: leave the list empty.
      fs.rereadList = false;
      list.keepMarksOnRead = false;
      list.count = 0;
      good.clear();
      return;
    }
  }
  if (DosChDir(target) != NO_ERROR) DosChDir(target.substr(0, 3));
  QueryCurrentDirectory();
  good.clear();
  fs.rereadList = true;
}

void LocateRememberedName(FileList& list) {
  FileScreen& fs = fileScreen;
  std::string& cursorName = DriveRecord(fs.currentDrive).cursorName;
  if (fs.returnName.empty() && cursorName.empty()) return;
  u16 rows = fs.geometry.rowsPerPage;
  for (u16 i = 1; i <= list.count; ++i) {
    const std::string& name = list.entries[i].name;
    if ((!fs.returnName.empty() && name == fs.returnName) ||
        (!cursorName.empty() && name == cursorName)) {
      list.top = u16((i / rows) * rows);
      list.cursorRow = u16(i - list.top);
      if (list.cursorRow == 0) {
        list.top = u16(list.top - rows);
        list.cursorRow = rows;
      }
      break;
    }
  }
  fs.returnName.clear();
  cursorName.clear();
}

// In the split screen the other half shows a list of its own. When a command asked
// for it to be read again (a copy or move into its directory), it is read now, from
// its own directory, so that the half shows what is there instead of what was.
void RereadOtherHalf() {
  FileScreen& fs = fileScreen;
  FileList& other = OtherList();
  if (!fs.splitScreen || !other.Exists() || !other.keepMarksOnRead || other.resultMode ||
      other.path.empty())
    return;
  other.keepMarksOnRead = false;
  std::string here = CurrentPathText();
  if (ChangeToPath(other.path) == NO_ERROR) {
    other.top = 0;
    other.cursorRow = 1;
    // A failed read has shown its error box and leaves the half empty (F5 in that list
    // tries again). A directory that is gone is found when the list gets the focus.
    RereadKeepMarks(other, other.count, fs.fileMask, fs.dirMask);
    fs.redrawOtherList = true;
  }
  ChangeToPath(here);
}

}  // namespace

void ComputeListSums(const FileList& list, StatusInfo& info) {
  info.listBytes = info.markedBytes = info.eaBytes = 0;
  info.markedCount = 0;
  for (u16 i = 1; i <= list.count; ++i) {
    const FileEntry& e = list.entries[i];
    info.listBytes += e.size;
    info.eaBytes += e.eaSize;
    if (e.mark) {
      ++info.markedCount;
      info.markedBytes += e.size;
    }
  }
  info.fileCount = FileCount(list);
}

void QueryDiskFigures(u16 drive, StatusInfo& info) {
  DiskSpace space;
  if (QueryDiskSpace(drive, space) == NO_ERROR) {
    info.diskKB = space.totalBytes / 1000;
    info.freeKB = space.freeBytes / 1000;
  } else {
    info.diskKB = info.freeKB = 0;
  }
}

void PrepareList() {
  FileScreen& fs = fileScreen;
  for (int attempt = 0; attempt < 64; ++attempt) {
    FileList& list = CurrentList();
    if (!list.Exists()) {
      AllocateList(list);
      fs.rereadList = true;
    }
    QueryCurrentDirectory();
    if (fs.currentDrive != fs.lastDrive) {
      fs.lastDrive = fs.currentDrive;
      fs.rereadList = true;
    }
    if (!fs.rereadList && !list.keepMarksOnRead) break;
    u16 oldCount = list.count;
    list.cursorRow = 1;
    list.top = 0;
    list.resultMode = false;
    int n = list.keepMarksOnRead ? RereadKeepMarks(list, oldCount, fs.fileMask, fs.dirMask)
                                 : ReadDirectory(list, fs.fileMask, fs.dirMask);
    fs.redrawList = fs.recountMarks = fs.recountDisk = true;
    list.pathSet = false;
    if (n < 0) {
      RecoverFromReadFailure(list);
      if (!fs.rereadList) break;
      continue;
    }
    fs.rereadList = false;
    list.keepMarksOnRead = false;
    QueryVolumeLabel(fs.currentDrive, DriveRecord(fs.currentDrive).volumeLabel);
    fs.lastGoodPath[fs.currentList == 2 ? 1 : 0] = CurrentPathText();
    break;
  }
  RereadOtherHalf();
  FileList& list = CurrentList();
  if (!list.pathSet) {
    list.path = CurrentPathText();
    list.displayPath = list.path;
    if (list.displayPath.back() != '\\') list.displayPath += '\\';
    list.displayPath += fs.fileMask;
    list.pathSet = true;
    fs.redrawList = true;
  }
  {
    u16 top = list.top, row = list.cursorRow;
    LocateRememberedName(list);
    if (list.top != top || list.cursorRow != row) fs.redrawList = true;
    u16 rows = fs.geometry.rowsPerPage;
    if (list.top >= list.count) list.top = list.count > rows ? u16(list.count - rows) : 0;
    if (list.count == 0) list.top = 0;
    // "." and ".." never carry a mark.
    for (u16 i = 1; i <= list.count && i <= 2; ++i)
      if (IsDotEntry(list.entries[i].name)) list.entries[i].mark = 0;
    ComputeListSums(list, fs.status);
  }
  fs.status.driveLetter = char(0x40 + fs.currentDrive);
  fs.status.fileMask = fs.fileMask;
  if (fs.recountDisk) QueryDiskFigures(fs.currentDrive, fs.status);
}
