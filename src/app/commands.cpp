// The commands of the file screen: the key conversions, the mouse rules, the command
// table and the commands that belong to the file screen itself.
#include <algorithm>
#include "core/errors.h"
#include "core/hooks.h"
#include "core/input.h"
#include "core/keys.h"
#include "app/contextmenu.h"
#include "app/program.h"
#include "ea/ea.h"
#include "fileops/copy.h"
#include "fileops/copyengine.h"
#include "fileops/entryops.h"
#include "records/dirnode.h"
#include "search/search.h"
#include "system/system.h"
#include "tree/tree.h"
#include "viewer/viewer.h"
#include "records/drives.h"
#include "filelist/filescreen.h"
#include "filelist/marks.h"
#include "platform/terminal/console.h"
#include "platform/base/dos.h"
#include "platform/files/drives.h"
#include "platform/files/paths.h"
#include "platform/files/names.h"
#include "platform/files/handles.h"
#include "tui/buttons.h"
#include "tui/field.h"
#include "tui/list.h"
#include "tui/menu.h"
#include "tui/progress.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

// Entries are numbered from 1, so index 0 is refused along with anything past count. The pointer
// leads into the list itself, and it is null for a list that is missing or empty, which callers
// must test.
FileEntry* CurrentEntry() {
  FileList& list = CurrentList();
  if (!list.Exists() || list.count == 0) return nullptr;
  u16 i = list.Current();
  return i >= 1 && i <= list.count ? &list.entries[i] : nullptr;
}

// Only sets a flag: the entries stay as they are for the rest of the running command.
void RequestReread() { fileScreen.rereadList = true; }

// A result list is left alone, since its entries come from a search and not from reading one
// directory.
void KeepMarksUnlessResult(FileList& list) {
  if (!list.resultMode) list.keepMarksOnRead = true;
}

// Marks every existing list that is not in result mode for a re-read that keeps marks.
void KeepMarksOfAllLists() {
  for (FileList& list : fileScreen.lists)
    if (list.Exists()) KeepMarksUnlessResult(list);
}

// The rows on screen no longer match the entries once their order has changed, hence the redraw
// flag after the sort.
void SortWithNotice() {
  FileList& list = CurrentList();
  SavedScreen save;
  SortingNotice();
  SortList(list, list.count);
  fileScreen.redrawList = true;
}

// Besides asking for a redraw, this sets the remembered header, cursor row, bar entry and scroll
// bar positions to -1, which equals no real position, so nothing painted earlier is taken as still
// valid.
void ForceFullRedraw() {
  FileScreen& fs = fileScreen;
  fs.redrawList = fs.recountMarks = fs.recountDisk = true;
  fs.headerScroll = -1;
  fs.highlightedRow = -1;
  fs.barEntry = -1;
  positionBars.vBar = -1;
  positionBars.hBar = -1;
}

// The name split into lines that fit a message box.
std::string WrapForBox(std::string_view text, std::size_t width) {
  // Takes off one line's worth of text at a time until the rest fits. With one-cell characters,
  // 130 cells at width 60 give lines of 60, 60 and 10. At least one byte goes in each round, so
  // the loop ends even when the first character is wider than the line.
  std::string out;
  while (TextCells(text) > width) {
    // Broken by cells, never inside a character.
    const std::size_t bytes = std::max<std::size_t>(FitCells(text, width), 1);
    out += text.substr(0, bytes);
    // The message boxes take '|' as a line break, as in "Long Filename:||".
    out += '|';
    text.remove_prefix(bytes);
  }
  out += text;
  return out;
}

// A directory is entered and a file is started as a program. For "." nothing changes but the list
// is read again, and the re-read is requested even when the change of directory failed.
void EnterEntry() {
  FileScreen& fs = fileScreen;
  FileEntry* entry = CurrentEntry();
  if (!entry) return;
  if (entry->attributes & AttrDirectory) {
    if (entry->name == "..") {
      GoToParent(fs.returnName);
    } else if (entry->name != ".") {
      ApiRet rc = ChangeToPath(entry->name);
      if (rc != NO_ERROR) ErrorBox(rc, entry->name);
    }
    RequestReread();
    return;
  }
  // A copy, so the name does not depend on the list entry while the program runs.
  std::string name = entry->name;
  SavedScreen save;
  std::string& params = fs.parameterText;
  // params refers to the screen's own parameterText, so the typed text outlives this call, but it
  // is blanked again at each start.
  params.assign(250, ' ');
  int r = InputBox(params, 40, "@C@S40", "Parameter:", "Starting: " + ShortenText(name, 60));
  if (r != KeyEsc) RunProgram(name, params, 0);
}

// In an ordinary list this ends the program; in a result list it only offers to go back to the
// directory, and only 'Y' requests the re-read.
void LeaveOrQuit() {
  FileList& list = CurrentList();
  if (!list.resultMode) {
    QuitProgram(true);
    return;
  }
  SavedScreen save;
  Rect rect;
  MessageFrame("Leaving File Find ?", palette.DialogAttr, 44, 9, rect);
  u16 answer = AskYesNoCancel(u16(rect.bottom - 3), BtnNo, ButtonStyle::Standard);
  if (answer == 'Y') RequestReread();
}

