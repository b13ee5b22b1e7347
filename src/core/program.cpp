// The program's main routine: the start-up sequence, the file screen loop, the quit
// question and the shutdown sequence that gives the user's drive, directory, cursor
// and screen back.
#include "core/program.h"

#include <atomic>

#include "core/errors.h"
#include "core/input.h"
#include "core/keys.h"
#include "filelist/fileentry.h"
#include "filelist/filescreen.h"
#include "platform/dos.h"
#include "platform/files.h"
#include "platform/kbd.h"
#include "tui/buttons.h"
#include "tui/menu.h"
#include "tui/window.h"

StartState startState;
StartListing startListing;

namespace {

// Keyboard status mode bits: echo off and binary mode.
constexpr u16 KbdModeBinaryNoEcho = 6;
// Typematic delay and rate words handed to the keyboard.
constexpr u16 TypematicDelay = 100, TypematicRate = 250;

// Set by the first caller of ExitProgram; a second caller (the keyboard thread leaving
// its loop because the first one stopped the threads) waits for the end.
std::atomic<bool> exitStarted{false};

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
// the file screen's menus and dispatches it.
[[noreturn]] void FileScreenLoop() {
  InitFileScreen(startListing.fileMask);
  for (;;) FileScreenPass();
}

}  // namespace

void ApplyCommandLine(int argc, char** argv) {
  startListing.fileMask = "*";
  if (argc > 1 && argv[1] && *argv[1]) {
    std::string argument(argv[1]);
    ToUpperText(argument);
    SplitPathResult parts = SplitPath(argument);
    if (!parts.name.empty()) startListing.fileMask = parts.name;
    std::string directory = parts.directory;
    if (directory.empty()) {
      // No directory given: the current directory of the named drive.
      directory = "\\" + CurrentDirectoryOf(parts.drive);
    } else if (directory.size() > 1 && directory.back() == '\\') {
      directory.pop_back();
    }
    if (parts.drive != 0) DosSelectDisk(parts.drive);
    DosChDir("\\");
    DosChDir(directory);
  }
  QueryCurrentListing();
}

void QorMain(int argc, char** argv) {
  // 1. Queues and semaphores. The program-wide texts of the other screens (execute
  // dialog, print and tree file names, recent paths) are kept and emptied by the
  // subsystems that own them.
  InitInputQueues();

  // 2. The user's screen, and the file screen's working save buffer.
  startState.startScreen = GetScrMem();
  SaveScreen(*startState.startScreen);
  startListing.workScreen = GetScrMem();

  // 3. Cursor position.
  VioGetCurPos(startState.startCursorRow, startState.startCursorColumn);

  // 4.-6. The file lists and the list geometry belong to the file screen; the session
  // type is asked where the mouse threads are started.

  // 7. Exit list and hard-error pop-ups.
  DosExitList(EXLST_ADD, ExitListHandler);
  DosError(0);

  // 8.
  KeyboardSetup();

  // 9. Masks, search texts and the drive records are set up by their subsystems.

  // 10. Cursor type, hidden cursor, check-mark character of the code page.
  VioGetCurType(startState.startCursorShape);
  ShowCursor(0);
  u16 codePage = 437;
  VioGetCp(codePage);
  tickChar = codePage == 437 ? char(0xFB) : '*';

  // 11.
  InitColours();
  ClearScreen(palette.ScreenAttr);

  // 12.
  StartInputThreads();

  // 13.
  TextBox("Reading Data...", palette.DialogAttr, 0, 0);

  // 14. What is given back at the end.
  u32 driveMap = 0;
  DosQCurDisk(startState.startDrive, driveMap);
  startState.startDirectory = CurrentDirectoryOf(startState.startDrive);

  // 15., 16.
  ApplyCommandLine(argc, argv);

  // 17.
  DrawStartFrame();
  FileScreenLoop();
}

bool ExitInProgress() { return exitStarted; }

void ExitProgram() {
  if (exitStarted.exchange(true)) {
    for (;;) DosSleep(1000);
  }
  ShowCursor(0);
  threadsRunning = false;
  DosSleep(150);

  TextBox("Cancel QOR/2 ...", palette.bgRed, 0, 0);
  CloseMouse();

  // One row above the start position, so that the shell prompt follows the program's
  // last line; the top row stays the top row.
  u16 row = startState.startCursorRow > 0 ? u16(startState.startCursorRow - 1) : 0;
  SetCursor(row, startState.startCursorColumn);

  DosSelectDisk(startState.startDrive);
  DosChDir("\\");
  if (!startState.startDirectory.empty()) DosChDir(startState.startDirectory);

  DosSleep(400);
  VioSetCurType(startState.startCursorShape);
  if (startState.startScreen) RestoreScreenNoClock(*startState.startScreen);
  DosExit(EXIT_PROCESS, 0);
}

void QuitProgram(bool ask) {
  if (!ask) ExitProgram();
  ScreenImagePtr saved = GetScrMem();
  SaveScreen(*saved);
  MenuBarPlain();
  ClearHintLine();
  Rect frame;
  MessageFrame("Quit QOR /2   ?", palette.DialogAttr, 42, 9, frame);
  u16 key = AskYesNoCancel(u16(frame.bottom - 3), BtnNo, 4);
  if (key == 'Y') ExitProgram();
  RestoreScreen(*saved);
}

void ProgramKeys(u16 key) {
  if (key == KeyAltX || key == KeyAltF4) QuitProgram(false);
}

void ExitListHandler(u16 reason) {
  // After a signal the screen lock may be held by the very thread that was stopped, so
  // the screen is touched only on an orderly exit; the terminal is given back by the
  // platform in both cases.
  if (reason == TC_EXIT) VioSetCurType(startState.startCursorShape);
  SetAttr(0x07);
  DosError(1);
  DosExitList(EXLST_EXIT, nullptr);
}

void KeyboardSetup() {
  KbdInfo info;
  info.cb = 10;
  KbdGetStatus(info);
  info.fsMask = KbdModeBinaryNoEcho;
  KbdSetStatus(info);
  u16 handle = 0;
  KbdOpen(handle);
  KbdGetFocus(IO_WAIT, handle);
  KbdSetTypematic(TypematicDelay, TypematicRate);
  KbdFreeFocus(handle);
  KbdClose(handle);
}
