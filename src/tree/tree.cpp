// The directory tree and its print files. Not built yet: each call says so.
#include "core/errors.h"
#include "tree/tree.h"
#include "tui/buttons.h"

int TreeScreen(u16) { return NotAvailableYet(CancelCode); }
int RestoreTreeFile(u16) { return NotAvailableYet(CancelCode); }
int PrintFileList(FileList&, u16, u16) { return NotAvailableYet(CancelCode); }
