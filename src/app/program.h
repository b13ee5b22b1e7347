// The main routine: start-up, the file-screen loop, the program-wide state of the
// start, and the shutdown sequence. The top layer of the program: it sets the hooks
// through which the lower layers call up.
#pragma once
#include <string>
#include <string_view>
#include "platform/base/types.h"
#include "platform/terminal/vio.h"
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

// What a command-line argument in the program's form names: the drive (0: the
// current one), the directory from the drive's root as typed, letter case included,
// without a closing backslash (empty: the drive's current directory), the name part as
// typed and the file mask, which is that name upper-cased ("*" without a name part).
struct StartRequest {
  u16 drive = 0;
  std::string directory;
  std::string name;
  std::string fileMask = "*";
};
StartRequest StartRequestOf(std::string_view argument);
// NO_ERROR when the drive and directory that the argument names exist, and its name
// part too unless it holds wildcards; otherwise the code of the failure (15 no such
// drive, 3 no such directory, 2 no such entry). Changes nothing, so the start can
// refuse a wrong argument before the screen opens.
ApiRet CheckStartArgument(std::string_view argument);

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
