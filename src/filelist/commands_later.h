// The calls the file screen makes into the screens and operations of the other
// subsystems: copy, move and get; delete, attributes, rename and case; the viewer, the
// EA viewer; print files; file find and text search; the directory tree; drives and
// volume labels; program launch, shell and editor; help. Each is one call with the
// arguments the file screen hands over. Until its subsystem provides it, a call shows
// the notice "Not available yet" and returns the code that means "nothing done".
#pragma once
#include <string>
#include <string_view>
#include "filelist/fileentry.h"
#include "fileops/copy.h"
#include "fileops/copyengine.h"
#include "fileops/entryops.h"
#include "platform/files.h"
#include "platform/types.h"

struct DirNode;

// The volume label of a drive (empty when it has none).
ApiRet QueryVolumeLabel(u16 drive, std::string& label);

// Viewer and EA viewer.
u16 ViewFile(HFILE file, std::string_view name, u64 offset, u16 flags);
int EaViewer(std::string_view name);
// Print files.
int PrintFileList(FileList& list, u16 count, u16 marked);
// File find (the list's new count, 0 nothing found, negative nothing done) and text
// search over the marked files.
int FileFindCommand(FileList& list);
int TextSearchCommand(FileList& list, u16 count);
// Directory tree.
int ScanTree(u16 drive, std::string_view basePath);
int TreeScreen(u16 drive);
int RestoreTreeFile(u16 drive);
void FreeSubtree(DirNode* node, bool releaseNode);
// Drives.
int SelectDrive(u16 drive, u16 mode);
int AttachDrive(u16 drive);
int DetachDrive(u16 drive);
int EditVolumeLabel(u16 drive);
// Program launch, shell and editor.
int StartEditor(std::string_view name, u64 size);
int RunShell();
int ExecuteDialog(std::string_view name);
int RunProgram(std::string_view name, std::string_view parameters, u16 flags);
int SpecifyEditor();
// Help and reference screens.
int ShowHelp(u16 topic);
int ShowAsciiTable();
int ShowAbout();
