// The parts of the tree not built yet.
#include "core/errors.h"
#include "tree/tree.h"
#include "tree/treeview.h"
#include "tui/buttons.h"

int PrintFileList(FileList&, u16, u16) { return NotAvailableYet(CancelCode); }
DirNode* AllocationScreen(u16&, DirNode*) { return NotAvailableYet(0), nullptr; }
int AskPrintFile() { return NotAvailableYet(27); }
std::string printFileName;
void PrintTree(const DriveState&, std::string_view) {}
void WithPrintNotice(void (*)(void*), void*) {}