// Inside the page only cursorRow changes. In the top row the page scrolls by one line and just two
// rows are drawn anew, without a redraw of the whole list.
void CursorUp() {
  FileScreen& fs = fileScreen;
  FileList& list = CurrentList();
  const ListGeometry& g = fs.geometry;
  if (list.count == 0 || list.Current() <= 1) return;
  if (list.cursorRow > 1) {
    --list.cursorRow;
    return;
  }
  {
    u8 previous = SetAttr(palette.ScreenAttr);
    // The first row is left out of the scroll because it is painted again below. The test on the
    // rows skips this for a page of a single row, which has nothing beneath it to move.
    if (g.lastRow > g.firstRow) ScrollRegion(u16(g.firstRow + 1), 0, g.lastRow, 57, 1);
    SetAttr(previous);
  }
  // top has not changed yet, so Current() is still the old entry; it is drawn one row lower
  // without the highlight.
  if (g.lastRow > g.firstRow) DrawEntryLine(list, list.Current(), u16(g.firstRow + 1), false);
  // With the cursor in row 1 and Current() above 1, top is at least 1, so it cannot wrap below
  // zero. The same cursorRow now means the entry before.
  --list.top;
  DrawEntryLine(list, list.Current(), g.firstRow, true);
  fs.highlightedRow = g.firstRow;
  // The page may have gained a row: with 30 entries, top 25 and 9 rows per page, 5 are shown.
  fs.pageCount = std::min<u16>(g.rowsPerPage, u16(list.count - list.top));
}

// On the first page the cursor goes to row 1; on later pages the list moves back and the cursor
// row stays.
void PageUp() {
  FileScreen& fs = fileScreen;
  FileList& list = CurrentList();
  u16 rows = fs.geometry.rowsPerPage;
  if (list.top > 0) {
    // Reckoned in int, as the u16 difference could wrap. If a full page back would pass the start,
    // it goes back by the rows now shown, and failing that to 0: from top 5 with 9 rows per page
    // and 2 shown, the new top is 3.
    int top = int(list.top) - rows;
    if (top < 0) top = int(list.top) - fs.pageCount;
    if (top < 0) top = 0;
    list.top = u16(top);
    fs.redrawList = true;
  } else {
    list.cursorRow = 1;
  }
}

// Moves on only if an entry exists beyond this page. With 25 entries and 18 rows, the first press
// sets top to 18; the second finds 36 past the end and puts the cursor in row 7, on entry 25.
void PageDown() {
  FileScreen& fs = fileScreen;
  FileList& list = CurrentList();
  u16 rows = fs.geometry.rowsPerPage;
  if (list.top + rows < list.count) {
    list.top = u16(list.top + rows);
    fs.redrawList = true;
  } else if (list.count > 0) {
    list.cursorRow = u16(list.count - list.top);
  }
}

// Shows a full last page, not the remainder that paging down would reach: 40 entries with 18 rows
// give top 22 and cursor row 18, which is entry 40. An empty list still gets cursor row 1.
void LastEntry() {
  FileScreen& fs = fileScreen;
  FileList& list = CurrentList();
  u16 rows = fs.geometry.rowsPerPage;
  if (list.count >= rows) {
    list.top = u16(list.count - rows);
    list.cursorRow = rows;
  } else {
    list.top = 0;
    list.cursorRow = list.count ? list.count : 1;
  }
  fs.redrawList = true;
}

// When SetMark refuses the entry, the cursor stays where it is. Otherwise it steps on just as with
// the Down key, so pressing the key again marks the next entry.
void MarkCurrent(MarkMode mode) {
  FileScreen& fs = fileScreen;
  FileList& list = CurrentList();
  if (SetMark(list, list.Current(), list.count, mode) != 0) return;
  fs.recountMarks = true;
  fs.redrawCursorLine = true;
  AdvanceCursor(list, list.Current(), list.count, fs.geometry.rowsPerPage, list.cursorRow,
                list.top);
}

// Marking passes over directories and leaves whatever mark they have, while unmarking clears
// directories too.
void MarkAll(bool mark) {
  FileList& list = CurrentList();
  for (u16 i = 1; i <= list.count; ++i) {
    FileEntry& e = list.entries[i];
    if (!mark)
      e.mark = 0;
    else if (!(e.attributes & AttrDirectory))
      e.mark = 1;
  }
  fileScreen.redrawList = fileScreen.recountMarks = true;
}

// The list is redrawn even when the dialog made no change to the sort order.
void SortDialogCommand() {
  FileList& list = CurrentList();
  if (!ListHoldsFiles(list)) return;
  u16 choice = SortModeDialog(SortDialog::FileList);
  if (ApplySortChoice(choice)) SortWithNotice();
  fileScreen.redrawList = true;
}

// Goes round last write, last access, creation and back. The order depends on the shown date only
// when sorting by date, so only then is the list sorted again.
void CycleDateMode() {
  FileScreen& fs = fileScreen;
  switch (fs.dateMode) {
    case DateMode::LastWrite: fs.dateMode = DateMode::LastAccess; break;
    case DateMode::LastAccess: fs.dateMode = DateMode::Creation; break;
    case DateMode::Creation: fs.dateMode = DateMode::LastWrite; break;
  }
  fs.headerScroll = -1;
  fs.redrawList = true;
  if (fs.sortKey == SortByDate && ListHoldsFiles(CurrentList())) SortWithNotice();
}

