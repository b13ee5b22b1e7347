// The parts of the tree not built yet.
#include "core/errors.h"
#include "tree/tree.h"
#include "tree/treeview.h"
#include "tui/buttons.h"

DirNode* AllocationScreen(u16&, DirNode*) { return NotAvailableYet(0), nullptr; }
