// System services the other screens call: starting programs, the command shell and the
// editor; drives, volume labels and network drives; the help topics, the ASCII table
// and the about box.
#pragma once
#include <string>
#include <string_view>
#include "platform/types.h"

// Program launch, shell and editor. Each returns 0 when something ran, CancelCode when
// nothing was done.
int RunProgram(std::string_view name, std::string_view parameters, u16 flags);
int ExecuteDialog(std::string_view name);
int RunShell();
int StartEditor(std::string_view name, u64 size);
int SpecifyEditor();

// Drives. SelectDrive lets the user pick a drive (mode 1: from the file screen) and
// makes it current; AttachDrive and DetachDrive connect and release network drives;
// EditVolumeLabel edits the label of a drive.
int SelectDrive(u16 drive, u16 mode);
int AttachDrive(u16 drive);
int DetachDrive(u16 drive);
int EditVolumeLabel(u16 drive);
// The volume label of a drive (empty when it has none).
ApiRet QueryVolumeLabel(u16 drive, std::string& label);

// Help topics (1 to 5), the ASCII table and the about box.
int ShowHelp(u16 topic);
int ShowAsciiTable();
int ShowAbout();
