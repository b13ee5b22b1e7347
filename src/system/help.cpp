// The help topics, the ASCII table and the about box. Not built yet: each call says so.
#include "core/errors.h"
#include "system/system.h"
#include "tui/buttons.h"

int ShowHelp(u16) { return NotAvailableYet(CancelCode); }
int ShowAsciiTable() { return NotAvailableYet(CancelCode); }
int ShowAbout() { return NotAvailableYet(CancelCode); }
