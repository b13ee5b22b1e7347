// The main routine: start-up, the file-screen loop, the program-wide state of the
// start, and the shutdown sequence. The top layer of the program: it sets the hooks
// through which the lower layers call up.
#pragma once
#include <string>
#include "platform/types.h"
#include "platform/vio.h"
#include "tui/screen.h"

struct StartState {
  u16 startDrive = 3;
  std::string startDirectory;
  u16 startCursorRow = 0, startCursorColumn = 0;
  VioCursorInfo startCursorShape;
  ScreenImagePtr startScreen;
};
extern StartState startState;

// What the start-up hands to the file screen: the drive, directory and file mask of
// the first list (from the command line) and the working save buffer used around
// dialogs and nested screens.
struct StartListing {
  u16 drive = 3;
  std::string directory;  // without drive letter and leading backslash
  std::string fileMask = "*";
  ScreenImagePtr workScreen;
};
extern StartListing startListing;

// Applies the command-line argument (a path whose drive and directory become current
// and whose name part becomes the file mask; "*" without one) and fills startListing
// with the drive, directory and mask that are current afterwards. Failures of the
// drive and directory changes are ignored.
void ApplyCommandLine(int argc, char** argv);

// The program's main routine: start-up, then the file screen loop; never returns.
[[noreturn]] void QorMain(int argc, char** argv);
// Sets the hooks through which the core and the subsystems call the screens above
// them (the error box, the shutdown sequence, the copy dialog's tree screen).
void InstallHooks();
// The shutdown sequence that ExitProgram runs: the user's drive, directory, cursor and
// screen given back.
void ShutdownSequence();
void ExitListHandler(u16 reason);
