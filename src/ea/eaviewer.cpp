// The extended-attribute viewer. Not built yet: it says so.
#include "core/errors.h"
#include "ea/ea.h"
#include "tui/buttons.h"

int EaViewer(std::string_view) { return NotAvailableYet(CancelCode); }
