// The program's main routine: the start-up sequence, the file screen loop, the quit
// question and the shutdown sequence that gives the user's drive, directory, cursor
// and screen back.
#include "app/program.h"

#include "core/errors.h"
#include "core/hooks.h"
#include "core/input.h"
#include "core/keys.h"
#include "filelist/filescreen.h"
#include "fileops/copy.h"
#include "platform/terminal/console.h"
#include "platform/base/dos.h"
#include "platform/system/exit.h"
#include "platform/files/dates.h"
#include "platform/files/drives.h"
#include "platform/files/files.h"
#include "platform/terminal/kbd.h"
#include "records/fileentry.h"
#include "tree/tree.h"
#include "tui/buttons.h"
#include "tui/menu.h"
#include "tui/window.h"

StartState startState;
StartListing startListing;

namespace {

std::string CurrentDirectoryOf(u16 drive) {
  std::string directory;
  DosQCurDir(drive, directory);
  return directory;
}

void QueryCurrentListing() {
  u32 driveMap = 0;
  DosQCurDisk(startListing.drive, driveMap);
  startListing.directory = CurrentDirectoryOf(0);
}

// Removes the "Reading Data..." box of the start and draws the frame of the file
// screen: the rules of rows 1 and 23.
void DrawStartFrame() {
  ClearRect(2, 0, 22, 79, palette.ScreenAttr);
  u8 previous = SetAttr(palette.ScreenAttr);
  DrawRule(1);
  DrawRule(23);
  SetAttr(previous);
}

// The file screen loop: each pass prepares the list, paints it, gets one key through
// the file screen's menus and dispatches it. An exit request ends the program here,
// once the command that was running when it came has returned.
[[noreturn]] void FileScreenLoop() {
  InitFileScreen(startListing.fileMask);
  for (;;) {
    if (ExitRequested()) ExitProgram();
    FileScreenPass();
  }
}

}  // namespace

StartRequest StartRequestOf(std::string_view argument) {
  // The drive letter and the mask are upper-cased; the directory keeps its letter case
  // for the look-up, where an exact name wins over one in another case.
  std::string text(argument);
  if (text.size() >= 2 && text[1] == ':') text[0] = UpperChar(text[0]);
  SplitPathResult parts = SplitPath(text);
  StartRequest request;
  request.drive = parts.drive;
  request.name = parts.name;
  if (!parts.name.empty()) request.fileMask = ToUpperText(parts.name);
  request.directory = parts.directory;
  if (request.directory.size() > 1 && request.directory.back() == '\\')
    request.directory.pop_back();
  return request;
}

ApiRet CheckStartArgument(std::string_view argument) {
  const StartRequest request = StartRequestOf(argument);
  std::string directory;
  if (request.drive != 0) directory = std::string(1, char('A' + request.drive - 1)) + ':';
  if (request.directory.empty()) {
    // The current directory of the drive, which exists when the drive does.
    std::string current;
    if (ApiRet rc = DosQCurDir(request.drive, current)) return rc;
  } else {
    u16 attribute = 0;
    std::string path = directory + request.directory;
    ApiRet rc = DosQFileMode(path, attribute);
    if (rc == ERROR_FILE_NOT_FOUND || (rc == NO_ERROR && !(attribute & FILE_DIRECTORY)))
      return ERROR_PATH_NOT_FOUND;
    if (rc != NO_ERROR) return rc;
    directory = path.back() == '\\' ? path : path + '\\';
  }
  // A name without wildcards names an entry of that directory: it must be there.
  if (request.name.empty() || request.name.find_first_of("*?") != std::string::npos)
    return NO_ERROR;
  u16 attribute = 0;
  ApiRet rc = DosQFileMode(directory + request.name, attribute);
  return rc == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : rc;
}

void ApplyCommandLine(int argc, char** argv) {
  startListing.fileMask = "*";
  if (argc > 1 && argv[1] && *argv[1]) {
    StartRequest request = StartRequestOf(argv[1]);
    startListing.fileMask = request.fileMask;
    std::string directory = request.directory;
    // No directory given: the current directory of the named drive.
    if (directory.empty()) directory = "\\" + CurrentDirectoryOf(request.drive);
    if (request.drive != 0) DosSelectDisk(request.drive);
    DosChDir("\\");
    DosChDir(directory);
  }
  QueryCurrentListing();
}