// Collects the text piece by piece: the wrapped name, the link's target if it can be read, and the
// size of the extended attributes if there are any. A link whose target cannot be read is still
// named as a link.
void LongNameNotice() {
  FileEntry* entry = CurrentEntry();
  if (!entry || !ListHoldsFiles(CurrentList())) return;
  std::string text = "Long Filename:||" + WrapForBox(entry->name, 60);
  if (entry->isLink) {
    // Where the link points, as it is written in the link.
    std::string target;
    if (QueryLinkTarget(entry->name, target) == NO_ERROR)
      text += "||Symbolic Link to:|" + WrapForBox(NameToCodePage(target), 60);
    else
      text += "||Symbolic Link";
    if (entry->dangling) text += "|(the target does not exist)";
  }
  if (entry->eaSize)
    text += "||Extended Attributes: " + FormatNumber(entry->eaSize, 5, NumberFormat::Grouped) +
            " Bytes";
  NoticeBox(text, palette.DialogAttr);
}

// Opens the file for the viewer, read-only and sharing with everyone; a failure goes
// to the error box with the name.
bool OpenForViewing(const std::string& name, FileHandle& file) {
  return OpenExisting(name, file, OpenForReading, true);
}

// A failed open has already been reported by OpenForViewing, so this returns silently. The screen
// is saved only once there is a file to show.
void ViewCurrent() {
  FileEntry* entry = CurrentEntry();
  if (!entry || !ListHoldsFiles(CurrentList())) return;
  std::string name = entry->name;
  FileHandle file;
  if (!OpenForViewing(name, file)) return;
  {
    SavedScreen save;
    ViewFile(file.get(), name, 0, 0);
  }
}

// 'A' changes the current entry and Ctrl-A the marked ones. The first entry that does not come
// back as Done ends the run, and those changed before it stay changed.
void AttributeCommand(u16 key) {
  FileScreen& fs = fileScreen;
  FileList& list = CurrentList();
  SavedScreen save;
  std::string text(8, ' ');
  int r = InputBox(text, 8, "@!$HRSA- ", "Attributes:", "Set H,R,S,A  or Reset -H,-R,-S-A");
  if (r != InputEntered) return;
  bool marked = key == KeyCtrl('A');
  // The key alone decides between marked and current, so 'A' ignores marks even when there are
  // some.
  u16 current = list.Current();
  for (u16 i = 1; i <= list.count; ++i) {
    FileEntry& e = list.entries[i];
    bool selected = marked ? e.mark != 0 : i == current;
    if (!selected || IsDotEntry(e.name)) continue;
    if (ChangeAttributes(e.name, e.attributes, text) != EntryResult::Done) break;
    fs.redrawList = true;
  }
}

void CopyMoveCommand(u16 key) {
  FileScreen& fs = fileScreen;
  FileList& list = CurrentList();
  // The name under the cursor is kept for the drive before anything is moved out of the list.
  KeepCurrentName();
  bool move = key == 'M' || key == KeyCtrlM;
  int r;
  if (move) {
    // With a split screen the other list's directory replaces the last target as the suggestion
    // for a move; if that is blank, this list's own path stands in.
    if (fs.splitScreen) lastMoveTarget = OtherList().path;
    if (IsBlank(lastMoveTarget)) lastMoveTarget = list.path;
    r = MoveCommand(list, list.Current(), list.count, lastMoveTarget, key);
    // An entry whose name has become empty is taken out of the list. The index stays after a
    // removal because the next entry has moved into that place; stepping on would skip it.
    for (u16 i = 1; i <= list.count;) {
      if (list.entries[i].name.empty())
        RemoveEntry(list, i);
      else
        ++i;
    }
    fs.redrawList = true;
  } else if (fs.splitScreen) {
    // A copy of the path, so what CopyCommand does to the target reaches neither the other list's
    // path nor lastCopyTarget.
    std::string target = OtherList().path;
    r = CopyCommand(list, list.Current(), list.count, target, list.path, key);
  } else {
    r = CopyCommand(list, list.Current(), list.count, lastCopyTarget, list.path, key);
  }
  // A negative result means there is nothing to refresh. Otherwise both lists are told to keep
  // their marks, since either may show a directory that took part.
  if (r >= 0) {
    fs.recountDisk = true;
    KeepMarksOfAllLists();
  }
}

void DeleteCurrent() {
  FileScreen& fs = fileScreen;
  FileList& list = CurrentList();
  FileEntry* entry = CurrentEntry();
  // "." and ".." stand for this directory and its parent: never deleted from here.
  if (!entry || !ListHoldsFiles(list) || IsDotEntry(entry->name)) return;
  // The progress display is opened and closed around the one deletion whatever its result; only a
  // result of 0 takes the entry out of the list.
  SavedScreen save;
  ClearHintLine();
  DeleteProgress(ProgressOpen);
  int r = DeleteEntry(entry->name, entry->attributes, EntryRun::Single);
  DeleteProgress(ProgressClose);
  if (r == 0) {
    RemoveEntry(list, list.Current());
    fs.redrawList = fs.recountDisk = fs.recountMarks = true;
  }
}

// The entry gets its new name in place and the list is not sorted again, so the cursor stays on
// it. An empty new name is not taken over.
void RenameCurrent() {
  FileScreen& fs = fileScreen;
  FileList& list = CurrentList();
  FileEntry* entry = CurrentEntry();
  if (!entry || !ListHoldsFiles(list) || IsDotEntry(entry->name)) return;
  std::string buffer;
  EntryResult r = RenameEntry(entry->name, buffer, "New Name:");
  if (r == EntryResult::Done && !buffer.empty()) {
    SetEntryName(list, buffer, list.Current());
    fs.redrawCursorLine = true;
  }
}

