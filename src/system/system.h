// System services the other screens call: starting programs, the command shell and the
// editor; drives, volume labels and network drives; the help topics, the ASCII table
// and the about box.
#pragma once
#include <string>
#include <string_view>
#include "platform/base/types.h"

// Program launch, shell and editor. Each returns 0 when something ran, CancelCode when
// nothing was done.
int RunProgram(std::string_view name, std::string_view parameters, u16 flags);
int ExecuteDialog(std::string_view name);
int RunShell();
int StartEditor(std::string_view name, u64 size);
int SpecifyEditor();
// The value of an environment variable (the name compared exactly): 0, or -1 when it
// is not set (value unchanged).
int GetEnvValue(std::string_view name, std::string& value);
// The editor text ("vim /WIN", "/opt/ed/bin/ed/FS"): the session type its switches ask
// for (last: the type of the previous start) and the program name in front of them.
u16 EditorSessionType(std::string_view text, u16 last);
std::string EditorProgramName(std::string_view text);

// The drives PickDrive and SelectDrive offer: every one, or those from C: on.
enum class DriveRange : u16 { FromA = 1, FromC = 2 };
// Drives. PickDrive shows every existing drive of the range with
// its description and returns the chosen upper-case letter or Esc. SelectDrive lets
// the user pick a drive and makes it current: 0 with its number stored in drive, or
// CancelCode. AttachDrive and DetachDrive connect and release network drives (the
// list's drive number may change). EditVolumeLabel edits the label of a drive: 0, Esc
// or the error code.
u16 PickDrive(DriveRange range, std::string_view title);
int SelectDrive(u16& drive, DriveRange range);
int AttachDrive(u16& drive);
int DetachDrive(u16& drive);
int EditVolumeLabel(u16 drive);
// The volume label of a drive (0: the current one); empty when it has none.
ApiRet QueryVolumeLabel(u16 drive, std::string& label);
// "(type) label" of a drive, the type cut to four characters: "(ext4) DATA"; "Not
// Ready ?" for a drive that cannot be queried (its error is kept in its record).
std::string DriveDescription(char letter);
// The letters of the existing drives, A to Z in order.
std::string ExistingDriveLetters();

// The screen the help is opened from; it preselects that screen's topic.
enum class HelpContext : u16 {
  FileScreen = 1,
  TreeScreen = 2,
  Viewer = 3,
  AllocationScreen = 5,
};
// The help, opened on the topic of the calling screen (the viewer's topic also serves
// the hex editor). The ASCII table and the about box.
int ShowHelp(HelpContext context);
int ShowAsciiTable();
int ShowAbout();