namespace {

// The boxes the core shows through its hooks.
u16 ShowErrorBox(std::string_view text) {
  SavedScreen saved;
  Rect frame;
  MessageFrame(text, palette.ErrorAttr, 30, 10, frame);
  ButtonList ok;
  ok.Add(" ~OK~ ", KeyEsc, u16(frame.bottom - 3), 0, ButtonDefault);
  SetButtonColours(ButtonStyle::Standard);
  LayoutButtons(ok.get(), 0, 0, 0, LayoutFramed | LayoutSpread);
  ClearHintLine();
  return RunButtons(ok.get());
}

void ShowFatalReport(std::string_view text, bool waitForKey) {
  if (waitForKey) {
    NoticeBox(text, palette.ErrorAttr);
  } else {
    TextBox(text, palette.ErrorAttr, 0, 0);
    DosSleep(2000);
  }
}

}  // namespace

void InstallHooks() {
  coreHooks.shutdown = ShutdownSequence;
  coreHooks.errorBox = ShowErrorBox;
  coreHooks.fatalReport = ShowFatalReport;
  pickFromTreeScreen = TreeScreen;
}

void QorMain(int argc, char** argv) {
  InstallHooks();
  InstallOutOfMemoryReport();
  InitInputQueues();

  // The user's screen is given back at the end; the work screen is the file screen's
  // save buffer around dialogs and nested screens.
  startState.startScreen = GetScrMem();
  SaveScreen(*startState.startScreen);
  startListing.workScreen = GetScrMem();
  VioGetCurPos(startState.startCursorRow, startState.startCursorColumn);

  DosExitList(EXLST_ADD, ExitListHandler);
  DosError(0);  // no hard-error pop-ups: errors come back as codes
  KeyboardSetup();

  // The cursor stays hidden while the program runs; the check mark is a character of
  // the code page.
  VioGetCurType(startState.startCursorShape);
  ShowCursor(0);
  u16 codePage = 437;
  VioGetCp(codePage);
  tickChar = codePage == 437 ? char(0xFB) : '*';

  InitColours();
  ClearScreen(palette.ScreenAttr);
  // What is given back at the end, remembered before the threads start: from then on
  // the keyboard thread may end the program (a second Alt-X) and read it.
  u32 driveMap = 0;
  DosQCurDisk(startState.startDrive, driveMap);
  startState.startDirectory = CurrentDirectoryOf(startState.startDrive);
  StartInputThreads();
  TextBox("Reading Data...", palette.DialogAttr, 0, 0);

  ApplyCommandLine(argc, argv);
  DrawStartFrame();
  FileScreenLoop();
}

void ShutdownSequence() {
  ShowCursor(0);
  StopInputThreads();

  TextBox("Cancel QOR/2 ...", palette.bgRed, 0, 0);
  CloseMouse();

  // One row above the start position, so that the shell prompt follows the program's
  // last line; the top row stays the top row.
  u16 row = startState.startCursorRow > 0 ? u16(startState.startCursorRow - 1) : 0;
  SetCursor(row, startState.startCursorColumn);

  DosSelectDisk(startState.startDrive);
  DosChDir("\\");
  if (!startState.startDirectory.empty()) DosChDir(startState.startDirectory);

  // The last words stay a moment for the user to read; a scripted run has no reader.
  if (ConsoleCurrent() == ConsoleKind::Terminal) DosSleep(400);
  VioSetCurType(startState.startCursorShape);
  if (startState.startScreen) RestoreScreenNoClock(*startState.startScreen);
}

void ExitListHandler(u16 reason) {
  // After a signal this runs in the signal handler, where the screen lock may be held
  // by the very thread that was stopped: the screen is touched only on an orderly exit.
  // The terminal is given back by the platform in both cases.
  if (reason == TC_EXIT) {
    VioSetCurType(startState.startCursorShape);
    SetAttr(0x07);
  }
  DosError(1);
  DosExitList(EXLST_EXIT, nullptr);
}