void CaseCurrent(NameCase nameCase) {
  FileList& list = CurrentList();
  FileEntry* entry = CurrentEntry();
  if (!entry || !ListHoldsFiles(list) || IsDotEntry(entry->name)) return;
  if (ChangeCase(entry->name, nameCase, EntryRun::Single) == 0) {
    // nameLength is kept beside the name and has to match it, so it is taken again from the name
    // after the change.
    entry->nameLength = u16(entry->name.size());
    fileScreen.redrawCursorLine = true;
  }
}

// A positive result turns the list into a result list, shown from its first entry. Zero brings the
// directory back by a re-read, and a negative result changes nothing here.
void FileFind() {
  FileScreen& fs = fileScreen;
  FileList& list = CurrentList();
  int r = FileFindCommand(list);
  if (r > 0) {
    list.resultMode = true;
    list.top = 0;
    list.cursorRow = 1;
    fs.redrawList = fs.recountMarks = true;
  } else if (r == 0) {
    RequestReread();
  }
}

}  // namespace

// Files the name under the current drive's record. With no current entry, the name kept earlier
// stays.
void KeepCurrentName() {
  if (FileEntry* entry = CurrentEntry())
    DriveRecord(fileScreen.currentDrive).cursorName = entry->name;
}

// On a split screen the cursor crosses to the other half; on a single screen the other list takes
// its place, which needs both lists to exist.
void SwitchList() {
  FileScreen& fs = fileScreen;
  if (fs.splitScreen) {
    // Must come before the switch, while geometry still describes the half that is being left.
    PaintInactiveList(fs.geometry.firstRow, fs.geometry.lastRow);
    fs.currentList = fs.currentList == 1 ? 2 : 1;
    fs.geometry = fs.currentList == 1 ? UpperGeometry : LowerGeometry;
  } else {
    if (!fs.lists[0].Exists() || !fs.lists[1].Exists()) return;
    fs.currentList = fs.currentList == 1 ? 2 : 1;
  }
  // The new list's directory becomes current; a list shown for the first time is read
  // from the directory it was given when the screen was first split.
  FileList& list = CurrentList();
  // A list that last had the whole screen keeps its current entry in its smaller half.
  u16 rows = fs.geometry.rowsPerPage;
  // Moves top by as much as the cursor row shrinks, so the entry stays the same: top 4 with row 15
  // in a half of 8 rows becomes top 11 with row 8, entry 19 both times.
  if (list.cursorRow > rows) {
    list.top = u16(list.top + list.cursorRow - rows);
    list.cursorRow = rows;
  }
  // Result lists hold whole paths, so they do not need their directory to be the current one.
  if (!list.resultMode && !list.path.empty()) {
    if (ChangeToPath(list.path) != NO_ERROR) fs.rereadList = true;
  }
  QueryCurrentDirectory();
  fs.lastDrive = fs.currentDrive;
  list.pathSet = false;
  ForceFullRedraw();
}

// Splitting gives the current list its own half and paints the other list into the remaining one
// at once; joining only restores the single geometry and leaves the painting to the redraw.
void ToggleSplitScreen() {
  FileScreen& fs = fileScreen;
  KeepCurrentName();
  ClearRect(3, 0, 20, 58, palette.ScreenAttr);
  FileList& first = fs.lists[0];
  FileList& second = fs.lists[1];
  if (!fs.splitScreen) {
    // The second list gets the first one's directory at the first split only, so that it has a
    // path to be read from when the cursor first goes there.
    if (!fs.splitEverShown) {
      fs.splitEverShown = true;
      if (!second.Exists()) second.path = first.path;
    }
    DrawSplitRule(true);
    if (fs.currentList == 1) {
      fs.geometry = UpperGeometry;
      // Until the second list has been read, its half shows the entries of the first.
      const FileList& other = second.Exists() ? second : first;
      DrawPage(other, other.top, 13, 20, 8, other.count);
      PaintInactiveList(13, 20);
    } else {
      fs.geometry = LowerGeometry;
      DrawPage(first, first.top, 3, 11, 9, first.count);
      PaintInactiveList(3, 11);
    }
  } else {
    fs.geometry = SingleGeometry;
    DrawSplitRule(false);
  }
  fs.splitScreen = !fs.splitScreen;
  ForceFullRedraw();
}

// A new search asks for the text and starts at entry 1; a continued one starts just after the
// current entry. The search stops at the end of the list and does not go round.
void LocateName() {
  FileScreen& fs = fileScreen;
  FileList& list = CurrentList();
  u16 start;
  if (fs.newSearch) {
    std::string text = fs.locateText;
    PadRight(text, 40);
    int r = InputBox(text, u16(text.size()), "@C@!", "String:", "Find Filename");
    TrimRight(text);
    if (r == KeyEsc) return;
    // The text is kept when the box is left by a key other than Esc, but only Enter with a text
    // starts the search.
    fs.locateText = text;
    if (r != InputEntered || text.empty()) return;
    start = 1;
  } else {
    start = u16(list.Current() + 1);
  }
  for (u16 i = start; i <= list.count; ++i) {
    // Only the name part of an entry is compared, so directories in a result list's paths do not
    // match. The name is put in upper case, which means locateText must be in upper case to be
    // found.
    std::string name(NameOnly(list.entries[i].name));
    ToUpperText(name);
    if (name.find(fs.locateText) != std::string::npos) {
      u16 rows = fs.geometry.rowsPerPage;
      // Shows the whole page that holds the match, counting pages from the start of the list:
      // entry 20 with 9 rows gives top 18 and cursor row 2.
      list.top = u16(((i - 1) / rows) * rows);
      list.cursorRow = u16(i - list.top);
      fs.redrawList = true;
      return;
    }
  }
  NoticeBox("No match", palette.DialogAttr);
}

