// Program launch, the command shell and the editor. Not built yet: each call says so
// and reports that nothing was done.
#include "core/errors.h"
#include "system/system.h"
#include "tui/buttons.h"

int RunProgram(std::string_view, std::string_view, u16) { return NotAvailableYet(CancelCode); }
int ExecuteDialog(std::string_view) { return NotAvailableYet(CancelCode); }
int RunShell() { return NotAvailableYet(CancelCode); }
int StartEditor(std::string_view, u64) { return NotAvailableYet(CancelCode); }
int SpecifyEditor() { return NotAvailableYet(CancelCode); }
