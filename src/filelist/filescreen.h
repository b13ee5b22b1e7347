// The file screen: its program-wide state, and the steps of one pass of its loop
// (prepare the list, paint, get a key, map mouse events, convert keys, dispatch).
#pragma once
#include <array>
#include <string>
#include <string_view>
#include "core/input.h"
#include "records/fileentry.h"
#include "filelist/marks.h"
#include "filelist/panel.h"
#include "platform/base/types.h"

struct ListGeometry {
  u16 rowsPerPage = 18, firstRow = 3, lastRow = 20;
};
constexpr ListGeometry SingleGeometry{18, 3, 20};
constexpr ListGeometry UpperGeometry{9, 3, 11};
constexpr ListGeometry LowerGeometry{8, 13, 20};

struct FileScreen {
  std::array<FileList, 2> lists;  // list 2 exists after it was first shown
  u16 currentList = 1;            // 1 or 2
  u16 currentDrive = 3;
  std::string currentDirectory;   // without drive letter and leading backslash
  std::string fileMask = "*", dirMask = "*";
  u16 lastDrive = 99;
  bool rereadList = false, keepName = false, resort = false;
  bool redrawList = true, recountMarks = true, recountDisk = true;
  bool redrawCursorLine = false, contextMenuPending = false;
  bool redrawOtherList = false;  // the split screen's other half was read again
  u16 lastKey = 0;
  std::string returnName;  // the directory just left upwards

  // Switches.
  u16 hScroll = 0;   // 0..8
  DateMode dateMode = DateMode::LastWrite;
  bool showEaColumn = false, hidePath = false, splitScreen = false;
  bool splitEverShown = false;
  i16 sortKey = 0;         // 0 no sort yet, 1 name, 2 size, 3 date, 4 extension, 5 attribute
  i16 sortDirection = -1;  // 1 ascending, -1 descending
  std::string markMask;    // Mark/Unmark Files
  std::string locateText;  // F / N
  bool newSearch = true;
  MarkMode maskMarkValue = MarkMode::Mark;  // what CmdMarkByMask does: "+" marks, "-" unmarks
  int dragRow = -1;           // row toggled last by a Ctrl or Shift drag
  std::string parameterText;  // parameters of Enter on a file

  // Geometry of the current list and the row map of the last pass.
  ListGeometry geometry = SingleGeometry;
  std::array<int, 25> rowMap{};
  StatusInfo status;

  // What the panel drew last.
  u16 pageCount = 0;
  int highlightedRow = -1;      // screen row of the cursor bar, -1 none
  int headerScroll = -1;        // hScroll the header was drawn for, -1 none
  int barEntry = -1;            // entry the vertical bar was drawn for
  bool statusFrameDrawn = false;
  u16 vThumbRow = 3, hThumbColumn = 1;
  // The directory each list showed last after a successful read (drive form).
  std::array<std::string, 2> lastGoodPath;
};
extern FileScreen fileScreen;

FileList& CurrentList();
FileList& OtherList();
// Entries of the current list that are files or directories other than "..".
u16 FileCount(const FileList& list);
bool ListHoldsFiles(const FileList& list);

// Start: masks from the command line, current drive and directory from the platform.
void InitFileScreen(std::string_view fileMask);
// Refreshes currentDrive and currentDirectory from the platform.
void QueryCurrentDirectory();

// One pass of the loop, in this order. FileScreenPass runs all of them.
void PrepareList();
// (PaintFileScreen of filelist/panel.h)
u16 GetFileScreenKey(InputEvent& event);
u16 MapMouseEvent(InputEvent& event, u16 key);
u16 MouseAutoRepeat(u16 lastKey);
// Q, Z, the marked-entry checks, +/-, Alt-+/-, N/F, ProgramKeys, F3, Tab ...
u16 ConvertFileScreenKey(u16 key);
void FileScreenCommands(u16 key);
// After the command: the name under the cursor is remembered (keepName), the list is
// sorted again (resort).
void AfterFileScreenCommand();
void FileScreenPass();

// Commands of the table that other screens call as well.
void SwitchList();
void ToggleSplitScreen();
void LocateName();
void ViewMarkedFiles();
void ShowEntryScreen();
void ReadSubtree();
void DeleteMarked();
// Remembers the name of the current entry in the drive's cursorName.
void KeepCurrentName();
// Changes to a directory given in drive form ("C:\DIR" or a name relative to the
// current directory), selecting its drive first.
ApiRet ChangeToPath(std::string_view path);