void ViewMarkedFiles() {
  FileList& list = CurrentList();
  SavedScreen save;
  auto isMarkedFile = [&list](u16 i) {
    return list.entries[i].mark && !(list.entries[i].attributes & AttrDirectory);
  };
  // Counted beforehand because the endless loop below needs at least one marked file; without one
  // it would not stop.
  u16 markedFiles = 0;
  for (u16 i = 1; i <= list.count; ++i)
    if (isMarkedFile(i)) ++markedFiles;
  if (markedFiles == 0) return;
  // The walk goes round the marked files until the viewer is left with Esc; it also
  // ends when none of them could be opened in a whole round.
  u16 failures = 0;
  // The step goes from the last entry back to 1: with 5 entries, 5 % 5 + 1 is 1.
  for (u16 i = 1;; i = u16(i % list.count + 1)) {
    if (!isMarkedFile(i)) continue;
    const std::string& name = list.entries[i].name;
    FileHandle file;
    if (!OpenForViewing(name, file)) {
      if (++failures >= markedFiles) break;
      continue;
    }
    // Only failures in a row count, so one file that opens keeps the round going.
    failures = 0;
    if (ViewFile(file.get(), name, 0, 0) == KeyEsc) break;
  }
}

void ShowEntryScreen() {
  SavedScreen save;
  // The clock is halted so that it does not write into the user's screen while that is shown.
  SuspendClock();
  // The user's own screen stays up until a key or a mouse button: on a terminal the
  // terminal's main screen, on the headless screen the image saved at start.
  if (startState.startScreen) RestoreScreenNoClock(*startState.startScreen);
  ConsoleShowUserScreen();
  ResumeClock();
  ForceFullRedraw();
}

void ReadSubtree() {
  FileScreen& fs = fileScreen;
  // currentDirectory has no leading backslash, so it is added here.
  std::string path = "\\" + fs.currentDirectory;
  DriveState& drive = DriveRecord(fs.currentDrive);
  // The old tree goes before the scan and its pointer is cleared with it, so a cancelled scan
  // leaves no pointer to freed nodes. The old tree is lost in that case.
  if (drive.root) {
    FreeSubtree(drive.root, true);
    drive.root = nullptr;
  }
  int r = ScanTree(fs.currentDrive, path);
  if (r != TreeCancelled) {
    TreeScreen(fs.currentDrive);
    CurrentList().keepMarksOnRead = true;
  }
  fs.keepName = true;
}

void DeleteMarked() {
  FileScreen& fs = fileScreen;
  FileList& list = CurrentList();
  operationConfirm = true;
  // Set before the loop, so free space is counted again however the run ends.
  fs.recountDisk = true;
  SavedScreen save;
  ClearHintLine();
  DeleteProgress(ProgressOpen);
  u16 i = 1;
  while (i <= list.count) {
    FileEntry& e = list.entries[i];
    // Here -1 stands for an entry that was not to be deleted and is passed over. Zero means
    // deleted, and a positive result is a failure after which the user chooses whether to go on.
    int r = e.mark && !IsDotEntry(e.name) ? DeleteEntry(e.name, e.attributes, EntryRun::Marked) : -1;
    if (r > 0) {
      if (!AskContinue()) break;
      ++i;
      continue;
    }
    if (r == CancelCode) break;
    if (EscPending()) break;
    if (r == 0)
      RemoveEntry(list, i);
    else
      ++i;
  }
  DeleteProgress(ProgressClose);
  fs.redrawList = fs.recountMarks = true;
}

// Gives the last key again while mouse button 1 is held, for the scrolling keys alone, so a held
// scroll arrow keeps scrolling. Zero means no repeat.
u16 MouseAutoRepeat(u16 lastKey) {
  static const u16 repeated[] = {KeyDown, KeyUp, KeyLeft, KeyRight, KeyPgUp, KeyPgDn};
  bool scrollKey = std::find(std::begin(repeated), std::end(repeated), lastKey) != std::end(repeated);
  if (!mouseState.button1Held || !scrollKey) {
    RepeatActive = false;
    return 0;
  }
  // The first repeat waits 100 ms, which lets a short click count once; the following ones come
  // every 20 ms. The button is tested again afterwards because it may have been released during
  // the wait.
  DosSleep(RepeatActive ? 20 : 100);
  if (mouseState.button1Held) {
    RepeatActive = true;
    return lastKey;
  }
  RepeatActive = false;
  return 0;
}

