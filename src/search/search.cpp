// File find and text search. Not built yet: each call says so.
#include "core/errors.h"
#include "search/search.h"
#include "tui/buttons.h"

int FileFindCommand(FileList&) { return NotAvailableYet(CancelCode); }
int TextSearchCommand(FileList&, u16) { return NotAvailableYet(CancelCode); }
