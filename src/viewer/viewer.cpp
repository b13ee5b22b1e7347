// The file viewer. Not built yet: it says so and ends as Esc would.
#include "core/keys.h"
#include "tui/buttons.h"
#include "viewer/viewer.h"

u16 ViewFile(HFILE, std::string_view, u64, u16) { return u16(NotAvailableYet(KeyEsc)); }