// The sources are asked in order: a pending context menu, the notice for an empty result list, a
// held mouse button, and only then the keyboard and menu.
u16 GetFileScreenKey(InputEvent& event) {
  FileScreen& fs = fileScreen;
  FileList& list = CurrentList();
  event = InputEvent{};
  // The request was made in the pass before, so the screen has been painted in between and the
  // menu opens with the cursor on the clicked entry.
  if (fs.contextMenuPending) {
    fs.contextMenuPending = false;
    return ContextMenu(std::span<const FileEntry>(list.entries), list.Current(), list.count);
  }
  if (list.resultMode && list.count == 0) {
    NoticeBox("Resultlist Empty|| Leaving FileFind Mode", palette.DialogAttr);
    list.resultMode = false;
    fs.rereadList = true;
    return 0;
  }
  if (u16 key = MouseAutoRepeat(fs.lastKey)) return key;
  return MenuGetEvent(MenuScreenFiles, "@!", event);
}

namespace {

void WaitForButtonRelease() {
  while (mouseState.button1Held && !ExitRequested()) DosSleep(50);
}

// Splits a key code into the character and scan code that PushKey takes: an extended key has
// character 0 and its scan code, any other its character and scan code 0.
void PushKeyCode(u16 key) {
  if (key >= KeyExtendedBase)
    PushKey(0, u8(key - KeyExtendedBase));
  else
    PushKey(u8(key), 0);
}

}  // namespace

// Turns a mouse event into the key that does the same. Zero means that the event has been dealt
// with here or has been put off to a pushed key; an event that fits nothing returns the key it
// came with.
u16 MapMouseEvent(InputEvent& event, u16 key) {
  FileScreen& fs = fileScreen;
  FileList& list = CurrentList();
  const ListGeometry& g = fs.geometry;
  u16 r = event.row, c = event.col;
  bool pressed1 = event.fs & MouButton1;
  bool moved1 = event.fs & MouMotion1;
  bool any1 = pressed1 || moved1;
  bool any2 = event.fs & (MouButton2 | MouMotion2);
  bool leftShift = shiftState.leftShift, ctrl = shiftState.ctrlHeld, alt = shiftState.altHeld;
  // A fresh press ends the previous drag, so the row where the last one stopped can be toggled
  // again.
  if (pressed1) fs.dragRow = -1;

  // rowMap gives the entry shown on a screen row, and values below 1 mean none. The test against
  // 25 comes first because it guards the index.
  if (r < 25 && fs.rowMap[r] >= 1 && r >= g.firstRow && c <= 57) {
    u16 i = u16(fs.rowMap[r]);
    u16 row = u16(r - g.firstRow + 1);
    if (c == 0 && pressed1 && !leftShift && !ctrl) {
      if (SetMark(list, i, list.count, MarkMode::Toggle) == 0)
        fs.redrawList = fs.recountMarks = true;
      return 0;
    }
    // The cursor moves now and the rename comes as a key press in a later pass, when the clicked
    // entry is the current one.
    if (alt && pressed1) {
      list.cursorRow = row;
      PushKey('R', LetterScanCode('R'));
      return 0;
    }
    if (ctrl && any1) {
      if (c == 0) return KeyCtrl('U');
      // A drag toggles each entry it passes once.
      if (fs.dragRow != r) {
        SetMark(list, i, list.count, MarkMode::Toggle);
        fs.dragRow = r;
        fs.redrawList = fs.recountMarks = true;
      }
      return 0;
    }
    if (leftShift && any1) {
      if (c == 0) return KeyCtrl('T');
      if (fs.dragRow != r) {
        // The run reaches the first entry too: SetMark leaves "." and ".." alone, so a
        // file in entry 1 of a root directory belongs to the range like any other.
        u16 mark = list.entries[i].mark;
        // Toggles upwards from the clicked entry as long as the marks equal its own: with entry 2
        // marked and 3 to 5 not, a click on 5 marks 5, 4 and 3 and stops at 2. The starting mark
        // is read beforehand because the loop changes it.
        for (u16 j = i; j >= 1; --j) {
          if (list.entries[j].mark != mark) break;
          SetMark(list, j, list.count, MarkMode::Toggle);
        }
        fs.dragRow = r;
        fs.redrawList = fs.recountMarks = true;
      }
      return 0;
    }
    if (any1) {
      list.cursorRow = row;
      if (pressed1 && mouseState.doubleClick1) return KeyEnter;
      return key;
    }
    if (any2) {
      list.cursorRow = row;
      fs.contextMenuPending = true;
      return 0;
    }
    return key;
  }

  // Fixed places on the screen, outside the entries, stand for keys: the heading, the drive and
  // label lines and the lines in the right-hand panel.
  u16 fixed = 0;
  if (r == 2 && c <= 58) fixed = KeyF(2);
  else if (r == 2 && c >= 60) fixed = '?';
  else if (r == 3 && c >= 69) fixed = KeyAlt('L');
  else if (r == 3 && c >= 60 && c <= 67) fixed = 'L';
  else if (r == 18 && c >= 60) fixed = KeyAlt('C');
  else if (r == 19 && c >= 60) fixed = KeyTab;
  if (fixed && (event.fs & (MouButton1 | MouButton2 | MouButton3))) {
    // Without the wait, the button still held could act again on whatever the chosen command
    // shows.
    WaitForButtonRelease();
    // A button still held when the program is to end chooses nothing.
    return ExitRequested() ? 0 : fixed;
  }

  // Row 12 is the rule between the halves and joins them. A click in the half that is not active
  // only changes to it.
  if (fs.splitScreen && c <= 58) {
    if (r == 12) return KeyCtrlEnter;
    if ((r > g.lastRow && r <= 20) || (r >= 3 && r < g.firstRow)) return KeyTab;
  }

  if (any1) {
    u16 barKey = key;
    VBarClick(barKey, g.firstRow, g.lastRow, 58, fs.vThumbRow, event);
    if (barKey == KeyUp || barKey == KeyDown) {
      // The cursor is put on the edge of the page first, so the pushed arrow key scrolls the list
      // by a line instead of moving the cursor within the page.
      list.cursorRow = barKey == KeyUp ? 1 : (fs.pageCount ? fs.pageCount : 1);
      fs.redrawCursorLine = true;
      PushKeyCode(barKey);
      return 0;
    }
    if (barKey != key) return barKey;
    HBarClick(barKey, 0, 58, 21, fs.hThumbColumn, event);
    // The horizontal bar reports its arrows as Ctrl-Left and Ctrl-Right, while this screen scrolls
    // sideways with the plain keys.
    if (barKey == KeyCtrlLeft) return KeyLeft;
    if (barKey == KeyCtrlRight) return KeyRight;
    return barKey;
  }
  return key;
}

