// File find. Not built yet: it says so.
#include "core/errors.h"
#include "search/search.h"
#include "tui/buttons.h"

int FileFindCommand(FileList&) { return NotAvailableYet(CancelCode); }
