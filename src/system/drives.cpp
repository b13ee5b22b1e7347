// Drives and volume labels. The label query already does its work, because the file
// screen's status area shows it; the drive selection, network attachments and the
// label editor are not built yet and say so.
#include "core/errors.h"
#include "platform/files.h"
#include "system/system.h"
#include "tui/buttons.h"

ApiRet QueryVolumeLabel(u16 drive, std::string& label) {
  FSINFO info;
  ApiRet rc = DosQFSInfo(drive, info);
  label = rc == NO_ERROR ? info.szVolLabel.substr(0, 11) : std::string();
  return rc;
}

int SelectDrive(u16, u16) { return NotAvailableYet(CancelCode); }
int AttachDrive(u16) { return NotAvailableYet(CancelCode); }
int DetachDrive(u16) { return NotAvailableYet(CancelCode); }
int EditVolumeLabel(u16) { return NotAvailableYet(CancelCode); }