// Folds keys that mean the same into one code before the command table sees them. The attribute,
// copy and move commands are run right here and leave 0, which the table ignores.
u16 ConvertFileScreenKey(u16 key) {
  FileScreen& fs = fileScreen;
  FileList& list = CurrentList();
  if (key == 'Q') key = KeyEsc;
  if (key == 'Z') key = KeyAlt('Z');
  switch (key) {
    case KeyCtrl('A'): case KeyCtrl('C'): case KeyCtrl('F'): case KeyCtrl('V'):
    case KeyCtrl('D'): case KeyCtrlF(7): case KeyCtrl('P'): case KeyCtrlM:
      // Commands for marked files are dropped when nothing is marked.
      if (!AnyMarked(list, list.count)) key = 0;
      break;
    default: break;
  }
  if ((key == 'A' || key == KeyCtrl('A')) && ListHoldsFiles(list)) {
    AttributeCommand(key);
    key = 0;
  }
  if ((key == 'C' || key == KeyCtrl('C') || key == 'M' || key == KeyCtrlM) &&
      ListHoldsFiles(list)) {
    CopyMoveCommand(key);
    key = 0;
  }
  if (key == '+' || key == '-') {
    fs.maskMarkValue = key == '+' ? MarkMode::Mark : MarkMode::Unmark;
    key = CmdMarkByMask;
  }
  if (key == KeyAltPlus) ChangeMouseSpeed(true);
  if (key == KeyAltMinus) ChangeMouseSpeed(false);
  // 'N' is 'F' without the question for a text. Every other key sets newSearch again, so it holds
  // for this one pass.
  if (key == 'N') {
    key = 'F';
    fs.newSearch = false;
  } else {
    fs.newSearch = true;
  }
  ProgramKeys(key);
  if (key == KeyF(3)) key = KeyEsc;
  if (key == KeyCtrlDown || key == KeyTab || key == KeyShiftTab) key = KeyCtrlUp;
  if (key == KeyCtrlPgUp) key = KeyCtrlHome;
  if (key == KeyCtrlPgDn) key = KeyCtrlEnd;
  // Cleared before the command runs, so that AfterFileScreenCommand acts only on what this command
  // asks for.
  fs.keepName = false;
  fs.resort = false;
  return key;
}

