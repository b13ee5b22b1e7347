// The calls into the subsystems that are still to come: each shows "Not available
// yet" and reports that nothing was done. QueryVolumeLabel already does its work,
// because the file screen's status area needs it.
#include "filelist/commands_later.h"
#include "filelist/drives.h"
#include "tui/buttons.h"
#include "tui/screen.h"

namespace {
int NotYet(int result) {
  NoticeBox("Not available yet", palette.DialogAttr);
  return result;
}
}  // namespace

ApiRet QueryVolumeLabel(u16 drive, std::string& label) {
  FSINFO info;
  ApiRet rc = DosQFSInfo(drive, info);
  label = rc == NO_ERROR ? info.szVolLabel.substr(0, 11) : std::string();
  return rc;
}

u16 ViewFile(HFILE, std::string_view, u64, u16) {
  NotYet(0);
  return 0x1B;
}
int EaViewer(std::string_view) { return NotYet(CancelCode); }
int PrintFileList(FileList&, u16, u16) { return NotYet(CancelCode); }
int FileFindCommand(FileList&) { return NotYet(CancelCode); }
int TextSearchCommand(FileList&, u16) { return NotYet(CancelCode); }
int ScanTree(u16, std::string_view) { return NotYet(27); }
int TreeScreen(u16) { return NotYet(CancelCode); }
int RestoreTreeFile(u16) { return NotYet(CancelCode); }
void FreeSubtree(DirNode*, bool) {}
int SelectDrive(u16, u16) { return NotYet(CancelCode); }
int AttachDrive(u16) { return NotYet(CancelCode); }
int DetachDrive(u16) { return NotYet(CancelCode); }
int EditVolumeLabel(u16) { return NotYet(CancelCode); }
int StartEditor(std::string_view, u64) { return NotYet(CancelCode); }
int RunShell() { return NotYet(CancelCode); }
int ExecuteDialog(std::string_view) { return NotYet(CancelCode); }
int RunProgram(std::string_view, std::string_view, u16) { return NotYet(CancelCode); }
int SpecifyEditor() { return NotYet(CancelCode); }
int ShowHelp(u16) { return NotYet(CancelCode); }
int ShowAsciiTable() { return NotYet(CancelCode); }
int ShowAbout() { return NotYet(CancelCode); }