// Commands that touch files test holdsFiles or entry themselves, as both may say there is nothing
// to work on. A re-read is only flagged here and done in a later pass.
void FileScreenCommands(u16 key) {
  FileScreen& fs = fileScreen;
  FileList& list = CurrentList();
  u16 drive = fs.currentDrive;
  FileEntry* entry = CurrentEntry();
  bool holdsFiles = ListHoldsFiles(list);
  switch (key) {
    case 0: break;
    case KeyEnter: EnterEntry(); break;
    case '.': GoToParent(fs.returnName); RequestReread(); break;
    case '\\': DosChDir("\\"); QueryCurrentDirectory(); RequestReread(); break;
    case KeyEsc: LeaveOrQuit(); break;
    case KeyUp: CursorUp(); break;
    case KeyDown:
      AdvanceCursor(list, list.Current(), list.count, fs.geometry.rowsPerPage,
                    list.cursorRow, list.top);
      break;
    case KeyPgUp: PageUp(); break;
    case KeyPgDn: PageDown(); break;
    case KeyHome: list.cursorRow = 1; break;
    case KeyEnd: list.cursorRow = fs.pageCount ? fs.pageCount : 1; break;
    case KeyCtrlHome:
      list.top = 0;
      list.cursorRow = 1;
      fs.redrawList = true;
      break;
    case KeyCtrlEnd: LastEntry(); break;
    // The sideways scroll stays between 0 and 8.
    case KeyLeft:
      if (fs.hScroll > 0) --fs.hScroll;
      fs.redrawList = true;
      break;
    case KeyRight:
      if (fs.hScroll < 8) ++fs.hScroll;
      fs.redrawList = true;
      break;
    case KeySpace: MarkCurrent(MarkMode::Toggle); break;
    case 'T': MarkCurrent(MarkMode::Mark); break;
    case 'U': MarkCurrent(MarkMode::Unmark); break;
    case KeyCtrl('T'): MarkAll(true); break;
    case KeyCtrl('U'): MarkAll(false); break;
    case CmdMarkByMask: MarkByMask(list, list.count, fs.maskMarkValue); break;
    case '?': SpecificationsDialog(); break;
    case 'S': SortDialogCommand(); break;
    case KeyF(2): CycleDateMode(); break;
    case KeyCtrl('X'):
      fs.showEaColumn = !fs.showEaColumn;
      fs.headerScroll = -1;
      fs.redrawList = true;
      fs.keepName = true;
      break;
    case KeyCtrlF(2):
      fs.hidePath = !fs.hidePath;
      fs.redrawList = true;
      break;
    case KeyAlt('C'):
      confirmSwitch = !confirmSwitch;
      fs.redrawList = true;
      break;
    case KeyCtrlUp: SwitchList(); break;
    case KeyCtrlEnter: ToggleSplitScreen(); break;
    case 'F': LocateName(); break;
    case KeyAlt('Z'): LongNameNotice(); break;
    case 'X':
      if (entry && holdsFiles) {
        // The viewer names the object by its whole path; result lists hold whole paths.
        const FileList& list = CurrentList();
        std::string path = entry->name;
        if (!list.resultMode) {
          path = list.path;
          AddBackslash(path);
          path += entry->name;
        }
        SavedScreen save;
        EaViewer(path);
      }
      break;
    case 'V': ViewCurrent(); break;
    case KeyCtrl('V'): ViewMarkedFiles(); break;
    case 'E':
      if (entry && holdsFiles) {
        fs.keepName = true;
        bool dir = entry->attributes & AttrDirectory;
        // For a directory the editor is started with an empty name.
        StartEditor(dir ? std::string_view() : std::string_view(entry->name), entry->size);
      }
      break;
    case 'O':
      if (RunShell() != CancelCode) {
        fs.keepName = true;
        KeepMarksUnlessResult(list);
      }
      break;
    case KeyAltEnter:
      if (entry) ExecuteDialog(entry->name);
      break;
    case 'P':
    case KeyCtrl('P'): {
      int r;
      {
        SavedScreen save;
        r = PrintFileList(list, list.count, key == 'P' ? PrintEntries::All : PrintEntries::Marked);
      }
      if (r == 0) {
        fs.keepName = true;
        KeepMarksUnlessResult(list);
      }
      break;
    }
    case 'G':
      fs.keepName = true;
      if (GetCommand(list.path) != CancelCode) KeepMarksUnlessResult(list);
      break;
    case 'R': RenameCurrent(); break;
    case KeyF(7): CaseCurrent(NameCase::Upper); break;
    case KeyShiftF(7): CaseCurrent(NameCase::Lower); break;
    case KeyCtrlF(7):
      if (ChangeCaseMarked(list, list.count) == EntryResult::Done) fs.redrawList = true;
      break;
    case 'D': DeleteCurrent(); break;
    case KeyCtrl('D'): DeleteMarked(); break;
    case KeyF(8):
      if (MakeDirectoryCommand() == EntryResult::Done) {
        KeepMarksUnlessResult(list);
        fs.keepName = true;
      }
      break;
    // Asks for the list to be read again with its marks and the cursor's name kept.
    case KeyF(5):
      fs.keepName = true;
      list.keepMarksOnRead = true;
      fs.redrawList = true;
      break;
    case KeyF(9): ReadSubtree(); break;
    case KeyAlt('T'):
      TreeScreen(drive);
      list.keepMarksOnRead = true;
      fs.keepName = true;
      break;
    case KeyAlt('R'): {
      SavedScreen save;
      if (RestoreTreeFile(drive) == 0) {
        TreeScreen(drive);
        list.keepMarksOnRead = true;
        fs.keepName = true;
      }
      break;
    }
    case 'L':
      if (SelectDrive(drive, DriveRange::FromA) != CancelCode) KeepMarksUnlessResult(list);
      break;
    case 'J':
      if (AttachDrive(drive) == 0) RequestReread();
      break;
    case 'K': DetachDrive(drive); break;
    case KeyAlt('L'): EditVolumeLabel(drive); break;
    case KeyCtrl('S'): FileFind(); break;
    case KeyCtrl('F'): TextSearchCommand(list, list.count); break;
    case KeyF(12): ShowEntryScreen(); break;
    case KeyF(1): ShowHelp(HelpContext::FileScreen); break;
    case KeyAlt('A'): ShowAsciiTable(); break;
    case CmdNameOfEditor: SpecifyEditor(); break;
    case CmdAbout: ShowAbout(); break;
    default: break;
  }
}

// The name is kept before the sort, because afterwards the same cursor position may hold another
// entry.
void AfterFileScreenCommand() {
  FileScreen& fs = fileScreen;
  if (fs.keepName) KeepCurrentName();
  if (fs.resort && ListHoldsFiles(CurrentList())) SortWithNotice();
  fs.keepName = fs.resort = false;
}

// One round of the file screen: the list is made ready and painted, then one key is fetched,
// translated and carried out. Commands mostly set flags that the next round's preparing and
// painting take up.
void FileScreenPass() {
  FileScreen& fs = fileScreen;
  FlushMouse();
  PrepareList();
  PaintFileScreen();
  InputEvent event;
  u16 key = GetFileScreenKey(event);
  if (key == KeyMouse) key = MapMouseEvent(event, key);
  // Stored before the conversion but after the mouse mapping, so MouseAutoRepeat sees the
  // scrolling key that a click on a bar produced.
  fs.lastKey = key;
  key = ConvertFileScreenKey(key);
  FileScreenCommands(key);
  AfterFileScreenCommand();
}
